#pragma once
// Video clips that phones and cameras record beside their photos: which files are clips,
// and what the catalog keeps of one (when it was recorded, how long it runs, its size and
// its upright frame size), read from the container's headers with FFmpeg's libavformat.
//
// Nothing here writes a file, and no header of this file needs FFmpeg's: callers above
// imaging never see libav. Every call may block on the file system; each touches only its
// own FFmpeg objects, so import workers probe clips in parallel.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kestrova {

// True for ".mp4", ".mov", ".m4v", ".3gp", ".mkv", ".webm", ".avi" and ".mts" in any letter
// case (the dot included).
bool IsClipFileName(std::string_view extension);
// The same rule for a whole path (the extension of its last path element).
bool IsClipPath(std::string_view path);

// Why a clip could not be read, as the import's summary names it (string table numbers).
inline constexpr int kEmptyClipText = 23700;        // "the clip file is empty"
inline constexpr int kDamagedClipText = 23701;      // damaged, truncated or not a clip
inline constexpr int kUnknownCodecClipText = 23702; // "%s" = the codec's name
inline constexpr int kHugeDurationClipText = 23703; // declares more than kLongestClip
inline constexpr int kSlowClipText = 23704;         // the time limit ran out
inline constexpr int kNoVideoClipText = 23705;      // a container without a video stream
inline constexpr int kNoFrameClipText = 23706;      // not one frame could be decoded

// A clip that declares a longer running time is taken for a damaged one: no phone or
// camera records a day in one file, and a forged duration must not steer the frame search.
inline constexpr std::chrono::hours kLongestClip{24};
// How long probing one clip may take before it is given up (a hostile or unreadable file
// that makes the demuxer read on and on); a real clip takes well under 10 ms.
inline constexpr std::chrono::milliseconds kClipProbeTimeLimit{3000};

struct ClipFacts {
    // When the clip was recorded, as the catalog keeps dates (seconds since 1970 in local
    // time, daylight saving off as for camera dates): QuickTime's own local creation date,
    // else the container's creation time (UTC) on this machine's clock; 0 when the
    // container has none, and the caller takes the file's date.
    std::time_t recorded = 0;
    std::int64_t durationMs = 0; // 0 when the container does not say
    std::uint64_t fileBytes = 0;
    int width = 0;    // the frame as it is shown: turned by `rotation`, pixel aspect applied
    int height = 0;   //
    int rotation = 0; // degrees clockwise (0, 90, 180, 270) that turn the stored frame upright
    bool hasAudio = false;
    std::string videoCodec; // FFmpeg's short name of the video codec ("h264", "hevc")
    bool decodable = false; // this machine's FFmpeg has a decoder for the video
};

// The facts of the clip at `path`. Opens the file, reads its headers (and, for containers
// without a header such as MPEG transport streams, the first packets) within `limit`.
// Throws std::domain_error carrying the text of one of the numbers above (a missing file:
// the system's error text); an unknown codec is no error here (`decodable` is false) so
// that the clip is still catalogued.
ClipFacts ProbeClip(const std::string& path, std::chrono::milliseconds limit = kClipProbeTimeLimit);

// A running time as the strip shows it: "0:07", "12:34", "1:02:03" (seconds rounded down;
// nothing below a second shows as "0:00").
std::string FormatClipDuration(std::int64_t durationMs);

} // namespace kestrova

#pragma once
// Inside imaging only: one clip file opened with FFmpeg's demuxer under a deadline. Every
// read FFmpeg makes asks the deadline first (its interrupt callback), so a hostile file
// that keeps the demuxer reading ends with kSlowClipText instead of hanging the import.
// Only regular files are opened (a named pipe would block in open itself).
//
// The other headers of imaging/ keep FFmpeg's out of sight; this one includes them and is
// included only by imaging's own sources.

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrova {

class ClipInput {
public:
    using Clock = std::chrono::steady_clock;

    // Opens `path` and reads the container's headers. Throws std::domain_error with the
    // texts of video_clip.h: kEmptyClipText for a file of no bytes, kDamagedClipText for
    // one FFmpeg cannot open, kSlowClipText when `deadline` passed; a missing file or one
    // out of reach throws the system's error text.
    ClipInput(const std::string& path, Clock::time_point deadline);
    ~ClipInput();
    ClipInput(const ClipInput&) = delete;
    ClipInput& operator=(const ClipInput&) = delete;

    AVFormatContext* Format() const { return m_format; }
    std::uint64_t FileBytes() const { return m_fileBytes; }
    bool Expired() const { return Clock::now() >= m_deadline; }

    // The clip's video: the largest video stream that is not a cover picture. Reads the
    // first packets (FFmpeg's stream analysis) only when the headers leave its codec,
    // frame size or the running time open. Throws kNoVideoClipText, kSlowClipText or
    // kDamagedClipText.
    AVStream* VideoStream();

    // Throws the deadline's text when it has passed, else `textNumber`'s.
    [[noreturn]] void Fail(int textNumber) const;

private:
    static int Interrupt(void* self);

    AVFormatContext* m_format = nullptr;
    Clock::time_point m_deadline;
    std::uint64_t m_fileBytes = 0;
    bool m_analysed = false;
};

// The running time of the clip in milliseconds (0 when nothing says); throws
// kHugeDurationClipText beyond kLongestClip.
std::int64_t ClipDurationMs(const ClipInput& input, const AVStream& video);
// Degrees clockwise (0, 90, 180, 270) that turn the stored frame upright, from the
// stream's display matrix.
int ClipRotation(const AVStream& video);
// The stored frame's width with the pixel aspect applied (the height stays as stored).
int ShownStoredWidth(const AVStream& video);

} // namespace kestrova

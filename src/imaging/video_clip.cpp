/*
 * Recognises clips by file extension, gathers a clip's facts from its container and formats
 * running times. ProbeClip does the gathering: it opens the clip through ClipInput under a
 * deadline, takes geometry and codec from the video stream and leaves the date to RecordedDate.
 * There a tag's text becomes fields in IsoFields and a catalog time in CameraClock, with a detour
 * through UTC for the container's creation time. A missing date or codec name gives 0 or "?" and
 * does not fail the probe.
 */
#include "imaging/video_clip.h"

#include "app/string_table.h"
#include "imaging/clip_input.h"
#include "platform/ascii_case.h"
#include "platform/local_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr std::array<std::string_view, 8> kClipExtensions = {".mp4", ".mov",  ".m4v", ".3gp",
                                                             ".mkv", ".webm", ".avi", ".mts"};

// Cameras whose clock was never set write 1904 (QuickTime's zero) or 1970; no clip is
// older than this.
constexpr int kEarliestYear = 1980;

// Reads exactly `count` digits, so signs and blanks are refused: "07" gives 0, then 0 * 10 + 7 =
// 7. On failure `value` may hold a partial number. Callers ask for at most four digits, which
// cannot overflow.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SS" (a blank for the T too) at the start of `text`.
std::optional<DateFields> IsoFields(std::string_view text) {
    DateFields f;
    // The length is tested first because the separators are read at fixed places. Whatever follows
    // the 19th character, such as a fraction, "Z" or an offset, is ignored.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!Digits(text, 0, 4, f.year) || !Digits(text, 5, 2, f.month) || !Digits(text, 8, 2, f.day) ||
        !Digits(text, 11, 2, f.hour) || !Digits(text, 14, 2, f.minute) ||
        !Digits(text, 17, 2, f.second))
        return std::nullopt;
    // Digits cannot yield a negative number, so hour, minute and second need only an upper limit.
    // Second 60 is let through for leap seconds, and day 31 passes in every month.
    if (f.year < kEarliestYear || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 ||
        f.hour > 23 || f.minute > 59 || f.second > 60)
        return std::nullopt;
    return f;
}

// The text belongs to the dictionary and is valid only while the container stays open.
const char* Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : nullptr;
}

// A time that cannot be formed becomes 0, the same value that means "no date" to the callers.
std::time_t CameraClock(const DateFields& fields) {
    return LocalTimeFromFields(fields, DaylightSaving::StandardTime, true).value_or(0);
}

// The recording date as the catalog keeps camera dates. QuickTime's creation date is the
// phone's own wall clock with its offset: the wall clock is taken as written, as a
// camera's Exif date is. The container's creation time is UTC: shown on this machine's
// clock.
std::time_t RecordedDate(const AVFormatContext& format, const AVStream& video) {
    // An unreadable or unusable local date does not end the search: control falls through to the
    // creation time below.
    if (const char* local = Tag(format.metadata, "com.apple.quicktime.creationdate"))
        if (const auto fields = IsoFields(local))
            if (const std::time_t t = CameraClock(*fields))
                return t;
    const char* utc = Tag(format.metadata, "creation_time");
    if (!utc)
        utc = Tag(video.metadata, "creation_time");
    if (!utc)
        return 0;
    const auto fields = IsoFields(utc);
    if (!fields)
        return 0;
    // `tm` counts years from 1900 and months from 0, so July 2023 is stored as 123 and 6. A leap
    // second is cut to 59, as 23:59:60 would otherwise roll over into the next day.
    std::tm universal{};
    universal.tm_year = fields->year - 1900;
    universal.tm_mon = fields->month - 1;
    universal.tm_mday = fields->day;
    universal.tm_hour = fields->hour;
    universal.tm_min = fields->minute;
    universal.tm_sec = std::min(fields->second, 59);
    // timegm reads the fields as UTC, where mktime would take them as local time. Its failure
    // value -1 cannot be a real date here, because years before 1980 were refused. localtime_r
    // fills a caller's buffer, which parallel probes need.
    const std::time_t instant = ::timegm(&universal);
    std::tm wall{};
    if (instant == -1 || !::localtime_r(&instant, &wall))
        return 0;
    // On a machine two hours ahead of UTC, 18:30 arrives here as 20:30 and is then treated like a
    // camera's own clock reading.
    return CameraClock({wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday, wall.tm_hour,
                        wall.tm_min, wall.tm_sec});
}

std::string CodecName(const AVCodecParameters& codec) {
    if (codec.codec_id != AV_CODEC_ID_NONE)
        return avcodec_get_name(codec.codec_id);
    if (codec.codec_tag == 0)
        return "?";
    // FFmpeg does not know the codec, but the container's four-character tag can still name it for
    // the user.
    char fourcc[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(fourcc, codec.codec_tag);
    return fourcc;
}

} // namespace

bool IsClipFileName(std::string_view extension) {
    for (const std::string_view known : kClipExtensions)
        if (EqualsIgnoringAsciiCase(extension, known))
            return true;
    return false;
}

// The directory part is cut off first so that a dot in it does not count: "/a.b/clip" has no
// extension, while "/a/x.y.MP4" is tested as ".MP4".
bool IsClipPath(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && IsClipFileName(name.substr(dot));
}

ClipFacts ProbeClip(const std::string& path, std::chrono::milliseconds limit) {
    // The limit becomes a fixed point in time before the opening starts, so opening and reading
    // share one budget. The stream references below point into `input` and must not outlive it.
    ClipInput input(path, ClipInput::Clock::now() + limit);
    const AVStream& video = *input.VideoStream();
    const AVCodecParameters& codec = *video.codecpar;
    ClipFacts facts;
    facts.fileBytes = input.FileBytes();
    facts.durationMs = ClipDurationMs(input, video);
    facts.rotation = ClipRotation(video);
    facts.width = ShownStoredWidth(video);
    facts.height = codec.height;
    // Swapped only after the pixel aspect has gone into the width, since that applies to the
    // stored frame: 1920 x 1080 with rotation 90 is shown as 1080 x 1920.
    if (facts.rotation == 90 || facts.rotation == 270)
        std::swap(facts.width, facts.height);
    facts.recorded = RecordedDate(*input.Format(), video);
    facts.videoCodec = CodecName(codec);
    facts.decodable = codec.codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(codec.codec_id);
    for (unsigned i = 0; i < input.Format()->nb_streams; ++i)
        if (input.Format()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            facts.hasAudio = true;
    return facts;
}

std::string FormatClipDuration(std::int64_t durationMs) {
    // Negative times count as 0. 3,723,999 ms gives 3723 s, which is 1 hour, 3723 / 60 % 60 = 2
    // minutes and 3 seconds: "1:02:03". Even the largest 64-bit input fits the buffer.
    const std::int64_t seconds = std::max<std::int64_t>(durationMs, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

} // namespace kestrova

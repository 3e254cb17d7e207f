#include "imaging/clip_input.h"

#include "app/diagnostic_log.h"
#include "app/string_table.h"
#include "imaging/video_clip.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// What the demuxer may read to learn the streams of a container without headers: enough
// for a transport stream's first second, far below what a damaged file could make it read.
constexpr std::int64_t kProbeBytes = 4 * 1024 * 1024;
constexpr std::int64_t kAnalyseMicroseconds = 3 * AV_TIME_BASE;
// FFmpeg's demuxers of MP4/QuickTime/3GP, Matroska/WebM, AVI and MPEG transport streams.
constexpr const char* kClipDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts";
// No camera records wider or taller frames; a header that says more is damaged.
constexpr int kLargestSide = 16384;

bool ParamsKnown(const AVFormatContext& format, const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    return codec.codec_id != AV_CODEC_ID_NONE && codec.width > 0 && codec.height > 0 &&
           (format.duration != AV_NOPTS_VALUE || stream.duration != AV_NOPTS_VALUE);
}

AVStream* LargestVideo(const AVFormatContext& format) {
    AVStream* best = nullptr;
    std::int64_t bestArea = -1;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVStream* stream = format.streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const std::int64_t area =
            std::int64_t{stream->codecpar->width} * std::int64_t{stream->codecpar->height};
        if (area > bestArea) {
            best = stream;
            bestArea = area;
        }
    }
    return best;
}

// FFmpeg's own messages ("moov atom not found") go to the diagnostic log, not to the
// terminal: the user reads the reason in the program's own words.
void LogFfmpegMessage(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING)
        return;
    char line[512];
    int prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
    WriteLog("FFmpeg: %s", line);
}

void RouteFfmpegMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&LogFfmpegMessage); });
}

} // namespace

ClipInput::ClipInput(const std::string& path, Clock::time_point deadline) : m_deadline(deadline) {
    // Only a regular file: opening a named pipe or a device named like a clip would block
    // before FFmpeg could ask the deadline.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::domain_error(std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        throw std::domain_error(LoadString(kDamagedClipText));
    if (info.st_size == 0)
        throw std::domain_error(LoadString(kEmptyClipText));
    m_fileBytes = static_cast<std::uint64_t>(info.st_size);

    RouteFfmpegMessages();
    m_format = avformat_alloc_context();
    if (!m_format)
        throw std::bad_alloc();
    m_format->interrupt_callback = {&ClipInput::Interrupt, this};
    m_format->probesize = kProbeBytes;
    m_format->max_analyze_duration = kAnalyseMicroseconds;
    // Only the demuxers of the containers clips come in, and never a second file: a
    // playlist, a concatenation script or a reference movie naming other files or
    // addresses is not read, whatever the file's name says.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kClipDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = avformat_open_input(&m_format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        m_format = nullptr; // freed by avformat_open_input
        Fail(kDamagedClipText);
    }
}

ClipInput::~ClipInput() {
    if (m_format)
        avformat_close_input(&m_format);
}

int ClipInput::Interrupt(void* self) {
    return static_cast<const ClipInput*>(self)->Expired() ? 1 : 0;
}

void ClipInput::Fail(int textNumber) const {
    throw std::domain_error(LoadString(Expired() ? kSlowClipText : textNumber));
}

AVStream* ClipInput::VideoStream() {
    AVStream* video = LargestVideo(*m_format);
    if ((!video || !ParamsKnown(*m_format, *video)) && !m_analysed) {
        m_analysed = true;
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            Fail(kDamagedClipText);
        video = LargestVideo(*m_format);
    }
    if (Expired())
        Fail(kSlowClipText);
    if (!video)
        throw std::domain_error(LoadString(kNoVideoClipText));
    const AVCodecParameters& codec = *video->codecpar;
    if (codec.width < 0 || codec.height < 0 || codec.width > kLargestSide ||
        codec.height > kLargestSide)
        Fail(kDamagedClipText);
    return video;
}

std::int64_t ClipDurationMs(const ClipInput& input, const AVStream& video) {
    std::int64_t microseconds = 0;
    const AVFormatContext& format = *input.Format();
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        microseconds = format.duration;
    else if (video.duration != AV_NOPTS_VALUE && video.duration > 0 && video.time_base.den > 0)
        microseconds = av_rescale_q(video.duration, video.time_base, AVRational{1, AV_TIME_BASE});
    constexpr std::int64_t kLongest =
        std::chrono::duration_cast<std::chrono::microseconds>(kLongestClip).count();
    if (microseconds > kLongest)
        throw std::domain_error(LoadString(kHugeDurationClipText));
    return microseconds / 1000;
}

int ClipRotation(const AVStream& video) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(&video, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // The matrix turns counter-clockwise; what is wanted is the clockwise turn to upright,
    // to the nearest quarter (as ffmpeg's own automatic rotation reads it).
    const double counter = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(counter))
        return 0;
    const long quarters = std::lround(-counter / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

int ShownStoredWidth(const AVStream& video) {
    const int width = video.codecpar->width;
    AVRational aspect = video.sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = video.codecpar->sample_aspect_ratio;
    // A pixel aspect beyond 1:4 or 4:1 is no camera's: taken as square.
    if (aspect.num <= 0 || aspect.den <= 0 || aspect.num > 4 * aspect.den ||
        aspect.den > 4 * aspect.num)
        return width;
    const std::int64_t shown = av_rescale(width, aspect.num, aspect.den);
    return static_cast<int>(std::clamp<std::int64_t>(shown, 1, kLargestSide * 4));
}

} // namespace kestrova

#include "imaging/clip_frame.h"

#include "app/string_table.h"
#include "imaging/clip_input.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "imaging/video_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// The largest frame a decoder is allowed to allocate for (8K and then some).
constexpr std::int64_t kLargestFramePixels = 8192LL * 8192LL;
// The small grey picture a frame is judged on: enough to see a scene, cheap to make.
constexpr int kJudgeWidth = 64;
constexpr int kJudgeHeight = 36;

template <typename T, void (*Free)(T**)> struct Freer {
    void operator()(T* p) const { Free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, Freer<AVCodecContext, avcodec_free_context>>;
using Frame = std::unique_ptr<AVFrame, Freer<AVFrame, av_frame_free>>;
using Packet = std::unique_ptr<AVPacket, Freer<AVPacket, av_packet_free>>;

struct Scaler {
    SwsContext* p = nullptr;
    ~Scaler() { sws_freeContext(p); }
};

// Black, or one flat colour (a title card's background, a lens cap): the frame says
// nothing about the clip. Judged on a small grey copy: the spread of its brightness, and
// how dark it is.
bool IsBlank(const AVFrame& frame, Scaler& judge) {
    judge.p = sws_getCachedContext(
        judge.p, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), kJudgeWidth,
        kJudgeHeight, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
    if (!judge.p)
        return false;
    alignas(32) std::uint8_t grey[kJudgeWidth * kJudgeHeight];
    std::uint8_t* planes[4] = {grey, nullptr, nullptr, nullptr};
    int strides[4] = {kJudgeWidth, 0, 0, 0};
    if (sws_scale(judge.p, frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0)
        return false;
    double sum = 0, squares = 0;
    for (const std::uint8_t v : grey) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = kJudgeWidth * kJudgeHeight;
    const double mean = sum / n;
    const double spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    return spread < 4.0 || (mean < 40.0 && spread < 12.0);
}

class FrameSearch {
public:
    FrameSearch(ClipInput& input, AVStream& video) : m_input(input), m_video(video) {
        const AVCodec* codec = avcodec_find_decoder(video.codecpar->codec_id);
        if (video.codecpar->codec_id == AV_CODEC_ID_NONE || !codec) {
            std::string text = LoadString(kUnknownCodecClipText);
            const std::string name = ProbeCodecName();
            if (const auto at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, name);
            throw std::domain_error(text);
        }
        m_decoder.reset(avcodec_alloc_context3(codec));
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_decoder.get() || !m_frame.get() || !m_packet.get())
            throw std::bad_alloc();
        if (avcodec_parameters_to_context(m_decoder.get(), video.codecpar) < 0)
            input.Fail(kDamagedClipText);
        // Software only, on this thread: import workers are the parallelism.
        m_decoder->thread_count = 1;
        m_decoder->max_pixels = kLargestFramePixels;
        m_decoder->pkt_timebase = video.time_base;
        if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
            input.Fail(kDamagedClipText);
        m_start = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
    }

    // Leaves in `m_frame` the first frame of the first key frame at or after `targetMs`
    // (the key frame before it when none follows), or when that one is blank the first
    // frame after it that is not, looking up to kBlackFrameSearch on. The first blank frame
    // met is kept in `fallback` unless it holds one already. False when no frame that is
    // not blank was found.
    bool Find(std::int64_t targetMs, Frame& fallback, std::int64_t& fallbackMs) {
        const std::int64_t target = StreamTime(targetMs);
        AVFormatContext* format = m_input.Format();
        // A key frame decodes alone: one frame's work, where decoding up to the exact time
        // would cost up to a key frame's interval of frames.
        if (avformat_seek_file(format, m_video.index, target, target, INT64_MAX, 0) < 0)
            avformat_seek_file(format, m_video.index, INT64_MIN, target, target, 0);
        avcodec_flush_buffers(m_decoder.get());
        // Pictures an open group shows before its key frame refer to frames before the seek:
        // left out.
        std::int64_t keyTime = AV_NOPTS_VALUE;
        std::int64_t giveUp = AV_NOPTS_VALUE;
        bool draining = false;
        for (;;) {
            if (m_input.Expired())
                m_input.Fail(kNoFrameClipText);
            const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (received == 0) {
                const std::int64_t shown = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                                               ? m_frame->best_effort_timestamp
                                               : m_frame->pts;
                if (shown != AV_NOPTS_VALUE && keyTime != AV_NOPTS_VALUE && shown < keyTime)
                    continue;
                m_shownMs = MsOf(shown);
                if (!IsBlank(*m_frame.get(), m_judge))
                    return true;
                if (!fallback.get()) {
                    fallback.reset(av_frame_clone(m_frame.get()));
                    fallbackMs = m_shownMs;
                }
                if (shown != AV_NOPTS_VALUE) {
                    if (giveUp == AV_NOPTS_VALUE)
                        giveUp = shown + StreamDuration(kBlackFrameSearch);
                    else if (shown > giveUp)
                        return false;
                }
                continue;
            }
            if (received == AVERROR_EOF)
                return false;
            if (received != AVERROR(EAGAIN))
                return false; // a broken stream from here on
            if (draining)
                return false;
            const int read = av_read_frame(format, m_packet.get());
            if (read < 0) {
                draining = true; // the end (or the damage): what the decoder holds comes out
                avcodec_send_packet(m_decoder.get(), nullptr);
                continue;
            }
            if (m_packet->stream_index == m_video.index) {
                if (keyTime == AV_NOPTS_VALUE)
                    keyTime = m_packet->pts;
                avcodec_send_packet(m_decoder.get(), m_packet.get()); // a bad packet is passed
            }
            av_packet_unref(m_packet.get());
        }
    }

    AVFrame& Current() { return *m_frame.get(); }
    std::int64_t CurrentMs() const { return m_shownMs; }

private:
    std::string ProbeCodecName() const {
        const AVCodecParameters& codec = *m_video.codecpar;
        if (codec.codec_id != AV_CODEC_ID_NONE)
            return avcodec_get_name(codec.codec_id);
        char fourcc[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(fourcc, codec.codec_tag);
        return fourcc;
    }
    std::int64_t StreamTime(std::int64_t ms) const {
        return m_start + av_rescale_q(ms, AVRational{1, 1000}, m_video.time_base);
    }
    std::int64_t StreamDuration(std::chrono::milliseconds span) const {
        return av_rescale_q(span.count(), AVRational{1, 1000}, m_video.time_base);
    }
    std::int64_t MsOf(std::int64_t streamTime) const {
        if (streamTime == AV_NOPTS_VALUE)
            return 0;
        return std::max<std::int64_t>(0, av_rescale_q_rnd(streamTime - m_start, m_video.time_base,
                                                          AVRational{1, 1000}, AV_ROUND_DOWN));
    }

    ClipInput& m_input;
    AVStream& m_video;
    CodecContext m_decoder;
    Frame m_frame;
    Packet m_packet;
    Scaler m_judge;
    std::int64_t m_start = 0;
    std::int64_t m_shownMs = 0;
};

// The frame scaled to `width` x `height` (stored orientation, pixel aspect applied) and
// turned `rotation` degrees clockwise into a new upright picture.
std::unique_ptr<PhotoImage> Picture(const AVFrame& frame, int width, int height, int rotation,
                                    bool shrinking) {
    Scaler scaler;
    scaler.p = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                              width, height, AV_PIX_FMT_BGR24, (shrinking ? SWS_AREA : SWS_BICUBIC),
                              nullptr, nullptr, nullptr);
    if (!scaler.p)
        throw std::domain_error(LoadString(kNoFrameClipText));
    // Scaled into rows of SIMD-friendly width first, then placed (and turned) into the
    // picture's own rows, which are padded to 4 bytes only.
    const int stride = FFALIGN(width * 3, 64);
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(stride) * height + 64);
    std::uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler.p, frame.data, frame.linesize, 0, frame.height, planes, strides) != height)
        throw std::domain_error(LoadString(kNoFrameClipText));

    const bool sideways = rotation == 90 || rotation == 270;
    const int outWidth = sideways ? height : width;
    const int outHeight = sideways ? width : height;
    const std::size_t outStride = RowStride(outWidth, 3);
    auto pixels = std::make_unique<std::uint8_t[]>(outStride * static_cast<std::size_t>(outHeight));
    std::memset(pixels.get(), 0, outStride * static_cast<std::size_t>(outHeight));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = scaled.data() + static_cast<std::size_t>(y) * stride;
        if (rotation == 0) {
            std::memcpy(pixels.get() + outStride * y, row, static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            int ox = x, oy = y;
            switch (rotation) {
            case 90: // clockwise: the stored left column becomes the top row
                ox = height - 1 - y;
                oy = x;
                break;
            case 180:
                ox = width - 1 - x;
                oy = height - 1 - y;
                break;
            case 270:
                ox = y;
                oy = width - 1 - x;
                break;
            }
            std::memcpy(pixels.get() + outStride * oy + static_cast<std::size_t>(ox) * 3,
                        row + static_cast<std::size_t>(x) * 3, 3);
        }
    }
    return ImageFromPixels(kJpegImageKind, std::move(pixels), outWidth, outHeight);
}

} // namespace

ClipFrame ReadClipFrame(const std::string& path, int boxWidth, int boxHeight,
                        std::chrono::milliseconds limit) {
    ClipInput input(path, ClipInput::Clock::now() + limit);
    AVStream& video = *input.VideoStream();
    const std::int64_t durationMs = ClipDurationMs(input, video);
    const int rotation = ClipRotation(video);
    FrameSearch search(input, video);

    Frame fallback;
    std::int64_t fallbackMs = 0;
    bool found = search.Find(durationMs / 10, fallback, fallbackMs);
    if (!found && durationMs > 0)
        found = search.Find(durationMs / 2, fallback, fallbackMs);
    if (!found && !fallback.get())
        found = search.Find(0, fallback, fallbackMs); // nothing there: from the start
    const AVFrame* chosen = found ? &search.Current() : fallback.get();
    if (!chosen)
        input.Fail(kNoFrameClipText);
    const std::int64_t timeMs = found ? search.CurrentMs() : fallbackMs;

    // The shown size of the stored frame: the decoded frame's size with the pixel aspect.
    int storedWidth = chosen->width;
    const int storedHeight = chosen->height;
    if (video.codecpar->width > 0 && video.codecpar->width == chosen->width)
        storedWidth = ShownStoredWidth(video);
    const bool sideways = rotation == 90 || rotation == 270;
    const double uprightWidth = sideways ? storedHeight : storedWidth;
    const double uprightHeight = sideways ? storedWidth : storedHeight;
    double scale = 1.0;
    if (boxWidth > 0 && boxHeight > 0)
        scale = std::min({1.0, boxWidth / uprightWidth, boxHeight / uprightHeight});
    const int width = std::max(1, static_cast<int>(storedWidth * scale));
    const int height = std::max(1, static_cast<int>(storedHeight * scale));
    ClipFrame result;
    result.picture = Picture(*chosen, width, height, rotation, scale < 1.0);
    result.timeMs = timeMs;
    result.shownSize = {static_cast<int>(uprightWidth), static_cast<int>(uprightHeight)};
    return result;
}

std::vector<std::uint8_t> ClipThumbnailJpeg(const std::string& path) {
    const ClipFrame frame = ReadClipFrame(path, kStoredThumbnailWidth, kStoredThumbnailHeight);
    return frame.picture->EncodeJpegToMemory(kStoredThumbnailQuality);
}

} // namespace kestrova

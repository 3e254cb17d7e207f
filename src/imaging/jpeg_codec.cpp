#include "imaging/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace kestrova {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return; the default
// one calls exit(). Ours jumps back to the Guarded() call that is running. Between the
// setjmp and the jump only libjpeg's C frames and lambdas without destructors are live,
// so nothing is skipped that C++ would have cleaned up.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

// Warnings (corrupt data that the decoder works around) are not printed.
void IgnoreMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JumpBack;
    manager.pub.output_message = IgnoreMessage;
}

// Runs `step` (libjpeg calls only); false when libjpeg raised an error inside it.
template <class Step> bool Guarded(ErrorManager& manager, Step&& step) {
    if (setjmp(manager.jump) != 0)
        return false;
    step();
    return true;
}

// Progressive coefficient buffers live inside libjpeg; this caps them (and everything
// else libjpeg allocates for one picture) so a hostile header cannot ask for gigabytes.
constexpr long kMaxCodecMemory = 1L << 30;

class Decompressor {
public:
    Decompressor() {
        InstallErrorManager(m_errors);
        m_info.err = &m_errors.pub;
        if (!Guarded(m_errors, [&] { jpeg_create_decompress(&m_info); }))
            throw std::runtime_error(LoadString(kJpegInitError));
        m_created = true;
        m_info.mem->max_memory_to_use = kMaxCodecMemory;
    }
    ~Decompressor() {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    void ReadHeader(std::span<const std::uint8_t> data) {
        if (data.size() > std::numeric_limits<unsigned long>::max())
            throw std::domain_error(LoadString(kJpegHeaderError));
        const bool ok = Guarded(m_errors, [&] {
            jpeg_mem_src(&m_info, data.data(), static_cast<unsigned long>(data.size()));
            jpeg_read_header(&m_info, TRUE);
        });
        if (!ok)
            throw std::domain_error(LoadString(kJpegHeaderError));
    }

    jpeg_decompress_struct& Info() { return m_info; }
    ErrorManager& Errors() { return m_errors; }

private:
    ErrorManager m_errors{};
    jpeg_decompress_struct m_info{};
    bool m_created = false;
};

// The fewest bytes of entropy-coded data that can describe every 8 x 8 block of the
// picture. Huffman codes are at least one bit: a sequential scan spends at least two
// bits on every block (DC difference and end of block), a progressive DC scan at least
// one. Arithmetic coding has no such floor; one bit per eight blocks is far below what
// any encoder produces for a real picture. The component with the fewest blocks counts,
// so that a file that codes only that one is still judged fairly.
std::uint64_t MinimumScanBytes(const jpeg_decompress_struct& info) {
    int maxH = 1, maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
    for (int c = 0; c < info.num_components; ++c) {
        const std::uint64_t w =
            (std::uint64_t{info.image_width} * info.comp_info[c].h_samp_factor + maxH - 1) / maxH;
        const std::uint64_t h =
            (std::uint64_t{info.image_height} * info.comp_info[c].v_samp_factor + maxV - 1) / maxV;
        fewest = std::min(fewest, ((w + 7) / 8) * ((h + 7) / 8));
    }
    if (info.arith_code)
        return fewest / 64;
    return info.progressive_mode ? fewest / 8 : fewest / 4;
}

// Four-channel pictures come out of libjpeg as CMYK; Adobe's files store the inks
// inverted (the usual case, and what YCCK always is).
void CmykRowToBgr(const std::uint8_t* in, std::uint8_t* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

// Destination manager that writes into a growing std::vector.
struct VectorDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer->data();
    dest->pub.free_in_buffer = dest->buffer->size();
}

boolean GrowDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const std::size_t used = dest->buffer->size();
    // resize may throw; libjpeg cannot unwind, so an allocation failure becomes its error
    // (raised outside the handler, which a jump must not leave).
    bool grown = true;
    try {
        dest->buffer->resize(used * 2);
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->buffer->data() + used;
    dest->pub.free_in_buffer = dest->buffer->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->buffer->resize(dest->buffer->size() - dest->pub.free_in_buffer);
}

} // namespace

double FitRatio(double boxWidth, double boxHeight, bool allowEnlarge, int basisWidth,
                int basisHeight) {
    const double inf = std::numeric_limits<double>::infinity();
    const double rx = basisWidth > 0 ? boxWidth / basisWidth : inf;
    const double ry = basisHeight > 0 ? boxHeight / basisHeight : inf;
    if (!allowEnlarge && rx >= 1 && ry >= 1)
        return 1.0;
    return rx < ry ? rx : ry;
}

int ReducedDecodeFactor(int width, int height, int requestedWidth, int requestedHeight) {
    if (requestedWidth <= 0 && requestedHeight <= 0)
        return 1;
    const double x =
        FitRatio(std::max(requestedWidth, 0), std::max(requestedHeight, 0), false, width, height);
    if (x <= 0.125)
        return 8;
    if (x <= 0.25)
        return 4;
    if (x <= 0.5)
        return 2;
    return 1;
}

int ScreenDecodeEighths(int width, int height, int requestedWidth, int requestedHeight) {
    if (requestedWidth <= 0 && requestedHeight <= 0)
        return 8;
    const double x =
        FitRatio(std::max(requestedWidth, 0), std::max(requestedHeight, 0), false, width, height);
    if (x >= 1)
        return 8;
    // The same nudge as the drawing's: a ratio made from a box side gives that side back.
    const auto fitted = [x](int side) { return static_cast<long long>(side * x + 1e-7); };
    const long long fittedWidth = fitted(width);
    const long long fittedHeight = fitted(height);
    for (int eighths = 1; eighths < 8; ++eighths)
        if (EighthsSide(width, eighths) >= fittedWidth &&
            EighthsSide(height, eighths) >= fittedHeight)
            return eighths;
    return 8;
}

JpegHeaderInfo ReadJpegHeader(std::span<const std::uint8_t> data) {
    Decompressor decoder;
    decoder.ReadHeader(data);
    const auto& info = decoder.Info();
    return {static_cast<int>(info.image_width), static_cast<int>(info.image_height),
            info.num_components};
}

DecodedJpeg DecodeJpeg(std::span<const std::uint8_t> data, int requestedWidth, int requestedHeight,
                       DecodeSteps steps, const DecodeProgress& progress) {
    Decompressor decoder;
    decoder.ReadHeader(data);
    jpeg_decompress_struct& info = decoder.Info();
    DecodedJpeg result;
    result.fileWidth = static_cast<int>(info.image_width);
    result.fileHeight = static_cast<int>(info.image_height);

    const int channels = info.num_components;
    const bool fourChannels = channels == 4;
    if (channels == 1 || channels == 3)
        info.out_color_space = JCS_EXT_BGR;
    else if (fourChannels)
        info.out_color_space = JCS_CMYK;
    else
        throw std::domain_error(LoadString(kJpegChannelsError));

    if (steps == DecodeSteps::Eighths) {
        const int eighths = ScreenDecodeEighths(result.fileWidth, result.fileHeight, requestedWidth,
                                                requestedHeight);
        info.scale_num = static_cast<unsigned>(eighths);
        info.scale_denom = 8;
        result.width = EighthsSide(result.fileWidth, eighths);
        result.height = EighthsSide(result.fileHeight, eighths);
    } else {
        const int factor = ReducedDecodeFactor(result.fileWidth, result.fileHeight, requestedWidth,
                                               requestedHeight);
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(factor);
        result.width = ReducedSide(result.fileWidth, factor);
        result.height = ReducedSide(result.fileHeight, factor);
    }
    if (result.width < 1 || result.height < 1)
        throw std::domain_error(LoadString(kJpegHeaderError));

    // Refuse before anything large is allocated: a header claiming more blocks than the
    // data can code, or a pixel block past the cap.
    if (MinimumScanBytes(info) > data.size())
        throw std::domain_error(LoadString(kJpegReadError));
    const std::size_t stride = RowStride(result.width, 3);
    if (stride * static_cast<std::size_t>(result.height) > kMaxDecodedBytes)
        throw std::domain_error(LoadString(kJpegMemoryError));

    if (!Guarded(decoder.Errors(), [&] { jpeg_start_decompress(&info); }))
        throw std::domain_error(LoadString(kJpegReadError));
    // libjpeg's scaled size is ceil(n x num / denom), the same as ours; anything else
    // would write past the block.
    if (static_cast<int>(info.output_width) != result.width ||
        static_cast<int>(info.output_height) != result.height ||
        info.output_components != (fourChannels ? 4 : 3))
        throw std::domain_error(LoadString(kJpegReadError));

    result.pixels.reset(new (std::nothrow)
                            std::uint8_t[stride * static_cast<std::size_t>(result.height)]);
    if (!result.pixels)
        throw std::domain_error(LoadString(kJpegMemoryError));
    std::unique_ptr<std::uint8_t[]> cmykRow;
    if (fourChannels) {
        cmykRow.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(result.width) * 4]);
        if (!cmykRow)
            throw std::domain_error(LoadString(kJpegMemoryError));
    }
    const bool inverted = info.saw_Adobe_marker;
    std::uint8_t* const block = result.pixels.get();
    std::uint8_t* const cmyk = cmykRow.get();
    const int width = result.width;
    const PixelView blockView{
        block, static_cast<std::ptrdiff_t>(stride), 3, result.width, result.height, true};
    // Called between libjpeg's calls, where a jump back cannot pass it.
    const DecodeProgress* const told = progress ? &progress : nullptr;
    bool stalled = false;
    const bool ok = Guarded(decoder.Errors(), [&] {
        // Colour rows are read several at a time straight into the block, as libjpeg's own
        // tools do: a row at a time costs the decoder a copy of each row through a buffer
        // of its own.
        constexpr JDIMENSION kRowsAtOnce = 16;
        JSAMPROW rows[kRowsAtOnce];
        while (info.output_scanline < info.output_height) {
            const JDIMENSION first = info.output_scanline;
            const JDIMENSION count =
                fourChannels ? 1 : std::min(kRowsAtOnce, info.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = fourChannels ? cmyk : block + stride * (first + i);
            if (jpeg_read_scanlines(&info, rows, count) == 0) {
                stalled = true;
                return;
            }
            if (fourChannels)
                CmykRowToBgr(cmyk, block + stride * first, width, inverted);
            if (told)
                for (JDIMENSION done = first + 1; done <= info.output_scanline; ++done)
                    (*told)(blockView, static_cast<int>(done));
        }
        jpeg_finish_decompress(&info);
    });
    if (!ok || stalled) {
        if (told)
            (*told)(blockView, -1);
        throw std::domain_error(LoadString(kJpegReadError));
    }
    result.damaged = info.err->num_warnings > 0;
    return result;
}

std::vector<std::uint8_t> EncodeJpeg(const PixelView& view, int quality) {
    if (view.bytesPerPixel != 3 && view.bytesPerPixel != 4)
        throw std::domain_error(LoadString(kJpegBitCountError));
    if (!view.valid || view.width < 1 || view.height < 1 || view.width > JPEG_MAX_DIMENSION ||
        view.height > JPEG_MAX_DIMENSION)
        throw std::domain_error(LoadString(kJpegWriteError));
    quality = std::clamp(quality, 1, 100);

    ErrorManager errors{};
    InstallErrorManager(errors);
    jpeg_compress_struct info{};
    info.err = &errors.pub;
    if (!Guarded(errors, [&] { jpeg_create_compress(&info); }))
        throw std::runtime_error(LoadString(kJpegInitError));
    struct Destroy {
        jpeg_compress_struct* info;
        ~Destroy() { jpeg_destroy_compress(info); }
    } destroy{&info};

    std::vector<std::uint8_t> out(
        std::max<std::size_t>(4096, static_cast<std::size_t>(view.width) * view.height / 2));
    VectorDestination dest{};
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = GrowDestination;
    dest.pub.term_destination = TermDestination;
    dest.buffer = &out;

    const bool ok = Guarded(errors, [&] {
        info.dest = &dest.pub;
        info.image_width = static_cast<JDIMENSION>(view.width);
        info.image_height = static_cast<JDIMENSION>(view.height);
        info.input_components = view.bytesPerPixel;
        info.in_color_space = view.bytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW rows[1] = {view.Row(static_cast<int>(info.next_scanline))};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
    });
    if (!ok)
        throw std::domain_error(LoadString(kJpegWriteError));
    return out;
}

} // namespace kestrova

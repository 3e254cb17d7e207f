// TIFF through libtiff from memory (strips, tiles, every compression and sample layout
// libtiff knows, through its RGBA interface), its first directory being the picture. The
// facts come from the file's own directory, which is an Exif structure: the same walk and
// rules as a JPEG's Exif block.

#include "imaging/pixel_view.h"
#include "imaging/still_decoder.h"

#include "imaging/exif_directory_walk.h"
#include "imaging/jpeg_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr std::uint16_t kXmpTag = 700;

// Throws instead of returning, and `[[noreturn]]` tells the compiler so: code after a failed check
// may rely on that check having passed.
[[noreturn]] void Bad(std::string_view reason) {
    throw std::domain_error(BadStillFileText(PhotoFormat::Tiff, reason));
}

// The bytes libtiff reads, and the first error it reports.
struct Source {
    // A view of the caller's bytes, not a copy: they must stay in place for as long as a TIFF
    // handle reads through this struct.
    std::span<const std::uint8_t> file;
    toff_t at = 0;
    std::string error;
};

// libtiff's read callback. A read is cut to what is left: with 100 bytes and `at` at 90, a request
// for 20 copies 10, moves `at` to 100, and the next call returns 0. The test on `at` comes first
// because SeekProc accepts positions past the end, where the unsigned subtraction below would wrap
// to a huge count.
tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* source = static_cast<Source*>(handle);
    if (size < 0 || source->at >= source->file.size())
        return 0;
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(size), source->file.size() - source->at);
    std::memcpy(buffer, source->file.data() + source->at, n);
    source->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
// SEEK_SET keeps the base of 0. No position is refused here; ReadProc deals with one past the end.
// `toff_t` is unsigned, so a negative offset arrives wrapped and the addition wraps it back.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->at;
    else if (whence == SEEK_END)
        base = source->file.size();
    source->at = base + offset;
    return source->at;
}
// Nothing to close: the bytes belong to the caller of the decoder.
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    return static_cast<Source*>(handle)->file.size();
}
int MapProc(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* source = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(source->file.data());
    *size = source->file.size();
    return 1;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// Keeps only the first message, since later ones are often consequences of it, and cuts it to 255
// characters. Returning 1 tells libtiff that the error is handled, so its global handler does not
// run as well.
int OnError(TIFF*, void* user, const char* /*module*/, const char* format, va_list args) {
    auto* source = static_cast<Source*>(user);
    if (source->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        source->error = text;
    }
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // warnings (unknown tags and the like) are not the user's business
}

// TIFFClose may still call the callbacks above with the Source pointer, so the Source has to
// outlive the handle. Both methods below declare it first for that reason.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Gives libtiff the callbacks and the Source as their handle. In the mode, `r` opens for reading
// and `m` turns memory mapping off, so the data comes through ReadProc and SeekProc.
TiffHandle Open(Source& source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &source);
    // Bounds any single allocation by libtiff, so that sizes declared in a damaged file cannot ask
    // for arbitrary amounts of memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedBytes));
    TiffHandle tiff(TIFFClientOpenExt("photo", "rm", &source, ReadProc, WriteProc, SeekProc,
                                      CloseProc, SizeProc, MapProc, UnmapProc, options));
    // libtiff has taken over the settings by now, so the options are freed before the result is
    // tested and go away on failure too.
    TIFFOpenOptionsFree(options);
    if (!tiff)
        Bad(source.error.empty() ? "not a TIFF file" : source.error);
    return tiff;
}

// Holds no state: each call opens the bytes afresh with its own Source and handle, which lets one
// instance serve all callers.
class Tiff final : public StillDecoder {
public:
    StillFacts ReadFacts(std::span<const std::uint8_t> file) const override {
        Source source{file};
        TiffHandle tiff = Open(source);
        // libtiff writes these two tags as 32-bit unsigned values through the pointers, so the
        // variables need exactly this type. The upper limit below keeps the conversion to `int`
        // from overflowing.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
            width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            Bad("the picture has no size");
        StillFacts facts;
        facts.width = static_cast<int>(width);
        facts.height = static_cast<int>(height);
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
        // Judged by the compression scheme alone: WebP and JPEG XL data count as lossy even where
        // a particular file uses their lossless mode.
        facts.lossless = compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
                         compression != COMPRESSION_WEBP && compression != COMPRESSION_JXL;
        // Classic TIFF only: its header and first directory are what an Exif block is.
        if (file.size() >= 8 && file[2] + file[3] == 42) {
            // The magic number 42 is stored as the bytes 42, 0 or 0, 42 depending on byte order,
            // and the sum matches both; BigTIFF has 43 there. The XMP tag is accepted as BYTE (1)
            // or UNDEFINED (7), the two types that hold raw bytes.
            ReadExifFacts(file, facts);
            if (auto xmp = FindFirstDirectoryTag(file, kXmpTag);
                xmp && (xmp->type == 1 || xmp->type == 7))
                facts.packet.assign(reinterpret_cast<const char*>(xmp->value.data()),
                                    xmp->value.size());
        }
        return facts;
    }

    StoredPicture Decode(std::span<const std::uint8_t> file, int /*coverWidth*/,
                         int /*coverHeight*/) const override {
        Source source{file};
        TiffHandle tiff = Open(source);
        // libtiff's RGBA calls write their reason into a buffer that they expect to hold 1024
        // characters.
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tiff.get(), message))
            Bad(message);
        // The 0 passed to TIFFRGBAImageBegin asks libtiff to carry on past a strip or tile it
        // cannot read instead of stopping there.
        TIFFRGBAImage image{};
        if (!TIFFRGBAImageBegin(&image, tiff.get(), 0, message))
            Bad(message);
        // The rows as the file stores them: the orientation tag is applied by the caller,
        // as for every format.
        image.req_orientation = ORIENTATION_TOPLEFT;
        // With the stored and the requested orientation equal, libtiff finds nothing to flip.
        // Setting only the requested one would turn some pictures here and then again in the
        // caller.
        image.orientation = ORIENTATION_TOPLEFT;
        const auto width = static_cast<int>(std::min<std::uint32_t>(image.width, 0x7FFFFFFF));
        const auto height = static_cast<int>(std::min<std::uint32_t>(image.height, 0x7FFFFFFF));
        StoredPicture picture;
        // One 32-bit value per pixel, so a 4000 x 3000 picture needs 48,000,000 bytes besides the
        // result. TIFFRGBAImage has no destructor: if either allocation throws, the handler must
        // end it before passing the exception on.
        std::unique_ptr<std::uint32_t[]> raster;
        try {
            picture = AllocatePicture(PhotoFormat::Tiff, width, height);
            raster = std::make_unique_for_overwrite<std::uint32_t[]>(
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        } catch (...) {
            TIFFRGBAImageEnd(&image);
            throw;
        }
        const int ok = TIFFRGBAImageGet(&image, raster.get(), image.width, image.height);
        // Ended before the result is looked at, so that success and failure both release it.
        TIFFRGBAImageEnd(&image);
        if (!ok)
            Bad(source.error.empty() ? "the picture data is damaged" : source.error);
        const std::size_t stride = RowStride(width, 3);
        for (int y = 0; y < height; ++y) {
            // Raster rows follow each other without gaps, whereas picture rows lie `stride` bytes
            // apart, so each side has its own row step.
            const std::uint32_t* from = raster.get() + static_cast<std::size_t>(width) * y;
            std::uint8_t* to = picture.pixels.get() + stride * y;
            for (int x = 0; x < width; ++x, to += 3) {
                const std::uint32_t p = from[x];
                // White adds 255 - a to each channel: half-transparent red, stored as R 128, G 0,
                // B 0 with a = 128, becomes 255, 127, 127. The limit of 255 catches pixels whose
                // colour exceeds their alpha, such as 200 with a = 100, which would give 355 and
                // wrap. Bytes go out in the order blue, green, red.
                const unsigned a = TIFFGetA(p);
                // Laid on white, as the thumbnail and the view show a transparent part;
                // libtiff hands colour already multiplied by alpha.
                to[0] = static_cast<std::uint8_t>(std::min(255u, TIFFGetB(p) + (255 - a)));
                to[1] = static_cast<std::uint8_t>(std::min(255u, TIFFGetG(p) + (255 - a)));
                to[2] = static_cast<std::uint8_t>(std::min(255u, TIFFGetR(p) + (255 - a)));
            }
        }
        return picture;
    }
};

} // namespace

// Built on the first call, which C++ makes thread-safe, and shared from then on.
const StillDecoder& TiffDecoder() {
    static const Tiff decoder;
    return decoder;
}

} // namespace kestrova

// PNG through libpng's simplified reading API (palette, grey, 16-bit, interlacing and
// transparency all handled there); the chunks the facts need (IHDR, eXIf, the XMP iTXt)
// are read by a bounded walk of our own, so that no pixel is inflated for them.

#include "imaging/pixel_view.h"
#include "imaging/png_chunks.h"
#include "imaging/still_decoder.h"

#include <png.h>

#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

class Png final : public StillDecoder {
public:
    StillFacts ReadFacts(std::span<const std::uint8_t> file) const override {
        const PngChunkFacts chunks = ReadPngChunks(file);
        StillFacts facts;
        facts.width = chunks.width;
        facts.height = chunks.height;
        facts.lossless = true;
        ReadExifFacts(chunks.exif, facts);
        facts.packet = chunks.packet;
        return facts;
    }

    StoredPicture Decode(std::span<const std::uint8_t> file, int /*coverWidth*/,
                         int /*coverHeight*/) const override {
        // A header may claim more rows than its data could ever hold: refused before the
        // picture is allocated.
        if (!ReadPngChunks(file).dataCanHoldPicture)
            throw std::domain_error(
                BadStillFileText(PhotoFormat::Png, "the picture data is cut short"));
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
            throw std::domain_error(BadStillFileText(PhotoFormat::Png, image.message));
        if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) {
            png_image_free(&image);
            throw std::domain_error(BadStillFileText(PhotoFormat::Png, "the picture is too large"));
        }
        StoredPicture picture;
        try {
            picture = AllocatePicture(PhotoFormat::Png, static_cast<int>(image.width),
                                      static_cast<int>(image.height));
        } catch (...) {
            png_image_free(&image);
            throw;
        }
        // Transparent pixels are laid on white here, as for every format, rather than by
        // libpng (which mixes in linear light, unlike what viewers show).
        const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        std::unique_ptr<std::uint8_t[]> withAlpha;
        if (alpha) {
            try {
                withAlpha = std::make_unique_for_overwrite<std::uint8_t[]>(
                    std::size_t{4} * picture.width * static_cast<std::size_t>(picture.height));
            } catch (...) {
                png_image_free(&image);
                throw;
            }
        }
        image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        const auto stride = static_cast<png_int_32>(alpha ? std::size_t{4} * picture.width
                                                          : RowStride(picture.width, 3));
        if (!png_image_finish_read(&image, nullptr, alpha ? withAlpha.get() : picture.pixels.get(),
                                   stride, nullptr))
            throw std::domain_error(BadStillFileText(PhotoFormat::Png, image.message));
        if (alpha)
            LayOnWhite(withAlpha.get(), static_cast<std::size_t>(stride), picture);
        // The padding is not written by libpng and was zeroed by the allocation.
        return picture;
    }
};

} // namespace

const StillDecoder& PngDecoder() {
    static const Png decoder;
    return decoder;
}

} // namespace kestrova

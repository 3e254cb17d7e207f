/*
 * Holds what the still decoders share: the choice of decoder by format, the error text, the Exif
 * facts, the allocation of pixel rows and the blending onto white. A caller gets its decoder from
 * DecoderFor, and the decoder calls the other functions while it reads a file. Nothing here keeps
 * state.
 */
#include "imaging/still_decoder.h"

#include "imaging/camera_date.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"

#include <stdexcept>

namespace kestrova {

const StillDecoder& HeifDecoder(PhotoFormat format);
const StillDecoder& PngDecoder();
const StillDecoder& WebPDecoder();
const StillDecoder& TiffDecoder();
const StillDecoder& RawDecoder();

const StillDecoder& DecoderFor(PhotoFormat format) {
    switch (format) {
    case PhotoFormat::Heif:
    case PhotoFormat::Avif:
        return HeifDecoder(format);
    case PhotoFormat::Png:
        return PngDecoder();
    case PhotoFormat::WebP:
        return WebPDecoder();
    case PhotoFormat::Tiff:
        return TiffDecoder();
    case PhotoFormat::Raw:
        return RawDecoder();
    case PhotoFormat::Jpeg:
        break;
    }
    // The switch has no default, so a value outside the enumeration also ends here.
    throw std::logic_error("no still decoder for JPEG");
}

std::string BadStillFileText(PhotoFormat format, std::string_view reason) {
    std::string text = "Cannot read ";
    text += RulesOf(format).name;
    text += " file";
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

void ReadExifFacts(std::span<const std::uint8_t> block, StillFacts& facts) {
    // A TIFF header takes 8 bytes; a shorter or empty block leaves the facts untouched. Otherwise
    // the orientation is overwritten, so a decoder with a better source, as for RAW, must set its
    // own afterwards.
    if (block.size() < 8)
        return;
    facts.cameraDate = ReadCameraDate(block);
    facts.orientation = ExifBlockOrientation(block).value_or(kUpright);
    facts.exif = ReadExifInformationFields(block);
}

StoredPicture AllocatePicture(PhotoFormat format, int width, int height) {
    if (width < 1 || height < 1)
        throw std::domain_error(BadStillFileText(format, "the picture has no size"));
    const std::size_t stride = RowStride(width, 3);
    // Dividing the limit avoids a product that could overflow; the check above has already ruled
    // out a height of zero.
    if (stride > kMaxDecodedBytes / static_cast<std::size_t>(height))
        throw std::domain_error(BadStillFileText(format, "the picture is too large"));
    StoredPicture picture;
    // make_unique zeroes the array, which is what makes the row padding zero when a decoder writes
    // only the pixels.
    picture.pixels = std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(height));
    picture.width = width;
    picture.height = height;
    return picture;
}

void LayOnWhite(const std::uint8_t* bgra, std::size_t stride, StoredPicture& picture) {
    const std::size_t to = RowStride(picture.width, 3);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* from = bgra + stride * static_cast<std::size_t>(y);
        std::uint8_t* row = picture.pixels.get() + to * static_cast<std::size_t>(y);
        for (int x = 0; x < picture.width; ++x, from += 4, row += 3) {
            const unsigned a = from[3];
            // Adding 127 rounds to the nearest value: black at alpha 128 gives (0 + 32385 + 127) /
            // 255 = 127. Alpha 255 keeps the colour exactly and alpha 0 gives 255.
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<std::uint8_t>((from[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
}

} // namespace kestrova

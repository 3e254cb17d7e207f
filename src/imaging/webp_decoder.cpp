// WebP through libwebp, which also scales while it converts (an area-averaging rescaler),
// so a reduced picture costs little more than its own pixels. The container's EXIF and
// XMP chunks are read by a bounded walk of the RIFF chunks.

#include "imaging/pixel_view.h"
#include "imaging/still_decoder.h"
#include "imaging/webp_chunks.h"

#include <webp/decode.h>

#include <algorithm>
#include <stdexcept>

namespace kestrova {
namespace {

[[noreturn]] void Bad(std::string_view reason) {
    throw std::domain_error(BadStillFileText(PhotoFormat::WebP, reason));
}

// Turns libwebp's status into the words that Bad puts into the error; codes without a case of
// their own count as damaged data.
std::string_view Reason(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature of the file is not supported (an animation?)";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file is cut short";
    default:
        return "the picture data is damaged";
    }
}

// Looks at the header only. Too few bytes at this stage mean that no WebP header was recognised,
// hence the other wording than in Decode, where the same status is reported as a cut file.
WebPBitstreamFeatures Features(std::span<const std::uint8_t> file) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK)
        Bad(status == VP8_STATUS_NOT_ENOUGH_DATA ? "not a WebP file" : Reason(status));
    if (features.width < 1 || features.height < 1)
        Bad("the picture has no size");
    return features;
}

class WebP final : public StillDecoder {
public:
    StillFacts ReadFacts(std::span<const std::uint8_t> file) const override {
        const WebPBitstreamFeatures features = Features(file);
        StillFacts facts;
        facts.width = features.width;
        facts.height = features.height;
        // libwebp reports 1 for lossy, 2 for lossless and 0 for undefined or mixed, so an
        // animation that mixes both is not called lossless.
        facts.lossless = features.format == 2;
        const WebPChunkFacts chunks = ReadWebPChunks(file);
        ReadExifFacts(chunks.exif, facts);
        facts.packet = chunks.packet;
        return facts;
    }

    StoredPicture Decode(std::span<const std::uint8_t> file, int coverWidth,
                         int coverHeight) const override {
        WebPDecoderConfig config;
        // Sets the defaults for all options and fails when the library's version does not match
        // the headers this was built with. It has to come before any field is set.
        if (!WebPInitDecoderConfig(&config))
            Bad("the decoder cannot start");
        if (const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &config.input);
            status != VP8_STATUS_OK)
            Bad(Reason(status));
        // WebPDecode handles single pictures only, so animations are refused before any pixel
        // memory is allocated.
        if (config.input.has_animation)
            Bad(Reason(VP8_STATUS_UNSUPPORTED_FEATURE));
        int width = config.input.width;
        int height = config.input.height;
        // A cover size of 0 asks for the full picture. For 4000 x 3000 and a cover of 280 x 210
        // the decoder writes 280 x 210; the minimum on each side keeps it from enlarging. `width`
        // and `height` then hold the output size, on which all the buffers below depend.
        if (coverWidth > 0 && coverHeight > 0 && (coverWidth < width || coverHeight < height)) {
            // The cover size is the picture fitted into the caller's box: exactly what is
            // wanted, made while converting.
            config.options.use_scaling = 1;
            config.options.scaled_width = std::min(coverWidth, width);
            config.options.scaled_height = std::min(coverHeight, height);
            width = config.options.scaled_width;
            height = config.options.scaled_height;
        }
        StoredPicture picture = AllocatePicture(PhotoFormat::WebP, width, height);
        const std::size_t stride = RowStride(width, 3);
        std::unique_ptr<std::uint8_t[]> withAlpha;
        // libwebp writes into the buffers given here and does not own them, so they must be large
        // enough for the scaled picture and live past the decoding.
        config.output.is_external_memory = 1;
        if (config.input.has_alpha) {
            withAlpha = std::make_unique_for_overwrite<std::uint8_t[]>(
                std::size_t{4} * static_cast<std::size_t>(width) *
                static_cast<std::size_t>(height));
            // Four bytes per pixel with colour not multiplied by alpha, kept apart from the
            // result: 280 x 210 takes 235,200 bytes. The three-byte picture is filled from it
            // after decoding.
            config.output.colorspace = MODE_BGRA;
            config.output.u.RGBA.rgba = withAlpha.get();
            config.output.u.RGBA.stride = width * 4;
            config.output.u.RGBA.size = std::size_t{4} * width * height;
        } else {
            // Without alpha the decoder writes straight into the result, in its own byte order and
            // row step, which saves a second buffer and a pass over the pixels.
            config.output.colorspace = MODE_BGR;
            config.output.u.RGBA.rgba = picture.pixels.get();
            config.output.u.RGBA.stride = static_cast<int>(stride);
            config.output.u.RGBA.size = stride * static_cast<std::size_t>(height);
        }
        const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
        // Called before the status is tested so that both outcomes pass through it. It frees only
        // memory that libwebp allocated itself; the external buffers stay valid for the step
        // below.
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK)
            Bad(Reason(status));
        if (withAlpha)
            LayOnWhite(withAlpha.get(), std::size_t{4} * static_cast<std::size_t>(width), picture);
        return picture;
    }
};

} // namespace

// One stateless instance, built on the first call; each decoding keeps its configuration and
// buffers on its own.
const StillDecoder& WebPDecoder() {
    static const WebP decoder;
    return decoder;
}

} // namespace kestrova

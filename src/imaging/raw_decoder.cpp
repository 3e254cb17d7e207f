// Camera RAW through LibRaw (its thread-safe build): the embedded JPEG preview, decoded at
// a reduced scale by libjpeg-turbo, serves the thumbnail and the view; the sensor data is
// developed only when the whole picture is asked for. LibRaw's own turn is switched off,
// so that the preview and the developed picture both come as stored and the orientation
// is applied in one place.

#include "imaging/camera_date.h"
#include "imaging/exif_directory_walk.h"
#include "imaging/jpeg_codec.h"
#include "imaging/pixel_view.h"
#include "imaging/still_decoder.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr std::uint16_t kXmpTag = 700;
// A preview at least this long on its long side serves the view even when it does not
// cover the view's box: camera previews are made for screens.
constexpr int kScreenPreviewSide = 1024;

[[noreturn]] void Bad(std::string_view reason) {
    throw std::domain_error(BadStillFileText(PhotoFormat::Raw, reason));
}

std::unique_ptr<LibRaw> Open(std::span<const std::uint8_t> file) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->imgdata.params.user_flip = 0;
    const int status = raw->open_buffer(const_cast<std::uint8_t*>(file.data()), file.size());
    if (status != LIBRAW_SUCCESS)
        Bad(status == LIBRAW_FILE_UNSUPPORTED ? "not a RAW file LibRaw can read"
                                              : libraw_strerror(status));
    if (raw->imgdata.sizes.width < 1 || raw->imgdata.sizes.height < 1)
        Bad("the picture has no size");
    return raw;
}

// LibRaw's turn (0, 3, 5, 6) as an Exif orientation.
int OrientationOfFlip(int flip) {
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

bool IsTiffStructure(std::span<const std::uint8_t> file) {
    return file.size() >= 8 &&
           ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
            (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42));
}

// A picture of 8-bit RGB (or grey) samples as our rows.
StoredPicture FromRgb(const std::uint8_t* data, std::size_t size, int width, int height,
                      int colors) {
    if (colors != 3 && colors != 1)
        Bad("the picture has an unsupported number of colours");
    if (size / static_cast<std::size_t>(colors) / static_cast<std::size_t>(width) <
        static_cast<std::size_t>(height))
        Bad("the picture data is cut short");
    StoredPicture picture = AllocatePicture(PhotoFormat::Raw, width, height);
    const std::size_t stride = RowStride(width, 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = data + static_cast<std::size_t>(y) * width * colors;
        std::uint8_t* to = picture.pixels.get() + stride * y;
        for (int x = 0; x < width; ++x, from += colors, to += 3) {
            to[0] = from[colors == 3 ? 2 : 0];
            to[1] = from[colors == 3 ? 1 : 0];
            to[2] = from[0];
        }
    }
    return picture;
}

class Raw final : public StillDecoder {
public:
    StillFacts ReadFacts(std::span<const std::uint8_t> file) const override {
        const std::unique_ptr<LibRaw> raw = Open(file);
        StillFacts facts;
        facts.width = raw->imgdata.sizes.width;
        facts.height = raw->imgdata.sizes.height;
        if (IsTiffStructure(file)) {
            ReadExifFacts(file, facts);
            if (auto xmp = FindFirstDirectoryTag(file, kXmpTag);
                xmp && (xmp->type == 1 || xmp->type == 7))
                facts.packet.assign(reinterpret_cast<const char*>(xmp->value.data()),
                                    xmp->value.size());
        }
        // LibRaw knows where each maker keeps the turn; the first directory's tag of a
        // TIFF-like RAW is often the preview's.
        facts.orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
        // A RAW without an Exif block of its own kind (CR3, RAF): LibRaw's reading of the
        // camera's date, local time as the zone decides, as the Exif rule has it.
        if (facts.cameraDate.when == 0 && raw->imgdata.other.timestamp > 0)
            facts.cameraDate.when = raw->imgdata.other.timestamp;
        return facts;
    }

    StoredPicture Decode(std::span<const std::uint8_t> file, int coverWidth,
                         int coverHeight) const override {
        const std::unique_ptr<LibRaw> raw = Open(file);
        if (coverWidth > 0 && coverHeight > 0 && raw->unpack_thumb() == LIBRAW_SUCCESS) {
            const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
            const bool covers = thumb.twidth >= coverWidth && thumb.theight >= coverHeight;
            const bool screenSized = std::max(thumb.twidth, thumb.theight) >= kScreenPreviewSide;
            if (thumb.thumb && thumb.tlength > 0 && (covers || screenSized)) {
                const std::span<const std::uint8_t> bytes(
                    reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength);
                if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
                    DecodedJpeg preview = DecodeJpeg(bytes, coverWidth, coverHeight);
                    return {std::move(preview.pixels), preview.width, preview.height};
                }
                if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.twidth > 0 &&
                    thumb.theight > 0)
                    return FromRgb(bytes.data(), bytes.size(), thumb.twidth, thumb.theight,
                                   thumb.tcolors);
            }
        }
        // The whole picture, developed from the sensor data with the camera's white balance.
        raw->imgdata.params.use_camera_wb = 1;
        raw->imgdata.params.output_bps = 8;
        if (const int status = raw->unpack(); status != LIBRAW_SUCCESS)
            Bad(libraw_strerror(status));
        if (const int status = raw->dcraw_process(); status != LIBRAW_SUCCESS)
            Bad(libraw_strerror(status));
        int status = LIBRAW_SUCCESS;
        libraw_processed_image_t* developed = raw->dcraw_make_mem_image(&status);
        if (!developed)
            Bad(libraw_strerror(status));
        std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> owner(
            developed, LibRaw::dcraw_clear_mem);
        if (developed->type != LIBRAW_IMAGE_BITMAP || developed->bits != 8)
            Bad("the developed picture has an unexpected form");
        return FromRgb(developed->data, developed->data_size, developed->width, developed->height,
                       developed->colors);
    }
};

} // namespace

const StillDecoder& RawDecoder() {
    static const Raw decoder;
    return decoder;
}

} // namespace kestrova

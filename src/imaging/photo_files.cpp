/*
 * Picks the image class for a path or kind and fills it from a file, from pixels or from JPEG
 * bytes. The path's format decides first: clips, JPEGs and the other still formats each have their
 * own class, and the Open functions then load through the common base. Dimensions and information
 * fields are read without building an image. Failures are reported in two ways: the Open functions
 * and ReadPhotoDimensions turn exceptions into an empty result, while DecodeJpegFromMemory and
 * ReadPhotoInformationFields let them through.
 */
#include "imaging/photo_files.h"

#include "imaging/clip_image.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/sidecar_files.h"
#include "imaging/still_image.h"
#include "imaging/video_clip.h"
#include "platform/read_only_file.h"

namespace kestrova {

// Takes the extension alone; a whole name or path belongs in IsPhotoPath.
bool IsPhotoFileName(std::string_view extension) {
    return PhotoFormatOfExtension(extension).has_value();
}

bool IsPhotoPath(std::string_view path) {
    return PhotoFormatOfPath(path).has_value();
}

bool IsCataloguedPath(std::string_view path) {
    return IsPhotoPath(path) || IsClipPath(path);
}

std::unique_ptr<PhotoImage> CreatePhotoForFile(const std::string& path) {
    if (IsClipPath(path))
        return std::make_unique<ClipImage>(path);
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(path);
    if (!format)
        return nullptr;
    if (*format == PhotoFormat::Jpeg)
        return std::make_unique<JpegImage>(path);
    return std::make_unique<StillImage>(*format, path);
}

std::unique_ptr<PhotoImage> OpenPhoto(const std::string& path, int requestedWidth,
                                      int requestedHeight) {
    auto image = CreatePhotoForFile(path);
    if (!image)
        return nullptr;
    // An unreadable or damaged file ends as the same null as an unknown format, so callers cannot
    // tell the two apart. The half-loaded image is freed on the way out.
    try {
        image->Load(path, requestedWidth, requestedHeight);
    } catch (const std::exception&) {
        return nullptr;
    }
    return image;
}

std::unique_ptr<PhotoImage> OpenPhotoForScreen(const std::string& path, int requestedWidth,
                                               int requestedHeight,
                                               const DecodeProgress& progress) {
    auto image = CreatePhotoForFile(path);
    if (!image)
        return nullptr;
    try {
        image->LoadForScreen(path, requestedWidth, requestedHeight, progress);
    } catch (const std::exception&) {
        return nullptr;
    }
    return image;
}

ImageSize ReadPhotoDimensions(const std::string& path) {
    if (IsClipPath(path)) {
        try {
            const ClipFacts facts = ProbeClip(path);
            return {facts.width, facts.height};
        } catch (const std::exception&) {
            return {};
        }
    }
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(path);
    if (!format)
        return {};
    try {
        if (*format != PhotoFormat::Jpeg) {
            const StillFacts facts = ReadStillFacts(path, *format);
            // The sides are reported as the upright picture has them: 4000 x 3000 stored with
            // orientation 6, a quarter turn, comes back as 3000 x 4000. The JPEG branch below does
            // the same with its own tag.
            if (OrientationSwapsSides(facts.orientation))
                return {facts.height, facts.width};
            return {facts.width, facts.height};
        }
        const MappedFile file(path, LoadString(kJpegHeaderError));
        const JpegHeaderInfo header = ReadJpegHeader(file.Bytes());
        if (OrientationSwapsSides(JpegOrientation(file.Bytes())))
            return {header.height, header.width};
        return {header.width, header.height};
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// An empty in-memory image of `kind`; nothing for a kind no format has.
std::unique_ptr<PhotoImage> EmptyImageOfKind(ImageKind kind) {
    if (kind == kJpegImageKind)
        return std::make_unique<JpegImage>();
    // The cast relies on PhotoFormat values doubling as image kinds, with Raw the highest. A
    // format added after Raw would get null here until this bound is moved.
    if (kind > kJpegImageKind && kind <= static_cast<ImageKind>(PhotoFormat::Raw))
        return std::make_unique<StillImage>(static_cast<PhotoFormat>(kind));
    return nullptr;
}

} // namespace

std::unique_ptr<PhotoImage> ImageFromView(ImageKind kind, const PixelView& view) {
    if (!view.valid || view.width < 1 || view.height < 1 ||
        (view.bytesPerPixel != 3 && view.bytesPerPixel != 4))
        return nullptr;
    const std::size_t stride = RowStride(view.width, 3);
    auto image = EmptyImageOfKind(kind);
    if (!image)
        return nullptr;
    PhotoImage& base = *image;
    // The new buffer has three bytes per pixel even when the view has four. It must be adopted
    // before the copy, because image->View() then describes the rows CopyPixels writes into.
    base.AdoptPixels(
        std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(view.height)),
        view.width, view.height, 24);
    base.m_fileSize = base.m_requested = {view.width, view.height};
    CopyPixels(view, image->View());
    return image;
}

// Takes over the buffer without copying, and frees it when null is returned. Its size cannot be
// checked here: it must hold `height` rows of 24-bit pixels, laid out with the stride the image
// uses for that width.
std::unique_ptr<PhotoImage> ImageFromPixels(ImageKind kind, std::unique_ptr<std::uint8_t[]> pixels,
                                            int width, int height) {
    if (!pixels || width < 1 || height < 1)
        return nullptr;
    auto image = EmptyImageOfKind(kind);
    if (!image)
        return nullptr;
    PhotoImage& base = *image;
    base.AdoptPixels(std::move(pixels), width, height, 24);
    base.m_fileSize = base.m_requested = {width, height};
    return image;
}

std::unique_ptr<PhotoImage> DecodeJpegFromMemory(std::span<const std::uint8_t> data) {
    auto image = std::make_unique<JpegImage>();
    image->LoadFromMemory(data);
    return image;
}

} // namespace kestrova

namespace kestrova {

FileInformationFields ReadPhotoInformationFields(const std::string& path) {
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(path);
    if (!format)
        return {};
    FileInformationFields fields;
    if (*format == PhotoFormat::Jpeg) {
        fields = ReadFileInformationFields(path);
    } else {
        StillFacts facts = ReadStillFacts(path, *format);
        fields.cameraDate = facts.cameraDate;
        fields.packet = std::move(facts.packet);
        fields.exif = std::move(facts.exif);
    }
    // The packet of the place the information is written to goes first: the sidecar of a
    // format that keeps it there and of a file that cannot be written, else the file's own.
    // Where that place has none, the other is read.
    const bool sidecarFirst =
        RulesOf(*format).information == InformationPlace::Sidecar || IsReadOnlyFile(path);
    // Packets are never merged; one replaces the other whole. A writable JPEG whose format keeps
    // information in the file, and which has a packet, skips the sidecar. When the sidecar is read
    // but is missing or empty, the file's own packet stays. The camera date and Exif come from the
    // photo either way.
    if (sidecarFirst || fields.packet.empty())
        if (std::optional<std::string> sidecar = ReadSidecarPacket(path);
            sidecar && !sidecar->empty())
            fields.packet = std::move(*sidecar);
    return fields;
}

} // namespace kestrova

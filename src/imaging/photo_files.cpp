#include "imaging/photo_files.h"

#include "imaging/clip_image.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/video_clip.h"
#include "platform/ascii_case.h"

namespace kestrova {

bool IsPhotoFileName(std::string_view extension) {
    return EqualsIgnoringAsciiCase(extension, ".jpg") ||
           EqualsIgnoringAsciiCase(extension, ".jpeg");
}

bool IsPhotoPath(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && IsPhotoFileName(name.substr(dot));
}

bool IsCataloguedPath(std::string_view path) {
    return IsPhotoPath(path) || IsClipPath(path);
}

std::unique_ptr<PhotoImage> CreatePhotoForFile(const std::string& path) {
    if (IsClipPath(path))
        return std::make_unique<ClipImage>(path);
    if (!IsPhotoPath(path))
        return nullptr;
    return std::make_unique<JpegImage>(path);
}

std::unique_ptr<PhotoImage> OpenPhoto(const std::string& path, int requestedWidth,
                                      int requestedHeight) {
    auto image = CreatePhotoForFile(path);
    if (!image)
        return nullptr;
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
    if (!IsPhotoPath(path))
        return {};
    try {
        const MappedFile file(path, LoadString(kJpegHeaderError));
        const JpegHeaderInfo header = ReadJpegHeader(file.Bytes());
        if (OrientationSwapsSides(JpegOrientation(file.Bytes())))
            return {header.height, header.width};
        return {header.width, header.height};
    } catch (const std::exception&) {
        return {};
    }
}

std::unique_ptr<PhotoImage> ImageFromView(ImageKind kind, const PixelView& view) {
    if (kind != kJpegImageKind || !view.valid || view.width < 1 || view.height < 1 ||
        (view.bytesPerPixel != 3 && view.bytesPerPixel != 4))
        return nullptr;
    const std::size_t stride = RowStride(view.width, 3);
    auto image = std::make_unique<JpegImage>();
    PhotoImage& base = *image;
    base.AdoptPixels(
        std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(view.height)),
        view.width, view.height, 24);
    base.m_fileSize = base.m_requested = {view.width, view.height};
    CopyPixels(view, image->View());
    return image;
}

std::unique_ptr<PhotoImage> ImageFromPixels(ImageKind kind, std::unique_ptr<std::uint8_t[]> pixels,
                                            int width, int height) {
    if (kind != kJpegImageKind || !pixels || width < 1 || height < 1)
        return nullptr;
    auto image = std::make_unique<JpegImage>();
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

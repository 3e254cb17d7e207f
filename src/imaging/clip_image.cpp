/*
 * Lets a video clip pass for a still picture by holding one of its frames as 24-bit pixels. Load
 * fetches the frame and sets pixels, name, size and time together; SaveJpeg then works from the
 * pixels held. MimeType needs only the name, so it can answer from the constructor's path before
 * Load.
 */
#include "imaging/clip_image.h"

#include "app/string_table.h"
#include "imaging/clip_frame.h"
#include "imaging/photo_files.h"
#include "imaging/video_clip.h"
#include "platform/ascii_case.h"

#include <cstring>
#include <stdexcept>

namespace kestrova {

void ClipImage::SaveJpeg(const std::string& path, const std::optional<std::string>&,
                         int quality) const {
    const PixelView view = View();
    // The caller's source is ignored and nullopt passed on, so the copy is saved without one.
    const auto copy = ImageFromView(kJpegImageKind, view);
    if (!copy)
        throw std::domain_error(LoadString(kNoFrameClipText));
    copy->SaveJpeg(path, std::nullopt, quality);
}

std::vector<std::uint8_t> ClipImage::EncodeJpegFile(const std::optional<std::string>&,
                                                    int quality) const {
    return EncodeJpegToMemory(quality);
}

void ClipImage::Load(const std::string& path, int requestedWidth, int requestedHeight) {
    ClipFrame frame = ReadClipFrame(path, requestedWidth, requestedHeight);
    const PixelView from = frame.picture->View();
    const std::size_t stride = RowStride(from.width, 3);
    auto pixels = std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(from.height));
    // The view borrows from frame, which ends with this call, hence the copy; it goes row by row
    // because the strides may differ.
    for (int y = 0; y < from.height; ++y)
        std::memcpy(pixels.get() + stride * y, from.Row(y),
                    static_cast<std::size_t>(from.width) * 3);
    // Members change only from here on, so a failed read leaves the earlier picture intact.
    AdoptPixels(std::move(pixels), from.width, from.height, 24);
    m_fileName = path;
    m_fileSize = frame.shownSize;
    m_requested = {requestedWidth, requestedHeight};
    m_frameTimeMs = frame.timeMs;
}

std::string ClipImage::MimeType() const {
    return ClipMimeType(m_fileName);
}

std::string ClipMimeType(std::string_view path) {
    const auto dot = path.rfind('.');
    // The dot stays in, as in the table: "a.b.MOV" gives ".MOV", which matches ".mov".
    const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot);
    if (!IsClipPath(path))
        return "application/octet-stream";
    const std::pair<std::string_view, const char*> types[] = {
        {".mp4", "video/mp4"},       {".m4v", "video/mp4"},        {".mov", "video/quicktime"},
        {".3gp", "video/3gpp"},      {".mkv", "video/x-matroska"}, {".webm", "video/webm"},
        {".avi", "video/x-msvideo"}, {".mts", "video/mp2t"}};
    for (const auto& [known, type] : types)
        if (EqualsIgnoringAsciiCase(extension, known))
            return type;
    return "application/octet-stream";
}

} // namespace kestrova

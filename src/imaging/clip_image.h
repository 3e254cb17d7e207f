#pragma once
// The clip kind of PhotoImage: what the picture pipeline (view, print, thumbnails) gets for
// a video clip, its representative frame (clip_frame.h) upright at the requested box. The
// clip file is never written: no turning, no saving over it, no packet in it (a clip's
// information lives in its XMP sidecar, photo/sidecar_information.h).
//
// Loading blocks on the file and decodes on the calling thread.

#include "imaging/photo_image.h"

namespace kestrova {

// The number of the clip kind (after the still formats' kinds).
inline constexpr ImageKind kClipImageKind = 7;

class ClipImage final : public PhotoImage {
public:
    explicit ClipImage(std::string path) : PhotoImage(kClipImageKind) {
        m_fileName = std::move(path);
    }

    bool CanSave() const override { return false; }
    // The frame as a JPEG file (nothing of the clip's own is carried over).
    void SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                  int quality) const override;
    std::vector<std::uint8_t> EncodeJpegFile(const std::optional<std::string>& source,
                                             int quality) const override;
    // The representative frame fitted into the box (0 x 0 = its shown size). Throws what
    // ReadClipFrame throws; FileSize() is then the frame's shown size, and FrameTimeMs()
    // where in the clip it is.
    void Load(const std::string& path, int requestedWidth, int requestedHeight) override;
    // The MIME type of the clip's container, by its extension.
    std::string MimeType() const override;
    std::int64_t FrameTimeMs() const { return m_frameTimeMs; }

private:
    std::int64_t m_frameTimeMs = 0;
};

// The MIME type of a clip file by its extension ("video/mp4", "video/quicktime",
// "video/x-matroska", "video/webm", "video/x-msvideo", "video/mp2t", "video/3gpp");
// "application/octet-stream" for a name that is no clip.
std::string ClipMimeType(std::string_view path);

} // namespace kestrova

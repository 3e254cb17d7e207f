#pragma once
// The JPEG kind of PhotoImage: photo files, pictures decoded from memory, and images made
// from pixels. Reading and writing a file blocks on disk I/O.

#include "imaging/jpeg_codec.h"
#include "imaging/photo_image.h"

#include <span>

namespace kestrova {

// The largest XMP packet one APP1 segment can hold (65,535 − 2 length bytes − 29 bytes of
// namespace header).
inline constexpr std::size_t kMaxXmpPacket = 65504;

class JpegImage final : public PhotoImage {
public:
    JpegImage() : PhotoImage(kJpegImageKind) {}
    // An empty image for the photo at `path`: no pixels, nothing read.
    explicit JpegImage(std::string path) : PhotoImage(kJpegImageKind) {
        m_fileName = std::move(path);
    }

    bool CanSave() const override { return true; }
    // Lossless rotation of the photo file (lossless_rotation.h), then a reload for the box
    // the image was loaded for. False, file untouched, when the image has no pixels or the
    // codec fails (ThreadLosslessRotator().LastError() says why); throws the rotator's
    // file errors.
    bool RotateFile(int angle) override;
    // Written through a temporary file in the target's folder and a rename, so `path` holds
    // the old or the complete new file whatever happens. Errors: those of encoding,
    // "Cannot load JPEG file" when `source` cannot be indexed, and "Cannot write JPEG data
    // to file PATH: REASON\n" (the system's reason) when the file cannot be written.
    void SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                  int quality) const override;
    std::vector<std::uint8_t> EncodeJpegFile(const std::optional<std::string>& source,
                                             int quality) const override;
    void Load(const std::string& path, int requestedWidth, int requestedHeight) override;
    void LoadForScreen(const std::string& path, int requestedWidth, int requestedHeight,
                       const DecodeProgress& progress = {}) override;
    std::string MimeType() const override { return "image/jpeg"; }
    // Throws "Cannot load JPEG file" when the file cannot be indexed.
    bool ReadEmbedded(std::time_t* cameraDate, std::string* packet) override;
    // Replaces the file's XMP APP1 segments by one holding `packet`, placed right after the
    // leading JFIF APP0 and Exif APP1 segments; an empty packet only removes them. Everything
    // else is copied
    // unchanged, and the file keeps its access and modification times and permissions. The
    // new file replaces the old one by an atomic rename, so the photo is never half-written.
    // False, with the file unchanged, for a packet over kMaxXmpPacket bytes, a file that
    // cannot be indexed, or a write that fails.
    bool WriteEmbedded(std::string_view packet, std::string* failure = nullptr) override;
    // The same, also putting in the Exif block (into its segment, where it was) and the
    // APP13 resources (into as many "Photoshop 3.0" segments as they need, where the first
    // one was) when given. False, file unchanged, for an Exif block over 65,527 bytes too.
    bool WriteEmbedded(const EmbeddedSegments& segments, std::string* failure = nullptr) override;

    // Load() from the bytes of the photo file at `path` that the caller has mapped or read
    // already (the import fingerprints the same mapping). The bytes need not outlive the call.
    void LoadFileBytes(std::span<const std::uint8_t> bytes, const std::string& path,
                       int requestedWidth, int requestedHeight);

    // Makes this an in-memory image of a JPEG stream decoded at full size.
    void LoadFromMemory(std::span<const std::uint8_t> data);

private:
    // Decodes for the box and turns the pixels upright by the stream's orientation tag;
    // file size and size are then the upright ones.
    void LoadUpright(std::span<const std::uint8_t> data, int requestedWidth, int requestedHeight,
                     DecodeSteps steps = DecodeSteps::Halvings,
                     const DecodeProgress& progress = {});
};

// The whole JPEG file SaveJpeg writes for `image`'s pixels: with `source`, its Exif (set
// upright), other APP1, APP13 and comment segments carried over, and what says how to show
// its colours: its JFIF segment's density (first, without its thumbnail), its ICC profile
// (APP2 chunks byte for byte, when it describes colour pictures: a grey or CMYK profile
// does not fit the colour picture written) and Adobe's APP14 marker (set to the YCbCr the
// encoder writes). A source named as a photo of another format gives none. Passes every
// error on.
std::vector<std::uint8_t> EncodeJpegCarryingSegments(const PhotoImage& image,
                                                     const std::optional<std::string>& source,
                                                     int quality);

// Writes a JPEG file through a temporary file in the target's folder and a rename. Throws
// "Cannot write JPEG data to file PATH: REASON\n" when the file cannot be written.
void WriteJpegFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace kestrova

#pragma once
// The PhotoImage of every still format other than JPEG (still_decoder.h): loaded upright
// for a box from the cheapest picture the file offers, reduced with our own area resampler.
// The orientation applied is the sidecar's tiff:Orientation for a format whose turn goes
// to the sidecar (photo_format.h), else the file's own. Loading blocks on disk I/O.

#include "imaging/photo_format.h"
#include "imaging/photo_image.h"
#include "imaging/still_decoder.h"

namespace kestrova {

class StillImage final : public PhotoImage {
public:
    // An in-memory image that takes the kind of `format` (pixels come later).
    explicit StillImage(PhotoFormat format);
    // An empty image for the photo at `path`: no pixels, nothing read.
    StillImage(PhotoFormat format, std::string path);

    PhotoFormat Format() const { return static_cast<PhotoFormat>(m_kind); }

    // Whether the editor may rewrite the file: for the formats whose edited picture is
    // saved in place (photo_format.h).
    bool CanSave() const override { return RulesOf(Format()).edits == EditedPictureSave::InPlace; }
    // For a format that turns by the file's orientation tag: the tag is combined with the
    // turn and written (still_file_writer.h), the pixels never re-encoded; then the image
    // is loaded again for its box. False, file untouched, for another format or a failed
    // write (LastFailure() says why).
    bool RotateFile(int angle) override;
    // Encodes the pixels as a JPEG; a JPEG `source` gives its Exif, APP13 and comment
    // segments as for a JPEG photo, any other source gives none.
    void SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                  int quality) const override;
    std::vector<std::uint8_t> EncodeJpegFile(const std::optional<std::string>& source,
                                             int quality) const override;
    // Throws the decoder's std::domain_error, or "Cannot read FORMAT file: REASON" when the
    // file cannot be opened.
    void Load(const std::string& path, int requestedWidth, int requestedHeight) override;
    std::string MimeType() const override { return std::string(RulesOf(Format()).mimeType); }
    // The camera date and the file's own XMP packet (the decoder's facts). Throws as Load.
    bool ReadEmbedded(std::time_t* cameraDate, std::string* packet) override;
    // Puts `packet` into the file of a format that keeps its information there (an empty
    // packet removes it), everything else unchanged (still_file_writer.h). False for a
    // format that keeps it in a sidecar, or when the file cannot be rewritten.
    bool WriteEmbedded(std::string_view packet, std::string* failure = nullptr) override;

    const std::string& LastFailure() const { return m_failure; }

private:
    std::string m_failure;
};

// The facts of the still photo at `path` (its format from the name), with the orientation
// the photo is shown with (the sidecar's for formats that turn there). Throws as Load.
StillFacts ReadStillFacts(const std::string& path, PhotoFormat format);

} // namespace kestrova

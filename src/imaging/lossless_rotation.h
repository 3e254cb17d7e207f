#pragma once
// Turning a JPEG photo a quarter or half turn without recompressing it: the compressed
// blocks are rearranged (libjpeg-turbo's lossless transform, the same routines as
// `jpegtran -rotate N -trim -copy all`, whose output this matches byte for byte). Blocks
// along an edge that cannot be moved whole are dropped ("trim"), so a picture whose sides
// are not multiples of the block size (8 or 16 pixels) can lose up to 15 pixels on that
// side. Every APPn and comment segment is copied unchanged, Exif and XMP included (the
// Exif thumbnail and size fields are not updated); turning a photo file in place also
// takes in its orientation tag and writes 1 there (RotatePhotoFile).
//
// A LosslessRotator keeps its codec handle and its two large buffers (the source file and
// the rotated result) between photos, so turning many photos does not allocate fresh
// pages for each. One object is used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class LosslessRotator {
public:
    LosslessRotator();
    ~LosslessRotator();
    LosslessRotator(const LosslessRotator&) = delete;
    LosslessRotator& operator=(const LosslessRotator&) = delete;

    // Writes the copy of the JPEG file `source` turned by `angle` degrees clockwise (90,
    // 180 or 270) to `destination` (created or truncated). Returns false when the codec
    // reports an error or a warning (a damaged file, which a rotation would silently
    // complete with grey blocks); LastError() then says why and `destination` may hold
    // partial output. Throws std::runtime_error("Angle not supported") for any other
    // angle, std::domain_error("Cannot read src file") when `source` cannot be read and
    // std::domain_error("Cannot open destination file") when `destination` cannot be
    // created. Blocks on both files.
    bool Transform(const std::string& source, const std::string& destination, int angle);

    // Turns the photo file at `path` in place by `angle` as the user sees it: a photo with
    // an orientation tag other than 1 has its blocks turned by the tag's transform and the
    // turn together, and its tag set to 1; an untagged one (or tag 1) is turned exactly as
    // Transform() does. The rotated copy is written to a temporary
    // file in the photo's folder, flushed, given the photo's permissions and renamed over
    // the photo. Returns false, with the photo file untouched and no temporary file left,
    // when the codec fails (see Transform). Throws what Transform throws, and
    // std::domain_error naming the file and the reason when the temporary file cannot be
    // written or renamed (full disk, read-only folder); the photo is then untouched too.
    bool RotatePhotoFile(const std::string& path, int angle);

    // The codec's message for the last false result, e.g. "Premature end of JPEG file".
    const std::string& LastError() const { return m_lastError; }

private:
    // Reads `source` into m_source; throws "Cannot read src file".
    void ReadSource(const std::string& source);
    // Transforms m_source by the codec's `operation` into m_dest/m_destSize; false with
    // m_lastError on codec trouble.
    bool RotateBuffer(int operation);

    void* m_handle = nullptr;
    std::vector<std::uint8_t> m_source;
    unsigned char* m_dest = nullptr;  // allocated by the codec (tjAlloc), reused
    unsigned long m_destCapacity = 0; // bytes available at m_dest
    unsigned long m_destSize = 0;     // bytes of the last result
    std::string m_lastError;
};

// The rotator of the calling thread, whose buffers PhotoImage::RotateFile reuses from photo
// to photo; its LastError() explains a false RotateFile.
LosslessRotator& ThreadLosslessRotator();

// Maps a rotation angle to the codec's operation; throws std::runtime_error("Angle not
// supported") for anything but 90, 180 and 270.
int LosslessOperationForAngle(int angle);

} // namespace kestrova

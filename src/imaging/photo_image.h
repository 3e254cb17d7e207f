#pragma once
// PhotoImage: the one in-memory bitmap every photo passes through on its way to the screen,
// the printer, an edit or a file. Pixels are 24-bit blue-green-red (or 32-bit with a fourth
// byte), top row first, each row padded to a multiple of 4 bytes. An image owns its pixels
// and is used by one thread at a time.
//
// Errors of files and the codec are std::runtime_error / std::domain_error with the
// messages listed in jpeg_codec.h; the operations say which of them pass errors on.

#include "imaging/bitmap_info.h"
#include "imaging/drawing_surface.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The kind of an image; 0 = JPEG, the only kind photo files produce.
using ImageKind = int;
inline constexpr ImageKind kJpegImageKind = 0;

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

enum class FitBasis { Size, FileSize };

// What "describe pixels" reports.
struct PixelDescription {
    std::uint8_t* pixels = nullptr;
    BitmapInfo info;
    int width = 0;
    int height = 0;
    bool fourBytesPerPixel = false;
    int rowPadding = 0; // bytes at the end of each row that are not pixels (0 to 3)
};

// What a rewrite of a photo file's information segments puts in.
struct EmbeddedSegments {
    std::string_view packet; // the XMP packet; empty: none
    // The TIFF structure of the Exif segment in place of the old one; none: kept.
    std::optional<std::vector<std::uint8_t>> exifBlock;
    // The 8BIM resources of the APP13 segments in place of the old ones; none: kept.
    std::optional<std::vector<std::uint8_t>> photoshopResources;
};

class PhotoImage {
public:
    virtual ~PhotoImage() = default;
    PhotoImage(const PhotoImage&) = delete;
    PhotoImage& operator=(const PhotoImage&) = delete;

    ImageKind Kind() const { return m_kind; }
    // Full path of the photo file the image was read from; empty for images made in memory.
    const std::string& FileName() const { return m_fileName; }
    // The picture's size as stored in the file (for images made in memory: their own size).
    ImageSize FileSize() const { return m_fileSize; }
    // The size of the pixels held; smaller than FileSize() after a reduced decode.
    ImageSize Size() const { return m_size; }
    // The box asked for when the image was last loaded (0 x 0 = full size).
    ImageSize RequestedSize() const { return m_requested; }
    // The file's picture was damaged (cut short, corrupt) and what could not be read is
    // grey in this one. Only decoders that can tell set it.
    bool Damaged() const { return m_damaged; }

    // Rotates the photo file on disk without recompression and reloads the image. The
    // base has no rotation and returns false.
    virtual bool RotateFile(int angle);
    // Whether the editor may rewrite the image's file.
    virtual bool CanSave() const = 0;
    // Writes the image to `path` as a JPEG of `quality` (1-100), carrying over the Exif,
    // other APP1, APP13 and comment segments of `source` when given, and its colour
    // segments (EncodeJpegCarryingSegments). Passes every error on.
    virtual void SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                          int quality) const = 0;
    // The whole file SaveJpeg would write, for a writer that puts it somewhere itself.
    virtual std::vector<std::uint8_t> EncodeJpegFile(const std::optional<std::string>& source,
                                                     int quality) const = 0;
    // Reads the picture from `path`, reduced while decoding to what the requested box
    // needs (0 x 0 = full size). Passes every error on; on error the image is unchanged.
    virtual void Load(const std::string& path, int requestedWidth, int requestedHeight) = 0;
    // The same for a picture that is drawn at once: reduced by the eighth that just covers
    // the box's fit instead of by halvings (jpeg_codec.h), so that drawing only ever
    // shrinks it a little. `progress` (when given) is told about the upright picture's
    // rows as they become final (a picture the file stores turned: all rows at the end),
    // so that scaling can follow the decoding. The base loads as Load does and tells
    // nothing.
    virtual void LoadForScreen(const std::string& path, int requestedWidth, int requestedHeight,
                               const DecodeProgress& progress = {});
    PixelDescription DescribePixels() const;
    virtual std::string MimeType() const = 0;
    // The camera date (0 when none) and the embedded XMP packet, each only when asked for.
    // The base returns false without touching them.
    virtual bool ReadEmbedded(std::time_t* cameraDate, std::string* packet);
    // Puts `packet` into the image's file (an empty packet removes it). On false,
    // `failure` (when given) names the file and the reason. The base returns false.
    virtual bool WriteEmbedded(std::string_view packet, std::string* failure = nullptr);
    // The same together with the other segments that carry a photo's information, in one
    // rewrite of the file. The base takes the packet alone and refuses the others.
    virtual bool WriteEmbedded(const EmbeddedSegments& segments, std::string* failure = nullptr);

    // The whole image; invalid when the image has no pixels.
    PixelView View() const;
    int BitCount() const { return m_info.header.biBitCount; }
    const BitmapInfo& Info() const { return m_info; }

    // rx = W / basis width, ry = H / basis height; without enlarging 1 when both are at
    // least 1, otherwise the smaller (ry when equal).
    double FitRatio(double boxWidth, double boxHeight, bool allowEnlarge, FitBasis basis) const;
    // (max(1, trunc(width x s)), max(1, trunc(height x s))).
    ImageSize ScaledSize(double s) const;
    // Draws the whole image at (x, y) scaled by `s` (averaging, or colour-on-colour when
    // the surface refuses averaging) and returns the drawn size, trunc(max(1, side x s)).
    ImageSize DrawScaled(DrawingSurface& surface, int x, int y, double s) const;
    // A new 24-bit image that fits in W x H keeping the proportions, never enlarged:
    // trunc(side x FitRatio(W, H)); nothing when a side would be 0 or the image is empty.
    std::unique_ptr<PhotoImage> ScaledCopy(int boxWidth, int boxHeight) const;
    // The image as a JPEG stream of `quality`. Throws "Unsupported bitcount" for other than
    // 24 or 32 bits, "Cannot write JPEG data to file\n" when encoding fails.
    std::vector<std::uint8_t> EncodeJpegToMemory(int quality) const;

protected:
    explicit PhotoImage(ImageKind kind) : m_kind(kind) {}
    // Takes `pixels` (rows RowStride(width, bitCount / 8) apart) as the image's pixels.
    void AdoptPixels(std::unique_ptr<std::uint8_t[]> pixels, int width, int height, int bitCount);

    ImageKind m_kind;
    std::string m_fileName;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    BitmapInfo m_info = BitmapInfo::ForTopDown(0, 0, 24);
    ImageSize m_fileSize;
    ImageSize m_size;
    ImageSize m_requested;
    bool m_damaged = false;

    friend std::unique_ptr<PhotoImage> ImageFromView(ImageKind kind, const PixelView& view);
    friend std::unique_ptr<PhotoImage>
    ImageFromPixels(ImageKind kind, std::unique_ptr<std::uint8_t[]> pixels, int width, int height);
};

} // namespace kestrova

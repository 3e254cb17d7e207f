/*
 * Holds the behaviour common to the image kinds: taking over a pixel block, describing it, scaling
 * and drawing it, and encoding it as JPEG. AdoptPixels sets pixels, size and bitmap header
 * together, and the views, descriptions and drawing calls are computed from those three.
 * ScaledCopy builds a fresh image, then has DrawScaled fill it through a surface over the copy's
 * own pixels. The virtual defaults refuse or fall back, for kinds that do not override them.
 */
#include "imaging/photo_image.h"

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/pixel_surface.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrova {
namespace {

// side x s before truncation. A ratio made from a box side, such as 105 / 308, does not
// give that side back exactly (308 x (105 / 308) is 104.99999999999999): the nudge keeps
// the pixel such a rounding would lose, and is far below any true fraction of a pixel.
double ScaledExtent(int side, double s) {
    return static_cast<double>(side) * s + 1e-7;
}

// trunc(max(1, side x s)), kept within what an int and a picture can hold.
int ScaledSide(int side, double s) {
    // The limit is applied while the value is still a double, since converting one too large for
    // an int is undefined. A side of 3 at 0.1 gives 0.3 and is raised to 1.
    const double value = std::max(1.0, ScaledExtent(side, s));
    return value >= 1 << 30 ? 1 << 30 : static_cast<int>(value);
}

} // namespace

bool PhotoImage::RotateFile(int /*angle*/) {
    return false;
}

void PhotoImage::LoadForScreen(const std::string& path, int requestedWidth, int requestedHeight,
                               const DecodeProgress& /*progress*/) {
    Load(path, requestedWidth, requestedHeight);
}

bool PhotoImage::ReadEmbedded(std::time_t* /*cameraDate*/, std::string* /*packet*/) {
    return false;
}

bool PhotoImage::WriteEmbedded(std::string_view /*packet*/, std::string* failure) {
    if (failure)
        *failure = m_fileName + ": not a JPEG file";
    return false;
}

bool PhotoImage::WriteEmbedded(const EmbeddedSegments& segments, std::string* failure) {
    // An optional that is set counts as a request even when its vector is empty, so nothing is
    // written partially.
    if (segments.exifBlock || segments.photoshopResources) {
        if (failure)
            *failure = m_fileName + ": its format keeps no Exif or IPTC segments";
        return false;
    }
    // A virtual call: a kind that overrides the packet version gets its own writer here.
    return WriteEmbedded(segments.packet, failure);
}

// The previous block is freed, so views taken earlier dangle. File size, requested size and file
// name are left for the caller to set.
void PhotoImage::AdoptPixels(std::unique_ptr<std::uint8_t[]> pixels, int width, int height,
                             int bitCount) {
    m_pixels = std::move(pixels);
    m_size = {width, height};
    m_info = BitmapInfo::ForTopDown(width, height, bitCount);
}

// The view does not own the pixels, and it lets a caller write to them even through a const image.
// Its stride is computed rather than stored, so adopted rows must have exactly that spacing.
PixelView PhotoImage::View() const {
    const int bytes = BitCount() / 8;
    PixelView view;
    view.pixels = m_pixels.get();
    view.bytesPerPixel = bytes;
    view.width = m_size.width;
    view.height = m_size.height;
    view.stride = static_cast<std::ptrdiff_t>(RowStride(m_size.width, bytes));
    view.valid = m_pixels != nullptr && m_size.width > 0 && m_size.height > 0;
    return view;
}

PixelDescription PhotoImage::DescribePixels() const {
    const int bytes = BitCount() / 8;
    PixelDescription d;
    d.pixels = m_pixels.get();
    d.info = m_info;
    d.width = m_size.width;
    d.height = m_size.height;
    d.fourBytesPerPixel = bytes == 4;
    // A 24-bit row of 5 pixels has 15 bytes in a stride of 16, so the padding is 1; 32-bit rows
    // have none.
    d.rowPadding = static_cast<int>(RowStride(m_size.width, bytes)) - m_size.width * bytes;
    return d;
}

double PhotoImage::FitRatio(double boxWidth, double boxHeight, bool allowEnlarge,
                            FitBasis basis) const {
    const ImageSize b = basis == FitBasis::Size ? m_size : m_fileSize;
    // The namespace is spelled out because the member of the same name hides the free function.
    return kestrova::FitRatio(boxWidth, boxHeight, allowEnlarge, b.width, b.height);
}

ImageSize PhotoImage::ScaledSize(double s) const {
    return {ScaledSide(m_size.width, s), ScaledSide(m_size.height, s)};
}

ImageSize PhotoImage::DrawScaled(DrawingSurface& surface, int x, int y, double s) const {
    const ImageSize target = ScaledSize(s);
    if (!surface.SetStretchMode(StretchMode::Halftone))
        surface.SetStretchMode(StretchMode::ColorOnColor);
    surface.StretchPixels(x, y, target.width, target.height, View(), m_info);
    return target;
}

std::unique_ptr<PhotoImage> PhotoImage::ScaledCopy(int boxWidth, int boxHeight) const {
    if (!View().valid)
        return nullptr;
    // Without enlarging, 4000 x 3000 in a 200 x 200 box gives 0.05 and a copy of 200 x 150.
    const double s = FitRatio(boxWidth, boxHeight, false, FitBasis::Size);
    const double w = std::trunc(ScaledExtent(m_size.width, s));
    const double h = std::trunc(ScaledExtent(m_size.height, s));
    // Unlike ScaledSize, a side that vanishes is refused rather than raised to 1: 10000 x 10 in
    // 100 x 100 would be 0.1 high. Past this check both calculations agree, so DrawScaled below
    // covers the copy exactly.
    if (!(w >= 1 && h >= 1))
        return nullptr;
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    const std::size_t stride = RowStride(width, 3);
    auto copy = std::make_unique<JpegImage>();
    PhotoImage& base = *copy;
    // The block starts uninitialised; the drawing at the end supplies the pixels.
    base.AdoptPixels(
        std::make_unique_for_overwrite<std::uint8_t[]>(stride * static_cast<std::size_t>(height)),
        width, height, 24);
    // The padding bytes are not pixels, but they go to files and screens: keep them 0.
    if (stride != static_cast<std::size_t>(width) * 3)
        for (int y = 0; y < height; ++y)
            std::fill_n(copy->View().Row(y) + width * 3, stride - width * 3, 0);
    base.m_fileSize = base.m_size;
    PixelSurface surface(copy->View());
    DrawScaled(surface, 0, 0, s);
    return copy;
}

std::vector<std::uint8_t> PhotoImage::EncodeJpegToMemory(int quality) const {
    // An image without pixels has a 24-bit header by default, so it passes this check and reaches
    // the encoder as an invalid view.
    if (BitCount() != 24 && BitCount() != 32)
        throw std::domain_error(LoadString(kJpegBitCountError));
    return EncodeJpeg(View(), quality);
}

} // namespace kestrova

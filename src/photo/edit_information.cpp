/*
 * Keeps the metadata that describes a JPEG's picture in step with its edited pixels. A geometry
 * change is applied to normalised rectangles, first the orientation tag and then the turns and
 * crops in order, and the results go back into two forms of face regions in the XMP packet. The
 * Exif block takes a separate path, where its thumbnail and pixel size are replaced. NewSegments
 * joins both paths for the two entry points: one rebuilds an encoded JPEG in memory, the other
 * updates a file already turned on disk. A block or packet that cannot be parsed or would outgrow
 * its segment is not replaced.
 */
#include "photo/edit_information.h"

#include "imaging/file_fields.h"
#include "imaging/jpeg_image.h"
#include "imaging/photo_files.h"
#include "photo/exempi_document.h"
#include "photo/rdf_writer.h"
#include "photo/xmp_packet.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kestrova {
namespace {

// A URI identifies a vocabulary, while its short prefix may differ between packets. Properties are
// therefore looked up by URI, and nested path parts get their prefix from PrefixOf at run time.
constexpr const char* kRegionsNamespace = "http://www.metadataworkinggroup.com/schemas/regions/";
constexpr const char* kAreaNamespace = "http://ns.adobe.com/xmp/sType/Area#";
constexpr const char* kDimensionsNamespace = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
constexpr const char* kMicrosoftRegionsNamespace = "http://ns.microsoft.com/photo/1.2/";
constexpr const char* kMicrosoftRegionInfoNamespace =
    "http://ns.microsoft.com/photo/1.2/t/RegionInfo#";
constexpr const char* kMicrosoftRegionNamespace = "http://ns.microsoft.com/photo/1.2/t/Region#";
// What one APP1 segment holds of an Exif block, and a thumbnail well inside that.
constexpr std::size_t kMaxExifBlock = 65527;
// ExifThumbnailOf lowers its quality to stay within this limit, and ExifBlockForNewPicture drops a
// larger thumbnail. It leaves 65527 - 49152 = 16375 bytes for the rest of the block.
constexpr std::size_t kMaxThumbnail = 48 * 1024;

// Fractions of the picture's width and height, (0, 0) at the top left and v growing downwards, so
// a turn needs no pixel sizes.
struct Point {
    double u, v;
};

// Where a point of the stored picture is on the upright one, for each orientation tag.
Point Orient(Point p, int orientation) {
    // Tag 6 is a clockwise quarter turn: the top-left corner (0, 0) goes to (1, 0), the top right.
    // Tag 8 turns the other way and sends it to (0, 1). Step relies on these two cases for the
    // user's own turns.
    switch (orientation) {
    case 2:
        return {1 - p.u, p.v};
    case 3:
        return {1 - p.u, 1 - p.v};
    case 4:
        return {p.u, 1 - p.v};
    case 5:
        return {p.v, p.u};
    case 6:
        return {1 - p.v, p.u};
    case 7:
        return {1 - p.v, 1 - p.u};
    case 8:
        return {p.v, 1 - p.u};
    default:
        return p;
    }
}

std::optional<NormalRect> Step(const NormalRect& r, const GeometryStep& step) {
    Point a{r.left, r.top}, b{r.right, r.bottom};
    switch (step.kind) {
    case GeometryStep::TurnClockwise:
        a = Orient(a, 6);
        b = Orient(b, 6);
        break;
    case GeometryStep::TurnCounterClockwise:
        a = Orient(a, 8);
        b = Orient(b, 8);
        break;
    case GeometryStep::Crop: {
        // An empty cut would divide by zero below. The region movers treat the empty result like a
        // region cropped away and delete it.
        if (step.cut.IsEmpty() || step.width <= 0 || step.height <= 0)
            return std::nullopt;
        // Fractions become pixels of the old picture, then fractions of the cut. With a width of
        // 1000 and a cut from 200 to 700, u = 0.3 is pixel 300 and becomes (300 - 200) / 500 =
        // 0.2, while u = 0.1 becomes -0.2, outside the new picture.
        const auto cut = [&](Point p) {
            return Point{(p.u * step.width - step.cut.left) / step.cut.Width(),
                         (p.v * step.height - step.cut.top) / step.cut.Height()};
        };
        a = cut(a);
        b = cut(b);
        break;
    }
    }
    // A turn can swap which corner is left or top, so the edges are sorted again. Clamping trims
    // what the crop cut off; a rectangle wholly outside collapses onto one edge and fails the test
    // below.
    NormalRect moved{
        std::clamp(std::min(a.u, b.u), 0.0, 1.0), std::clamp(std::min(a.v, b.v), 0.0, 1.0),
        std::clamp(std::max(a.u, b.u), 0.0, 1.0), std::clamp(std::max(a.v, b.v), 0.0, 1.0)};
    if (moved.right <= moved.left || moved.bottom <= moved.top)
        return std::nullopt;
    return moved;
}

// The prefix the toolkit uses for `uri` in paths, learnt from the packet; empty when it
// knows none.
std::string PrefixOf(const char* uri) {
    XmpText prefix;
    if (!xmp_namespace_prefix(uri, prefix.Get()))
        return {};
    std::string text = prefix.Str();
    if (!text.empty() && text.back() != ':')
        text += ':';
    return text;
}

// Nothing when the property is missing or its text does not start with a number, so callers can
// tell an absent value from zero. Text after the number is ignored.
std::optional<double> Number(XmpPtr x, const char* ns, const std::string& path) {
    const std::optional<std::string> text = GetSimple(x, ns, path);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str())
        return std::nullopt;
    return value;
}

std::string Fraction(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// mwg-rs regions: a normalised centre and size each. True when the packet has some.
bool MoveMwgRegions(XmpPtr x, const GeometryChange& change, ImageSize newSize) {
    const std::string rs = PrefixOf(kRegionsNamespace);
    if (rs.empty() || !xmp_has_property(x, kRegionsNamespace, "Regions"))
        return false;
    const std::string area = PrefixOf(kAreaNamespace);
    const std::string list = "Regions/" + rs + "RegionList";
    const int count = CountItems(x, kRegionsNamespace, list.c_str());
    // Runs from the last item to the first, because deleting an item renumbers those after it.
    // Without a known area prefix no region is touched, but the dimensions below are still
    // handled.
    for (int i = count; i >= 1 && !area.empty(); --i) {
        const std::string item = list + "[" + std::to_string(i) + "]/" + rs + "Area/" + area;
        const auto x0 = Number(x, kRegionsNamespace, item + "x");
        const auto y0 = Number(x, kRegionsNamespace, item + "y");
        const auto w = Number(x, kRegionsNamespace, item + "w");
        const auto h = Number(x, kRegionsNamespace, item + "h");
        // A missing unit counts as normalized, so such a region is moved.
        const std::string unit =
            GetSimple(x, kRegionsNamespace, item + "unit").value_or("normalized");
        if (!x0 || !y0 || unit != "normalized")
            continue; // a point or a pixel area is left as it is
        // MoveRect works on edges, so centre and size are converted and later converted back. With
        // x = 0.3 and w = 0.2 the region spans 0.2 to 0.4; a cut from 300 to 800 of 1000 pixels
        // trims it to 0 to 0.2, giving x = 0.1. Moving the old centre alone would give 0.
        const double halfW = w.value_or(0) / 2, halfH = h.value_or(0) / 2;
        const std::optional<NormalRect> moved =
            MoveRect({*x0 - halfW, *y0 - halfH, *x0 + halfW, *y0 + halfH}, change);
        if (!moved) {
            // The whole list item goes, not just its area, so that no region remains without a
            // place in the picture.
            xmp_delete_property(x, kRegionsNamespace,
                                (list + "[" + std::to_string(i) + "]").c_str());
            continue;
        }
        SetSimple(x, kRegionsNamespace, (item + "x").c_str(),
                  Fraction((moved->left + moved->right) / 2));
        SetSimple(x, kRegionsNamespace, (item + "y").c_str(),
                  Fraction((moved->top + moved->bottom) / 2));
        if (w)
            SetSimple(x, kRegionsNamespace, (item + "w").c_str(),
                      Fraction(moved->right - moved->left));
        if (h)
            SetSimple(x, kRegionsNamespace, (item + "h").c_str(),
                      Fraction(moved->bottom - moved->top));
    }
    const std::string dim = PrefixOf(kDimensionsNamespace);
    const std::string applied = "Regions/" + rs + "AppliedToDimensions/" + dim;
    if (!dim.empty() &&
        xmp_has_property(x, kRegionsNamespace, ("Regions/" + rs + "AppliedToDimensions").c_str())) {
        SetSimple(x, kRegionsNamespace, (applied + "w").c_str(), std::to_string(newSize.width));
        SetSimple(x, kRegionsNamespace, (applied + "h").c_str(), std::to_string(newSize.height));
        SetSimple(x, kRegionsNamespace, (applied + "unit").c_str(), "pixel");
    }
    // True even when no item was changed: regions were found, so the caller writes the packet
    // again.
    return true;
}

// Microsoft's regions: "x, y, w, h", a normalised top-left corner and size.
bool MoveMicrosoftRegions(XmpPtr x, const GeometryChange& change) {
    const std::string info = PrefixOf(kMicrosoftRegionInfoNamespace);
    const std::string region = PrefixOf(kMicrosoftRegionNamespace);
    if (info.empty() || region.empty() ||
        !xmp_has_property(x, kMicrosoftRegionsNamespace, "RegionInfo"))
        return false;
    const std::string list = "RegionInfo/" + info + "Regions";
    for (int i = CountItems(x, kMicrosoftRegionsNamespace, list.c_str()); i >= 1; --i) {
        const std::string item = list + "[" + std::to_string(i) + "]";
        const std::string path = item + "/" + region + "Rectangle";
        const std::optional<std::string> text = GetSimple(x, kMicrosoftRegionsNamespace, path);
        double r[4];
        // All four numbers are required. The blanks in the format accept any spacing around the
        // commas, including none.
        if (!text ||
            std::sscanf(text->c_str(), "%lf , %lf , %lf , %lf", &r[0], &r[1], &r[2], &r[3]) != 4)
            continue;
        // The corner and size become edges and are turned back afterwards. For orientation 6,
        // "0.1, 0.2, 0.3, 0.4" has the edges 0.1, 0.2, 0.4, 0.6; these move to 0.4, 0.1, 0.8, 0.4,
        // written as corner 0.4, 0.1 and size 0.4, 0.3.
        const std::optional<NormalRect> moved =
            MoveRect({r[0], r[1], r[0] + r[2], r[1] + r[3]}, change);
        if (!moved) {
            xmp_delete_property(x, kMicrosoftRegionsNamespace, item.c_str());
            continue;
        }
        SetSimple(x, kMicrosoftRegionsNamespace, path.c_str(),
                  Fraction(moved->left) + ", " + Fraction(moved->top) + ", " +
                      Fraction(moved->right - moved->left) + ", " +
                      Fraction(moved->bottom - moved->top));
    }
    return true;
}

} // namespace

// The tag must come first, because the steps are measured on the upright picture. Two opposite
// corners are enough, since turns, mirrorings and crops keep the sides parallel to the axes.
// Clamping happens only in Step, so without steps the result is not limited to 0..1.
std::optional<NormalRect> MoveRect(const NormalRect& rect, const GeometryChange& change) {
    Point a = Orient({rect.left, rect.top}, change.orientation);
    Point b = Orient({rect.right, rect.bottom}, change.orientation);
    std::optional<NormalRect> moved =
        NormalRect{std::min(a.u, b.u), std::min(a.v, b.v), std::max(a.u, b.u), std::max(a.v, b.v)};
    for (const GeometryStep& step : change.steps) {
        moved = Step(*moved, step);
        if (!moved)
            return std::nullopt;
    }
    return moved;
}

std::optional<std::string> PacketWithRegionsMoved(std::string_view packet,
                                                  const GeometryChange& change, ImageSize newSize,
                                                  const std::string& about) {
    InitXmpToolkit();
    XmpObject xmp = ParseObject(packet);
    if (!xmp)
        return std::nullopt;
    // Both calls must run, since a packet may hold both kinds of regions. Joining them with ||
    // would skip the second whenever the first succeeds.
    const bool mwg = MoveMwgRegions(xmp.get(), change, newSize);
    const bool microsoft = MoveMicrosoftRegions(xmp.get(), change);
    if (!mwg && !microsoft)
        return std::nullopt;
    try {
        return PacketOfObject(xmp.get(), about);
    } catch (const std::domain_error&) {
        return std::nullopt; // grown past one segment: the old one stays
    }
}

std::optional<std::vector<std::uint8_t>>
ExifBlockForNewPicture(std::span<const std::uint8_t> block, std::span<const std::uint8_t> thumbnail,
                       ImageSize newSize) {
    // The Exiv2 log level is shared by the whole process; call_once sets it a single time even
    // when several threads arrive together.
    static std::once_flag quiet;
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    try {
        Exiv2::ExifData data;
        // The byte order found here is passed to encode below, so the block keeps it.
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(data, block.data(), static_cast<std::uint32_t>(block.size()));
        const bool hasThumbnail = Exiv2::ExifThumbC(data).copy().size_ > 0;
        const auto width = data.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        const auto height = data.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        const bool hasSize = width != data.end() || height != data.end();
        if (!hasThumbnail && !hasSize)
            return std::nullopt;
        // One of the two entries is enough for both to be written, which keeps width and height a
        // matching pair.
        if (hasSize) {
            data["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(newSize.width);
            data["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(newSize.height);
        }
        if (hasThumbnail) {
            Exiv2::ExifThumb thumb(data);
            // The old thumbnail shows the picture before the edit, so without a usable new one it
            // is removed rather than kept.
            if (thumbnail.empty() || thumbnail.size() > kMaxThumbnail)
                thumb.erase();
            else
                thumb.setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
        }
        Exiv2::Blob blob;
        // encode may patch the buffer it is given, and `block` is read-only, hence the copy. With
        // wmNonIntrusive the copy holds the result and the blob stays empty; otherwise the blob
        // holds a newly built block.
        std::vector<std::uint8_t> copy(block.begin(), block.end());
        const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
            blob, copy.data(), static_cast<std::uint32_t>(copy.size()), order, data);
        std::vector<std::uint8_t> bytes = method == Exiv2::wmNonIntrusive
                                              ? std::move(copy)
                                              : std::vector<std::uint8_t>(blob.begin(), blob.end());
        // The APP1 length field reaches 65535 and counts its own 2 bytes and the 6 of the Exif
        // identifier: 65535 - 2 - 6 = 65527.
        if (bytes.size() > kMaxExifBlock)
            return std::nullopt;
        return bytes;
    } catch (const Exiv2::AnyError&) {
        return std::nullopt;
    }
}

// Failure gives an empty vector instead of an exception, so a thumbnail that cannot be made does
// not stop the save. Quality 50 is tried only when 75 exceeds the limit.
std::vector<std::uint8_t> ExifThumbnailOf(const PhotoImage& picture) {
    try {
        const std::unique_ptr<PhotoImage> small = picture.ScaledCopy(160, 160);
        if (!small)
            return {};
        for (int quality : {75, 50}) {
            std::vector<std::uint8_t> jpeg = small->EncodeJpegToMemory(quality);
            if (jpeg.size() <= kMaxThumbnail)
                return jpeg;
        }
    } catch (const std::exception&) {
    }
    return {};
}

namespace {

// The segments that change for the new picture, nothing when none does.
// `picture`: the new picture, at any size, for the thumbnail; `size`: its full size.
std::optional<EmbeddedSegments> NewSegments(const JpegSegmentIndex& index,
                                            const GeometryChange& change, const PhotoImage& picture,
                                            ImageSize size, const std::string& about,
                                            std::string& packet) {
    const FileSegments old = InformationSegmentsOf(index);
    EmbeddedSegments segments;
    // Starts as the old packet, so that a change to the Exif block alone still passes the packet
    // on. The string belongs to the caller, and both callers keep it until the segments are
    // written.
    packet = old.packet;
    bool changed = false;
    // Done even when `change` is empty: a colour edit moves no region but still makes the old
    // thumbnail wrong.
    if (!old.exifBlock.empty()) {
        segments.exifBlock = ExifBlockForNewPicture(old.exifBlock, ExifThumbnailOf(picture), size);
        changed = segments.exifBlock.has_value();
    }
    if (!old.packet.empty() && !change.Empty()) {
        if (std::optional<std::string> moved =
                PacketWithRegionsMoved(old.packet, change, size, about)) {
            packet = std::move(*moved);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    segments.packet = packet;
    return segments;
}

} // namespace

std::vector<std::uint8_t> EditedJpegWithInformation(std::vector<std::uint8_t> jpeg,
                                                    const GeometryChange& change,
                                                    const PhotoImage& picture,
                                                    const std::string& about) {
    JpegSegmentIndex index;
    index.OpenBuffer(jpeg);
    if (index.Count() == 0)
        return jpeg;
    std::string packet;
    const std::optional<EmbeddedSegments> segments =
        NewSegments(index, change, picture, picture.Size(), about, packet);
    if (!segments)
        return jpeg;
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + 16 * 1024);
    try {
        // The new file is collected apart from `jpeg`, so if the writer throws partway the partial
        // output is dropped and the original bytes can still be returned.
        WriteWithSegments(index, *segments, [&](std::span<const std::uint8_t> bytes) {
            out.insert(out.end(), bytes.begin(), bytes.end());
        });
    } catch (const std::domain_error&) {
        return jpeg; // too large for its segments: the file as the encoder made it
    }
    return out;
}

bool AlignAfterLosslessTurn(const std::string& path, const GeometryChange& change,
                            const std::string& about, std::string* failure) {
    try {
        // Decoded after the turn, so the thumbnail made from it needs no turning of its own.
        std::unique_ptr<PhotoImage> picture = OpenPhoto(path, 160, 160);
        JpegSegmentIndex index;
        index.OpenFile(path);
        if (!picture) {
            if (failure)
                *failure = path + ": the turned picture cannot be decoded";
            return false;
        }
        // The full size, not the reduced one the thumbnail was decoded at.
        std::string packet;
        const std::optional<EmbeddedSegments> segments =
            NewSegments(index, change, *picture, ReadPhotoDimensions(path), about, packet);
        // Closed before the same path is rewritten below.
        index.Close();
        // Nothing to change counts as success, and the file is not rewritten.
        if (!segments)
            return true;
        return JpegImage(path).WriteEmbedded(*segments, failure);
    } catch (const std::exception& e) {
        if (failure)
            *failure = path + ": " + e.what();
        return false;
    }
}

} // namespace kestrova

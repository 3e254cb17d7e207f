#include "imaging/jpeg_image.h"

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_format.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr std::uint8_t kStartOfImage[2] = {0xFF, 0xD8};

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

void JpegImage::Load(const std::string& path, int requestedWidth, int requestedHeight) {
    MappedFile file(path, LoadString(kJpegHeaderError));
    LoadUpright(file.Bytes(), requestedWidth, requestedHeight);
    m_fileName = path;
}

void JpegImage::LoadFileBytes(std::span<const std::uint8_t> bytes, const std::string& path,
                              int requestedWidth, int requestedHeight) {
    LoadUpright(bytes, requestedWidth, requestedHeight);
    m_fileName = path;
}

void JpegImage::LoadForScreen(const std::string& path, int requestedWidth, int requestedHeight,
                              const DecodeProgress& progress) {
    MappedFile file(path, LoadString(kJpegHeaderError));
    LoadUpright(file.Bytes(), requestedWidth, requestedHeight, DecodeSteps::Eighths, progress);
    m_fileName = path;
}

void JpegImage::LoadFromMemory(std::span<const std::uint8_t> data) {
    LoadUpright(data, 0, 0);
    m_fileName.clear();
}

void JpegImage::LoadUpright(std::span<const std::uint8_t> data, int requestedWidth,
                            int requestedHeight, DecodeSteps steps,
                            const DecodeProgress& progress) {
    // The box is asked for in upright terms; the decoder works on the stored picture, so
    // a sideways photo asks it for the box turned the same way. The turn is then made on
    // the reduced pixels, where it costs least.
    const int orientation = JpegOrientation(data);
    const bool swaps = OrientationSwapsSides(orientation);
    DecodedJpeg decoded = swaps ? DecodeJpeg(data, requestedHeight, requestedWidth, steps)
                                : DecodeJpeg(data, requestedWidth, requestedHeight, steps,
                                             orientation == kUpright ? progress : DecodeProgress{});
    if (orientation != kUpright) {
        PixelView stored;
        stored.pixels = decoded.pixels.get();
        stored.width = decoded.width;
        stored.height = decoded.height;
        stored.stride = static_cast<std::ptrdiff_t>(RowStride(decoded.width, 3));
        stored.valid = true;
        OrientedPixels upright = OrientPixels(stored, orientation);
        decoded.pixels = std::move(upright.pixels);
        decoded.width = upright.width;
        decoded.height = upright.height;
        if (swaps)
            std::swap(decoded.fileWidth, decoded.fileHeight);
        if (progress)
            progress({decoded.pixels.get(),
                      static_cast<std::ptrdiff_t>(RowStride(decoded.width, 3)), 3, decoded.width,
                      decoded.height, true},
                     decoded.height);
    }
    m_requested = {requestedWidth, requestedHeight};
    AdoptPixels(std::move(decoded.pixels), decoded.width, decoded.height, 24);
    m_fileSize = {decoded.fileWidth, decoded.fileHeight};
    m_damaged = decoded.damaged;
}

std::vector<std::uint8_t> JpegImage::EncodeJpegFile(const std::optional<std::string>& source,
                                                    int quality) const {
    return EncodeJpegCarryingSegments(*this, source, quality);
}

namespace {

constexpr int kApp2Marker = 0xE2;
constexpr int kApp14Marker = 0xEE;
constexpr std::string_view kJfifName{"JFIF\0", 5};
constexpr std::string_view kIccName{"ICC_PROFILE\0", 12};
constexpr std::string_view kAdobeName{"Adobe", 5};
// JFIF: name, version (2), units, densities (2 + 2), thumbnail size (1 + 1).
constexpr std::size_t kJfifFixedBytes = 14;
// Adobe: name, version (2), flags (2 + 2), colour transform (1).
constexpr std::size_t kAdobeBytes = 12;

bool Starts(std::span<const std::uint8_t> payload, std::string_view name) {
    return payload.size() >= name.size() &&
           std::memcmp(payload.data(), name.data(), name.size()) == 0;
}

// Whether the ICC profile of the source's APP2 chunks describes colour pictures: its
// header (in the first chunk, after the 14 bytes of name, chunk number and count) names
// the colour space at byte 16. A grey or CMYK profile does not describe the colour
// picture the encoder writes; it would turn its colours in a colour-managed viewer.
bool IccProfileIsRgb(const JpegSegmentIndex& index) {
    for (std::size_t n = 0, count = index.Count(kApp2Marker); n < count; ++n) {
        const auto payload = index.Bytes(*index.Find(kApp2Marker, n));
        if (!Starts(payload, kIccName) || payload.size() < kIccName.size() + 2 + 20)
            continue;
        if (payload[kIccName.size()] != 1)
            continue; // not the first chunk
        const auto space = payload.subspan(kIccName.size() + 2 + 16, 4);
        return std::memcmp(space.data(), "RGB ", 4) == 0;
    }
    return false;
}

} // namespace

std::vector<std::uint8_t> EncodeJpegCarryingSegments(const PhotoImage& image,
                                                     const std::optional<std::string>& source,
                                                     int quality) {
    std::vector<std::uint8_t> encoded = image.EncodeJpegToMemory(quality);
    // A photo of another format has no JPEG segments to give.
    if (!source || PhotoFormatOfPath(*source).value_or(PhotoFormat::Jpeg) != PhotoFormat::Jpeg)
        return encoded;
    JpegSegmentIndex original;
    original.OpenFile(*source);
    const std::size_t app1 = original.Count(kApp1Marker);
    const std::size_t app13 = original.Count(kApp13Marker);
    const std::size_t comments = original.Count(kCommentMarker);
    // The segments that say how to show the colours: the source's JFIF density, its ICC
    // profile, its Adobe marker.
    const std::optional<JpegSegment> jfif = original.Find(kApp0Marker, 0, true);
    const bool keepsJfif = jfif && Starts(original.Bytes(*original.Find(kApp0Marker)), kJfifName) &&
                           original.Bytes(*original.Find(kApp0Marker)).size() >= kJfifFixedBytes;
    const bool keepsIcc = IccProfileIsRgb(original);
    std::optional<JpegSegment> adobe;
    for (std::size_t n = 0, count = original.Count(kApp14Marker); n < count && !adobe; ++n) {
        const JpegSegment segment = *original.Find(kApp14Marker, n);
        if (Starts(original.Bytes(segment), kAdobeName) &&
            original.Bytes(segment).size() >= kAdobeBytes)
            adobe = original.Find(kApp14Marker, n, true);
    }
    if (app1 == 0 && app13 == 0 && comments == 0 && !keepsIcc && !adobe && !keepsJfif)
        return encoded;

    // The encoder writes SOI, its JFIF APP0 and no comment; the tail is everything from
    // the first segment after its APP0 and comment segments to the end.
    JpegSegmentIndex fresh;
    fresh.OpenBuffer(encoded);
    std::size_t tailIndex = 0;
    while (tailIndex < fresh.Count() && (fresh.Segment(tailIndex).marker == kApp0Marker ||
                                         fresh.Segment(tailIndex).marker == kCommentMarker))
        ++tailIndex;
    if (tailIndex >= fresh.Count())
        throw std::domain_error(LoadString(kJpegWriteError));
    const JpegSegment tail = fresh.Segment(tailIndex, true);

    std::vector<std::uint8_t> out;
    out.reserve(encoded.size() + original.Data().size());
    auto copy = [&](const JpegSegmentIndex& from, const JpegSegment& segment) {
        Append(out, from.Bytes(segment));
    };
    Append(out, kStartOfImage);
    // The source's JFIF segment keeps its density (the print size other programs show),
    // without the thumbnail it may carry, which no longer shows this picture.
    if (keepsJfif) {
        const auto whole = original.Bytes(*jfif);
        std::vector<std::uint8_t> density(whole.begin(), whole.begin() + 4 + kJfifFixedBytes);
        density[2] = 0;
        density[3] = static_cast<std::uint8_t>(2 + kJfifFixedBytes);
        density[4 + 12] = 0;
        density[4 + 13] = 0;
        Append(out, density);
    }
    // The Exif segment comes first, where Exif readers look for it; then the other APP1
    // segments (XMP) in file order.
    // The pixels written are upright, so the copied Exif segment must say so: a program
    // that honours the tag would otherwise turn them a second time.
    if (original.HasExif()) {
        const auto exif =
            original.Bytes(*original.Find(kApp1Marker, original.ExifApp1Number(), true));
        std::vector<std::uint8_t> upright(exif.begin(), exif.end());
        // Past 0xFF, the marker, the two length bytes and "Exif\0\0": the block.
        SetExifBlockUpright(std::span(upright).subspan(4 + 6));
        Append(out, upright);
    } else if (auto app0 = fresh.Find(kApp0Marker, 0, true); app0 && !keepsJfif)
        copy(fresh, *app0);
    for (std::size_t n = 0; n < app1; ++n)
        if (!original.HasExif() || n != original.ExifApp1Number())
            copy(original, *original.Find(kApp1Marker, n, true));
    // The ICC profile, every chunk in order, byte for byte: the new pixels are in the
    // colour space the old ones were (other APP2 data, such as the multi-picture index,
    // points into the old file and stays behind).
    if (keepsIcc) {
        for (std::size_t n = 0, count = original.Count(kApp2Marker); n < count; ++n)
            if (Starts(original.Bytes(*original.Find(kApp2Marker, n)), kIccName))
                copy(original, *original.Find(kApp2Marker, n, true));
    }
    for (std::size_t n = 0; n < app13; ++n)
        copy(original, *original.Find(kApp13Marker, n, true));
    // Adobe's marker, saying what the encoder wrote: YCbCr (transform 1).
    if (adobe) {
        const auto whole = original.Bytes(*adobe);
        std::vector<std::uint8_t> marker(whole.begin(), whole.end());
        marker[4 + kAdobeBytes - 1] = 1;
        Append(out, marker);
    }
    for (std::size_t n = 0; n < comments; ++n)
        copy(original, *original.Find(kCommentMarker, n, true));
    Append(out, std::span(encoded).subspan(tail.offset));
    return out;
}

void JpegImage::SaveJpeg(const std::string& path, const std::optional<std::string>& source,
                         int quality) const {
    WriteJpegFile(path, EncodeJpegFile(source, quality));
}

void WriteJpegFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        DurableFile out(path);
        out.Write(bytes);
        out.Commit();
    } catch (const DurableWriteError& e) {
        // The codec's text, with the file and the system's reason before its line break.
        std::string text = LoadString(kJpegWriteError);
        text.insert(text.find('\n'), " " + path + ": " + e.Reason());
        throw std::domain_error(text);
    }
}

bool JpegImage::ReadEmbedded(std::time_t* cameraDate, std::string* packet) {
    JpegSegmentIndex index;
    index.OpenFile(m_fileName);
    if (cameraDate)
        *cameraDate = index.HasExif() ? index.CameraDate() : 0;
    if (packet) {
        packet->clear();
        for (std::size_t n = 0, count = index.Count(kApp1Marker); n < count; ++n) {
            const JpegSegment segment = *index.Find(kApp1Marker, n);
            if (!index.IsXmpSegment(segment))
                continue;
            const auto payload = index.Bytes(segment).subspan(kXmpNamespace.size() + 1);
            packet->assign(reinterpret_cast<const char*>(payload.data()), payload.size());
            break;
        }
    }
    return true;
}

bool JpegImage::WriteEmbedded(std::string_view packet, std::string* failure) {
    EmbeddedSegments segments;
    segments.packet = packet;
    return WriteEmbedded(segments, failure);
}

namespace {

// One segment: 0xFF, the marker, the big-endian length of the payload and its two bytes.
std::vector<std::uint8_t> SegmentHeader(int marker, std::size_t payload) {
    const std::size_t length = payload + 2;
    return {0xFF, static_cast<std::uint8_t>(marker), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF)};
}

constexpr std::string_view kPhotoshopSegmentName{"Photoshop 3.0\0", 14};
constexpr std::string_view kExifSegmentName{"Exif\0\0", 6};
// The most bytes of a segment's payload: 65535 less the two length bytes.
constexpr std::size_t kMaxPayload = 65533;

bool IsPhotoshopSegment(const JpegSegmentIndex& index, const JpegSegment& segment) {
    const auto payload = index.Bytes(segment);
    return segment.marker == kApp13Marker && payload.size() >= kPhotoshopSegmentName.size() &&
           std::memcmp(payload.data(), kPhotoshopSegmentName.data(),
                       kPhotoshopSegmentName.size()) == 0;
}

} // namespace

void WriteWithSegments(const JpegSegmentIndex& index, const EmbeddedSegments& segments,
                       const std::function<void(std::span<const std::uint8_t>)>& write) {
    const std::string_view packet = segments.packet;
    if (packet.size() > kMaxXmpPacket)
        throw std::domain_error("the information is too large for a JPEG segment");
    if (segments.exifBlock && segments.exifBlock->size() + kExifSegmentName.size() > kMaxPayload)
        throw std::domain_error("the Exif information is too large for a JPEG segment");
    write(kStartOfImage);
    const auto writeSegment = [&](int marker, std::string_view name,
                                  std::span<const std::uint8_t> body) {
        write(SegmentHeader(marker, name.size() + body.size()));
        write({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
        write(body);
    };
    // The leading JFIF APP0 and Exif APP1 segments stay in front, where their readers
    // expect them; the packet follows them. (Put between the two, it would hide the Exif
    // segment and with it the camera date.)
    std::size_t next = 0;
    std::optional<JpegSegment> exif;
    if (index.HasExif())
        exif = index.Find(kApp1Marker, index.ExifApp1Number());
    const auto copyOrReplace = [&](std::size_t i) {
        const JpegSegment segment = index.Segment(i);
        if (exif && segment.offset == exif->offset && segments.exifBlock)
            writeSegment(kApp1Marker, kExifSegmentName, *segments.exifBlock);
        else
            write(index.Bytes(index.Segment(i, true)));
    };
    for (; next < index.Count(); ++next) {
        const JpegSegment segment = index.Segment(next);
        const bool isExif = exif && segment.offset == exif->offset;
        if (segment.marker != kApp0Marker && !isExif)
            break;
        copyOrReplace(next);
    }
    if (!packet.empty()) {
        static constexpr std::uint8_t kZero[1] = {0};
        write(SegmentHeader(kApp1Marker, kXmpNamespace.size() + 1 + packet.size()));
        write({reinterpret_cast<const std::uint8_t*>(kXmpNamespace.data()), kXmpNamespace.size()});
        write(kZero);
        write({reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()});
    }
    bool resourcesWritten = false;
    for (; next < index.Count(); ++next) {
        const JpegSegment segment = index.Segment(next);
        if (index.IsXmpSegment(segment))
            continue;
        if (segments.photoshopResources && IsPhotoshopSegment(index, segment)) {
            // The whole block where its first segment was, in pieces one segment holds.
            if (!resourcesWritten) {
                const std::span<const std::uint8_t> block = *segments.photoshopResources;
                const std::size_t piece = kMaxPayload - kPhotoshopSegmentName.size();
                for (std::size_t at = 0; at < block.size(); at += piece)
                    writeSegment(kApp13Marker, kPhotoshopSegmentName,
                                 block.subspan(at, std::min(piece, block.size() - at)));
                resourcesWritten = true;
            }
            continue;
        }
        copyOrReplace(next);
    }
}

bool JpegImage::WriteEmbedded(const EmbeddedSegments& segments, std::string* failure) {
    const auto fail = [&](const std::string& why) {
        if (failure)
            *failure = m_fileName + ": " + why;
        return false;
    };
    JpegSegmentIndex index;
    try {
        index.OpenFile(m_fileName);
    } catch (const std::domain_error& e) {
        return fail(e.what());
    }
    try {
        DurableFile out(m_fileName);
        WriteWithSegments(index, segments,
                          [&](std::span<const std::uint8_t> bytes) { out.Write(bytes); });
        out.KeepAttributesOf(index.File()->Status());
        out.Commit();
        return true;
    } catch (const DurableWriteError& e) {
        return fail(e.Reason());
    } catch (const std::domain_error& e) {
        return fail(e.what()); // too large: nothing was committed
    }
}

} // namespace kestrova

/*
 * Splits a JPEG into its segments by following the length fields from the start-of-image bytes to
 * the start of scan, without decoding the picture. Both open functions drop the previous state,
 * point m_data at the bytes and run Walk(), which fills the segment list, the per-marker lookup
 * and the Exif copy that the queries answer from. Entries hold offsets into m_data, not bytes, so
 * they make sense only with the data they were built from.
 */
#include "imaging/jpeg_segment_index.h"

#include "imaging/camera_date.h"

#include <cstring>
#include <stdexcept>

namespace kestrova {

void JpegSegmentIndex::OpenFile(const std::string& path) {
    Close();
    auto file = std::make_unique<MappedFile>(path, LoadString(kJpegIndexError));
    const auto bytes = file->Bytes();
    if (bytes.size() < 50 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        throw std::domain_error(LoadString(kJpegIndexError));
    // Walk() reads through m_data, so it is set first, while the local still owns the mapping.
    // Only a successful walk hands that over; on failure Close() drops the span before unwinding
    // destroys the file.
    m_data = bytes;
    if (!Walk()) {
        Close();
        throw std::domain_error(LoadString(kJpegIndexError));
    }
    m_file = std::move(file);
}

void JpegSegmentIndex::OpenBuffer(std::span<const std::uint8_t> data) {
    Close();
    m_data = data;
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8 || !Walk()) {
        Close();
        // Data() still returns the caller's buffer after a failed walk, though Count() is 0.
        m_data = data;
    }
}

void JpegSegmentIndex::Close() {
    m_segments.clear();
    m_byMarker.clear();
    m_exif.clear();
    m_data = {};
    m_file.reset();
}

bool JpegSegmentIndex::Walk() {
    const std::size_t size = m_data.size();
    std::size_t pos = 2;
    for (;;) {
        while (pos < size && m_data[pos] == 0xFF)
            ++pos;
        // The marker code and its two length bytes must be there. (A rule of 16 bytes left
        // would refuse small valid files whose scan starts near the end, such as a 1 x 1
        // picture.)
        if (pos >= size || size - pos < 3)
            return false;
        const int marker = m_data[pos];
        // Big-endian, and it counts its own two bytes: 0x00 0x10 is 16, a payload of 14.
        const std::size_t length = std::size_t{m_data[pos + 1]} << 8 | m_data[pos + 2];
        if (length < 2)
            return false;
        std::size_t payload = length - 2;
        // The check above guarantees pos + 3 <= size, so this subtraction cannot wrap.
        if (payload > size - (pos + 3)) {
            // Past the end. A start of scan cut short still ends the walk: the metadata
            // before it is whole, only the picture data is damaged (and copied as it is).
            if (marker != kStartOfScanMarker)
                return false;
            payload = size - (pos + 3);
        }
        // Taken before the push_back, so the size is the index the new entry will get.
        m_byMarker.emplace(marker, m_segments.size());
        m_segments.push_back({marker, pos + 3, payload});
        const std::size_t end = pos + 3 + payload;
        if (marker == kStartOfScanMarker) {
            m_byMarker.emplace(kScanDataMarker, m_segments.size());
            m_segments.push_back({kScanDataMarker, end, size - end});
            break;
        }
        pos = end;
    }
    for (std::size_t n = 0, count = Count(kApp1Marker); n < count; ++n) {
        const auto payload = Bytes(*Find(kApp1Marker, n));
        static constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (payload.size() > 13 && std::memcmp(payload.data(), kExifHeader, 6) == 0 &&
            ((payload[6] == 'I' && payload[7] == 'I') ||
             (payload[6] == 'M' && payload[7] == 'M'))) {
            // Skips the six header bytes, so the copy starts at the byte-order mark.
            m_exif.assign(payload.begin() + 6, payload.end());
            m_exifApp1 = n;
            break;
        }
    }
    return true;
}

JpegSegment JpegSegmentIndex::Segment(std::size_t i, bool includeHeader) const {
    JpegSegment segment = m_segments.at(i);
    if (includeHeader && segment.marker != kScanDataMarker) {
        // A payload at offset 20 of length 14 becomes offset 16, length 18.
        segment.offset -= 4;
        segment.length += 4;
    }
    return segment;
}

std::optional<JpegSegment> JpegSegmentIndex::Find(int marker, std::size_t n,
                                                  bool includeHeader) const {
    // A multimap keeps equal keys in insertion order, which is file order here; an n past the last
    // match ends in nullopt.
    auto [it, end] = m_byMarker.equal_range(marker);
    for (; it != end && n > 0; ++it, --n) {
    }
    if (it == end)
        return std::nullopt;
    return Segment(it->second, includeHeader);
}

std::time_t JpegSegmentIndex::CameraDate() const {
    return m_exif.empty() ? 0 : CameraDateOfExif(m_exif);
}

bool JpegSegmentIndex::IsXmpSegment(const JpegSegment& segment) const {
    if (segment.marker != kApp1Marker)
        return false;
    const auto payload = Bytes(segment);
    // Strictly greater, so that the zero byte after the 28-byte name is within the payload.
    return payload.size() > kXmpNamespace.size() &&
           std::memcmp(payload.data(), kXmpNamespace.data(), kXmpNamespace.size()) == 0 &&
           payload[kXmpNamespace.size()] == 0;
}

} // namespace kestrova

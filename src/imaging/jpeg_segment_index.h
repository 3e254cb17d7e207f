#pragma once
// A read-only index of the segments of one JPEG file or memory buffer. Opening a file maps
// it; the mapping stays until Close() or destruction. Never reads outside the data: a
// segment whose length runs past the end makes the data unusable.
//
// Each entry is {marker code (the byte after 0xFF), payload offset, payload length}, the
// payload being what follows the two length bytes. After the start-of-scan segment the
// list ends with one pseudo-entry of marker kScanDataMarker (4096) covering the rest of
// the data: the entropy-coded data and the end-of-image marker.

#include "app/string_table.h"
#include "imaging/mapped_file.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr int kScanDataMarker = 4096;
inline constexpr int kApp0Marker = 0xE0;
inline constexpr int kApp1Marker = 0xE1;
inline constexpr int kApp13Marker = 0xED;
inline constexpr int kCommentMarker = 0xFE;
inline constexpr int kStartOfScanMarker = 0xDA;
inline constexpr int kJpegIndexError = 21511;

struct JpegSegment {
    int marker = 0;
    std::size_t offset = 0; // of the payload (or of the 0xFF with the include-header flag)
    std::size_t length = 0;
};

class JpegSegmentIndex {
public:
    JpegSegmentIndex() = default;
    ~JpegSegmentIndex() = default;
    JpegSegmentIndex(const JpegSegmentIndex&) = delete;
    JpegSegmentIndex& operator=(const JpegSegmentIndex&) = delete;

    // Maps an existing file and indexes it. Throws std::domain_error("Cannot load JPEG
    // file") for a missing or unreadable file, one under 50 bytes, one that does not start
    // with 0xFF 0xD8, or one whose segments end (or run past the end) before a start of scan.
    void OpenFile(const std::string& path);
    // Indexes the caller's buffer, which must outlive the index. Never throws: an unusable
    // buffer simply has no segments.
    void OpenBuffer(std::span<const std::uint8_t> data);
    void Close();

    std::span<const std::uint8_t> Data() const { return m_data; }
    // The mapped file after OpenFile(); nullptr for a buffer.
    const MappedFile* File() const { return m_file.get(); }
    std::size_t Count() const { return m_segments.size(); }
    std::size_t Count(int marker) const { return m_byMarker.count(marker); }
    // The i-th segment in file order (i < Count()). With `includeHeader` the range starts 4
    // bytes earlier and is 4 bytes longer (0xFF, marker, two length bytes); the flag has no
    // effect on the pseudo-entry 4096.
    JpegSegment Segment(std::size_t i, bool includeHeader = false) const;
    // The n-th (from 0) segment with `marker` in file order, or nothing.
    std::optional<JpegSegment> Find(int marker, std::size_t n = 0,
                                    bool includeHeader = false) const;
    std::span<const std::uint8_t> Bytes(const JpegSegment& segment) const {
        return m_data.subspan(segment.offset, segment.length);
    }

    // A private copy of the TIFF structure of the Exif segment: the first APP1 segment that
    // is Exif ("Exif\0\0" then "II" or "MM", payload longer than 13 bytes). Normally that
    // is the first APP1; a file that has an XMP packet placed before its Exif segment keeps
    // its camera date too. Empty when there is none.
    bool HasExif() const { return !m_exif.empty(); }
    std::span<const std::uint8_t> ExifBlock() const { return m_exif; }
    // Which APP1 segment (counting from 0) holds the Exif block; meaningful with HasExif().
    std::size_t ExifApp1Number() const { return m_exifApp1; }
    // The date taken from the Exif block (ReadCameraDate), or 0.
    std::time_t CameraDate() const;

    // Whether a segment (as returned without the include-header flag) has a payload that
    // starts with the XMP namespace header "http://ns.adobe.com/xap/1.0/" and its zero byte.
    bool IsXmpSegment(const JpegSegment& segment) const;

private:
    bool Walk();

    std::unique_ptr<MappedFile> m_file;
    std::span<const std::uint8_t> m_data;
    std::vector<JpegSegment> m_segments;
    std::multimap<int, std::size_t> m_byMarker;
    std::vector<std::uint8_t> m_exif;
    std::size_t m_exifApp1 = 0;
};

// The 28 bytes that open an XMP APP1 payload (a zero byte follows them).
inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

} // namespace kestrova

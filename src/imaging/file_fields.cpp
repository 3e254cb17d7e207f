/*
 * Gathers the descriptive fields of a JPEG file (camera date, Exif texts and rating, XMP packet,
 * IPTC values) from the segments before its picture data. A JpegSegmentIndex gives the raw
 * segments; the parsers here work on plain byte spans and return UTF-8 texts, so they can also be
 * used on bytes from elsewhere. Damaged IPTC data ends its parse early and keeps what was read
 * until then. ReadXmpPacket goes a separate way for callers who need the packet alone: it walks
 * the segments itself through a small window and throws when the walk fails.
 */
#include "imaging/file_fields.h"

#include "imaging/camera_date.h"
#include "imaging/exif_directory_walk.h"
#include "platform/closing_descriptor.h"
#include "platform/local_time.h"
#include "platform/utf8.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// The length is given because the name includes its closing zero byte, at which a plain literal
// would end.
constexpr std::string_view kPhotoshopName{"Photoshop 3.0\0", 14};
constexpr std::uint16_t kIptcResource = 0x0404;
constexpr std::uint16_t kIptcDigestResource = 0x0425;
constexpr std::uint8_t kIimTag = 0x1C;
constexpr std::uint16_t kExifRatingTag = 0x4746;
constexpr std::uint16_t kImageDescriptionTag = 0x010E;
constexpr std::uint16_t kXpKeywordsTag = 0x9C9E;
constexpr std::uint16_t kUserCommentTag = 0x9286;
constexpr std::uint16_t kMakeTag = 0x010F;
constexpr std::uint16_t kModelTag = 0x0110;
constexpr std::uint16_t kUndefinedType = 7;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kAsciiType = 2;
constexpr std::uint16_t kByteType = 1;
// Enough for the Exif, XMP and APP13 segments of nearly every photo.
constexpr std::size_t kHeadBytes = 256 * 1024;

// Meant for at most four bytes: with more, the first ones would be shifted out. An empty span
// gives 0.
std::uint32_t BigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes)
        value = (value << 8) | b;
    return value;
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// A text value up to its first zero byte (IIM and Exif writers pad with zeros).
std::string_view UpToZero(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.substr(0, text.find('\0'));
}

// Windows keeps its XP texts as UTF-16 little-endian whatever the block's byte order.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = bytes[i] | (bytes[i + 1] << 8);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra 2 here and
                // the loop's own 2 step over all four bytes.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD; // a lone surrogate
        AppendUtf8(out, unit);
    }
    return out;
}

// Items are trimmed and blank ones dropped: "sea; ;sun" gives "sea" and "sun".
std::vector<std::string> SplitAtSemicolons(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // `<=` lets a text that ends in a semicolon reach one last, empty item; start then passes the
    // size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (std::string item = TrimBlanks(text.substr(start, end - start)); !item.empty())
            items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

// Tells UTF-8 from Latin-1 for ExifText by the form of the bytes. A Latin-1 E9 before a plain
// letter fails, because E9 announces two continuation bytes; pure ASCII passes, and reads the same
// either way.
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80                 ? 1
                                   : c >= 0xC2 && c <= 0xDF ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

// Latin-1 codes equal the first 256 Unicode code points, so each byte is its own code point. The
// cast to unsigned matters: a negative char would become a huge code.
std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// Works in two passes: the first collects the raw texts and the character set, the second decodes
// and sorts them into fields. A dataset is the tag byte, record, number, length and value: 1C 02
// 19 00 03 and "sea" is record 2, dataset 25, and gives the keyword "sea". A wrong tag byte or a
// length past the end stops the first pass, and the texts before it are kept.
IptcIimFields ParseIptcIimRecords(std::span<const std::uint8_t> records) {
    struct Raw {
        int dataset;
        std::string_view text;
    };
    // Views into `records`; nothing is copied until the encoding is known.
    std::vector<Raw> texts;
    bool utf8 = false;
    std::size_t at = 0;
    while (at + 5 <= records.size() && records[at] == kIimTag) {
        const int record = records[at + 1];
        const int dataset = records[at + 2];
        std::size_t length = BigEndian(records.subspan(at + 3, 2));
        at += 5;
        if (length & 0x8000) {
            // An extended dataset: the low bits count the bytes that hold its length.
            const std::size_t lengthBytes = length & 0x7FFF;
            // At most four bytes, so that the length fits the 32 bits BigEndian returns. A length
            // field of 80 04 means that the next four bytes hold the real length.
            if (lengthBytes == 0 || lengthBytes > 4 || at + lengthBytes > records.size())
                break;
            length = BigEndian(records.subspan(at, lengthBytes));
            at += lengthBytes;
        }
        // Compared with the bytes left rather than by adding to `at`, so a huge length cannot
        // overflow the test.
        if (length > records.size() - at)
            break;
        const auto value = records.subspan(at, length);
        at += length;
        if (record == 1 && dataset == 90) {
            // ISO 2022 escape "ESC % G" names UTF-8.
            const std::string_view escape = UpToZero(value);
            utf8 = escape.find("\x1B%G") != std::string_view::npos;
        } else if (record == 2) {
            texts.push_back({dataset, UpToZero(value)});
        }
    }
    IptcIimFields fields;
    for (const Raw& raw : texts) {
        // The character set found anywhere in the records holds for all the texts. Without the
        // escape they are read as Latin-1.
        std::string text = TrimBlanks(utf8 ? std::string(raw.text) : Latin1ToUtf8(raw.text));
        if (text.empty())
            continue;
        // For a field that may appear once, the first text that is not blank wins. Keywords
        // repeat, so each is kept.
        auto first = [&](std::string& field) {
            if (field.empty())
                field = std::move(text);
        };
        switch (raw.dataset) {
        case 5:
            first(fields.headline);
            break;
        case 25:
            fields.keywords.push_back(std::move(text));
            break;
        case 55:
            first(fields.dateCreated);
            break;
        case 60:
            first(fields.timeCreated);
            break;
        case 90:
            first(fields.city);
            break;
        case 92:
            first(fields.sublocation);
            break;
        case 95:
            first(fields.state);
            break;
        case 101:
            first(fields.country);
            break;
        case 120:
            first(fields.caption);
            break;
        default:
            break;
        }
    }
    return fields;
}

// Finds the IPTC records and their stored digest among the resources, the first of each. The loop
// goes through all the resources before parsing, since the digest may stand on either side of the
// records.
IptcIimFields ParseIptcIimResources(std::span<const std::uint8_t> resources) {
    std::optional<std::span<const std::uint8_t>> records;
    std::optional<std::span<const std::uint8_t>> digest;
    std::size_t at = 0;
    // The smallest resource has 12 bytes: signature 4, id 2, name 2 and size 4. The test also
    // covers reading the name's length byte.
    while (at + 12 <= resources.size()) {
        if (std::string_view(reinterpret_cast<const char*>(resources.data() + at), 4) != "8BIM")
            break;
        const std::uint16_t id =
            static_cast<std::uint16_t>(BigEndian(resources.subspan(at + 4, 2)));
        // The name: a length byte and its characters, padded to an even count.
        std::size_t nameBytes = 1 + resources[at + 6];
        // The length byte counts towards the even total: an empty name takes 2 bytes and a name of
        // 3 characters takes 4.
        nameBytes += nameBytes % 2;
        at += 6 + nameBytes;
        if (at + 4 > resources.size())
            break;
        const std::size_t size = BigEndian(resources.subspan(at, 4));
        at += 4;
        if (size > resources.size() - at)
            break;
        if (id == kIptcResource && !records)
            records = resources.subspan(at, size);
        else if (id == kIptcDigestResource && !digest)
            digest = resources.subspan(at, size);
        // Data of odd size is followed by a padding byte: size 5 advances by 6. This may pass the
        // end, which the loop condition then catches.
        at += size + size % 2;
    }
    if (!records)
        return {};
    IptcIimFields fields = ParseIptcIimRecords(*records);
    if (digest) {
        const QByteArray md5 =
            QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(records->data()),
                                                    static_cast<qsizetype>(records->size())),
                                     QCryptographicHash::Md5);
        // The digest is the MD5 of the records as they were when it was stored, so a difference
        // means that the records were written since. The size is compared first, so memcmp reads
        // no further than the hash.
        fields.changedSincePacket = digest->size() != static_cast<std::size_t>(md5.size()) ||
                                    std::memcmp(digest->data(), md5.data(), digest->size()) != 0;
    }
    return fields;
}

// Joins the date, as YYYYMMDD, and the time, as HHMMSS with an optional +HHMM or -HHMM, into one
// time; 0 means no usable date. "20240315" with "143000+0200" is 14:30 at an offset of 7200
// seconds. Without an offset the time is taken as local. A time that does not begin with six
// digits is ignored and the date still counts.
std::time_t IimDateCreated(const IptcIimFields& iim) {
    const std::string& day = iim.dateCreated;
    if (day.size() < 8 ||
        !std::all_of(day.begin(), day.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // The callers have checked that all characters are digits, and pass at most four, so the value
    // cannot overflow.
    const auto number = [](std::string_view digits) {
        int value = 0;
        for (char c : digits)
            value = value * 10 + (c - '0');
        return value;
    };
    DateFields fields{number(day.substr(0, 4)), number(day.substr(4, 2)), number(day.substr(6, 2))};
    std::optional<int> offset;
    const std::string& time = iim.timeCreated;
    if (time.size() >= 6 &&
        std::all_of(time.begin(), time.begin() + 6, [](char c) { return c >= '0' && c <= '9'; })) {
        fields.hour = number(std::string_view(time).substr(0, 2));
        fields.minute = number(std::string_view(time).substr(2, 2));
        fields.second = number(std::string_view(time).substr(4, 2));
        if (time.size() >= 11 && (time[6] == '+' || time[6] == '-') &&
            std::all_of(time.begin() + 7, time.begin() + 11,
                        [](char c) { return c >= '0' && c <= '9'; })) {
            // "-0530" gives 5 * 3600 + 30 * 60 = 19800, negated just below.
            const int seconds = number(std::string_view(time).substr(7, 2)) * 3600 +
                                number(std::string_view(time).substr(9, 2)) * 60;
            offset = time[6] == '-' ? -seconds : seconds;
        }
    }
    // Lower bounds are tested only where digits can break them: a number read from digits is never
    // negative. Second 60 is let through for a leap second.
    if (fields.year < 1970 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > 31 || fields.hour > 23 || fields.minute > 59 || fields.second > 60)
        return 0;
    const std::optional<std::time_t> t = offset
                                             ? TimeFromFieldsAt(fields, *offset)
                                             : LocalTimeFromFields(fields, DaylightSaving::Decide);
    // A result of 0 would look like "no date", so only later times count, up to the largest 32-bit
    // time.
    return t && *t > 0 && *t <= INT32_MAX ? *t : 0;
}

// Exif calls these texts ASCII, but writers also put UTF-8 or Latin-1 there, so the bytes decide.
std::string ExifText(std::span<const std::uint8_t> value) {
    const std::string_view text = UpToZero(value);
    return IsUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
}

// The first 8 bytes name the encoding and the rest is the text. Nothing is returned for a value
// shorter than that or an encoding not handled here, which differs from a comment that is present
// but blank.
std::optional<std::string> DecodeUserComment(std::span<const std::uint8_t> value, bool bigEndian) {
    if (value.size() < 8)
        return std::nullopt;
    const std::string_view code(reinterpret_cast<const char*>(value.data()), 8);
    const auto text = value.subspan(8);
    if (code == std::string_view("ASCII\0\0\0", 8) ||
        code == std::string_view("\0\0\0\0\0\0\0\0", 8))
        return TrimBlanks(ExifText(text));
    if (code == std::string_view("UNICODE\0", 8)) {
        // Unlike the XP texts, this one follows the block's byte order. A big-endian text is
        // swapped in a copy so that Utf16LeToUtf8 serves both; an odd last byte stays where it is
        // and is ignored there.
        std::vector<std::uint8_t> little(text.begin(), text.end());
        if (bigEndian)
            for (std::size_t i = 0; i + 1 < little.size(); i += 2)
                std::swap(little[i], little[i + 1]);
        return TrimBlanks(Utf16LeToUtf8(little));
    }
    return std::nullopt;
}

// Each field is filled only when its tag has the expected type; otherwise it keeps its initial
// value. The size test comes first because the byte order is read from the block's first byte.
ExifInformationFields ReadExifInformationFields(std::span<const std::uint8_t> block) {
    ExifInformationFields fields;
    if (block.size() < 8)
        return fields;
    const bool bigEndian = block[0] == 'M';
    // `found` runs parallel to this list, and the indexes below rely on its order: a tag added in
    // the middle shifts those after it.
    static constexpr std::array<std::uint16_t, 6> kTags = {
        kExifRatingTag, kImageDescriptionTag, kXpKeywordsTag, kUserCommentTag, kMakeTag, kModelTag};
    std::array<std::optional<ExifEntry>, kTags.size()> found;
    FindPictureTags(block, kTags, found);
    // A rating that cannot be read as an integer counts as 0, and one outside the range is brought
    // to its nearer end: 250 gives 100.
    if (const auto& rating = found[0]; rating)
        fields.rating =
            static_cast<int>(std::clamp(ExifInteger(*rating, bigEndian).value_or(0), 0L, 100L));
    if (const auto& description = found[1]; description && description->type == kAsciiType)
        fields.description = TrimBlanks(ExifText(description->value));
    if (const auto& keywords = found[2]; keywords && keywords->type == kByteType)
        fields.xpKeywords = SplitAtSemicolons(Utf16LeToUtf8(keywords->value));
    if (const auto& comment = found[3]; comment && comment->type == kUndefinedType)
        fields.userComment = DecodeUserComment(comment->value, bigEndian).value_or("");
    if (const auto& make = found[4]; make && make->type == kAsciiType)
        fields.make = TrimBlanks(ExifText(make->value));
    if (const auto& model = found[5]; model && model->type == kAsciiType)
        fields.model = TrimBlanks(ExifText(model->value));
    return fields;
}

namespace {

// The first XMP packet of the index into `packet` (empty when none).
void FirstPacket(const JpegSegmentIndex& index, std::string& packet) {
    for (std::size_t n = 0, count = index.Count(kApp1Marker); n < count; ++n) {
        const JpegSegment segment = *index.Find(kApp1Marker, n);
        if (!index.IsXmpSegment(segment))
            continue;
        // Skips the namespace and its closing zero byte, whose presence the IsXmpSegment test has
        // established.
        const auto payload = index.Bytes(segment).subspan(kXmpNamespace.size() + 1);
        packet.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
        return;
    }
}

// The 8BIM resources of the "Photoshop 3.0" APP13 segments, joined.
std::vector<std::uint8_t> PhotoshopResources(const JpegSegmentIndex& index) {
    std::vector<std::uint8_t> resources;
    for (std::size_t n = 0, count = index.Count(kApp13Marker); n < count; ++n) {
        const auto payload = index.Bytes(*index.Find(kApp13Marker, n));
        const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        if (text.substr(0, kPhotoshopName.size()) != kPhotoshopName)
            continue;
        const auto body = payload.subspan(kPhotoshopName.size());
        resources.insert(resources.end(), body.begin(), body.end());
    }
    return resources;
}

} // namespace

// Copies the raw bytes without interpreting them, for a caller that wants to parse later or
// elsewhere. Parts the file lacks stay empty.
FileSegments InformationSegmentsOf(const JpegSegmentIndex& index) {
    FileSegments segments;
    if (index.HasExif()) {
        const auto block = index.ExifBlock();
        segments.exifBlock.assign(block.begin(), block.end());
    }
    FirstPacket(index, segments.packet);
    segments.photoshopResources = PhotoshopResources(index);
    return segments;
}

FileInformationFields ReadFileInformationFields(const JpegSegmentIndex& index) {
    FileInformationFields fields;
    if (index.HasExif()) {
        fields.cameraDate = ReadCameraDate(index.ExifBlock());
        fields.exif = ReadExifInformationFields(index.ExifBlock());
    }
    FirstPacket(index, fields.packet);
    if (const std::vector<std::uint8_t> resources = PhotoshopResources(index); !resources.empty())
        fields.iim = ParseIptcIimResources(resources);
    return fields;
}

FileInformationFields ReadFileInformationFields(const std::string& path) {
    // The segments before the picture data are all that is read: the file's head, when
    // it holds them all, costs one read where mapping the file costs a mapping, its page
    // faults and the unmapping. A head without the start of the picture data (segments
    // longer than the head) goes the long way.
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            // One buffer a thread, so that no read pays for clearing it first.
            thread_local std::vector<std::uint8_t> head;
            head.resize(kHeadBytes);
            ssize_t got = 0;
            while (static_cast<std::size_t>(got) < head.size()) {
                const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, got);
                // A read that a signal interrupted is repeated. Any other failure, like the end of
                // the file, ends the loop with what has arrived so far.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            ::close(fd);
            JpegSegmentIndex index;
            index.OpenBuffer(std::span<const std::uint8_t>(head).first(
                static_cast<std::size_t>(std::max<ssize_t>(got, 0))));
            // A scan marker in the head proves that every segment before it lies there too.
            // Otherwise, and also when the open failed, the file is opened through the index
            // below.
            if (index.Count(kStartOfScanMarker) > 0)
                return ReadFileInformationFields(index);
        }
    }
    JpegSegmentIndex index;
    index.OpenFile(path);
    return ReadFileInformationFields(index);
}

namespace {

// Reads a file a window at a time: the segment walk looks at a few bytes here and there,
// most of them in the first window.
class WindowReader {
public:
    // `fd`: open for reading; stays the caller's. `size`: the file's, as fstat gave it. A
    // window never reaches past it: a read that ends at the file's end would cost a second
    // one to learn that nothing follows.
    WindowReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    WindowReader(const WindowReader&) = delete;
    WindowReader& operator=(const WindowReader&) = delete;

    // The `count` (at most a window) bytes at `offset`, which the caller has checked lie
    // within the file; nullptr when the file gives fewer (it shrank meanwhile).
    const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
        if (offset < m_start || offset + count > m_start + m_filled) {
            m_start = offset;
            // The refill starts at `offset` and takes a whole window or what the file has left,
            // but not less than `count`. In a file of 5000 bytes, a request at 4500 reads 500.
            m_filled = Read(offset, m_window.data(),
                            static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                m_size - std::min(offset, m_size), count, m_window.size())));
            if (count > m_filled)
                return nullptr;
        }
        return m_window.data() + (offset - m_start);
    }

    // `count` bytes at `offset` into `out`; false when the file gives fewer.
    bool ReadInto(std::uint64_t offset, std::size_t count, std::string& out) {
        out.resize(count);
        if (offset >= m_start && offset + count <= m_start + m_filled) {
            std::memcpy(out.data(), m_window.data() + (offset - m_start), count);
            return true;
        }
        return Read(offset, reinterpret_cast<std::uint8_t*>(out.data()), count) == count;
    }

private:
    // Repeats short and interrupted reads. It returns fewer than `count` only at the end of the
    // file or on an error, and the callers treat both alike.
    std::size_t Read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n =
                ::pread(m_fd, into + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    int m_fd;
    std::uint64_t m_size;
    std::array<std::uint8_t, 4096> m_window; // only what was read is ever looked at
    std::uint64_t m_start = 0;
    std::size_t m_filled = 0;
};

} // namespace

std::string ReadXmpPacket(const std::string& path) {
    const ClosingDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    // The descriptor is tested first, so fstat sees only an open one. Only a regular file has the
    // size and the reads by offset that the walk relies on.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::domain_error(LoadString(kJpegIndexError));
    return ReadXmpPacket(file.fd, static_cast<std::uint64_t>(info.st_size));
}

std::string ReadXmpPacket(int fd, std::uint64_t size) {
    std::string packet;
    ReadXmpPacket(fd, size, packet);
    return packet;
}

// Leaves `text` empty when the file has no XMP packet, and throws std::domain_error when it is no
// JPEG or its segments cannot be followed to the scan. The caller's string can be used again from
// file to file.
void ReadXmpPacket(int fd, std::uint64_t size, std::string& text) {
    text.clear();
    WindowReader file(fd, size);
    const auto refuse = [] { return std::domain_error(LoadString(kJpegIndexError)); };
    const std::uint8_t* soi = size >= 2 ? file.At(0, 2) : nullptr;
    if (!soi || soi[0] != 0xFF || soi[1] != 0xD8)
        throw refuse();
    // JpegSegmentIndex's walk, over the whole file: the head read of
    // ReadFileInformationFields and the mapped file both walk these same segments.
    std::uint64_t pos = 2;
    // Where the packet lies and how long it is; its bytes are fetched only after the walk has
    // succeeded.
    std::optional<std::pair<std::uint64_t, std::size_t>> packet;
    for (;;) {
        for (;;) {
            if (pos >= size)
                throw refuse();
            const std::uint8_t* fill = file.At(pos, 1);
            if (!fill)
                throw refuse();
            if (*fill != 0xFF)
                break;
            ++pos;
        }
        // Subtracting is possible here because the loop above left pos below size. The same test
        // keeps `size - (pos + 3)` further down from wrapping.
        if (size - pos < 3)
            throw refuse();
        const std::uint8_t* header = file.At(pos, 3);
        if (!header)
            throw refuse();
        // Marker and length are taken out of the window now, as a later At may refill it.
        const int marker = header[0];
        const std::size_t length = std::size_t{header[1]} << 8 | header[2];
        if (length < 2)
            throw refuse();
        const std::size_t payload = length - 2;
        if (marker == kStartOfScanMarker)
            break; // the scan ends the walk, whole or cut short
        if (payload > size - (pos + 3))
            throw refuse();
        const std::size_t name = kXmpNamespace.size() + 1;
        // Only the first XMP segment counts, as in FirstPacket. The payload must hold the whole
        // name, so that the comparison stays within the segment.
        if (!packet && marker == kApp1Marker && payload >= name) {
            const std::uint8_t* start = file.At(pos + 3, name);
            if (!start)
                throw refuse();
            if (std::memcmp(start, kXmpNamespace.data(), kXmpNamespace.size()) == 0 &&
                start[kXmpNamespace.size()] == 0)
                packet.emplace(pos + 3 + name, payload - name);
        }
        pos += 3 + payload;
    }
    // A packet can be close to 64 KB, far more than the window, so it goes through ReadInto.
    if (packet && !file.ReadInto(packet->first, packet->second, text))
        throw refuse();
}

} // namespace kestrova

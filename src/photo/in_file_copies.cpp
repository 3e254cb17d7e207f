/*
 * Brings the copies of a photo's rating, note, keywords, places and date in its Exif block and its
 * IPTC records into line with the given EmbeddedInformation. For Exif, a plan of edits is made
 * from a plain walk of the block, and Exiv2 is started only when the plan is not empty. For IPTC,
 * the records are decoded, the datasets that differ are collected, and the re-encoded records go
 * back among the other 8BIM resources with a fresh digest. PairedPlacesOfPacket supplies the
 * packet's places, which take precedence in the IPTC step. Both entry points return an empty
 * result when nothing has to change, and a problem text with no bytes when the rewrite fails.
 */
#include "photo/in_file_copies.h"

#include "imaging/camera_date.h"
#include "imaging/exif_directory_walk.h"
#include "imaging/file_fields.h"
#include "photo/copy_rules.h"
#include "photo/exempi_document.h"
#include "photo/other_program_properties.h"
#include "platform/local_time.h"
#include "platform/utf8.h"

#include <QCryptographicHash>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kestrova {
namespace {

// Exiv2 reports what it finds odd on the error stream; the program reports problems with
// the file's name instead.
void QuietExiv2() {
    // The log level is global to Exiv2, so setting it once is enough for both entry points,
    // whichever runs first.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// PlanExifEdits finds entries by these numbers but writes them by Exiv2 key names, so a number and
// its key must name the same tag.
constexpr std::uint16_t kRatingTag = 0x4746;
constexpr std::uint16_t kRatingPercentTag = 0x4749;
constexpr std::uint16_t kDescriptionTag = 0x010E;
constexpr std::uint16_t kXpKeywordsTag = 0x9C9E;
constexpr std::uint16_t kUserCommentTag = 0x9286;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 as UTF-16 in the given byte order, with a terminating zero unit when asked.
std::vector<std::uint8_t> Utf16(std::string_view text, bool big, bool terminated) {
    // Malformed input becomes U+FFFD instead of stopping the conversion. A sequence broken at byte
    // k is replaced as a whole and decoding resumes at the breaking byte: E2 82 41 gives one
    // U+FFFD, then "A".
    std::vector<std::uint8_t> out;
    const auto unit = [&](std::uint32_t u) {
        if (big) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u));
        } else {
            out.push_back(static_cast<std::uint8_t>(u));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = bytes[i];
        // For a multi-byte lead, Utf8Lead replaces `code` with the lead's payload bits, to which
        // the loop below adds six bits per continuation byte.
        std::size_t length = code < 0x80 ? 1 : Utf8Lead(bytes[i], code);
        if (length == 0 || i + length > text.size()) {
            code = 0xFFFD;
            length = 1;
        } else {
            for (std::size_t k = 1; k < length; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80) {
                    code = 0xFFFD;
                    length = k;
                    break;
                }
                code = (code << 6) | (bytes[i + k] & 0x3F);
            }
        }
        // Codes above U+FFFF take two units. U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D
        // give D83D and its lower ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
        i += length;
    }
    if (terminated)
        unit(0);
    return out;
}

// The Exif date text and offset text of `t` in local time.
std::pair<std::string, std::string> ExifDateTexts(std::time_t t) {
    const std::optional<LocalDate> local = LocalDateOf(t);
    if (!local)
        return {};
    const DateFields& f = local->fields;
    char date[32];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    // The sign is written apart from the digits because an offset under an hour has zero hours and
    // would lose it. An offset of -12600 seconds is 210 minutes and gives "-03:30".
    const int minutes = std::abs(local->offsetSeconds) / 60;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", local->offsetSeconds < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return {date, offset};
}

// Whether an Exif date (its text and offset entries) stands for `t`: the same moment with an
// offset, the same local time of day without one.
bool ExifDateIs(const std::optional<ExifEntry>& date, const std::optional<ExifEntry>& offset,
                std::time_t t) {
    // Type 2 is Exif's ASCII type, and 19 is the length of "YYYY:MM:DD HH:MM:SS". Anything shorter
    // or of another type does not count as a match, so the caller rewrites it.
    if (!date || date->type != 2 || date->value.size() < 19)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(date->value.data()), 19);
    const std::optional<DateFields> fields = CameraDateFields(text);
    if (!fields)
        return false;
    // Stays empty when the offset entry is missing or not ASCII; the date is then compared as
    // local time.
    std::optional<int> seconds;
    if (offset && offset->type == 2)
        seconds = ParseExifOffset(ExifText(offset->value));
    if (seconds)
        return TimeFromFieldsAt(*fields, *seconds) == t;
    const std::optional<LocalDate> local = LocalDateOf(t);
    return local && local->fields == *fields;
}

// One change of the Exif block.
struct ExifEdit {
    // The kind decides which field is read: `number` for Short, `text` for Ascii, `bytes` for
    // Bytes and Undefined, none for Remove. The edits are built by position, so the order of the
    // fields matters.
    enum Kind { Remove, Short, Ascii, Bytes, Undefined } kind;
    // Not owned: the plan fills it with string literals, which outlive the edits.
    const char* key;
    std::uint16_t number = 0;
    std::string text;
    std::vector<std::uint8_t> bytes;
};

void Apply(Exiv2::ExifData& data, const ExifEdit& edit, Exiv2::ByteOrder order) {
    const Exiv2::ExifKey key(edit.key);
    // Adding to ExifData does not replace an entry, so every one with this key goes first,
    // duplicates included. The search starts afresh after each erase because erasing invalidates
    // the iterator.
    for (auto it = data.findKey(key); it != data.end(); it = data.findKey(key))
        data.erase(it);
    switch (edit.kind) {
    case ExifEdit::Remove:
        break;
    case ExifEdit::Short:
        data[edit.key] = edit.number;
        break;
    case ExifEdit::Ascii: {
        Exiv2::AsciiValue value;
        value.read(edit.text);
        data.add(key, &value);
        break;
    }
    case ExifEdit::Bytes:
    case ExifEdit::Undefined: {
        Exiv2::DataValue value(edit.kind == ExifEdit::Bytes ? Exiv2::unsignedByte
                                                            : Exiv2::undefined);
        // The bytes are stored as they stand; Utf16 has already put its units in the wanted order.
        value.read(edit.bytes.data(), static_cast<long>(edit.bytes.size()), order);
        data.add(key, &value);
        break;
    }
    }
}

// Compares each copy with `info` and lists only those that disagree. Entries the block lacks are
// left out, except the original date, which is created when the user set a date. The block must
// not be empty, since its first byte is read at once; AlignExifCopies checks that.
std::vector<ExifEdit> PlanExifEdits(std::span<const std::uint8_t> block,
                                    const EmbeddedInformation& info) {
    const bool big = block[0] == 'M';
    // These are positions in both kTags and `found`, so the enumerators and the tag list must keep
    // the same order.
    enum {
        kRating,
        kPercent,
        kDescription,
        kKeywords,
        kComment,
        kOriginal,
        kOriginalOffset,
        kOriginalFraction,
        kDigitized,
        kDigitizedOffset,
        kDigitizedFraction,
        kCount
    };
    static constexpr std::array<std::uint16_t, kCount> kTags = {kRatingTag,
                                                                kRatingPercentTag,
                                                                kDescriptionTag,
                                                                kXpKeywordsTag,
                                                                kUserCommentTag,
                                                                kDateTimeOriginalTag,
                                                                kOffsetTimeOriginalTag,
                                                                kSubSecTimeOriginalTag,
                                                                kDateTimeDigitizedTag,
                                                                kOffsetTimeDigitizedTag,
                                                                kSubSecTimeDigitizedTag};
    std::array<std::optional<ExifEntry>, kCount> found;
    FindPictureTags(block, kTags, found);
    const ExifInformationFields now = ReadExifInformationFields(block);
    std::vector<ExifEdit> edits;

    // An entry that is missing or does not read as an integer is left alone. A rating of 0 removes
    // the entry instead of storing a zero.
    if (const auto& rating = found[kRating]; rating && ExifInteger(*rating, big)) {
        if (!StarsMean(*ExifInteger(*rating, big), info.rating))
            edits.push_back(info.rating ? ExifEdit{ExifEdit::Short, "Exif.Image.Rating",
                                                   static_cast<std::uint16_t>(info.rating)}
                                        : ExifEdit{ExifEdit::Remove, "Exif.Image.Rating"});
    }
    if (const auto& percent = found[kPercent]; percent && ExifInteger(*percent, big)) {
        // The stored percentage is turned back into stars before comparing, so a different
        // percentage that means the same rating is not rewritten.
        if (RatingOfMicrosoftPercent(*ExifInteger(*percent, big)) != info.rating)
            edits.push_back(info.rating ? ExifEdit{ExifEdit::Short, "Exif.Image.RatingPercent",
                                                   static_cast<std::uint16_t>(
                                                       MicrosoftRatingPercent(info.rating))}
                                        : ExifEdit{ExifEdit::Remove, "Exif.Image.RatingPercent"});
    }
    if (found[kDescription] && found[kDescription]->type == 2) {
        // A filler stays when there is no note to put in its place. Any other text that differs
        // from the note is replaced, or removed when the note is empty.
        const bool filler = IsCameraFiller(now.description, now.make, now.model);
        // A filler goes under the caption: MWG readers take the Exif text before any other.
        if (filler ? !info.note.empty() : now.description != info.note)
            edits.push_back(
                info.note.empty()
                    ? ExifEdit{ExifEdit::Remove, "Exif.Image.ImageDescription"}
                    : ExifEdit{ExifEdit::Ascii, "Exif.Image.ImageDescription", 0, info.note});
    }
    if (found[kComment] && found[kComment]->type == 7) {
        const std::optional<std::string> comment = DecodeUserComment(found[kComment]->value, big);
        // Unlike the description, a camera filler stays here even when there is a note, and so
        // does a comment that cannot be decoded.
        if (comment && !IsCameraFiller(*comment, now.make, now.model) && *comment != info.note) {
            if (info.note.empty()) {
                edits.push_back({ExifEdit::Remove, "Exif.Photo.UserComment"});
            } else {
                ExifEdit edit{ExifEdit::Undefined, "Exif.Photo.UserComment"};
                // The character code, then the text: ASCII where it is, else UTF-16.
                std::string bytes;
                // Each character code fills exactly eight bytes. The length is given because the
                // literals contain zeros, at which a string built from the bare literal would end.
                // The UTF-16 text follows the block's own byte order.
                if (IsAscii(info.note)) {
                    bytes = std::string("ASCII\0\0\0", 8) + info.note;
                } else {
                    const std::vector<std::uint8_t> text = Utf16(info.note, big, false);
                    bytes = std::string("UNICODE\0", 8) + std::string(text.begin(), text.end());
                }
                edit.bytes.assign(bytes.begin(), bytes.end());
                edits.push_back(std::move(edit));
            }
        }
    }
    if (found[kKeywords] && found[kKeywords]->type == 1) {
        // Windows separates its keywords with semicolons: one in an item would split it.
        std::vector<std::string> items;
        std::string joined;
        // Builds the list to compare and the text to store side by side. The keywords "Sea; sun"
        // and "Dog" become "Sea, sun;Dog". The comparison uses the replaced forms; with the
        // original ones, a keyword holding a semicolon would look changed on each write.
        for (std::string item : info.things) {
            std::replace(item.begin(), item.end(), ';', ',');
            joined += (joined.empty() ? "" : ";") + item;
            items.push_back(std::move(item));
        }
        if (now.xpKeywords != items) {
            if (items.empty())
                edits.push_back({ExifEdit::Remove, "Exif.Image.XPKeywords"});
            else
                edits.push_back(
                    {ExifEdit::Bytes, "Exif.Image.XPKeywords", 0, {}, Utf16(joined, false, true)});
        }
    }
    // Only a date the user set is carried over; 0 stands for no date.
    if (info.dateSetByUser && info.date != 0) {
        const std::pair<std::string, std::string> texts = ExifDateTexts(info.date);
        const std::string& date = texts.first;
        const std::string& offset = texts.second;
        // Writes a date and its offset together, so that the pair names one moment, and leaves a
        // date alone that already stands for it. With `create` false, a missing date stays
        // missing.
        const auto follow = [&](int text, int zone, int fraction, const char* dateKey,
                                const char* offsetKey, const char* fractionKey, bool create) {
            if (!found[text] && !create)
                return;
            if (ExifDateIs(found[text], found[zone], info.date))
                return;
            edits.push_back({ExifEdit::Ascii, dateKey, 0, date});
            edits.push_back({ExifEdit::Ascii, offsetKey, 0, offset});
            // The fraction belonged to the camera's moment.
            if (found[fraction])
                edits.push_back({ExifEdit::Remove, fractionKey});
        };
        follow(kOriginal, kOriginalOffset, kOriginalFraction, "Exif.Photo.DateTimeOriginal",
               "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.SubSecTimeOriginal", true);
        follow(kDigitized, kDigitizedOffset, kDigitizedFraction, "Exif.Photo.DateTimeDigitized",
               "Exif.Photo.OffsetTimeDigitized", "Exif.Photo.SubSecTimeDigitized", false);
    }
    return edits;
}

// The 8BIM resources of a block, each as {id, whole resource's bytes, its data}.
struct Resource {
    std::uint16_t id;
    // Signature, name, size and padding included, so an untouched resource can be copied as it is.
    // Both spans point into the block given to Resources and are valid only as long as it is.
    std::span<const std::uint8_t> whole;
    std::span<const std::uint8_t> data;
};
std::vector<Resource> Resources(std::span<const std::uint8_t> block) {
    std::vector<Resource> resources;
    std::size_t at = 0;
    // The smallest resource takes 12 bytes: 4 of signature, 2 of id, 2 of empty name and 4 of
    // size. The walk ends at the first place that has no signature or is cut short, and returns
    // what it read up to there.
    while (at + 12 <= block.size() && std::memcmp(block.data() + at, "8BIM", 4) == 0) {
        const std::size_t start = at;
        const auto id = static_cast<std::uint16_t>(block[at + 4] << 8 | block[at + 5]);
        // The name is a length byte and its characters, padded to an even total. An empty name
        // takes 2 bytes, three characters take 4, and four characters take 6.
        std::size_t nameBytes = 1 + block[at + 6];
        nameBytes += nameBytes % 2;
        at += 6 + nameBytes;
        if (at + 4 > block.size())
            break;
        const std::size_t size = std::size_t{block[at]} << 24 | std::size_t{block[at + 1]} << 16 |
                                 std::size_t{block[at + 2]} << 8 | block[at + 3];
        at += 4;
        // Written as a subtraction so that a huge size cannot overflow the sum; the check above
        // ensures that `at` is not past the end.
        if (size > block.size() - at)
            break;
        // Odd data is followed by a pad byte that the size does not count. The minimum accepts a
        // last resource whose pad byte is absent.
        const std::size_t end = std::min(block.size(), at + size + size % 2);
        resources.push_back({id, block.subspan(start, end - start), block.subspan(at, size)});
        at = end;
    }
    return resources;
}

// Writes numbers with the high byte first and always an empty name. The size field gives the
// length without padding: 5 bytes of data are stored with size 5, then one zero is added to reach
// an even length.
void AppendResource(std::vector<std::uint8_t>& out, std::uint16_t id,
                    std::span<const std::uint8_t> data) {
    const std::uint8_t head[] = {'8',
                                 'B',
                                 'I',
                                 'M',
                                 static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(id),
                                 0,
                                 0, // an empty name, padded to an even length
                                 static_cast<std::uint8_t>(data.size() >> 24),
                                 static_cast<std::uint8_t>(data.size() >> 16),
                                 static_cast<std::uint8_t>(data.size() >> 8),
                                 static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), std::begin(head), std::end(head));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2)
        out.push_back(0);
}

// The second resource holds the MD5 of the first one's data, so the two have to be written
// together.
constexpr std::uint16_t kIptcResource = 0x0404;
constexpr std::uint16_t kIptcDigestResource = 0x0425;

// A dataset's bytes as the file has them.
std::string Raw(const Exiv2::Iptcdatum& datum) {
    // The string gets its full length first because copy() writes straight into its buffer.
    std::string bytes(static_cast<std::size_t>(datum.size()), '\0');
    if (!bytes.empty())
        datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::bigEndian);
    return bytes;
}

// The IIM datasets the fields live in (record 2).
constexpr std::uint16_t kCaption = 120, kKeywords = 25, kSublocation = 92, kCity = 90, kState = 95,
                        kCountry = 101, kDateCreated = 55, kTimeCreated = 60, kDigitalDate = 62,
                        kDigitalTime = 63;

// The limits of the IIM standard on the datasets written.
std::size_t Limit(std::uint16_t dataset) {
    switch (dataset) {
    case kCaption:
        return 2000;
    case kKeywords:
    case kCountry:
        return 64;
    // Covers sublocation, city and state. The date and time texts fall here too and are well below
    // it, with 8 and 11 characters.
    default:
        return 32;
    }
}

} // namespace

AlignedCopies AlignExifCopies(std::span<const std::uint8_t> block,
                              const EmbeddedInformation& info) {
    AlignedCopies result;
    // A TIFF header takes 8 bytes and starts with its byte order, "II" or "MM". The block is
    // therefore expected to begin there, without the "Exif" marker that precedes it in a JPEG
    // segment.
    if (block.size() < 8 || (block[0] != 'I' && block[0] != 'M'))
        return result;
    // The program's own walk decides: most writes change nothing in the Exif block and
    // never start Exiv2.
    const std::vector<ExifEdit> edits = PlanExifEdits(block, info);
    if (edits.empty())
        return result;
    QuietExiv2();
    try {
        Exiv2::ExifData data;
        // The byte order found here is passed on to the edits and to the encoder, so the block
        // keeps the order it had.
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(data, block.data(), static_cast<std::uint32_t>(block.size()));
        for (const ExifEdit& edit : edits)
            Apply(data, edit, order);
        // Changed in place where it fits, the structure written anew where not.
        std::vector<std::uint8_t> copy(block.begin(), block.end());
        // The encoder works on the copy, as the input is read-only. When it could change the
        // values in place, the copy is the result; otherwise the new structure is in `blob`.
        Exiv2::Blob blob;
        const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
            blob, copy.data(), static_cast<std::uint32_t>(copy.size()), order, data);
        std::vector<std::uint8_t> bytes = method == Exiv2::wmNonIntrusive
                                              ? std::move(copy)
                                              : std::vector<std::uint8_t>(blob.begin(), blob.end());
        // A JPEG segment's length field reaches 65535 and counts its own 2 bytes; the "Exif"
        // marker with its two zeros takes 6 more, which leaves 65527.
        if (bytes.size() > 65527) {
            result.problem = "the Exif information would not fit its segment";
            return result;
        }
        result.bytes = std::move(bytes);
    } catch (const Exiv2::AnyError& e) {
        result.problem = std::string("the Exif block cannot be rewritten: ") + e.what();
    }
    return result;
}

// Rebuilds the resource block around the new records and copies unrelated resources byte for byte.
// Readers that follow the MWG guidance compare the digest with the records to tell whether the
// IPTC was changed apart from the XMP, so a digest of the old records would mislead them.
std::vector<std::uint8_t> ReplaceIptcRecords(std::span<const std::uint8_t> resources,
                                             std::span<const std::uint8_t> records) {
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(records.data()),
                                                static_cast<qsizetype>(records.size())),
                                 QCryptographicHash::Md5);
    const std::span<const std::uint8_t> digest(reinterpret_cast<const std::uint8_t*>(md5.data()),
                                               static_cast<std::size_t>(md5.size()));
    std::vector<std::uint8_t> out;
    bool hadDigest = false;
    bool wroteRecords = false;
    // Looked up in a pass of its own because the digest may come after the records. One that
    // exists is renewed in its place; only without one is a new digest added behind the records.
    for (const Resource& resource : Resources(resources))
        hadDigest = hadDigest || resource.id == kIptcDigestResource;
    for (const Resource& resource : Resources(resources)) {
        if (resource.id == kIptcResource) {
            if (wroteRecords)
                continue; // a second block of records would be read instead of, or with, ours
            AppendResource(out, kIptcResource, records);
            if (!hadDigest)
                AppendResource(out, kIptcDigestResource, digest);
            wroteRecords = true;
        } else if (resource.id == kIptcDigestResource) {
            AppendResource(out, kIptcDigestResource, digest);
        } else {
            out.insert(out.end(), resource.whole.begin(), resource.whole.end());
        }
    }
    // Reached when the block had no records resource: the new one goes at the end, with a digest
    // if none was renewed above.
    if (!wroteRecords) {
        AppendResource(out, kIptcResource, records);
        if (!hadDigest)
            AppendResource(out, kIptcDigestResource, digest);
    }
    return out;
}

// Reads the four places that have a counterpart among the IPTC datasets. When the packet cannot be
// parsed all four stay empty, and AlignIptcCopies then treats each as a place the packet does not
// have.
PairedPlaces PairedPlacesOfPacket(std::string_view packet) {
    PairedPlaces places;
    InitXmpToolkit();
    XmpObject xmp = ParseObject(packet);
    if (!xmp)
        return places;
    places.location = ReadText(xmp.get(), kIptcCoreNamespace, "Location");
    places.city = ReadText(xmp.get(), kPhotoshopNamespace, "City");
    places.state = ReadText(xmp.get(), kPhotoshopNamespace, "State");
    places.country = ReadText(xmp.get(), kPhotoshopNamespace, "Country");
    return places;
}

AlignedCopies AlignIptcCopies(std::span<const std::uint8_t> resources,
                              const EmbeddedInformation& info, const PairedPlaces& packet) {
    AlignedCopies result;
    std::span<const std::uint8_t> records;
    // The first records resource is the one that counts; ReplaceIptcRecords later writes a single
    // one in its place. Without records nothing is created.
    for (const Resource& resource : Resources(resources)) {
        if (resource.id == kIptcResource) {
            records = resource.data;
            break;
        }
    }
    if (records.empty())
        return result;
    QuietExiv2();
    try {
        Exiv2::IptcData data;
        if (Exiv2::IptcParser::decode(data, records.data(),
                                      static_cast<std::uint32_t>(records.size())) != 0) {
            result.problem = "the IPTC records cannot be read";
            return result;
        }
        if (data.empty())
            return result;
        // Dataset 90 of the envelope record declares the character set, while kCity is 90 in
        // record 2, hence the explicit record. Without the UTF-8 escape sequence the texts are
        // read as Latin-1.
        bool utf8 = false;
        if (auto set = data.findId(90, Exiv2::IptcDataSets::envelope); set != data.end())
            utf8 = Raw(*set).find("\x1B%G") != std::string::npos;
        // Gives a stored text in the form used for comparing: cut at the first zero byte,
        // converted to UTF-8 and trimmed. In " Rome " the first letter is at 1 and the last at 4,
        // so 4 bytes are taken.
        const auto text = [&](const Exiv2::Iptcdatum& datum) {
            std::string raw = Raw(datum);
            raw = raw.substr(0, raw.find('\0'));
            std::string value = utf8 ? raw : Latin1ToUtf8(raw);
            const auto first = value.find_first_not_of(" \t\r\n");
            return first == std::string::npos
                       ? std::string()
                       : value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
        };
        // Keeps file order, duplicates and empty texts, so a mere reordering of the keywords also
        // counts as a difference.
        const auto values = [&](std::uint16_t dataset) {
            std::vector<std::string> all;
            for (const Exiv2::Iptcdatum& datum : data)
                if (datum.record() == Exiv2::IptcDataSets::application2 && datum.tag() == dataset)
                    all.push_back(text(datum));
            return all;
        };
        // The new texts of each dataset that changes.
        std::vector<std::pair<std::uint16_t, std::vector<std::string>>> changes;
        // The wanted texts are cut before the comparison; otherwise a caption over the limit would
        // differ from its own stored, shortened copy each time. An empty list means that the
        // dataset is to go, and is no change where it is already absent.
        const auto change = [&](std::uint16_t dataset, std::vector<std::string> wanted) {
            for (std::string& value : wanted)
                value = CutUtf8(value, Limit(dataset));
            if (values(dataset) != wanted)
                changes.emplace_back(dataset, std::move(wanted));
        };
        change(kCaption, info.note.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{info.note});
        change(kKeywords, info.things);
        // Places: a field the packet has too says what the packet says; the others keep
        // their place, take a renamed one's new name, or go.
        std::vector<std::uint16_t> slotDatasets;
        std::vector<std::string> slotValues;
        for (const auto& [dataset, paired] :
             {std::pair{kSublocation, &packet.location}, std::pair{kCity, &packet.city},
              std::pair{kState, &packet.state}, std::pair{kCountry, &packet.country}}) {
            if (!paired->empty()) {
                change(dataset, {*paired});
                continue;
            }
            const std::vector<std::string> present = values(dataset);
            if (!present.empty() && !present.front().empty()) {
                slotDatasets.push_back(dataset);
                slotValues.push_back(present.front());
            }
        }
        const std::vector<std::optional<std::string>> places =
            AlignPlaceSlots(slotValues, info.places);
        // An empty optional differs from any text, so a place without a counterpart is recorded
        // with an empty list, which removes the dataset.
        for (std::size_t i = 0; i < slotDatasets.size(); ++i) {
            if (places[i] != slotValues[i])
                changes.emplace_back(slotDatasets[i], places[i] ? std::vector{*places[i]}
                                                                : std::vector<std::string>{});
        }
        if (info.dateSetByUser && info.date != 0) {
            // IIM keeps date and time in separate datasets. 31 January 2024, 14:30:05 at two hours
            // east becomes "20240131" and "143005+0200". The texts are compared as written, so the
            // same moment under another offset is rewritten.
            if (const std::optional<LocalDate> local = LocalDateOf(info.date)) {
                const DateFields& f = local->fields;
                const int minutes = std::abs(local->offsetSeconds) / 60;
                char day[16], time[16];
                std::snprintf(day, sizeof day, "%04d%02d%02d", f.year, f.month, f.day);
                std::snprintf(time, sizeof time, "%02d%02d%02d%c%02d%02d", f.hour, f.minute,
                              f.second, local->offsetSeconds < 0 ? '-' : '+', minutes / 60,
                              minutes % 60);
                change(kDateCreated, {day});
                change(kTimeCreated, {time});
                // The digital date and time follow only where a digital date exists, as with the
                // digitized date in the Exif block; the created pair is added even when it is
                // missing.
                if (!values(kDigitalDate).empty()) {
                    change(kDigitalDate, {day});
                    change(kDigitalTime, {time});
                }
            }
        }
        if (changes.empty())
            return result;
        // Texts beyond ASCII need the records to say UTF-8; the old ones are Latin-1 then.
        bool needUtf8 = false;
        for (const auto& [dataset, texts] : changes)
            for (const std::string& t : texts)
                needUtf8 = needUtf8 || !IsAscii(t);
        // The declaration covers the unchanged texts as well, so these are converted along with
        // it: a Latin-1 E9 becomes C3 A9. Pure ASCII reads the same either way and is skipped.
        if (needUtf8 && !utf8) {
            for (Exiv2::Iptcdatum& datum : data) {
                if (datum.record() != Exiv2::IptcDataSets::application2 || datum.tag() >= 200)
                    continue; // 2:200-2:202 hold the binary preview
                const std::string raw = Raw(datum);
                if (IsAscii(raw))
                    continue;
                Exiv2::StringValue value(Latin1ToUtf8(raw));
                datum.setValue(&value);
            }
            Exiv2::StringValue escape("\x1B%G");
            if (auto set = data.findId(90, Exiv2::IptcDataSets::envelope); set != data.end())
                set->setValue(&escape);
            else
                data.add(Exiv2::IptcKey(90, Exiv2::IptcDataSets::envelope), &escape);
            utf8 = true;
        }
        for (auto& [dataset, texts] : changes) {
            // The old values must go before the new ones are added, because Exiv2 refuses a second
            // value for a dataset that may not repeat. With no new texts the dataset is simply
            // gone.
            for (auto it = data.findId(dataset); it != data.end(); it = data.findId(dataset))
                data.erase(it);
            for (const std::string& t : texts) {
                Exiv2::StringValue value(t);
                data.add(Exiv2::IptcKey(dataset, Exiv2::IptcDataSets::application2), &value);
            }
        }
        // In the order of the standard (by record, then dataset), repeated datasets such
        // as the keywords in their own order.
        std::vector<Exiv2::Iptcdatum> sorted(data.begin(), data.end());
        // The additions above landed at the end of the list. Sorting by the pair puts 1:90 before
        // 2:25 and 2:25 before 2:120, and the stable sort keeps the keywords in the order they
        // were added.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::pair(a.record(), a.tag()) < std::pair(b.record(), b.tag());
        });
        data.clear();
        for (const Exiv2::Iptcdatum& datum : sorted)
            data.add(datum);
        // Owns the encoded bytes and has to live through the call below, which only borrows them
        // and copies them into its result.
        const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(data);
        result.bytes = ReplaceIptcRecords(
            resources,
            std::span<const std::uint8_t>(encoded.pData_, static_cast<std::size_t>(encoded.size_)));
    } catch (const Exiv2::AnyError& e) {
        result.problem = std::string("the IPTC records cannot be rewritten: ") + e.what();
    }
    return result;
}

} // namespace kestrova

#include "photo/xmp_packet.h"

#include "app/string_table.h"
#include "app/version_info.h"
#include "photo/copy_rules.h"
#include "photo/exempi_document.h"
#include "photo/other_program_properties.h"
#include "photo/rdf_writer.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrova {
namespace {

int DigitsAt(std::string_view text, std::size_t& at, std::size_t count, bool& ok) {
    int value = 0;
    std::size_t read = 0;
    while (at < text.size() && read < count && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++read;
    }
    ok = read == count;
    return value;
}

// Whether the program's own properties are in the packet: its "importance", or a photo ID
// as it writes one (dc:identifier and xapMM:DocumentID the same bare UUID; other programs
// give their document IDs a "uuid:" or "xmp.did:" prefix and no dc:identifier).
bool WrittenByThisProgram(XmpPtr x) {
    const std::string& maker = MakerNamespace();
    if (KnownNamespace(maker.c_str()) && GetSimple(x, maker.c_str(), "importance"))
        return true;
    const std::string identifier = ReadText(x, kDublinCoreNamespace, "identifier");
    return identifier.size() == 36 && identifier.find(':') == std::string::npos &&
           GetSimple(x, kXapMMNamespace, "DocumentID") == identifier;
}

} // namespace

const std::string& MakerNamespace() {
    static const std::string uri = [] {
        std::string host = VersionInfo::Lookup("WebHost");
        if (host.empty())
            host = "www.kestrova.example";
        return "http://" + host + "/xmpns/1.0/";
    }();
    return uri;
}

void InitXmpToolkit() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (!xmp_init())
            return;
        XmpText registered;
        ready = xmp_register_namespace(MakerNamespace().c_str(), kMakerPrefix, registered.Get());
    });
    if (!ready)
        throw std::runtime_error("Cannot start the XMP toolkit (Exempi)");
}

std::string FormatPacketDate(std::time_t t) {
    const std::optional<LocalDate> local = LocalDateOf(t);
    if (!local)
        return {};
    const DateFields& f = local->fields;
    const int offset = local->offsetSeconds;
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", f.year, f.month,
                  f.day, f.hour, f.minute, f.second, offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

PacketDate ReadPacketDate(std::string_view text, UtcMark utc) {
    PacketDate date;
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool ok = false;
    const int year = DigitsAt(text, at, 4, ok);
    if (!ok || year < 1970)
        return date;
    int fields[5] = {1, 1, 0, 0, 0}; // month, day, hours, minutes, seconds
    const char separators[5] = {'-', '-', 'T', ':', ':'};
    int read = 0;
    for (; read < 5; ++read) {
        if (at >= text.size() || text[at] != separators[read])
            break;
        ++at;
        fields[read] = DigitsAt(text, at, 2, ok);
        if (!ok)
            return date;
        // The time needs hours and minutes together.
        if (read == 2 && (at >= text.size() || text[at] != ':'))
            return date;
    }
    if (read == 5 && at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at; // a fraction of a second: the catalog keeps whole seconds
    }
    std::optional<int> offset;
    if (read >= 4 && at < text.size()) {
        // A zone follows the time only.
        if (text[at] == 'Z') {
            if (utc == UtcMark::Utc)
                offset = 0;
        } else if (text[at] == '+' || text[at] == '-') {
            std::size_t zone = at + 1;
            const int hours = DigitsAt(text, zone, 2, ok);
            if (!ok || zone >= text.size() || text[zone] != ':')
                return date;
            ++zone;
            const int minutes = DigitsAt(text, zone, 2, ok);
            if (!ok || hours > 14 || minutes > 59)
                return date;
            offset = (hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
        }
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] > 23 ||
        fields[3] > 59 || fields[4] > 60)
        return date;
    date.fields = {year, fields[0], fields[1], fields[2], fields[3], fields[4]};
    date.hasZone = offset.has_value();
    const std::time_t t = (offset ? TimeFromFieldsAt(date.fields, *offset)
                                  : LocalTimeFromFields(date.fields, DaylightSaving::Decide))
                              .value_or(0);
    // The catalog keeps dates as 32-bit seconds; a date it cannot hold is no date.
    if (t <= 0 || t > INT32_MAX)
        return date;
    date.when = t;
    return date;
}

std::time_t ParsePacketDate(std::string_view text, UtcMark utc) {
    return ReadPacketDate(text, utc).when;
}

std::vector<std::string> SplitListText(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos) {
            const auto last = item.find_last_not_of(" \t\r\n");
            items.emplace_back(item.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return items;
}

std::string WrapPacket(std::string_view rdf, std::size_t maxPadding) {
    std::string packet = PacketHeader();
    packet.append(rdf);
    packet.append(std::min(rdf.size() / 2, maxPadding), ' ');
    packet.append(kPacketTrailer);
    return packet;
}

namespace {

// Whether a date text of a packet stands for `t`: the same moment when it has a zone, the
// same local time of day when it has none.
bool SameMoment(const std::string& text, std::time_t t) {
    const PacketDate written = ReadPacketDate(text);
    if (written.when == 0)
        return false;
    if (written.hasZone)
        return written.when == t;
    const std::optional<LocalDate> local = LocalDateOf(t);
    return local && local->fields == written.fields;
}

// A copy of the date: made where the packet has none when `create`, set anew when
// `follow` and it no longer stands for the date.
void FollowDate(XmpPtr x, const char* ns, const char* name, std::time_t date, bool create,
                bool follow) {
    const std::string text = KnownNamespace(ns) ? ReadText(x, ns, name) : std::string();
    if (text.empty() ? create : follow && !SameMoment(text, date))
        SetSimple(x, ns, name, FormatPacketDate(date));
}

} // namespace

std::string BuildInformationPacket(const EmbeddedInformation& info,
                                   std::string_view existingPacket) {
    InitXmpToolkit();
    XmpObject xmp;
    if (!IsBlankPacket(existingPacket)) {
        xmp = ParseObject(existingPacket);
        // Rebuilt from the catalog alone, the packet would lose what other programs wrote.
        if (!xmp)
            throw std::domain_error(LoadString(kUnreadableExistingPacketText));
    } else {
        xmp.reset(xmp_new_empty());
    }
    if (!xmp)
        throw std::runtime_error("Cannot start the XMP toolkit (Exempi)");
    XmpPtr x = xmp.get();
    const std::string& maker = MakerNamespace();
    // What this program wrote before: its xmp:CreateDate was its dc:date.
    const std::string ownDate =
        WrittenByThisProgram(x) ? ReadText(x, kDublinCoreNamespace, "date") : std::string();

    SetSimple(x, kDublinCoreNamespace, "identifier", info.photoId);
    // Another program's document ID names the document across its versions: it stays.
    if (!GetSimple(x, kXapMMNamespace, "DocumentID"))
        SetSimple(x, kXapMMNamespace, "DocumentID", info.photoId);
    SetSimple(x, kDublinCoreNamespace, "type", "image");
    SetSimple(x, kDublinCoreNamespace, "format", info.mimeType);

    // The information fields in their card order: Date, Rating, Note, Title, Folder (not
    // written), Thing, Event, PersonalPlace.
    if (info.date != 0) {
        SetSimple(x, kDublinCoreNamespace, "date", FormatPacketDate(info.date));
        // xmp:CreateDate is another program's when it has one, until the user sets the
        // date; photoshop:DateCreated and exif:DateTimeOriginal say when the photo was
        // taken, which only the user's date changes.
        const bool ownCreateDate =
            !ownDate.empty() && ReadText(x, kXapNamespace, "CreateDate") == ownDate;
        FollowDate(x, kXapNamespace, "CreateDate", info.date, true,
                   info.dateSetByUser || ownCreateDate);
        FollowDate(x, kPhotoshopNamespace, "DateCreated", info.date, info.dateSetByUser,
                   info.dateSetByUser);
        FollowDate(x, kExifNamespace, "DateTimeOriginal", info.date, false, info.dateSetByUser);
    }
    xmp_delete_property(x, maker.c_str(), "importance");
    if (info.rating != 0)
        SetSimple(x, maker.c_str(), "importance", std::to_string(info.rating));
    // The standard rating, so that other photo programs show the stars too; one that
    // means the same (five stars for four) stays as it is.
    if (const std::optional<std::string> stars = GetSimple(x, kXapNamespace, "Rating");
        !stars || !StarsMean(ReadLong(*stars), info.rating)) {
        if (info.rating != 0)
            SetSimple(x, kXapNamespace, "Rating", std::to_string(info.rating));
        else if (stars && ReadLong(*stars) > 0)
            xmp_delete_property(x, kXapNamespace, "Rating");
    }
    // A caption another program gave in several languages keeps its other languages: the
    // default one (and the language that said the same) takes the card's text.
    if (!info.note.empty() && CountItems(x, kDublinCoreNamespace, "description") > 1) {
        if (ReadText(x, kDublinCoreNamespace, "description") != info.note)
            xmp_set_localized_text(x, kDublinCoreNamespace, "description", "", "x-default",
                                   CleanText(info.note).c_str(), 0);
    } else {
        xmp_delete_property(x, kDublinCoreNamespace, "description");
        if (!info.note.empty())
            SetSimple(x, kDublinCoreNamespace, "description", info.note);
    }
    // A title another program gave the photo is its title; the file name is one only
    // where there is none.
    if (ReadText(x, kDublinCoreNamespace, "title").empty())
        SetSimple(x, kDublinCoreNamespace, "title", info.title);
    WriteItems(x, kDublinCoreNamespace, "subject", info.things);
    WriteItems(x, kDublinCoreNamespace, "relation", info.events);
    WriteItems(x, kDublinCoreNamespace, "coverage", info.places);
    AlignOtherPrograms(x, info);

    return PacketOfObject(x, info.photoId);
}

std::string PacketOfObject(XmpPtr xmp, const std::string& about) {
    const std::string rdf = SerializeRdf(xmp, CleanText(about));
    const std::size_t fixed = PacketHeader().size() + std::string_view(kPacketTrailer).size();
    if (fixed + rdf.size() > kMaxPacketBytes)
        throw std::domain_error("Photo information is too large to embed");
    return WrapPacket(rdf, kMaxPacketBytes - fixed - rdf.size());
}

std::optional<PacketInformation> ParseInformationPacket(std::string_view packet) {
    if (std::optional<PacketInformation> own = ReadOwnFormPacket(packet))
        return own;
    return ParseInformationPacket(packet, nullptr);
}

int MicrosoftRatingPercent(int rating) {
    static constexpr int kPercent[] = {0, 1, 25, 50, 75};
    return kPercent[std::clamp(rating, 0, kHighestRating)];
}

int RatingOfMicrosoftPercent(long percent) {
    if (percent < 1 || percent > 100)
        return 0;
    return percent < 25 ? 1 : percent < 50 ? 2 : percent < 75 ? 3 : 4;
}

std::optional<PacketInformation> ParseInformationPacket(std::string_view packet,
                                                        OtherPropertiesInPacket* other) {
    InitXmpToolkit();
    XmpObject xmp = ParseObject(packet);
    if (!xmp)
        return std::nullopt;
    XmpPtr x = xmp.get();
    PacketInformation info;
    info.identifier = ReadText(x, kDublinCoreNamespace, "identifier");
    // A packet this program wrote before its dates carried their offset marks local time
    // with "Z"; so do its copies that other programs rewrote, which keep its properties.
    const PacketDate date =
        ReadPacketDate(ReadText(x, kDublinCoreNamespace, "date"),
                       WrittenByThisProgram(x) ? UtcMark::LocalTime : UtcMark::Utc);
    info.date = date.when;
    info.dateAsWritten = date.fields;
    const long rating = ReadLong(ReadText(x, MakerNamespace().c_str(), "importance"));
    info.rating = static_cast<int>(std::clamp<long>(rating, 0, kHighestRating));
    info.note = ReadText(x, kDublinCoreNamespace, "description");
    info.things = ReadItems(x, kDublinCoreNamespace, "subject");
    info.events = ReadItems(x, kDublinCoreNamespace, "relation");
    info.places = ReadItems(x, kDublinCoreNamespace, "coverage");
    if (other) {
        *other = ReadOtherPrograms(x);
        other->writtenByThisProgram = WrittenByThisProgram(x);
    }
    return info;
}

} // namespace kestrova
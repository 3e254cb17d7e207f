/*
 * Carries a photo's rating, caption, subjects, events, places and dates between its catalog stamps
 * and its file. Going out, CollectInformation turns the stamps into one record, which
 * WriteInformation merges into the packet, Exif block and IPTC records, or hands to the sidecar.
 * Coming in, InformationOfFile settles which of the competing copies in a file counts, and
 * ApplyInformation stores the result as stamps. The two directions meet in InformationDigest: a
 * digest is recorded after a successful write or import, and TakeChangedFile compares against it
 * to tell a real edit from a file whose information is unchanged. Camera date stamps must be set
 * before ApplyInformation runs, because it compares the packet's date with them.
 */
#include "photo/embedded_information.h"

#include "app/diagnostic_log.h"
#include "catalog/catalog_guid.h"
#include "catalog/information_sync.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "photo/copy_rules.h"
#include "photo/in_file_copies.h"
#include "photo/packet_text.h"
#include "photo/sidecar_information.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// Keeps the stamps' order and drops empty texts. The digest hashes each item it is given, so an
// empty one would make two otherwise equal lists look different.
std::vector<std::string> ListItems(const PhotoStamps& stamps, std::int32_t type) {
    std::vector<std::string> items;
    const std::int32_t count = stamps.Count(type);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string text = stamps.Value(type, i).Text();
        if (!text.empty())
            items.push_back(std::move(text));
    }
    return items;
}

// Why the photo file may not be rewritten, empty when it may: it must be a regular file
// the user can write. A file without any write permission is read-only even for the
// superuser, who could write it anyway: that is how a user marks a photo as not to be
// changed.
std::string WhyNotWritable(const std::string& path) {
    struct stat info {};
    // An empty path skips stat, which leaves errno unset, so ENOENT stands in for it in the
    // message.
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::strerror(path.empty() ? ENOENT : errno);
    if (!S_ISREG(info.st_mode))
        return "not a file";
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return "the file is read-only";
    if (::access(path.c_str(), W_OK) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace

// Takes the first stamp of each single-valued type. A missing stamp leaves the field at its
// default, which the digest and the packet builder then see as no value.
EmbeddedInformation CollectInformation(const PhotoStamps& stamps) {
    EmbeddedInformation info;
    info.photoId = GuidToText(stamps.Identifier());
    if (stamps.Count(kStampDate) > 0) {
        const StampValue& date = stamps.Value(kStampDate, 0);
        info.date = static_cast<std::time_t>(date.Date());
        // Typed, or the file's date chosen over the camera's, or the camera's chosen back
        // after another: the file's date-taken copies then follow the card.
        const std::int32_t source = date.DateSource();
        // A Date taken from the file for a photo with no camera date gives false: nothing was
        // chosen there, the file's date was the only one at hand.
        info.dateSetByUser =
            source == kStampUserDate ||
            (source == kStampFileCreateDate && stamps.Count(kStampCameraDate) > 0) ||
            (source == kStampCameraDate && stamps.Count(kStampUserDate) > 0);
    }
    if (stamps.Count(kStampRating) > 0)
        info.rating = stamps.Value(kStampRating, 0).Number();
    if (stamps.Count(kStampNote) > 0)
        info.note = stamps.Value(kStampNote, 0).Text();
    const std::string name = stamps.Path().FileName();
    // Cuts at the last dot: "a.b.jpg" gives "a.b". Without a dot rfind returns npos and substr
    // keeps the whole name.
    info.title = name.substr(0, name.rfind('.'));
    info.things = ListItems(stamps, kStampThing);
    info.events = ListItems(stamps, kStampEvent);
    info.places = ListItems(stamps, kStampPersonalPlace);
    return info;
}

EmbeddedInformation CollectInformation(PhotoCatalog& catalog, const AssetRef& photo) {
    return CollectInformation(PhotoStamps(catalog, photo));
}

bool WriteInformation(PhotoCatalog& catalog, const PhotoStamps& stamps, std::string* failure) {
    // Lets each early exit record its reason and return false in one statement; the reason is
    // dropped when the caller passed no string.
    auto fail = [failure](const std::string& why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (!stamps.IsValid())
        return fail("the photo is not in the catalog");
    const std::string path = stamps.Path().FullPath(catalog);
    // A format whose files are never rewritten, and a read-only file, keep their
    // information in a sidecar beside them.
    if (InformationGoesToSidecar(path)) {
        if (!WriteSidecarInformation(catalog, stamps, failure))
            return false;
        // Marked only after the sidecar is written; a failed write must not leave the catalog
        // claiming that both sides agree.
        MarkInformationInStep(catalog, stamps.AssetID(),
                              InformationDigest(CollectInformation(stamps)), true);
        return true;
    }
    if (const std::string why = WhyNotWritable(path); !why.empty())
        return fail(path + ": " + why);
    std::unique_ptr<PhotoImage> image = CreatePhotoForFile(path);
    if (!image)
        return fail(path + ": not a JPEG file");
    // Collected once and used for the packet, the Exif and IPTC copies and the final digest, so
    // that all of them describe the same state of the card.
    EmbeddedInformation info = CollectInformation(stamps);
    info.mimeType = image->MimeType();
    // The packet and, in a JPEG, the Exif block and IPTC records as the file has them now.
    std::string existing;
    std::vector<std::uint8_t> exifBlock;
    std::vector<std::uint8_t> resources;
    // Reading comes before anything is built or written, so a file that cannot be walked is left
    // untouched.
    try {
        if (info.mimeType == "image/jpeg") {
            JpegSegmentIndex index;
            index.OpenFile(path);
            const FileSegments segments = InformationSegmentsOf(index);
            existing = segments.packet;
            exifBlock = segments.exifBlock;
            resources = segments.photoshopResources;
        } else {
            image->ReadEmbedded(nullptr, &existing);
        }
    } catch (const std::exception& e) {
        return fail(path + ": " + e.what()); // not a JPEG the segment reader can walk
    }
    std::string packet;
    try {
        // Merges the card into the existing packet. A domain_error ends the write here, before the
        // file has been touched.
        packet = BuildInformationPacket(info, existing);
    } catch (const std::domain_error& e) {
        return fail(path + ": " + e.what()); // unreadable, or more than one APP1 holds
    }
    EmbeddedSegments segments;
    segments.packet = packet;
    // Both blocks go through the same steps: align, log a problem, hand over the bytes. A block
    // the file lacks gives an empty result, so none is made up for it. The IPTC places are paired
    // from the packet just built, not the old one, so that the records match what is about to be
    // written. The pairs are copied out of the constant list, which is what allows the bytes to be
    // moved.
    for (auto [copies, into] :
         {std::pair{exifBlock.empty() ? AlignedCopies{} : AlignExifCopies(exifBlock, info),
                    &segments.exifBlock},
          std::pair{resources.empty()
                        ? AlignedCopies{}
                        : AlignIptcCopies(resources, info, PairedPlacesOfPacket(packet)),
                    &segments.photoshopResources}}) {
        // A block another reader cannot take apart stays as it is; the packet is written.
        if (!copies.problem.empty())
            WriteLog("%s: %s\n", path.c_str(), copies.problem.c_str());
        *into = std::move(copies.bytes);
    }
    // WriteEmbedded fills in the failure text itself. Returning here skips the mark below, so the
    // catalog still counts the file as not updated.
    if (!image->WriteEmbedded(segments, failure))
        return false;
    // Every copy in the file says what the card says now.
    MarkInformationInStep(catalog, stamps.AssetID(), InformationDigest(info), true);
    return true;
}

// Checks the reference before any stamps are read for it, then leaves the work to the overload
// above.
bool WriteInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string* failure) {
    if (!photo.IsValid()) {
        if (failure)
            *failure = "the photo is not in the catalog";
        return false;
    }
    return WriteInformation(catalog, PhotoStamps(catalog, photo), failure);
}

namespace {

// Declared ahead because the readers below use it before its definition. The optional must hold a
// value: the function reads it without testing, and callers pass either a parsed packet or a plain
// PacketInformation that converts.
void ApplyInformation(PhotoCatalog& catalog, const AssetRef& photo,
                      const std::optional<PacketInformation>& info);

} // namespace

bool ReadInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string_view packet,
                     std::string* failure) {
    if (!photo.IsValid())
        return false;
    // Parsing finishes before the first catalog change, so an unreadable packet leaves the stamps
    // as they were.
    const std::optional<PacketInformation> info = ParseInformationPacket(packet);
    if (!info) {
        if (failure)
            *failure = photo.FullPath() + ": " + LoadString(kUnreadablePacketText);
        return false;
    }
    ApplyInformation(catalog, photo, info);
    return true;
}

namespace {

// Appends in order of first appearance, so the source that is visited first decides an item's
// position. The search is linear, which suits the short lists of one photo.
void AddOnce(std::vector<std::string>& into, const std::string& item) {
    if (!item.empty() && std::find(into.begin(), into.end(), item) == into.end())
        into.push_back(item);
}

} // namespace

// Works on values alone and touches neither catalog nor file. It starts from the packet's own
// fields and fills or overrides them one at a time; without a packet it starts from blank ones. In
// the rating and date steps 0 means that a source says nothing.
PacketInformation InformationOfFile(const std::optional<PacketInformation>& packet,
                                    const OtherPropertiesInPacket& other,
                                    const FileInformationFields& file, std::time_t* dateTaken) {
    const IptcIimFields& iim = file.iim;
    const ExifInformationFields& exif = file.exif;
    PacketInformation info = packet.value_or(PacketInformation{});
    // Set when another program changed the IIM records after the packet was written. It lifts them
    // above the packet for caption, subjects, places and date, but has no part in the rating.
    const bool iimNewer = iim.changedSincePacket;

    // Each step runs only while the rating is still 0, so the first source with a rating wins.
    // Only the Exif value is capped here.
    if (info.rating == 0)
        info.rating = other.xmpRating;
    if (info.rating == 0)
        info.rating = other.microsoftRating;
    if (info.rating == 0 && exif.rating > 0)
        info.rating = std::min(exif.rating, kHighestRating); // 5 stars: the highest

    const auto caption = [&](const std::string& text) {
        return !text.empty() && !IsCameraFiller(text, exif.make, exif.model);
    };
    std::vector<const std::string*> captions;
    // A copy, because info.note is cleared before the loop reads the candidates; a pointer to the
    // field itself would find it empty.
    const std::string packetNote = info.note;
    // Puts the newer IIM caption ahead of the usual order. It appears again further down the list,
    // which does no harm as the loop stops at the first usable text. If it is empty or camera
    // filler, the usual order decides.
    if (iimNewer)
        captions.push_back(&iim.caption);
    if (other.writtenByThisProgram)
        captions.insert(captions.end(), {&packetNote, &iim.caption, &exif.description});
    else
        captions.insert(captions.end(), {&exif.description, &packetNote, &iim.caption});
    captions.push_back(&exif.userComment);
    info.note.clear();
    for (const std::string* text : captions) {
        if (caption(*text)) {
            info.note = *text;
            break;
        }
    }

    // Newer keywords replace the packet's subjects outright. An empty keyword list does not count
    // as a removal: the packet's subjects then stay.
    if (iimNewer && !iim.keywords.empty()) {
        info.things = iim.keywords;
    } else if (info.things.empty()) {
        // Here the sources are merged rather than ranked. Lightroom subjects "Beach" and "Sun"
        // with IIM keywords "Sun" and "Sea" give "Beach", "Sun", "Sea".
        for (const auto* list :
             {&other.lightroomSubjects, &other.digikamTags, &iim.keywords, &exif.xpKeywords})
            for (const std::string& item : *list)
                AddOnce(info.things, item);
    }

    const bool iimPlaces =
        !iim.sublocation.empty() || !iim.city.empty() || !iim.state.empty() || !iim.country.empty();
    // Places already in the packet give way only to newer IIM records that name at least one
    // place, so records without any cannot wipe them.
    if (info.places.empty() || (iimNewer && iimPlaces)) {
        info.places.clear();
        // Chosen field by field, from the narrowest place to the widest. With records that are not
        // newer, a packet city "Bergen", an IIM city "Oslo" and an IIM country "Norway" give
        // "Bergen", "Norway": the packet wins where it has a value and IIM fills the gap.
        for (const auto& [xmp, records] :
             {std::pair{&other.location, &iim.sublocation}, std::pair{&other.city, &iim.city},
              std::pair{&other.state, &iim.state}, std::pair{&other.country, &iim.country}})
            AddOnce(info.places, iimNewer || xmp->empty() ? *records : *xmp);
        for (const std::string& place : other.shownPlaces)
            AddOnce(info.places, place);
    }

    if (dateTaken) {
        // Newer records come first, then the packet's date, then older records. This is kept apart
        // from info.date, which ApplyInformation may store as a user date.
        const std::time_t records = IimDateCreated(iim);
        *dateTaken = iimNewer && records != 0 ? records
                     : other.dateTaken != 0   ? other.dateTaken
                                              : records;
    }
    return info;
}

std::time_t DateTakenOfFile(const FileInformationFields& file) {
    if (file.cameraDate.when != 0)
        return file.cameraDate.when;
    OtherPropertiesInPacket other;
    // A cheap text search that spares a full parse when the packet names neither property. The
    // parse result is ignored, because only the other programs' date is wanted.
    if (PacketMentions(file.packet, "DateTimeOriginal") ||
        PacketMentions(file.packet, "DateCreated"))
        ParseInformationPacket(file.packet, &other);
    std::time_t taken = 0;
    // Run without packet information purely for its date rule, so that the import and this
    // function cannot disagree.
    InformationOfFile(std::nullopt, other, file, &taken);
    return taken;
}

bool ReadImportedInformation(PhotoCatalog& catalog, const AssetRef& photo,
                             const FileInformationFields& file, std::string* failure) {
    if (!photo.IsValid())
        return false;
    OtherPropertiesInPacket other;
    // An empty packet counts as readable and blank, so a file without one is not reported as a
    // failure.
    std::optional<PacketInformation> packet =
        file.packet.empty() ? PacketInformation{} : ParseInformationPacket(file.packet, &other);
    const bool readable = packet.has_value();
    if (!readable) {
        if (failure)
            *failure = photo.FullPath() + ": " + LoadString(kUnreadablePacketText);
        // Drops whatever a failed parse left behind, so that only IIM and Exif contribute from
        // here on.
        other = {};
    }
    std::time_t dateTaken = 0;
    const PacketInformation info = InformationOfFile(packet, other, file, &dateTaken);
    // Most new photos carry nothing: their rows are left as the import made them, and only
    // what the file said is recorded.
    if (file.packet.empty() && info.rating == 0 && info.note.empty() && info.things.empty() &&
        info.places.empty() && dateTaken == 0) {
        MarkInformationInStep(catalog, photo.AssetID(), InformationDigest(info));
        return true;
    }
    // Holds the dates, the fields and the mark together; ApplyInformation opens its own change
    // within this one.
    CatalogChange change(catalog);
    // Must come before ApplyInformation. That function compares the packet's date with the camera
    // date, and with no camera stamp yet it would store an equal date as one the user had set.
    if (dateTaken != 0 && StampList(catalog, photo, kStampCameraDate).Count() == 0) {
        StampList(catalog, photo, kStampCameraDate).SetDate(dateTaken, 0, 0);
        StampList(catalog, photo, kStampDate).SetDate(dateTaken, 0, kStampCameraDate);
    }
    ApplyInformation(catalog, photo, info);
    MarkInformationInStep(catalog, photo.AssetID(), InformationDigest(info));
    change.Done();
    // False for an unreadable packet even though the IIM and Exif values have been stored by now.
    return readable;
}

bool SetDateTaken(PhotoCatalog& catalog, const AssetRef& photo, std::time_t taken) {
    if (taken == 0)
        return false;
    StampList camera(catalog, photo, kStampCameraDate);
    // Read before the stamp is overwritten, since the test on the Date below needs to know whether
    // a camera date existed. 0 stands for none.
    const std::int64_t before = camera.Count() > 0 ? camera.Value(0).Date() : 0;
    if (before == taken)
        return false;
    CatalogChange change(catalog);
    camera.SetDate(taken, 0, 0);
    StampList date(catalog, photo, kStampDate);
    // 0 covers both a missing Date stamp and one without a source. A Date from the file follows
    // the camera only when before is 0; if a camera date was already known, the file's date had
    // been picked over it and stays.
    const std::int32_t source = date.Count() > 0 ? date.Value(0).DateSource() : 0;
    // The file's date stood in only for want of a camera date.
    if (source == kStampCameraDate || source == 0 ||
        (source == kStampFileCreateDate && before == 0))
        date.SetDate(taken, 0, kStampCameraDate);
    change.Done();
    return true;
}

namespace {

// FNV-1a over the fields, each ended by a byte no text holds; as hex text.
std::string DigestOf(int rating, const std::string& note,
                     std::initializer_list<const std::vector<std::string>*> lists) {
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        // The end byte keeps field boundaries in the hash: without it the items "ab", "c" and "a",
        // "bc" would give the same digest.
        hash ^= 0xFF;
        hash *= 1099511628211ULL;
    };
    add(std::to_string(rating));
    add(note);
    for (const std::vector<std::string>* list : lists) {
        for (const std::string& item : *list)
            add(item);
        // Closes each list, so that moving an item from the subjects to the events changes the
        // digest. Like 0xFF, the byte 0xFE does not occur in UTF-8 text.
        add("\xFE");
    }
    // Sixteen hex digits and the terminating null. Zero padding keeps every digest the same
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Local time for the conflict messages, so the user can compare it with the times other programs
// show.
std::string TimeText(std::int64_t t) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&value, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

// Must hash the same fields in the same order as the overload below, because TakeChangedFile
// compares a digest of the file with one of the card. Dates and the title are left out, so a
// change to them alone does not count as changed information.
std::string InformationDigest(const PacketInformation& info) {
    return DigestOf(info.rating, info.note, {&info.things, &info.events, &info.places});
}

std::string InformationDigest(const EmbeddedInformation& info) {
    return DigestOf(info.rating, info.note, {&info.things, &info.events, &info.places});
}

FileChange TakeChangedFile(PhotoCatalog& catalog, const AssetRef& photo,
                           const FileInformationFields& file, std::time_t fileWrite) {
    if (!photo.IsValid())
        return FileChange::Same;
    OtherPropertiesInPacket other;
    // Parsed before the change is opened, so an unreadable packet returns without touching the
    // catalog.
    const std::optional<PacketInformation> packet =
        file.packet.empty() ? PacketInformation{} : ParseInformationPacket(file.packet, &other);
    if (!packet)
        return FileChange::Unreadable;
    std::time_t taken = 0;
    const PacketInformation inFile = InformationOfFile(packet, other, file, &taken);
    // The Exif date outranks what other programs wrote, the same order as in DateTakenOfFile. If
    // neither has a date, taken stays 0 and SetDateTaken does nothing.
    if (file.cameraDate.when != 0)
        taken = file.cameraDate.when;
    const std::string digest = InformationDigest(inFile);
    const EmbeddedInformation card = CollectInformation(catalog, photo);
    CatalogChange change(catalog);
    // Another program may have set the date taken, which is no conflict of the card's.
    SetDateTaken(catalog, photo, taken);
    // Either match is enough. The first covers an edit made alike on both sides, the second a file
    // whose information has not moved since the last meeting even though the card's has.
    if (digest == InformationDigest(card) ||
        digest == FileInformationDigest(catalog, photo.AssetID())) {
        // The file says what the card says, or what it said when the two last met (its
        // pictures changed, or nothing): whatever the card changed since is its own.
        change.Done();
        return FileChange::Same;
    }
    // Read before ApplyInformation alters the card, so it is the time of the catalog's own change;
    // 0 means there is none.
    const std::int64_t catalogChanged = InformationChangedAt(catalog, photo.AssetID());
    // A tie goes to the catalog: with both times at 1000 the card is kept, while a file written at
    // 1001 is read again.
    if (catalogChanged != 0 && catalogChanged >= fileWrite) {
        // The user's change is the later one: it reaches the file at the next write.
        RecordInformationConflict(catalog, photo.AssetID(),
                                  "the file and the catalog both changed; the catalog's change (" +
                                      TimeText(catalogChanged) + ") won over the file's (" +
                                      TimeText(fileWrite) + ")",
                                  catalogChanged);
        change.Done();
        return FileChange::CatalogKept;
    }
    ApplyInformation(catalog, photo, inFile);
    // Records the digest of what the file said, so the next scan of an unchanged file ends as
    // Same.
    MarkInformationInStep(catalog, photo.AssetID(), digest, catalogChanged == 0);
    if (catalogChanged != 0)
        RecordInformationConflict(catalog, photo.AssetID(),
                                  "the file and the catalog both changed; the file's change (" +
                                      TimeText(fileWrite) + ") won over the catalog's (" +
                                      TimeText(catalogChanged) + ")",
                                  fileWrite);
    change.Done();
    return FileChange::ReadAgain;
}

namespace {

void ApplyInformation(PhotoCatalog& catalog, const AssetRef& photo,
                      const std::optional<PacketInformation>& info) {
    // One change: a failure part of the way leaves the catalog as it was.
    CatalogChange change(catalog);
    // An identifier that does not parse as a GUID leaves the photo's own in place. The reference
    // passed in is constant, so the change goes through a copy.
    if (const std::optional<Guid> id = GuidFromText(info->identifier)) {
        AssetRef target = photo;
        target.SetIdentifier(*id);
    }
    // Unlike the fields further down, an absent date clears nothing: the date stamps stay as they
    // are.
    if (info->date != 0) {
        StampList cameraDates(catalog, photo, kStampCameraDate);
        StampList fileDates(catalog, photo, kStampFileCreateDate);
        const std::int64_t camera = cameraDates.Count() > 0 ? cameraDates.Value(0).Date() : 0;
        const std::int64_t file = fileDates.Count() > 0 ? fileDates.Value(0).Date() : 0;
        // The camera's date also when the packet was written in another zone: the time
        // of day it shows is the camera's (a camera date carries no zone of its own).
        const auto sameFields = [&](std::int64_t t) {
            const std::optional<LocalDate> local = LocalDateOf(static_cast<std::time_t>(t));
            return t != 0 && local && local->fields == info->dateAsWritten;
        };
        // Only a date that matches neither known source is taken as the user's. It gets its own
        // stamp, and the Date then names that stamp as its source, which CollectInformation relies
        // on for dateSetByUser.
        if (info->date != camera && info->date != file && !sameFields(camera)) {
            StampList(catalog, photo, kStampUserDate).SetDate(info->date, 0, 0);
            StampList(catalog, photo, kStampDate).SetDate(info->date, 0, kStampUserDate);
        }
    }
    // An absent property clears the catalog's value, the way the card stores an empty
    // field: no Rating stamp for 0, no Note stamp for an empty caption.
    StampList rating(catalog, photo, kStampRating);
    if (info->rating != 0)
        rating.SetNumber(info->rating, 0);
    else if (rating.Count() > 0)
        rating.RemoveAt(0);
    StampList note(catalog, photo, kStampNote);
    if (!info->note.empty())
        note.SetText(info->note, 0);
    else if (note.Count() > 0)
        note.RemoveAt(0);
    // The three lists are replaced whole, so an item missing from the file's information also
    // leaves the catalog.
    StampList(catalog, photo, kStampThing).SetTexts(info->things);
    StampList(catalog, photo, kStampEvent).SetTexts(info->events);
    StampList(catalog, photo, kStampPersonalPlace).SetTexts(info->places);
    change.Done();
}

} // namespace

// Stops at the first thing found. A stamp's presence is not enough for ratings and texts: a rating
// of 0 or an empty text does not count.
bool HasInformationToEmbed(const PhotoStamps& stamps) {
    if (!stamps.IsValid())
        return false;
    if (stamps.Count(kStampRating) > 0 && stamps.Value(kStampRating, 0).Number() != 0)
        return true;
    for (std::int32_t type : {kStampNote, kStampThing, kStampEvent, kStampPersonalPlace}) {
        const std::int32_t count = stamps.Count(type);
        for (std::int32_t i = 0; i < count; ++i) {
            if (!stamps.Value(type, i).Text().empty())
                return true;
        }
    }
    if (stamps.Count(kStampUserDate) > 0)
        return true;
    // The counts guard the reads of index 0. A Date from the file with no camera date gives false,
    // as nobody chose it over anything.
    return stamps.Count(kStampDate) > 0 &&
           stamps.Value(kStampDate, 0).DateSource() != kStampCameraDate &&
           stamps.Count(kStampCameraDate) > 0;
}

bool HasInformationToEmbed(PhotoCatalog& catalog, const AssetRef& photo) {
    // The validity test comes first, so stamps are not read for an invalid reference.
    return photo.IsValid() && HasInformationToEmbed(PhotoStamps(catalog, photo));
}

} // namespace kestrova

#include "photo/embedded_information.h"

#include "catalog/catalog_guid.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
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

std::string ListText(const PhotoStamps& stamps, std::int32_t type) {
    std::string text;
    const std::int32_t count = stamps.Count(type);
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        text += stamps.Value(type, i).Text();
    }
    return text;
}

// Why the photo file may not be rewritten, empty when it may: it must be a regular file
// the user can write. A file without any write permission is read-only even for the
// superuser, who could write it anyway: that is how a user marks a photo as not to be
// changed.
std::string WhyNotWritable(const std::string& path) {
    struct stat info {};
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

EmbeddedInformation CollectInformation(const PhotoStamps& stamps) {
    EmbeddedInformation info;
    info.photoId = GuidToText(stamps.Identifier());
    if (stamps.Count(kStampDate) > 0)
        info.date = static_cast<std::time_t>(stamps.Value(kStampDate, 0).Date());
    if (stamps.Count(kStampRating) > 0)
        info.rating = stamps.Value(kStampRating, 0).Number();
    if (stamps.Count(kStampNote) > 0)
        info.note = stamps.Value(kStampNote, 0).Text();
    const std::string name = stamps.Path().FileName();
    info.title = name.substr(0, name.rfind('.'));
    info.things = ListText(stamps, kStampThing);
    info.events = ListText(stamps, kStampEvent);
    info.places = ListText(stamps, kStampPersonalPlace);
    return info;
}

EmbeddedInformation CollectInformation(PhotoCatalog& catalog, const AssetRef& photo) {
    return CollectInformation(PhotoStamps(catalog, photo));
}

bool WriteInformation(PhotoCatalog& catalog, const PhotoStamps& stamps, std::string* failure) {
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
    if (InformationGoesToSidecar(path))
        return WriteSidecarInformation(catalog, stamps, failure);
    if (const std::string why = WhyNotWritable(path); !why.empty())
        return fail(path + ": " + why);
    std::unique_ptr<PhotoImage> image = CreatePhotoForFile(path);
    if (!image)
        return fail(path + ": not a JPEG file");
    EmbeddedInformation info = CollectInformation(stamps);
    info.mimeType = image->MimeType();
    std::string existing;
    try {
        image->ReadEmbedded(nullptr, &existing);
    } catch (const std::exception& e) {
        return fail(path + ": " + e.what()); // not a JPEG the segment reader can walk
    }
    std::string packet;
    try {
        packet = BuildInformationPacket(info, existing);
    } catch (const std::domain_error& e) {
        return fail(path + ": " + e.what()); // more than one APP1 segment holds
    }
    return image->WriteEmbedded(packet, failure);
}

bool WriteInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string* failure) {
    if (!photo.IsValid()) {
        if (failure)
            *failure = "the photo is not in the catalog";
        return false;
    }
    return WriteInformation(catalog, PhotoStamps(catalog, photo), failure);
}

namespace {

void ApplyInformation(PhotoCatalog& catalog, const AssetRef& photo,
                      const std::optional<PacketInformation>& info);

} // namespace

bool ReadInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string_view packet,
                     std::string* failure) {
    if (!photo.IsValid())
        return false;
    const std::optional<PacketInformation> info = ParseInformationPacket(packet);
    if (!info) {
        if (failure)
            *failure = photo.FullPath() + ": " + LoadString(kUnreadablePacketText);
        return false;
    }
    ApplyInformation(catalog, photo, info);
    return true;
}

OtherProgramsInformation GatherOtherPrograms(const OtherPropertiesInPacket& packet,
                                             const IptcIimFields& iim,
                                             const ExifInformationFields& exif) {
    OtherProgramsInformation other;
    other.rating = packet.xmpRating;
    if (other.rating == 0)
        other.rating = packet.microsoftRating;
    if (other.rating == 0 && exif.rating > 0)
        other.rating = std::min(exif.rating, 4); // 5 stars read as the highest rating
    other.caption = !iim.caption.empty() ? iim.caption : exif.description;
    for (const auto* list :
         {&packet.lightroomSubjects, &packet.digikamTags, &iim.keywords, &exif.xpKeywords}) {
        if (!list->empty()) {
            other.subjects = *list;
            break;
        }
    }
    other.places = packet.places;
    if (other.places.empty()) {
        for (const std::string* place : {&iim.city, &iim.state, &iim.country})
            if (!place->empty() &&
                std::find(other.places.begin(), other.places.end(), *place) == other.places.end())
                other.places.push_back(*place);
    }
    other.dateTaken = packet.dateTaken;
    return other;
}

std::time_t DateTakenOfFile(const FileInformationFields& file) {
    if (file.cameraDate.when != 0)
        return file.cameraDate.when;
    OtherPropertiesInPacket packet;
    if (file.packet.find("DateTimeOriginal") != std::string::npos ||
        file.packet.find("DateCreated") != std::string::npos)
        ParseInformationPacket(file.packet, &packet);
    return GatherOtherPrograms(packet, file.iim, file.exif).dateTaken;
}

void FillFromOtherPrograms(PacketInformation& own, const OtherProgramsInformation& other) {
    if (own.rating == 0)
        own.rating = other.rating;
    if (own.note.empty())
        own.note = other.caption;
    if (own.things.empty())
        own.things = other.subjects;
    if (own.places.empty())
        own.places = other.places;
}

bool ReadImportedInformation(PhotoCatalog& catalog, const AssetRef& photo,
                             const FileInformationFields& file, std::string* failure) {
    if (!photo.IsValid())
        return false;
    OtherPropertiesInPacket otherPacket;
    std::optional<PacketInformation> own = file.packet.empty()
                                               ? PacketInformation{}
                                               : ParseInformationPacket(file.packet, &otherPacket);
    const bool readable = own.has_value();
    if (!readable) {
        if (failure)
            *failure = photo.FullPath() + ": " + LoadString(kUnreadablePacketText);
        own = PacketInformation{};
        otherPacket = {};
    }
    const OtherProgramsInformation other = GatherOtherPrograms(otherPacket, file.iim, file.exif);
    // Most new photos carry nothing: their rows are left as the import made them.
    if (file.packet.empty() && other.rating == 0 && other.caption.empty() &&
        other.subjects.empty() && other.places.empty() && other.dateTaken == 0)
        return true;
    FillFromOtherPrograms(*own, other);
    CatalogChange change(catalog);
    if (other.dateTaken != 0 && StampList(catalog, photo, kStampCameraDate).Count() == 0) {
        StampList(catalog, photo, kStampCameraDate).SetDate(other.dateTaken, 0, 0);
        StampList(catalog, photo, kStampDate).SetDate(other.dateTaken, 0, kStampCameraDate);
    }
    ApplyInformation(catalog, photo, own);
    change.Done();
    return readable;
}

namespace {

void ApplyInformation(PhotoCatalog& catalog, const AssetRef& photo,
                      const std::optional<PacketInformation>& info) {
    // One change: a failure part of the way leaves the catalog as it was.
    CatalogChange change(catalog);
    if (const std::optional<Guid> id = GuidFromText(info->identifier)) {
        AssetRef target = photo;
        target.SetIdentifier(*id);
    }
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
    StampList(catalog, photo, kStampThing).SetTexts(info->things);
    StampList(catalog, photo, kStampEvent).SetTexts(info->events);
    StampList(catalog, photo, kStampPersonalPlace).SetTexts(info->places);
    change.Done();
}

} // namespace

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
    return stamps.Count(kStampDate) > 0 &&
           stamps.Value(kStampDate, 0).DateSource() != kStampCameraDate &&
           stamps.Count(kStampCameraDate) > 0;
}

bool HasInformationToEmbed(PhotoCatalog& catalog, const AssetRef& photo) {
    return photo.IsValid() && HasInformationToEmbed(PhotoStamps(catalog, photo));
}

} // namespace kestrova

#include "photo/embedded_information.h"

#include "catalog/catalog_guid.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

std::string ListText(PhotoCatalog& catalog, const AssetRef& photo, std::int32_t type) {
    StampList list(catalog, photo, type);
    std::string text;
    const std::int32_t count = list.Count();
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        text += list.Value(i).Text();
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

EmbeddedInformation CollectInformation(PhotoCatalog& catalog, const AssetRef& photo) {
    EmbeddedInformation info;
    info.photoId = GuidToText(photo.Identifier());
    StampList dates(catalog, photo, kStampDate);
    if (dates.Count() > 0)
        info.date = static_cast<std::time_t>(dates.Value(0).Date());
    StampList ratings(catalog, photo, kStampRating);
    if (ratings.Count() > 0)
        info.rating = ratings.Value(0).Number();
    StampList notes(catalog, photo, kStampNote);
    if (notes.Count() > 0)
        info.note = notes.Value(0).Text();
    const std::string name = photo.FileName();
    info.title = name.substr(0, name.rfind('.'));
    info.things = ListText(catalog, photo, kStampThing);
    info.events = ListText(catalog, photo, kStampEvent);
    info.places = ListText(catalog, photo, kStampPersonalPlace);
    return info;
}

bool WriteInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string* failure) {
    auto fail = [failure](const std::string& why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (!photo.IsValid())
        return fail("the photo is not in the catalog");
    const std::string path = photo.FullPath();
    if (const std::string why = WhyNotWritable(path); !why.empty())
        return fail(path + ": " + why);
    std::unique_ptr<PhotoImage> image = CreatePhotoForFile(path);
    if (!image)
        return fail(path + ": not a JPEG file");
    EmbeddedInformation info = CollectInformation(catalog, photo);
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

bool ReadInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string_view packet,
                     std::string* failure) {
    if (!photo.IsValid())
        return false;
    const std::optional<PacketInformation> info = ParseInformationPacket(packet);
    if (!info) {
        if (failure)
            *failure = photo.FullPath() + ": " + kUnreadablePacketText;
        return false;
    }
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
        if (info->date != camera && info->date != file) {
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
    return true;
}

bool HasInformationToEmbed(PhotoCatalog& catalog, const AssetRef& photo) {
    if (!photo.IsValid())
        return false;
    StampList rating(catalog, photo, kStampRating);
    if (rating.Count() > 0 && rating.Value(0).Number() != 0)
        return true;
    for (std::int32_t type : {kStampNote, kStampThing, kStampEvent, kStampPersonalPlace}) {
        StampList list(catalog, photo, type);
        const std::int32_t count = list.Count();
        for (std::int32_t i = 0; i < count; ++i) {
            if (!list.Value(i).Text().empty())
                return true;
        }
    }
    if (StampList(catalog, photo, kStampUserDate).Count() > 0)
        return true;
    StampList date(catalog, photo, kStampDate);
    return date.Count() > 0 && date.Value(0).DateSource() != kStampCameraDate &&
           StampList(catalog, photo, kStampCameraDate).Count() > 0;
}

} // namespace kestrova

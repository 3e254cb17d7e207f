/*
 * Writes a photo's information beside the photo and leaves the photo file as it is. Saving,
 * turning and reverting all end in WriteSidecarPacket, which merges the catalog's information into
 * an existing packet and hands the result to WriteSidecarFile. Turning and reverting first pass
 * that existing packet through PacketWithOrientation, so the new orientation travels inside the
 * packet that is merged into. The sidecar is therefore both source and target, with the photo's
 * embedded packet as the source while there is no sidecar.
 */
#include "photo/sidecar_information.h"

#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "imaging/clip_image.h"
#include "imaging/exif_orientation.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"
#include "imaging/sidecar_files.h"
#include "imaging/still_decoder.h"
#include "imaging/still_image.h"
#include "imaging/video_clip.h"
#include "photo/embedded_information.h"
#include "photo/exempi_document.h"
#include "photo/xmp_packet.h"
#include "platform/durable_file.h"
#include "platform/read_only_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova {
namespace {

constexpr const char* kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";

// The packet the sidecar's is merged into: the sidecar's own, else the one in the file.
std::string ExistingPacket(const std::string& photoPath) {
    if (std::optional<std::string> sidecar = ReadSidecarPacket(photoPath))
        return *sidecar;
    std::string packet;
    // Without a reader for the file the packet stays empty, and the new one starts from nothing.
    if (const auto image = CreatePhotoForFile(photoPath)) {
        try {
            image->ReadEmbedded(nullptr, &packet);
        } catch (const std::exception&) {
            packet.clear(); // a file its reader cannot walk has no packet to give
        }
    }
    return packet;
}

// Only a DurableWriteError becomes false with a reason; other exceptions go on to the caller.
bool WriteSidecarFile(const std::string& photoPath, std::string_view packet, std::string* failure) {
    const std::string sidecar = SidecarPathOf(photoPath);
    try {
        DurableFile out(sidecar);
        out.Write(packet);
        out.Commit();
        return true;
    } catch (const DurableWriteError& e) {
        if (failure)
            *failure = sidecar + ": " + e.Reason();
        return false;
    }
}

bool WriteSidecarPacket(PhotoCatalog& catalog, const PhotoStamps& stamps, std::string existing,
                        std::string* failure) {
    const std::string path = stamps.Path().FullPath(catalog);
    EmbeddedInformation info = CollectInformation(stamps);
    // The type follows from the path, not from the file's content. A path that is neither photo
    // nor clip keeps what CollectInformation gave.
    if (const std::optional<PhotoFormat> format = PhotoFormatOfPath(path))
        info.mimeType = std::string(RulesOf(*format).mimeType);
    else if (IsClipPath(path))
        info.mimeType = ClipMimeType(path);
    std::string packet;
    try {
        packet = BuildInformationPacket(info, existing);
    } catch (const std::domain_error& e) {
        if (failure)
            *failure = SidecarPathOf(path) + ": " + e.what();
        return false;
    }
    return WriteSidecarFile(path, packet, failure);
}

} // namespace

bool InformationGoesToSidecar(const std::string& photoPath) {
    if (IsClipPath(photoPath))
        return true; // a video clip is never rewritten
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(photoPath);
    if (format && RulesOf(*format).information == InformationPlace::Sidecar)
        return true;
    // Asked last: the file's access matters just for formats that would otherwise take the
    // information themselves.
    return IsReadOnlyFile(photoPath);
}

bool WriteSidecarInformation(PhotoCatalog& catalog, const PhotoStamps& stamps,
                             std::string* failure) {
    // Checked before the stamps are asked for their path.
    if (!stamps.IsValid()) {
        if (failure)
            *failure = "the photo is not in the catalog";
        return false;
    }
    const std::string path = stamps.Path().FullPath(catalog);
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as the photo.
    const bool there = ::stat(path.c_str(), &info) == 0;
    if (!there || !S_ISREG(info.st_mode)) {
        if (failure)
            *failure = path + ": " + (there ? "not a file" : std::strerror(errno));
        return false; // no sidecar without its photo
    }
    return WriteSidecarPacket(catalog, stamps, ExistingPacket(path), failure);
}

std::string PacketWithOrientation(std::string_view packet, int orientation) {
    InitXmpToolkit();
    // An empty packet and one that does not parse both leave a null object, which the next step
    // replaces with an empty one.
    XmpObject xmp = packet.empty() ? XmpObject() : ParseObject(packet);
    if (!xmp)
        xmp.reset(xmp_new_empty());
    SetSimple(xmp.get(), kTiffNamespace, "Orientation", std::to_string(orientation));
    XmpText out;
    // No wrapper, because the result is merged again by BuildInformationPacket, which adds its own
    // header and trailer.
    if (!xmp_serialize(xmp.get(), out.Get(), XMP_SERIAL_OMITPACKETWRAPPER, 0))
        throw std::runtime_error("the information cannot be serialised");
    return out.Str();
}

bool TurnBySidecar(PhotoCatalog& catalog, const AssetRef& photo, int clockwiseDegrees,
                   std::string* failure) {
    const std::string path = photo.FullPath();
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(path);
    // Past this test `format` holds a value, which the read below relies on.
    if (!format || RulesOf(*format).turn != TurnMethod::SidecarOrientation) {
        if (failure)
            *failure = path + ": this photo does not turn by its sidecar";
        return false;
    }
    int shown = kUpright;
    try {
        shown = ReadStillFacts(path, *format).orientation; // the sidecar's, else the file's
    } catch (const std::exception& e) {
        if (failure)
            *failure = path + ": " + e.what();
        return false;
    }
    // Starting from the orientation shown now makes turns add up. In EXIF numbers, an upright
    // photo (1) turned by 90 degrees becomes 6, and by another 90 becomes 3.
    const int turned = CombineOrientations(shown, OrientationOfTurn(clockwiseDegrees));
    return WriteSidecarPacket(catalog, PhotoStamps(catalog, photo),
                              PacketWithOrientation(ExistingPacket(path), turned), failure);
}

std::optional<int> OrientationBeforeSidecarTurns(const std::string& photoPath) {
    const std::optional<PhotoFormat> format = PhotoFormatOfPath(photoPath);
    if (!format || RulesOf(*format).turn != TurnMethod::SidecarOrientation)
        return std::nullopt;
    try {
        const std::optional<std::string> packet = ReadSidecarPacket(photoPath);
        const std::optional<int> kept = packet ? PacketOrientation(*packet) : std::nullopt;
        // Leaves before the photo file is opened, so a photo without a kept orientation costs one
        // sidecar read.
        if (!kept)
            return std::nullopt;
        // The file's own orientation, without the sidecar's in its place: the file of such
        // a format is never written, so it is the photo as it came.
        const MappedFile file(photoPath, photoPath + ": the file cannot be opened");
        // The decoder sees the file's bytes alone, whereas ReadStillFacts would put the sidecar's
        // orientation first.
        const int own = DecoderFor(*format).ReadFacts(file.Bytes()).orientation;
        // Equal values mean there is no turn to take back: with 1 in the file, a sidecar's 6
        // yields 1, and a sidecar's 1 yields nothing.
        if (own == *kept)
            return std::nullopt;
        return own;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool RevertSidecarTurns(PhotoCatalog& catalog, const AssetRef& photo, std::string* failure) {
    const std::string path = photo.FullPath();
    const std::optional<int> own = OrientationBeforeSidecarTurns(path);
    // With nothing to take back the sidecar is not rewritten. A second revert ends here too, since
    // the first made both orientations equal.
    if (!own)
        return true;
    return WriteSidecarPacket(catalog, PhotoStamps(catalog, photo),
                              PacketWithOrientation(ExistingPacket(path), *own), failure);
}

} // namespace kestrova

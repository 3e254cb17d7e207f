#include "imaging/thumbnail_picture.h"

#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_files.h"

#include <stdexcept>

namespace kestrova {

std::unique_ptr<PhotoImage> ThumbnailPicture(const PhotoImage& picture) {
    return picture.ScaledCopy(kThumbnailWidth, kThumbnailHeight);
}

std::vector<std::uint8_t> EncodeThumbnail(const PhotoImage& thumbnail) {
    try {
        return thumbnail.EncodeJpegToMemory(kThumbnailQuality);
    } catch (const std::domain_error&) {
        return {}; // stored empty: the photo shows a placeholder
    }
}

std::vector<std::uint8_t> MakeThumbnailJpeg(const std::string& path, std::string* failure) {
    try {
        const auto photo = CreatePhotoForFile(path);
        if (!photo)
            return {};
        photo->Load(path, kThumbnailWidth, kThumbnailHeight);
        const auto thumbnail = ThumbnailPicture(*photo);
        if (!thumbnail)
            return {};
        return thumbnail->EncodeJpegToMemory(kThumbnailQuality);
    } catch (const std::exception& e) {
        if (failure)
            *failure = e.what();
        return {};
    }
}

ThumbnailAndFingerprint MakeThumbnailAndFingerprint(const std::string& path) {
    ThumbnailAndFingerprint made;
    auto photo = CreatePhotoForFile(path);
    auto* jpeg = dynamic_cast<JpegImage*>(photo.get());
    if (!jpeg) {
        // A kind that reads its file its own way: the file is hashed as it is.
        made.thumbnail = MakeThumbnailJpeg(path, &made.failure);
        try {
            made.fingerprint = FingerprintOfFile(path);
        } catch (const std::exception&) {
            made.fingerprint = {};
        }
        return made;
    }
    try {
        const MappedFile file(path, path);
        made.fingerprint = FingerprintOfPhotoBytes(file.Bytes());
        jpeg->LoadFileBytes(file.Bytes(), path, kThumbnailWidth, kThumbnailHeight);
        if (const auto thumbnail = ThumbnailPicture(*jpeg))
            made.thumbnail = thumbnail->EncodeJpegToMemory(kThumbnailQuality);
    } catch (const std::exception&) {
        made.thumbnail.clear(); // stored empty: the photo shows a placeholder
    }
    return made;
}

} // namespace kestrova

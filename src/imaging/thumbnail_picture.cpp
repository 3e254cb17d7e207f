#include "imaging/thumbnail_picture.h"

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

} // namespace kestrova

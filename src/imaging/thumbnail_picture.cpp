#include "imaging/thumbnail_picture.h"

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_files.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova {

std::unique_ptr<PhotoImage> ThumbnailPicture(const PhotoImage& picture) {
    return picture.ScaledCopy(kStoredThumbnailWidth, kStoredThumbnailHeight);
}

std::vector<std::uint8_t> EncodeThumbnail(const PhotoImage& thumbnail) {
    try {
        return thumbnail.EncodeJpegToMemory(kStoredThumbnailQuality);
    } catch (const std::domain_error&) {
        return {}; // stored empty: the photo shows a placeholder
    }
}

std::vector<std::uint8_t> MakeThumbnailJpeg(const std::string& path, std::string* failure) {
    try {
        const auto photo = CreatePhotoForFile(path);
        if (!photo)
            return {};
        photo->Load(path, kStoredThumbnailWidth, kStoredThumbnailHeight);
        const auto thumbnail = ThumbnailPicture(*photo);
        if (!thumbnail)
            return {};
        return thumbnail->EncodeJpegToMemory(kStoredThumbnailQuality);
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
        // Decoded at the reduction that covers the thumbnail box, as a thumbnail of the box
        // alone needs: a photo of 2,240 pixels across or more then fills the stored box at
        // no cost beyond the box's; a smaller one's thumbnail is what that reduction holds,
        // and is made whole at the stored box when a screen of a higher pixel ratio shows it.
        jpeg->LoadFileBytes(file.Bytes(), path, kThumbnailWidth, kThumbnailHeight);
        if (const auto thumbnail = ThumbnailPicture(*jpeg)) {
            made.thumbnail = thumbnail->EncodeJpegToMemory(kStoredThumbnailQuality);
            made.scale = thumbnail->Size() == StoredThumbnailSize(jpeg->FileSize())
                             ? kStoredThumbnailScale
                             : 1;
        }
    } catch (const std::exception&) {
        made.thumbnail.clear(); // stored empty: the photo shows a placeholder
    }
    return made;
}

ImageSize StoredThumbnailSize(ImageSize photo) {
    if (photo.width <= 0 || photo.height <= 0)
        return {};
    const double s =
        FitRatio(kStoredThumbnailWidth, kStoredThumbnailHeight, false, photo.width, photo.height);
    return {std::max(1, static_cast<int>(photo.width * s + 1e-7)),
            std::max(1, static_cast<int>(photo.height * s + 1e-7))};
}

ImageSize ThumbnailLayoutSize(ImageSize stored) {
    if (stored.width <= 0 || stored.height <= 0)
        return {};
    // As ScaledCopy fits a picture into the box, so that a thumbnail made from the stored
    // one and the stored one laid out agree to the pixel.
    const double s =
        FitRatio(kThumbnailWidth, kThumbnailHeight, false, stored.width, stored.height);
    return {std::max(1, static_cast<int>(stored.width * s + 1e-7)),
            std::max(1, static_cast<int>(stored.height * s + 1e-7))};
}

std::unique_ptr<PhotoImage> DecodeStoredThumbnail(std::span<const std::uint8_t> jpeg, int boxWidth,
                                                  int boxHeight) {
    if (jpeg.empty())
        return nullptr;
    try {
        // Decoded whole: a reduced decode rounds its sides up, and the picture must be the
        // one fitted from the stored one to the pixel (a thumbnail stored at twice the box
        // then gives the box's own thumbnail of the photo).
        auto picture = std::make_unique<JpegImage>();
        picture->LoadFromMemory(jpeg);
        const ImageSize size = picture->Size();
        if (size.width <= boxWidth && size.height <= boxHeight)
            return picture;
        return picture->ScaledCopy(boxWidth, boxHeight);
    } catch (const std::exception&) {
        return nullptr; // a damaged thumbnail draws as a placeholder
    }
}

} // namespace kestrova

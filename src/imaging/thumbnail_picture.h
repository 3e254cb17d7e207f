#pragma once
// The small picture every catalogued photo carries in the thumbnail cache: the photo
// upright, scaled to fit 140 x 105 keeping its proportions (never enlarged), stored as a
// quality-50 JPEG. Making it is picture work; the cache only stores the bytes.

#include "imaging/content_fingerprint.h"
#include "imaging/photo_image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

// The thumbnail box and the quality thumbnails are stored at.
inline constexpr int kThumbnailWidth = 140;
inline constexpr int kThumbnailHeight = 105;
inline constexpr int kThumbnailQuality = 50;

// `picture` scaled to fit the thumbnail box without enlarging; nothing for an empty
// picture or one too thin to scale.
std::unique_ptr<PhotoImage> ThumbnailPicture(const PhotoImage& picture);

// A thumbnail picture as the cache stores it: a quality-50 JPEG stream. Empty when it
// cannot be encoded.
std::vector<std::uint8_t> EncodeThumbnail(const PhotoImage& thumbnail);

// The thumbnail of the photo file at `path`: loaded upright for the box (decoded at 1/2,
// 1/4 or 1/8 where that suffices, and turned on those reduced pixels), scaled, encoded.
// Empty when the photo cannot be loaded or is too thin to scale; `failure` (when given)
// then holds the decoder's reason, when it gave one. Touches nothing shared: import
// workers call it in parallel.
std::vector<std::uint8_t> MakeThumbnailJpeg(const std::string& path,
                                            std::string* failure = nullptr);

// MakeThumbnailJpeg and the file's content fingerprint (content_fingerprint.h), both from one
// mapping of the file: the hash reads bytes the decoder reads anyway. The fingerprint is
// taken even when the picture cannot be decoded; both are empty for a file that cannot be
// opened.
struct ThumbnailAndFingerprint {
    std::vector<std::uint8_t> thumbnail;
    ContentFingerprint fingerprint;
    std::string failure; // why a photo of another kind than JPEG could not be decoded
};
ThumbnailAndFingerprint MakeThumbnailAndFingerprint(const std::string& path);

} // namespace kestrova

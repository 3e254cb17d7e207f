#pragma once
// The small picture every catalogued photo carries in the thumbnail cache. Lists lay it out
// in the thumbnail box, 140 x 105 device-independent pixels; the cache stores it at twice
// that box (280 x 210, the photo upright, scaled to fit keeping its proportions, never
// enlarged), so that a screen of up to twice the usual pixel density draws one thumbnail
// pixel per device pixel, and hands out the box's own picture to those who ask for it.
// Making it is picture work; the cache only stores the bytes.

#include "imaging/content_fingerprint.h"
#include "imaging/photo_image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// The thumbnail box, and the quality of a thumbnail made at the box's own size (what
// `kestrova-cli thumbnail` writes).
inline constexpr int kThumbnailWidth = 140;
inline constexpr int kThumbnailHeight = 105;
inline constexpr int kThumbnailQuality = 50;

// What the cache stores: the box at kStoredThumbnailScale times its size. Its quality
// keeps the stored stream about twice the bytes of a quality-50 one of the box (on a
// screen that shows every pixel of it, its artefacts are half the size).
inline constexpr int kStoredThumbnailScale = 2;
inline constexpr int kStoredThumbnailWidth = kThumbnailWidth * kStoredThumbnailScale;
inline constexpr int kStoredThumbnailHeight = kThumbnailHeight * kStoredThumbnailScale;
inline constexpr int kStoredThumbnailQuality = 40;

// `picture` scaled to fit the stored box without enlarging; nothing for an empty picture
// or one too thin to scale.
std::unique_ptr<PhotoImage> ThumbnailPicture(const PhotoImage& picture);

// A thumbnail picture as the cache stores it: a JPEG stream of kStoredThumbnailQuality.
// Empty when it cannot be encoded.
std::vector<std::uint8_t> EncodeThumbnail(const PhotoImage& thumbnail);

// The thumbnail of the photo file at `path` as the cache stores it: loaded upright for the
// stored box (decoded at 1/2, 1/4 or 1/8 where that suffices, and turned on those reduced
// pixels), scaled, encoded. Empty when the photo cannot be loaded or is too thin to scale;
// `failure` (when given) then holds the decoder's reason, when it gave one. Touches nothing
// shared: import workers call it in parallel.
std::vector<std::uint8_t> MakeThumbnailJpeg(const std::string& path,
                                            std::string* failure = nullptr);

// The size of the thumbnail the stored box holds of a photo of `photo` pixels (upright):
// fitted into the stored box, never enlarged.
ImageSize StoredThumbnailSize(ImageSize photo);

// The size a thumbnail of `stored` pixels is laid out at: fitted into the thumbnail box,
// never enlarged (a thumbnail of the box's own size, as older caches hold, stays as it is).
ImageSize ThumbnailLayoutSize(ImageSize stored);

// A stored thumbnail decoded and fitted into `boxWidth` x `boxHeight` without enlarging;
// the default box is the thumbnail box,
// the picture a caller of the box's own size gets. Nothing for an empty stream or one that
// does not decode (drawn as a placeholder).
std::unique_ptr<PhotoImage> DecodeStoredThumbnail(std::span<const std::uint8_t> jpeg,
                                                  int boxWidth = kThumbnailWidth,
                                                  int boxHeight = kThumbnailHeight);

// MakeThumbnailJpeg and the file's content fingerprint (content_fingerprint.h), both from one
// mapping of the file: the hash reads bytes the decoder reads anyway. The fingerprint is
// taken even when the picture cannot be decoded; both are empty for a file that cannot be
// opened.
struct ThumbnailAndFingerprint {
    std::vector<std::uint8_t> thumbnail;
    // The box multiple the thumbnail holds (ThumbnailCache's scales): a JPEG photo's is
    // decoded as cheaply as a thumbnail of the box's own size needs, so one of a photo
    // smaller than twice the stored box is smaller than the stored box could hold: 1.
    int scale = kStoredThumbnailScale;
    ContentFingerprint fingerprint;
    std::string failure; // why a photo of another kind than JPEG could not be decoded
};
ThumbnailAndFingerprint MakeThumbnailAndFingerprint(const std::string& path);

} // namespace kestrova

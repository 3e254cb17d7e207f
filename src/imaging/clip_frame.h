#pragma once
// The picture that stands for a clip: a representative frame, decoded in software with
// FFmpeg's libavcodec and turned upright, from which the thumbnail, the view's still and
// the printed picture are made.
//
// The frame is the first key frame at or after a tenth of the running time (where
// thumbnailers look, past the fade-in and the first shake; a key frame decodes on its
// own), or the key frame before when none follows. When that frame is black or of one flat
// colour, the frames after it are looked at in turn, up to kBlackFrameSearch further on,
// then the key frame after the middle of the clip; a clip that is dark all through gives
// the first frame met.
//
// Blocks on the file and decodes on the calling thread; touches nothing shared.

#include "imaging/photo_image.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

// How far past the first candidate the search for a frame that is not black goes.
inline constexpr std::chrono::seconds kBlackFrameSearch{5};
// How long finding and decoding the frame may take (a 4K clip's frame takes about 200 ms).
inline constexpr std::chrono::milliseconds kClipFrameTimeLimit{10000};

struct ClipFrame {
    std::unique_ptr<PhotoImage> picture; // upright, 24-bit
    std::int64_t timeMs = 0;             // where in the clip the frame is shown
    ImageSize shownSize;                 // the frame's full size as shown (before the box)
};

// The representative frame of the clip at `path`, scaled down (never up) to fit
// `boxWidth` x `boxHeight` keeping its shown proportions (0 x 0 = the frame's own shown
// size). Throws std::domain_error with the texts of video_clip.h: an unreadable clip, a
// codec without a decoder here, or a clip of which no frame decodes within `limit`.
ClipFrame ReadClipFrame(const std::string& path, int boxWidth, int boxHeight,
                        std::chrono::milliseconds limit = kClipFrameTimeLimit);

// The clip's thumbnail as the cache stores a photo's (thumbnail_picture.h): the
// representative frame fitted into the stored thumbnail box, at the stored quality. Throws what
// ReadClipFrame throws.
std::vector<std::uint8_t> ClipThumbnailJpeg(const std::string& path);

} // namespace kestrova

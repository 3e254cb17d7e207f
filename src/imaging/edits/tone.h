#pragma once
// Toning: Make B & W and Make Sepia. A pure kernel: no catalog, no undo, no Qt.
// A 2041-entry table maps the weighted sum 2 × B + 5 × G + R of each pixel to an output
// pixel; one pass over the pixels.

#include "imaging/pixel_view.h"

namespace kestrova {

// Writes the toned `source` into `target`; both views have the same size (when they do
// not, the rectangle they share is toned). Each level is the output of a channel at the
// middle of the range: 0.5 gives a straight line. Only the first three bytes of each
// target pixel are written, so a fourth byte is kept. `source` and `target` may be the
// same view.
void Tone(const PixelView& source, const PixelView& target, double redLevel, double greenLevel,
          double blueLevel);

// Tone with 0.5, 0.5, 0.5: the grey level trunc(255.9 × sum / 2040) in every channel.
void MakeBlackAndWhite(const PixelView& source, const PixelView& target);

// Tone with 0.65 (red), 0.5 (green), 0.35 (blue): brown tones.
void MakeSepia(const PixelView& source, const PixelView& target);

inline constexpr double kSepiaRedLevel = 0.65;
inline constexpr double kSepiaGreenLevel = 0.5;
inline constexpr double kSepiaBlueLevel = 0.35;

} // namespace kestrova

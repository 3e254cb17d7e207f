/*
 * Recolours pixels by reducing each to one weighted brightness sum and looking up a ready-made
 * output pixel. Tone builds the table from three levels on each call, then walks the area both
 * views share; the black-and-white and sepia functions only choose the levels.
 */
#include "imaging/edits/tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kestrova {

namespace {

constexpr int kToneTableSize = 2041; // 2 × 255 + 5 × 255 + 255 + 1

struct TonePixel {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
};

std::uint8_t CurveValue(float u, float exponent) {
    // The factor 255.9 lets u = 1 truncate to 255 while staying below 256.
    const double value = 255.9 * static_cast<double>(std::pow(u, exponent));
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
}

} // namespace

void Tone(const PixelView& source, const PixelView& target, double redLevel, double greenLevel,
          double blueLevel) {
    if (!source.valid || !target.valid || source.pixels == nullptr || target.pixels == nullptr)
        return;
    // Raising 0.5 to this exponent gives back the level: 0.5 yields exponent 1, a straight line,
    // and a higher level yields a smaller exponent and a brighter channel.
    const auto redExponent = static_cast<float>(-std::log2(redLevel));
    const auto greenExponent = static_cast<float>(-std::log2(greenLevel));
    const auto blueExponent = static_cast<float>(-std::log2(blueLevel));
    std::array<TonePixel, kToneTableSize> table{};
    const float step = 1.0f / 2040.0f;
    for (int i = 0; i < kToneTableSize; ++i) {
        const float u = static_cast<float>(i) * step;
        table[i] = {CurveValue(u, blueExponent), CurveValue(u, greenExponent),
                    CurveValue(u, redExponent)};
    }

    const int width = std::min(source.width, target.width);
    const int height = std::min(source.height, target.height);
    const int sourceStep = source.bytesPerPixel;
    const int targetStep = target.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = source.Row(y);
        std::uint8_t* to = target.Row(y);
        for (int x = 0; x < width; ++x, from += sourceStep, to += targetStep) {
            // The weights add up to 8, so white reaches index 2040, the last entry. All three
            // source bytes are read before any is written, which lets both views be the same.
            const TonePixel& toned = table[2 * from[0] + 5 * from[1] + from[2]];
            to[0] = toned.blue;
            to[1] = toned.green;
            to[2] = toned.red;
        }
    }
}

void MakeBlackAndWhite(const PixelView& source, const PixelView& target) {
    Tone(source, target, 0.5, 0.5, 0.5);
}

void MakeSepia(const PixelView& source, const PixelView& target) {
    Tone(source, target, kSepiaRedLevel, kSepiaGreenLevel, kSepiaBlueLevel);
}

} // namespace kestrova

#include "imaging/area_resampler.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrova {
namespace {

// Weights carry 14 fraction bits; each target pixel's weights add up to exactly 1 << 14.
constexpr int kWeightBits = 14;
constexpr std::uint32_t kOne = 1u << kWeightBits;

struct Contribution {
    int first = 0;                      // first source index
    std::vector<std::uint32_t> weights; // one per source index from `first`
};

// For each of `targetCount` target pixels, the source pixels it covers and their shares.
// Target pixel t covers [t, t + 1) * sourceCount / targetCount of the source axis; the
// bounds are exact rationals, so no drift builds up across a long row.
std::vector<Contribution> Contributions(int sourceCount, int targetCount) {
    std::vector<Contribution> result(static_cast<std::size_t>(targetCount));
    const std::uint64_t n = static_cast<std::uint64_t>(sourceCount);
    const std::uint64_t d = static_cast<std::uint64_t>(targetCount);
    for (std::uint64_t t = 0; t < d; ++t) {
        // In units of 1/d of a source pixel.
        const std::uint64_t begin = t * n;
        const std::uint64_t end = (t + 1) * n;
        const std::uint64_t span = end - begin; // = n
        Contribution& c = result[t];
        c.first = static_cast<int>(begin / d);
        const std::uint64_t last = (end - 1) / d;
        std::uint32_t given = 0;
        for (std::uint64_t s = begin / d; s <= last; ++s) {
            const std::uint64_t lo = std::max(begin, s * d);
            const std::uint64_t hi = std::min(end, (s + 1) * d);
            const auto w = static_cast<std::uint32_t>(((hi - lo) * kOne + span / 2) / span);
            c.weights.push_back(w);
            given += w;
        }
        // Rounding leftovers go to the largest share, so flat areas stay exact.
        auto largest = std::max_element(c.weights.begin(), c.weights.end());
        *largest = *largest + kOne - given;
    }
    return result;
}

} // namespace

void ResampleArea(const PixelView& source, const PixelView& target) {
    if (!source.valid || !target.valid || source.width < 1 || source.height < 1 ||
        target.width < 1 || target.height < 1)
        return;
    const std::vector<Contribution> columns = Contributions(source.width, target.width);
    const std::vector<Contribution> rows = Contributions(source.height, target.height);
    const int inStep = source.bytesPerPixel;
    const int outStep = target.bytesPerPixel;
    const std::size_t rowValues = static_cast<std::size_t>(target.width) * 3;

    // One source row shrunk horizontally (14 fraction bits), cached because neighbouring
    // target rows share their boundary source row.
    std::vector<std::uint32_t> shrunk(rowValues);
    int shrunkRow = -1;
    std::vector<std::uint64_t> sums(rowValues);

    auto shrinkRow = [&](int y) {
        const std::uint8_t* in = source.Row(y);
        std::uint32_t* out = shrunk.data();
        for (const Contribution& c : columns) {
            std::uint32_t b = 0, g = 0, r = 0;
            const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(c.first) * inStep;
            for (std::uint32_t w : c.weights) {
                b += p[0] * w;
                g += p[1] * w;
                r += p[2] * w;
                p += inStep;
            }
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out += 3;
        }
        shrunkRow = y;
    };

    for (int ty = 0; ty < target.height; ++ty) {
        const Contribution& c = rows[static_cast<std::size_t>(ty)];
        std::fill(sums.begin(), sums.end(), 0);
        int sy = c.first;
        for (std::uint32_t w : c.weights) {
            if (shrunkRow != sy)
                shrinkRow(sy);
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] += static_cast<std::uint64_t>(shrunk[i]) * w;
            ++sy;
        }
        std::uint8_t* out = target.Row(ty);
        constexpr int shift = 2 * kWeightBits;
        constexpr std::uint64_t half = std::uint64_t{1} << (shift - 1);
        for (int x = 0; x < target.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(x) * 3;
            out[0] =
                static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sums[i] + half) >> shift));
            out[1] = static_cast<std::uint8_t>(
                std::min<std::uint64_t>(255, (sums[i + 1] + half) >> shift));
            out[2] = static_cast<std::uint8_t>(
                std::min<std::uint64_t>(255, (sums[i + 2] + half) >> shift));
            if (outStep == 4)
                out[3] = 255;
            out += outStep;
        }
    }
}

} // namespace kestrova

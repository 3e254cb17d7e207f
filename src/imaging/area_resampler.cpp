#include "imaging/area_resampler.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrova {
namespace {

// Weights carry 14 fraction bits; each target pixel's weights add up to exactly 1 << 14.
constexpr int kWeightBits = 14;
constexpr std::uint32_t kOne = 1u << kWeightBits;

// For each target pixel of an axis, the run of source pixels it covers and their shares,
// kept in one block so that the row loops walk memory in order.
struct Contributions {
    std::vector<int> first;             // first source index, per target index
    std::vector<std::uint32_t> offset;  // where the target's weights start; one extra end
    std::vector<std::uint32_t> weights; // one per covered source index

    int Count(std::size_t t) const { return static_cast<int>(offset[t + 1] - offset[t]); }
    const std::uint32_t* Weights(std::size_t t) const { return weights.data() + offset[t]; }
};

// Target pixel t covers [t, t + 1) * sourceCount / targetCount of the source axis; the
// bounds are exact rationals, so no drift builds up across a long row.
Contributions Contribute(int sourceCount, int targetCount) {
    Contributions result;
    result.first.resize(static_cast<std::size_t>(targetCount));
    result.offset.reserve(static_cast<std::size_t>(targetCount) + 1);
    result.weights.reserve(static_cast<std::size_t>(sourceCount) + 2 * targetCount);
    const std::uint64_t n = static_cast<std::uint64_t>(sourceCount);
    const std::uint64_t d = static_cast<std::uint64_t>(targetCount);
    for (std::uint64_t t = 0; t < d; ++t) {
        // In units of 1/d of a source pixel.
        const std::uint64_t begin = t * n;
        const std::uint64_t end = (t + 1) * n;
        const std::uint64_t span = end - begin; // = n
        result.first[t] = static_cast<int>(begin / d);
        const std::size_t from = result.weights.size();
        result.offset.push_back(static_cast<std::uint32_t>(from));
        const std::uint64_t last = (end - 1) / d;
        std::uint32_t given = 0;
        for (std::uint64_t s = begin / d; s <= last; ++s) {
            const std::uint64_t lo = std::max(begin, s * d);
            const std::uint64_t hi = std::min(end, (s + 1) * d);
            const auto w = static_cast<std::uint32_t>(((hi - lo) * kOne + span / 2) / span);
            result.weights.push_back(w);
            given += w;
        }
        // Rounding leftovers go to the largest share, so flat areas stay exact.
        auto largest = std::max_element(result.weights.begin() + static_cast<std::ptrdiff_t>(from),
                                        result.weights.end());
        *largest = *largest + kOne - given;
    }
    result.offset.push_back(static_cast<std::uint32_t>(result.weights.size()));
    return result;
}

// The rounded 8-bit value of a sum with 2 × 14 fraction bits. Each axis's weights add up
// to exactly 1, so the sum of 8-bit values never rounds past 255.
inline std::uint8_t Rounded(std::uint64_t sum) {
    constexpr int shift = 2 * kWeightBits;
    constexpr std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return static_cast<std::uint8_t>((sum + half) >> shift);
}

} // namespace

void ResampleArea(const PixelView& source, const PixelView& target,
                  const std::function<bool(int row)>& beforeRow) {
    if (!source.valid || !target.valid || source.width < 1 || source.height < 1 ||
        target.width < 1 || target.height < 1)
        return;
    const Contributions columns = Contribute(source.width, target.width);
    const Contributions rows = Contribute(source.height, target.height);
    const int inStep = source.bytesPerPixel;
    const int outStep = target.bytesPerPixel;
    const std::size_t rowValues = static_cast<std::size_t>(target.width) * 3;

    // Source rows shrunk horizontally (14 fraction bits). The last two are kept: a target
    // row shares its first source row with the one before, and mostly covers two.
    std::vector<std::uint32_t> shrunkRows[2] = {std::vector<std::uint32_t>(rowValues),
                                                std::vector<std::uint32_t>(rowValues)};
    int shrunkOf[2] = {-1, -1};
    std::vector<std::uint64_t> sums;

    bool stopped = false;
    // Null when the caller stopped the resampling before this row.
    auto shrunkRow = [&](int y) -> const std::uint32_t* {
        for (int k = 0; k < 2; ++k)
            if (shrunkOf[k] == y)
                return shrunkRows[k].data();
        // The older of the two makes way (rows are asked for top to bottom).
        const int k = shrunkOf[0] < shrunkOf[1] ? 0 : 1;
        if (beforeRow && !beforeRow(y)) {
            stopped = true;
            return nullptr;
        }
        const std::uint8_t* in = source.Row(y);
        std::uint32_t* out = shrunkRows[k].data();
        const std::uint32_t* offset = columns.offset.data();
        const std::uint32_t* weights = columns.weights.data();
        for (std::size_t x = 0; x < columns.first.size(); ++x, out += 3) {
            const std::uint32_t* w = weights + offset[x];
            const std::uint32_t count = offset[x + 1] - offset[x];
            const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(columns.first[x]) * inStep;
            // Two source pixels per target pixel is the common case of a slight shrink.
            if (count == 2) {
                const std::uint8_t* q = p + inStep;
                out[0] = p[0] * w[0] + q[0] * w[1];
                out[1] = p[1] * w[0] + q[1] * w[1];
                out[2] = p[2] * w[0] + q[2] * w[1];
                continue;
            }
            std::uint32_t b = 0, g = 0, r = 0;
            for (std::uint32_t i = 0; i < count; ++i, p += inStep) {
                b += p[0] * w[i];
                g += p[1] * w[i];
                r += p[2] * w[i];
            }
            out[0] = b;
            out[1] = g;
            out[2] = r;
        }
        shrunkOf[k] = y;
        return shrunkRows[k].data();
    };

    auto put = [&](std::uint8_t* out, auto&& valueAt) {
        if (outStep == 4) {
            for (std::size_t i = 0; i < rowValues; i += 3, out += 4) {
                out[0] = Rounded(valueAt(i));
                out[1] = Rounded(valueAt(i + 1));
                out[2] = Rounded(valueAt(i + 2));
                out[3] = 255;
            }
        } else {
            for (std::size_t i = 0; i < rowValues; ++i)
                out[i] = Rounded(valueAt(i));
        }
    };

    for (int ty = 0; ty < target.height; ++ty) {
        const std::size_t t = static_cast<std::size_t>(ty);
        const std::uint32_t* w = rows.Weights(t);
        const int count = rows.Count(t);
        const int sy = rows.first[t];
        std::uint8_t* out = target.Row(ty);
        // One or two source rows (every shrink to more than half, and most enlargements):
        // summed as the values are written. More: summed row by row first.
        if (count == 1) {
            const std::uint32_t* a = shrunkRow(sy);
            if (stopped)
                return;
            const std::uint64_t wa = w[0];
            put(out, [&](std::size_t i) { return a[i] * wa; });
        } else if (count == 2) {
            const std::uint32_t* a = shrunkRow(sy);
            const std::uint32_t* b = shrunkRow(sy + 1);
            if (stopped)
                return;
            const std::uint64_t wa = w[0];
            const std::uint64_t wb = w[1];
            put(out, [&](std::size_t i) { return a[i] * wa + b[i] * wb; });
        } else {
            sums.assign(rowValues, 0);
            for (int k = 0; k < count; ++k) {
                const std::uint32_t* a = shrunkRow(sy + k);
                if (stopped)
                    return;
                const std::uint64_t wa = w[k];
                for (std::size_t i = 0; i < rowValues; ++i)
                    sums[i] += a[i] * wa;
            }
            put(out, [&](std::size_t i) { return sums[i]; });
        }
    }
}

} // namespace kestrova

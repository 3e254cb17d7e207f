#include "imaging/edits/zodo_rureve.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// The two cuts and the median share one rule: walk the bins from one end, spending `rem`
// pixels; the bin where the budget runs out is taken when at least half of it was paid
// for, else the bin before it.
int MedianBin(const ValueHistogram& histogram, std::uint64_t pixelCount) {
    std::int64_t rem = static_cast<std::int64_t>(pixelCount / 2);
    for (int i = 0; i < 256; ++i) {
        const auto count = static_cast<std::int64_t>(histogram[i]);
        const std::int64_t d = rem - count;
        if (d == 0)
            return i;
        if (d < 0)
            return 2 * rem - count >= 0 ? i : i - 1;
        rem = d;
    }
    return 255;
}

int LowCut(const ValueHistogram& histogram, std::int64_t clip, std::uint64_t peakLimit) {
    std::int64_t rem = clip;
    for (int j = 0; j < 256; ++j) {
        if (histogram[j] > peakLimit)
            return j;
        const auto count = static_cast<std::int64_t>(histogram[j]);
        const std::int64_t d = rem - count;
        if (d == 0)
            return j;
        if (d < 0)
            return 2 * rem - count >= 0 ? j : j - 1;
        rem = d;
    }
    return 255;
}

int HighCut(const ValueHistogram& histogram, std::int64_t clip, std::uint64_t peakLimit) {
    std::int64_t rem = clip;
    for (int k = 255; k >= 0; --k) {
        if (histogram[k] > peakLimit)
            return k;
        const auto count = static_cast<std::int64_t>(histogram[k]);
        const std::int64_t d = rem - count;
        if (d == 0)
            return k;
        if (d < 0)
            return 2 * rem - count >= 0 ? k : k + 1;
        rem = d;
    }
    return 0;
}

} // namespace

ValueHistogram BuildValueHistogram(const PixelView& view) {
    ValueHistogram histogram{};
    if (!view.valid || view.pixels == nullptr)
        return histogram;
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* p = view.Row(y);
        for (int x = 0; x < view.width; ++x, p += view.bytesPerPixel)
            ++histogram[std::max({p[0], p[1], p[2]})];
    }
    return histogram;
}

std::array<int, 256> BuildZodoRureveLevels(const ValueHistogram& histogram,
                                           std::uint64_t pixelCount) {
    std::array<int, 256> levels{};
    for (int i = 0; i < 256; ++i)
        levels[i] = i;
    if (pixelCount == 0)
        return levels;

    // Gamma: a dark picture's median is lifted toward middle grey; bright pictures are not
    // darkened. An all-black picture with an odd pixel count gives a median of -1, which
    // has no exponent; its stretch below blackens the whole table anyway.
    const int median = MedianBin(histogram, pixelCount);
    if (median >= 0 && median <= 127) {
        double gamma = 0.4;
        if (median > 0) {
            gamma = std::log(0.5) / std::log(median / 255.0);
            if (gamma < 0.6)
                gamma = gamma * (1.0 / 3.0) + 0.4;
        }
        for (int i = 0; i < 256; ++i)
            levels[i] = static_cast<int>(255.0 * std::pow(i / 255.0, gamma));
    }

    const std::uint64_t peak = *std::max_element(histogram.begin(), histogram.end());
    const auto peakLimit = static_cast<std::uint64_t>(0.05 * static_cast<double>(peak));
    const auto clip = static_cast<std::int64_t>(0.03 * static_cast<double>(pixelCount));
    // Tiny pictures can put the half-bin rule one step outside the table.
    const int lo = std::clamp(LowCut(histogram, clip, peakLimit), 0, 255);
    const int hi = std::clamp(HighCut(histogram, clip, peakLimit), 0, 255);

    const int a = levels[lo];
    const int b = levels[hi];
    for (int i = 0; i < 256; ++i) {
        if (i <= lo)
            levels[i] = 0;
        else if (i >= hi)
            levels[i] = 255;
        else if (b == a)
            levels[i] = 0; // no spread left between the cuts: a plain threshold at hi
        else
            levels[i] = static_cast<int>(static_cast<double>(levels[i] - a) * 255.0 /
                                         static_cast<double>(b - a));
    }
    return levels;
}

void ApplyZodoRureveLevels(const PixelView& image, const std::array<int, 256>& levels) {
    if (!image.valid || image.pixels == nullptr)
        return;
    // The pixel formula (V' − (V − X)) × (1 − s) + X × k × s with V' = L[V], k = L[V] / V
    // and s = C / 255 is the fraction N / (255 × V) with the whole number
    //     N = (L − V + X) × (255 − C) × V + X × L × C = a + X × b,
    // so each channel is trunc(max(0, N / (255 × V))), computed exactly in integers: no
    // floating-point rounding can turn a whole-number level into the one below it. The
    // division is a multiplication by a rounded-up reciprocal, exact for N < 2^25 and
    // divisors up to 65025 with a 42-bit shift.
    constexpr int kShift = 42;
    std::array<std::uint64_t, 256> reciprocal{};
    for (int v = 1; v < 256; ++v) {
        const std::uint64_t divisor = 255u * static_cast<std::uint64_t>(v);
        reciprocal[v] = ((std::uint64_t{1} << kShift) + divisor - 1) / divisor;
    }
    const int step = image.bytesPerPixel;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.Row(y);
        for (int x = 0; x < image.width; ++x, p += step) {
            const int blue = p[0];
            const int green = p[1];
            const int red = p[2];
            const int v = std::max(blue, std::max(green, red));
            if (v == 0)
                continue;
            const int c = v - std::min(blue, std::min(green, red));
            const int level = levels[v];
            const std::int64_t a = static_cast<std::int64_t>(level - v) * (255 - c) * v;
            const std::int64_t b = static_cast<std::int64_t>(255 - c) * v + level * c;
            const std::uint64_t m = reciprocal[v];
            auto channel = [&](int value) {
                const std::int64_t n = a + value * b;
                return n <= 0 ? std::uint8_t{0}
                              : static_cast<std::uint8_t>((static_cast<std::uint64_t>(n) * m) >>
                                                          kShift);
            };
            p[0] = channel(blue);
            p[1] = channel(green);
            p[2] = channel(red);
        }
    }
}

void ZodoRureve(const PixelView& image) {
    if (!image.valid || image.pixels == nullptr || image.width <= 0 || image.height <= 0)
        return;
    const ValueHistogram histogram = BuildValueHistogram(image);
    const std::uint64_t count =
        static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    ApplyZodoRureveLevels(image, BuildZodoRureveLevels(histogram, count));
}

} // namespace kestrova

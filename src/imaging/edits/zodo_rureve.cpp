#include "imaging/edits/zodo_rureve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    if (!view.valid || view.pixels == nullptr || view.width <= 0)
        return histogram;
    // Neighbouring pixels of a photo often share a value; four interleaved counters keep
    // one increment from waiting on the store of the one before.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    const int step = view.bytesPerPixel;
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* p = view.Row(y);
        int x = 0;
        for (; x + 4 <= view.width; x += 4, p += 4 * step) {
            ++counts[0][std::max({p[0], p[1], p[2]})];
            ++counts[1][std::max({p[step], p[step + 1], p[step + 2]})];
            ++counts[2][std::max({p[2 * step], p[2 * step + 1], p[2 * step + 2]})];
            ++counts[3][std::max({p[3 * step], p[3 * step + 1], p[3 * step + 2]})];
        }
        for (; x < view.width; ++x, p += step)
            ++counts[0][std::max({p[0], p[1], p[2]})];
        // 32-bit counters cannot overflow within one row; fold them in before the next.
        for (auto& c : counts) {
            for (int i = 0; i < 256; ++i)
                histogram[i] += c[i];
            c.fill(0);
        }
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

namespace {

// The pixel formula (V' − (V − X)) × (1 − s) + X × k × s with V' = L[V], k = L[V] / V and
// s = C / 255 is the fraction N / (255 × V) with the whole number
//     N = (L − V + X) × (255 − C) × V + X × L × C = a + X × b,
// so each channel is trunc(max(0, N / (255 × V))), computed exactly: no rounding may turn
// a whole-number level into the one below it. Since X ≤ V the fraction never exceeds L.
//
// Scalar form: the division is a multiplication by a rounded-up reciprocal, exact for
// N < 2^25 and divisors up to 65025 with a 42-bit shift.
constexpr int kShift = 42;

struct Reciprocals {
    std::array<std::uint64_t, 256> of{};
    Reciprocals() {
        for (int v = 1; v < 256; ++v) {
            const std::uint64_t divisor = 255u * static_cast<std::uint64_t>(v);
            of[v] = ((std::uint64_t{1} << kShift) + divisor - 1) / divisor;
        }
    }
};

inline void AdjustPixel(std::uint8_t* p, const std::array<int, 256>& levels,
                        const Reciprocals& reciprocals) {
    const int blue = p[0];
    const int green = p[1];
    const int red = p[2];
    const int v = std::max(blue, std::max(green, red));
    if (v == 0)
        return;
    const int c = v - std::min(blue, std::min(green, red));
    const int level = levels[v];
    const std::int64_t a = static_cast<std::int64_t>(level - v) * (255 - c) * v;
    const std::int64_t b = static_cast<std::int64_t>(255 - c) * v + level * c;
    const std::uint64_t m = reciprocals.of[v];
    auto channel = [&](int value) {
        const std::int64_t n = a + value * b;
        return n <= 0 ? std::uint8_t{0}
                      : static_cast<std::uint8_t>((static_cast<std::uint64_t>(n) * m) >> kShift);
    };
    p[0] = channel(blue);
    p[1] = channel(green);
    p[2] = channel(red);
}

template <int kStep>
void AdjustRowScalar(std::uint8_t* p, int from, int width, const std::array<int, 256>& levels,
                     const Reciprocals& reciprocals) {
    for (int x = from; x < width; ++x)
        AdjustPixel(p + static_cast<std::ptrdiff_t>(x) * kStep, levels, reciprocals);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTROVA_ZODO_AVX2 1

// Eight pixels at a time. |N| < 2^24 and 255 × V are exact in single precision, and the
// quotient is correctly rounded; a fraction below a whole number k lies at least
// 1 / 65025 under it, more than half a unit in the last place of any float up to 256, so
// truncating the rounded quotient gives the same channel as the exact division.
__attribute__((target("avx2"))) inline __m256i ChannelEight(__m256i value, __m256i a, __m256i b,
                                                            __m256 divisor) {
    const __m256i n = _mm256_add_epi32(a, _mm256_mullo_epi32(value, b));
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(n), divisor);
    return _mm256_max_epi32(_mm256_cvttps_epi32(q), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline __m256i AdjustEight(__m256i pixels,
                                                           const std::array<int, 256>& levels) {
    const __m256i lowByte = _mm256_set1_epi32(0xff);
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i blue = _mm256_and_si256(pixels, lowByte);
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), lowByte);
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), lowByte);
    const __m256i v = _mm256_max_epi32(blue, _mm256_max_epi32(green, red));
    const __m256i c = _mm256_sub_epi32(v, _mm256_min_epi32(blue, _mm256_min_epi32(green, red)));
    const __m256i level = _mm256_i32gather_epi32(levels.data(), v, 4);
    const __m256i w = _mm256_mullo_epi32(_mm256_sub_epi32(full, c), v);
    const __m256i a = _mm256_mullo_epi32(_mm256_sub_epi32(level, v), w);
    const __m256i b = _mm256_add_epi32(w, _mm256_mullo_epi32(level, c));
    // Black pixels (V = 0) have N = 0: any non-zero divisor leaves them black.
    const __m256 divisor =
        _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_mullo_epi32(v, full), _mm256_set1_epi32(1)));
    return _mm256_or_si256(
        ChannelEight(blue, a, b, divisor),
        _mm256_or_si256(_mm256_slli_epi32(ChannelEight(green, a, b, divisor), 8),
                        _mm256_slli_epi32(ChannelEight(red, a, b, divisor), 16)));
}

__attribute__((target("avx2"))) void AdjustRowAvx2Bgr(std::uint8_t* row, int width,
                                                      const std::array<int, 256>& levels,
                                                      const Reciprocals& reciprocals) {
    // Sixteen 3-byte pixels are three 16-byte blocks, read and written exactly once: a
    // store that overlaps the next load would stall every step on store forwarding.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        auto* p = reinterpret_cast<__m128i*>(row + static_cast<std::ptrdiff_t>(x) * 3);
        const __m128i b0 = _mm_loadu_si128(p);
        const __m128i b1 = _mm_loadu_si128(p + 1);
        const __m128i b2 = _mm_loadu_si128(p + 2);
        // Four pixels in the first 12 bytes of each quarter.
        const __m128i q0 = b0;
        const __m128i q1 = _mm_alignr_epi8(b1, b0, 12);
        const __m128i q2 = _mm_alignr_epi8(b2, b1, 8);
        const __m128i q3 = _mm_srli_si128(b2, 4);
        const __m256i low = _mm256_shuffle_epi8(
            AdjustEight(_mm256_shuffle_epi8(_mm256_setr_m128i(q0, q1), spread), levels), pack);
        const __m256i high = _mm256_shuffle_epi8(
            AdjustEight(_mm256_shuffle_epi8(_mm256_setr_m128i(q2, q3), spread), levels), pack);
        const __m128i r0 = _mm256_castsi256_si128(low);
        const __m128i r1 = _mm256_extracti128_si256(low, 1);
        const __m128i r2 = _mm256_castsi256_si128(high);
        const __m128i r3 = _mm256_extracti128_si256(high, 1);
        _mm_storeu_si128(p, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
        _mm_storeu_si128(p + 2, _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
    }
    AdjustRowScalar<3>(row, x, width, levels, reciprocals);
}

__attribute__((target("avx2"))) void AdjustRowAvx2Bgrx(std::uint8_t* row, int width,
                                                       const std::array<int, 256>& levels,
                                                       const Reciprocals& reciprocals) {
    const __m256i fourthByte = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        auto* p = reinterpret_cast<__m256i*>(row + static_cast<std::ptrdiff_t>(x) * 4);
        const __m256i in = _mm256_loadu_si256(p);
        const __m256i out = AdjustEight(_mm256_andnot_si256(fourthByte, in), levels);
        _mm256_storeu_si256(p, _mm256_or_si256(out, _mm256_and_si256(in, fourthByte)));
    }
    AdjustRowScalar<4>(row, x, width, levels, reciprocals);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

void ApplyZodoRureveLevels(const PixelView& image, const std::array<int, 256>& levels) {
    if (!image.valid || image.pixels == nullptr || image.width <= 0)
        return;
    // A table entry outside 0..255 would break the bounds the exact division relies on.
    std::array<int, 256> clamped;
    for (int i = 0; i < 256; ++i)
        clamped[i] = std::clamp(levels[i], 0, 255);
    static const Reciprocals reciprocals;
    using RowStep =
        void (*)(std::uint8_t*, int, int, const std::array<int, 256>&, const Reciprocals&);
    const bool four = image.bytesPerPixel == 4;
    for (int y = 0; y < image.height; ++y) {
#ifdef KESTROVA_ZODO_AVX2
        if (HaveAvx2()) {
            (four ? AdjustRowAvx2Bgrx : AdjustRowAvx2Bgr)(image.Row(y), image.width, clamped,
                                                          reciprocals);
            continue;
        }
#endif
        const RowStep scalar = four ? AdjustRowScalar<4> : AdjustRowScalar<3>;
        scalar(image.Row(y), 0, image.width, clamped, reciprocals);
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

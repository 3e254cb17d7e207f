#include "imaging/edits/red_eye.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kestrova {

namespace {

constexpr int kBoxReach = 50;    // the box reaches this far from the click on each side
constexpr int kPeakReach = 10;   // the peak is searched this far from the click
constexpr int kMinRedness = 8;   // a weaker peak is not a red eye
constexpr int kStrongLevel = 96; // above it, a red area cut by the box is left alone

// f[i]: the curve 0.5u³ − 1.5u² + 2u, lifting dark and middle levels before comparing
// red with green and blue.
std::array<int, 256> RednessCurve() {
    std::array<int, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        const float u = static_cast<float>(i) * 0.0039215689f;
        const double lifted = 255.9 * (u * (u * (u * 0.5 - 1.5) + 2.0));
        curve[i] = std::clamp(static_cast<int>(lifted), 0, 255);
    }
    return curve;
}

struct Maps {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> redness; // R
    std::vector<std::uint8_t> region;  // G

    int At(int x, int y) const { return y * width + x; }
};

// Raises every G to the best bottleneck of redness over 4-connected paths from the peak
// (the only pixel with a G yet). Widest paths are found level by level from the top, the
// way a shortest-path search finds nearest points first: a pixel's G is final when its
// level is taken, so each pixel is settled once instead of sweeping the box until nothing
// changes.
void GrowRegion(Maps& maps, int peakX, int peakY) {
    const int w = maps.width;
    const int h = maps.height;
    // Entries are (y << 16) | x: the box is far smaller than 65536 on a side, and keeping
    // the coordinates saves a division per pixel.
    std::array<std::vector<std::uint32_t>, 256> pending;
    const auto pack = [](int x, int y) {
        return (static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x);
    };
    pending[maps.region[maps.At(peakX, peakY)]].push_back(pack(peakX, peakY));
    std::uint8_t* region = maps.region.data();
    const std::uint8_t* redness = maps.redness.data();
    for (int level = 255; level > 0; --level) {
        std::vector<std::uint32_t>& queue = pending[level];
        // A pixel can be raised to this level while the level is worked through.
        while (!queue.empty()) {
            const std::uint32_t entry = queue.back();
            queue.pop_back();
            const int x = static_cast<int>(entry & 0xffff);
            const int y = static_cast<int>(entry >> 16);
            const int index = y * w + x;
            if (region[index] != level)
                continue; // raised higher after it was queued here
            const auto offer = [&](int nx, int ny, int neighbour) __attribute__((always_inline)) {
                const std::uint8_t candidate =
                    std::min(redness[neighbour], static_cast<std::uint8_t>(level));
                if (candidate > region[neighbour]) {
                    region[neighbour] = candidate;
                    pending[candidate].push_back(pack(nx, ny));
                }
            };
            if (x > 0)
                offer(x - 1, y, index - 1);
            if (x + 1 < w)
                offer(x + 1, y, index + 1);
            if (y > 0)
                offer(x, y - 1, index - w);
            if (y + 1 < h)
                offer(x, y + 1, index + w);
        }
    }
}

} // namespace

RedEyeWorkBox MakeRedEyeWorkBox(int photoWidth, int photoHeight, int x, int y) {
    RedEyeWorkBox work;
    work.box.left = std::max(0, x - kBoxReach);
    work.box.top = std::max(0, y - kBoxReach);
    work.box.right = std::min(x + kBoxReach, photoWidth);
    work.box.bottom = std::min(y + kBoxReach, photoHeight);
    work.borders.left = work.box.left == 0;
    work.borders.top = work.box.top == 0;
    work.borders.right = work.box.right == photoWidth;
    work.borders.bottom = work.box.bottom == photoHeight;
    work.clickX = x - work.box.left;
    work.clickY = y - work.box.top;
    return work;
}

BoxRect RepairRedEye(const PixelView& source, const PixelView& target, int clickX, int clickY,
                     const BoxBorders& borders) {
    const int w = std::min(source.width, target.width);
    const int h = std::min(source.height, target.height);
    if (!source.valid || !target.valid || w <= 0 || h <= 0 || clickX < 0 || clickY < 0 ||
        clickX >= w || clickY >= h)
        return {};

    static const std::array<int, 256> curve = RednessCurve();
    Maps maps;
    maps.width = w;
    maps.height = h;
    maps.redness.assign(static_cast<std::size_t>(w) * h, 0);
    maps.region.assign(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = source.Row(y);
        for (int x = 0; x < w; ++x, p += source.bytesPerPixel) {
            const int r = curve[p[2]] - std::max(curve[p[1]], curve[p[0]]);
            maps.redness[maps.At(x, y)] = static_cast<std::uint8_t>(std::max(0, r));
        }
    }

    // The peak: the search window stays around the click, but the distance penalty is
    // measured from the best pixel found so far.
    int peakX = clickX;
    int peakY = clickY;
    int best = maps.redness[maps.At(clickX, clickY)];
    for (int y = std::max(0, clickY - kPeakReach); y <= std::min(h - 1, clickY + kPeakReach); ++y) {
        for (int x = std::max(0, clickX - kPeakReach); x <= std::min(w - 1, clickX + kPeakReach);
             ++x) {
            const int dx = x - peakX;
            const int dy = y - peakY;
            const int score = maps.redness[maps.At(x, y)] - (dx * dx + dy * dy) / 4;
            if (score > best) {
                best = score;
                peakX = x;
                peakY = y;
            }
        }
    }
    const int v = maps.redness[maps.At(peakX, peakY)];
    if (v < kMinRedness)
        return {};

    maps.region[maps.At(peakX, peakY)] = static_cast<std::uint8_t>(v);
    GrowRegion(maps, peakX, peakY);

    // count[l] and rect[l] over the pixels with G >= l. The bounds come from the highest G
    // of each column and of each row: a column reaches level l exactly when its highest G
    // does. Counts and bounds are first taken per level, then accumulated from the top down.
    std::array<std::array<long, 256>, 4> counts{};
    std::vector<std::uint8_t> columnTop(static_cast<std::size_t>(w), 0);
    std::vector<std::uint8_t> rowTop(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* g = maps.region.data() + maps.At(0, y);
        std::uint8_t top = 0;
        for (int x = 0; x < w; ++x) {
            ++counts[x & 3][g[x]];
            top = std::max(top, g[x]);
            columnTop[x] = std::max(columnTop[x], g[x]);
        }
        rowTop[y] = top;
    }
    std::array<long, 257> count{};
    std::array<BoxRect, 257> rect{};
    for (int l = 0; l < 256; ++l)
        count[l] = counts[0][l] + counts[1][l] + counts[2][l] + counts[3][l];
    std::array<int, 256> leftOf;
    std::array<int, 256> rightOf;
    std::array<int, 256> topOf;
    std::array<int, 256> bottomOf;
    leftOf.fill(w);
    rightOf.fill(0);
    topOf.fill(h);
    bottomOf.fill(0);
    for (int x = 0; x < w; ++x) {
        leftOf[columnTop[x]] = std::min(leftOf[columnTop[x]], x);
        rightOf[columnTop[x]] = std::max(rightOf[columnTop[x]], x + 1);
    }
    for (int y = 0; y < h; ++y) {
        topOf[rowTop[y]] = std::min(topOf[rowTop[y]], y);
        bottomOf[rowTop[y]] = std::max(bottomOf[rowTop[y]], y + 1);
    }
    BoxRect bounds{w, h, 0, 0};
    for (int l = 255; l >= 0; --l) {
        count[l] += count[l + 1];
        bounds.left = std::min(bounds.left, leftOf[l]);
        bounds.top = std::min(bounds.top, topOf[l]);
        bounds.right = std::max(bounds.right, rightOf[l]);
        bounds.bottom = std::max(bounds.bottom, bottomOf[l]);
        if (bounds.left < w) // some pixel has G >= l
            rect[l] = bounds;
    }

    const BoxRect wholeBox{0, 0, w, h};
    auto touches = [&](const BoxRect& r) {
        return (r.left <= 0 && !borders.left) || (r.top <= 0 && !borders.top) ||
               (r.right >= w && !borders.right) || (r.bottom >= h && !borders.bottom);
    };
    if (touches(rect[v]))
        return v > kStrongLevel ? wholeBox : BoxRect{};

    // The level where lowering it by one adds the most pixels relative to what is already
    // taken: the sharp rim of the pupil. +16 damps the ratio for tiny areas.
    int level = v;
    float bestScore = 0.0f;
    for (int e = v; e >= 1; --e) {
        const double score = (static_cast<double>(count[e - 1]) + 16.0) /
                             (static_cast<double>(count[e]) + 16.0) *
                             static_cast<double>(count[e - 1] - count[e]);
        if (score > bestScore) {
            bestScore = static_cast<float>(score);
            level = e;
        }
        if (touches(rect[e - 1])) {
            if (e <= kStrongLevel)
                break;
            return wholeBox;
        }
    }

    const BoxRect& area = rect[level];
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* from = source.Row(y) + area.left * source.bytesPerPixel;
        std::uint8_t* to = target.Row(y) + area.left * target.bytesPerPixel;
        for (int x = area.left; x < area.right;
             ++x, from += source.bytesPerPixel, to += target.bytesPerPixel) {
            const int g = maps.region[maps.At(x, y)];
            if (g <= level)
                continue;
            const int redness = maps.redness[maps.At(x, y)];
            const int red = from[2];
            int green = from[1];
            int blue = from[0];
            const int most = std::max(green, blue);
            const int excess = red - most;
            const int k = excess > redness ? 256 * excess / redness : 256;
            const int strength = g == v ? redness : g;
            int pull = 2 * (strength - level) * k / 256;
            const int newRed = std::max(most, red - pull);
            pull = std::min(pull, 256);
            const int t = std::abs(green - blue) * pull / 512;
            if (green > blue) {
                green -= t;
                blue += t;
            } else if (blue > green) {
                blue -= t;
                green += t;
            }
            to[0] = static_cast<std::uint8_t>(blue);
            to[1] = static_cast<std::uint8_t>(green);
            to[2] = static_cast<std::uint8_t>(newRed - t);
        }
    }
    return area;
}

} // namespace kestrova

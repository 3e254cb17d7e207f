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

// Raises every G to the best bottleneck of redness over 4-connected paths from the peak:
// sweeps along rows both ways and along columns both ways until nothing changes.
void GrowRegion(Maps& maps) {
    const int w = maps.width;
    const int h = maps.height;
    auto raise = [&](int index, int neighbour) {
        const std::uint8_t candidate = std::min(maps.redness[index], maps.region[neighbour]);
        if (candidate > maps.region[index]) {
            maps.region[index] = candidate;
            return true;
        }
        return false;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (int y = 0; y < h; ++y) {
            for (int x = 1; x < w; ++x)
                changed |= raise(maps.At(x, y), maps.At(x - 1, y));
            for (int x = w - 2; x >= 0; --x)
                changed |= raise(maps.At(x, y), maps.At(x + 1, y));
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 1; y < h; ++y)
                changed |= raise(maps.At(x, y), maps.At(x, y - 1));
            for (int y = h - 2; y >= 0; --y)
                changed |= raise(maps.At(x, y), maps.At(x, y + 1));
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
    GrowRegion(maps);

    // count[l] and rect[l] over the pixels with G >= l: per-level counts and bounds first,
    // then accumulated from the top level down.
    std::array<long, 257> count{};
    std::array<BoxRect, 257> rect{};
    std::array<bool, 257> any{};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int g = maps.region[maps.At(x, y)];
            ++count[g];
            BoxRect& r = rect[g];
            if (!any[g]) {
                r = {x, y, x + 1, y + 1};
                any[g] = true;
            } else {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
        }
    }
    for (int l = 254; l >= 0; --l) {
        count[l] += count[l + 1];
        if (any[l + 1]) {
            if (!any[l]) {
                rect[l] = rect[l + 1];
                any[l] = true;
            } else {
                rect[l].left = std::min(rect[l].left, rect[l + 1].left);
                rect[l].top = std::min(rect[l].top, rect[l + 1].top);
                rect[l].right = std::max(rect[l].right, rect[l + 1].right);
                rect[l].bottom = std::max(rect[l].bottom, rect[l + 1].bottom);
            }
        }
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

/*
 * Turns a strip width into cell positions, points into cells, icons or photo indexes, and photo
 * moves into short pixel steps. VisibleCells gives the n that AreaLeft centres, and HitTest asks
 * AreaLeft for each cell, so hits follow the layout. Nothing is kept between calls: a move lives
 * in the caller's Motion, which FoldMove starts or redirects and KeepGoing may lengthen, while
 * NextStep only returns the new pixel count for the caller to store. PlanCache likewise returns
 * the next CacheWindow and leaves the old one as it was.
 */
#include "window_models/strip_geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

int StripGeometry::VisibleCells(int width) {
    int n = 1;
    // Going up by 2 keeps n odd, so one cell stays in the middle. At width 800 the room is 794: 5
    // cells give 755, so n becomes 7.
    while (n * kPitch < width - kSeparator)
        n += 2;
    return n;
}

int StripGeometry::AreaLeft(int k, int n, int width) {
    // Centres the n cells plus one closing separator, so the overhang is cut evenly at both sides.
    // For width 800 and n 7 it is 263, half is 131, and cell 3 starts at 453 - 131 + 6 = 328.
    return k * kPitch - (n * kPitch + kSeparator - width) / 2 + kSeparator;
}

StripGeometry::Hit StripGeometry::HitTest(int x, int y, int n, int width) {
    Hit hit;
    if (y < kAreaTop || y >= kAreaBottom)
        return hit;
    for (int k = 0; k < n; ++k) {
        const int left = AreaLeft(k, n, width);
        // A point on the separator between two areas belongs to no cell and leaves the hit empty.
        if (x < left || x >= left + kAreaWidth)
            continue;
        hit.cell = k;
        hit.inBand = y >= kBandTop;
        if (hit.inBand) {
            for (int icon = 0; icon < kIconCount; ++icon) {
                const int iconLeft = IconLeft(left, icon);
                if (x >= iconLeft && x < iconLeft + kIconSize)
                    hit.icon = icon;
            }
        }
        return hit;
    }
    return hit;
}

std::vector<int> StripGeometry::StepEnds(int distance) {
    std::vector<int> ends;
    for (int moved = 0; moved < distance;) {
        moved = std::min(distance, moved + kStepPixels);
        ends.push_back(moved);
    }
    return ends;
}

bool StripGeometry::FoldMove(Motion& motion, bool moving, std::int64_t index, std::int64_t delta,
                             std::int64_t count, bool repeat) {
    if (!moving) {
        const std::int64_t target = index + delta;
        if (target < 0 || target >= count)
            return false;
        motion = {index, target, 0};
        return true;
    }
    const std::int64_t going = motion.Distance() - motion.moved;
    // Taken from the pixels still to go, not from the whole move, so a second reversal is judged
    // by where the strip is heading now.
    const int direction = going > 0 ? 1 : going < 0 ? -1 : 0;
    const int asked = delta > 0 ? 1 : delta < 0 ? -1 : 0;
    if (asked == 0)
        return true;
    // Where the lens is, in pixels from the first photo's cell.
    const std::int64_t at = motion.from * kPitch + motion.moved;
    std::int64_t target = motion.target;
    if (asked == direction && repeat) {
        // From 5 with 160 pixels moved, photo 6 is passing, so a repeat asks for 7; a target
        // already farther off stays.
        const std::int64_t next = motion.Current() + direction;
        target = direction > 0 ? std::max(target, next) : std::min(target, next);
    } else if (asked == direction) {
        target += delta;
    } else if (asked > 0) {
        // Rounds down to a whole cell before adding. From 5 with moved -40, at is 715, the cell is
        // 4, and delta 1 leads back to 5. As from and moved are kept, the strip does not jump.
        target = at / kPitch + delta;
    } else {
        // Rounds up for the mirror case: from 5 with moved 40, at is 795, the cell is 6, and delta
        // -1 leads back to 5.
        target = (at + kPitch - 1) / kPitch + delta;
    }
    if (target < 0 || target >= count)
        return false;
    motion.target = target;
    return true;
}

std::int64_t StripGeometry::NextStep(const Motion& motion) {
    const std::int64_t left = motion.Distance() - motion.moved;
    return motion.moved + std::clamp<std::int64_t>(left, -kStepPixels, kStepPixels);
}

bool StripGeometry::KeepGoing(Motion& motion, int held, std::int64_t count) {
    const std::int64_t left = motion.Distance() - motion.moved;
    if (held == 0 || left > kStepPixels || left < -kStepPixels)
        return false;
    // The whole move gives the direction, because left is already 0 once the target is reached.
    const std::int64_t way = motion.target - motion.from;
    if ((way > 0 ? 1 : way < 0 ? -1 : 0) != held)
        return false;
    const std::int64_t next = motion.target + held;
    if (next < 0 || next >= count)
        return false;
    // With 1 of 151 pixels left, the new target makes it 152, so the next step is a full 10.
    motion.target = next;
    return true;
}

int StripGeometry::RestingPercent(std::int64_t index, std::int64_t count) {
    if (count <= 1)
        return 0;
    return static_cast<int>(index * 100 / (count - 1));
}

int StripGeometry::MovingPercent(std::int64_t from, std::int64_t count, std::int64_t moved) {
    if (count <= 1)
        return 0;
    // Measured over the (count - 1) cells between the first and the last photo, so that a
    // move ends on the percent the lens shows at rest there.
    const std::int64_t span = (count - 1) * kPitch;
    // From 3 of 11 photos with 151 moved: 604 * 100 / 1510 = 40, as index 4 shows at rest.
    return static_cast<int>(std::clamp<std::int64_t>((from * kPitch + moved) * 100 / span, 0, 100));
}

StripGeometry::Track StripGeometry::LeftTrack(int width, int percent) {
    const int w = std::max(0, width - kCapWidth);
    const int length = w * std::clamp(percent, 0, 100) / 100;
    Track track;
    track.trackRight = width;
    track.trackLeft = width - length;
    track.capLeft = track.trackLeft - kCapWidth;
    return track;
}

StripGeometry::Track StripGeometry::RightTrack(int width, int percent) {
    const int w = std::max(0, width - kCapWidth);
    // Subtracting the rounded share puts this cap at the same x as LeftTrack's: width 212 at 25
    // percent gives 200 - 50 = 150 on both.
    const int length = w - w * std::clamp(percent, 0, 100) / 100;
    Track track;
    track.trackLeft = 0;
    track.trackRight = length;
    track.capLeft = length;
    return track;
}

std::int64_t StripGeometry::BarTarget(bool rightBar, int x, int y, int width, int percent,
                                      std::int64_t current, std::int64_t count) {
    if (count <= 0)
        return -1;
    const Track track = rightBar ? RightTrack(width, percent) : LeftTrack(width, percent);
    // The cap's 12 x 12 box, widened outwards by 15 and by 6 up and down.
    const int capTop = (kBarHeight - kCapWidth) / 2 - 6;
    const int capBottom = (kBarHeight - kCapWidth) / 2 + kCapWidth + 6;
    // The box widens only away from the track, so it takes no clicks from it.
    const int capFrom = rightBar ? track.capLeft : track.capLeft - 15;
    const int capTo = rightBar ? track.capLeft + kCapWidth + 15 : track.capLeft + kCapWidth;
    if (y >= capTop && y < capBottom && x >= capFrom && x < capTo)
        return rightBar ? count - 1 : 0;
    const int trackTop = TrackTop() - 6;
    const int trackBottom = TrackTop() + kTrackHeight + 6;
    if (y < trackTop || y >= trackBottom || x < track.trackLeft || x >= track.trackRight)
        return -1;
    const double along = static_cast<double>(x - track.trackLeft) /
                         static_cast<double>(std::max(1, track.trackRight - track.trackLeft));
    double index;
    if (rightBar)
        index = static_cast<double>(current + 1) + static_cast<double>(count - current - 1) * along;
    else
        index = static_cast<double>(current) * along;
    // With current 4 of 11, a click halfway gives 2 on the left bar and 8 on the right. Near the
    // right bar's end rounding can reach count, which the clamp brings back.
    return std::clamp<std::int64_t>(std::llround(index), 0, count - 1);
}

int StripGeometry::SeparatorColumn(std::int64_t index, std::int64_t count, bool startsGroup) {
    if (index < 0 || index > count || count == 0)
        return -1;
    if (index == 0)
        return 0;
    if (index == count)
        return 3;
    return startsGroup ? 2 : 1;
}

std::int64_t StripGeometry::PageTarget(std::int64_t current, std::int64_t count, int n,
                                       bool backwards) {
    if (count <= 0)
        return -1;
    return std::clamp<std::int64_t>(backwards ? current - n : current + n, 0, count - 1);
}

StripGeometry::CachePlan StripGeometry::PlanCache(const CacheWindow& now, std::int64_t lo,
                                                  std::int64_t hi, std::int64_t capacity,
                                                  bool wholeCells) {
    CachePlan plan;
    CacheWindow& w = plan.window;
    w = now;
    hi = std::min(hi, lo + capacity - 1);
    if (lo > hi)
        return plan;
    if (w.lo > w.hi) {
        // Centres the first request: 10..16 with capacity 14 puts first at 7, leaving spare cells
        // on both sides.
        w.first = lo - (capacity - (hi - lo + 1)) / 2;
    } else if (lo < w.first || hi >= w.first + capacity) {
        // Moves the window just far enough: from first 7, a request for 16..22 gives first 9 and
        // shift 2.
        const std::int64_t first = lo < w.first ? lo : hi - capacity + 1;
        const std::int64_t shift = first - w.first;
        if (!wholeCells) {
            w.lo = 0;
            w.hi = -1;
        } else if (shift > -capacity && shift < capacity) {
            plan.shift = shift;
        }
        w.first = first;
        // Forgets cells outside the moved window. After a jump of capacity or more none remain, so
        // shift can stay 0.
        w.lo = std::max(w.lo, first);
        w.hi = std::min(w.hi, first + capacity - 1);
    }
    // lo..hi must stay one unbroken run, so a request that would leave a gap replaces it.
    if (w.lo > w.hi || hi < w.lo - 1 || lo > w.hi + 1) {
        plan.render[0] = {lo, hi};
        w.lo = lo;
        w.hi = hi;
    } else {
        plan.render[0] = {lo, w.lo - 1};
        plan.render[1] = {w.hi + 1, hi};
        w.lo = std::min(w.lo, lo);
        w.hi = std::max(w.hi, hi);
    }
    return plan;
}

StripGeometry::Range StripGeometry::CellsBeforeMove(std::int64_t index, std::int64_t delta, int n,
                                                    std::int64_t capacity) {
    const int h = n / 2;
    const std::int64_t target = index + delta;
    std::int64_t lo = delta > 0 ? index - h : target - h;
    std::int64_t hi = delta > 0 ? target + h : index + h;
    if (hi - lo + 1 < capacity) {
        if (delta > 0)
            ++hi;
        else
            --lo;
    }
    // Cuts the far end, so the cells shown at the start are kept. The range is not limited to the
    // set: near the first photo lo can be negative.
    if (delta > 0)
        hi = std::min(hi, lo + capacity - 1);
    else
        lo = std::max(lo, hi - capacity + 1);
    return {lo, hi};
}

} // namespace kestrova

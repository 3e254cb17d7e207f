#pragma once
// The filmstrip's arithmetic without a window: where its cells lie for a given width,
// what a point hits, how a move is cut into animation steps, the position in percent and
// the position bars' tracks and clicks. All sizes are device-independent pixels. Pure
// functions; nothing blocks.

#include <cstdint>
#include <vector>

namespace kestrova {

struct StripGeometry {
    static constexpr int kPitch = 151;         // one cell: separator plus thumbnail area
    static constexpr int kSeparator = 6;       // separator width, left of each area
    static constexpr int kAreaWidth = 145;     // thumbnail area width
    static constexpr int kHeight = 128;        // strip height
    static constexpr int kAreaTop = 3;         // the area runs from y 3 ...
    static constexpr int kAreaBottom = 125;    // ... to y 125
    static constexpr int kBandTop = 113;       // label and icon band: y 113 to 125
    static constexpr int kIconSize = 16;       // icon width and step
    static constexpr int kIconCount = 3;       // Print, Email, Copy
    static constexpr int kStepPixels = 10;     // animation step
    static constexpr int kStepIntervalMs = 10; // at most one step this often
    static constexpr int kBarHeight = 27;      // position bars and the lens bottom bar
    static constexpr int kCapWidth = 12;       // a position bar's end cap
    static constexpr int kTrackHeight = 7;
    static constexpr int kContainerExtra = 28; // container = strip height + 28; strip at y 1

    // The smallest odd N with N x 151 >= width - 6; at least 1.
    static int VisibleCells(int width);
    // The x of visible cell k's thumbnail area in a strip `width` wide showing n cells.
    static int AreaLeft(int k, int n, int width);
    // The centre cell's area left edge.
    static int CentreAreaLeft(int n, int width) { return AreaLeft(n / 2, n, width); }
    // The left edge of icon `icon` (0..2) in an area starting at `areaLeft`.
    static int IconLeft(int areaLeft, int icon) {
        return areaLeft + kAreaWidth - (kIconCount - icon) * kIconSize;
    }

    struct Hit {
        int cell = -1; // visible cell number, -1 outside every area
        bool inBand = false;
        int icon = -1; // 0..2 when on an icon's 16 x 12 box
    };
    // What the point (x, y) of the strip hits. Cells are not checked against the set here.
    static Hit HitTest(int x, int y, int n, int width);

    // The pixels moved after each step of a move `distance` pixels long (> 0): steps of 10,
    // the last one shorter. Empty for 0.
    static std::vector<int> StepEnds(int distance);

    // A move under way, taken a step at a time on a timer: from photo `from` towards photo
    // `target`, `moved` pixels done so far (negative leftwards).
    struct Motion {
        std::int64_t from = 0;
        std::int64_t target = 0;
        std::int64_t moved = 0;
        std::int64_t Distance() const { return (target - from) * kPitch; }
        bool Done() const { return moved == Distance(); }
        // The photo under the lens: each whole cell passed advances it by one.
        std::int64_t Current() const { return from + moved / kPitch; }
    };
    // A move of `delta` photos asked for while the strip rests on `index` (`moving` false:
    // a new motion) or while `motion` is under way (folded into it). A key's repeats
    // (`repeat`) keep a move going in their direction only as far as the photo after the
    // one passing under the lens, so that a held key stops a photo after it is let go
    // instead of working off the repeats that queued up; a separate press adds its photos to
    // the target; a move the other way turns back from where the strip is. False, and
    // `motion` as it was, when the new target lies outside the `count` photos.
    static bool FoldMove(Motion& motion, bool moving, std::int64_t index, std::int64_t delta,
                         std::int64_t count, bool repeat);
    // The pixels moved after the next step of `motion`: 10 more towards its target, the last
    // step shorter.
    static std::int64_t NextStep(const Motion& motion);
    // A motion a step or less from its target while a key still holds it on in its
    // direction (`held`: 1 right, -1 left, 0 none) goes on to the next photo, so that a held
    // key moves the strip in even steps without a pause at each photo; true when it goes on
    // (not past the `count` photos). Called before each step.
    static bool KeepGoing(Motion& motion, int held, std::int64_t count);

    // The position in percent of the lens resting on `index` of `count` photos (0 with a
    // single photo or none).
    static int RestingPercent(std::int64_t index, std::int64_t count);
    // The position in percent during a move that started at `from` and has moved
    // `moved` pixels (negative leftwards); it ends on RestingPercent of the target.
    static int MovingPercent(std::int64_t from, std::int64_t count, std::int64_t moved);

    // The position bars. `width` is the bar's width, `percent` the position.
    struct Track {
        int capLeft = 0;   // the cap's 12-pixel box
        int trackLeft = 0; // the stretched middle
        int trackRight = 0;
    };
    static Track LeftTrack(int width, int percent);
    static Track RightTrack(int width, int percent);
    static int TrackTop() { return (kBarHeight - kTrackHeight) / 2; }

    // Where a click at (x, y) on a bar leads: -1 nowhere, otherwise the photo index
    // (the first or last photo for the caps, the interpolated one on the track).
    static std::int64_t BarTarget(bool rightBar, int x, int y, int width, int percent,
                                  std::int64_t current, std::int64_t count);

    // The separator column (0..3) left of cell `index`, or -1 for the background:
    // 0 before the first photo, 3 after the last, 2 at a new group, 1 elsewhere.
    static int SeparatorColumn(std::int64_t index, std::int64_t count, bool startsGroup);

    // The target of a page move: current -/+ n, kept in the set.
    static std::int64_t PageTarget(std::int64_t current, std::int64_t count, int n, bool backwards);

    // The strip keeps rendered cells in one picture that holds a window of 2n cells (n: the
    // cells shown). `first` is the photo index of the picture's first cell; lo..hi are the
    // rendered ones (none when lo > hi).
    struct CacheWindow {
        std::int64_t first = 0;
        std::int64_t lo = 0;
        std::int64_t hi = -1;
        bool Rendered(std::int64_t index) const { return index >= lo && index <= hi; }
    };
    struct Range {
        std::int64_t lo = 0;
        std::int64_t hi = -1; // empty when hi < lo
    };
    // What rendering cells `lo`..`hi` (cut to `capacity` cells from lo) into a window takes:
    // the window after it; `shift` cells by which the rendered pixels move left (negative:
    // right) before anything is drawn, 0 for none; and the ranges still to render, in order.
    // When the window must move, whole cells slide sideways and the far side drops out; at a
    // fractional pixel ratio (`wholeCells` false) cells do not start on whole pixels, so
    // everything is rendered afresh.
    struct CachePlan {
        CacheWindow window;
        std::int64_t shift = 0;
        Range render[2];
    };
    static CachePlan PlanCache(const CacheWindow& now, std::int64_t lo, std::int64_t hi,
                               std::int64_t capacity, bool wholeCells);

    // The cells a move of `delta` photos from `index` renders before its first step: the
    // shown cells at both ends (`n` shown) and the one after them on the side it moves to,
    // at most `capacity` cells (a longer move renders the rest as it goes).
    static Range CellsBeforeMove(std::int64_t index, std::int64_t delta, int n,
                                 std::int64_t capacity);
};

} // namespace kestrova

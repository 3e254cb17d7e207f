// Filmstrip: moving along the strip (a step at a time with its animation, jumps, pages and
// groups) and the slideshow that moves on by itself.

#include "ui/filmstrip/filmstrip.h"

#include "ui/filmstrip/strip_thumbnails.h"
#include "ui/filmstrip/strip_widgets.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>

namespace kestrova {

using G = StripGeometry;

// --- Moves

bool Filmstrip::ScrollBy(std::int64_t delta, bool selectNow) {
    // The cells are about to slide under the mouse, so a remembered hover position would point at
    // the wrong one.
    SetHover(-1, -1);
    const std::int64_t count = m_set.Count();
    if (m_index < 0)
        return false;
    // A key's repeats fold into the move under way rather than queue up behind it.
    const bool repeat = m_moving && m_keyRepeat;
    // FoldMove works on a copy, so a refused move leaves the motion under way untouched.
    G::Motion motion = m_motion;
    if (!G::FoldMove(motion, m_moving, m_index, delta, count, repeat))
        return false;
    // At rest, a zero step succeeds without starting the timer or disturbing a pending selection.
    if (!m_moving && delta == 0)
        return true;
    m_selectTimer.stop();
    m_motion = motion;
    if (m_moving) {
        // Once one of the folded requests asks for immediate selection, the whole move keeps it
        // until it ends.
        m_moveSelectNow = m_moveSelectNow || selectNow;
        return true;
    }
    m_moving = true;
    m_moveSelectNow = selectNow;
    m_lastMove = MoveRecord{};
    m_stepDue = 0;
    m_moveClock.start();
    const G::Range first =
        G::CellsBeforeMove(m_index, delta, m_n, 2 * static_cast<std::int64_t>(m_n));
    EnsureRendered(first.lo, first.hi);
    // Without a visible strip the steps run in a loop, unpainted, until FinishMove clears
    // m_moving.
    if (!isVisible() || !m_view->isVisible()) {
        // Nothing to show: the move is made at once.
        while (m_moving)
            Step(false);
        return true;
    }
    // The first step at once, the others on the timer.
    Step(true);
    // The first step may already have finished the move, and the timer must not start again after
    // that.
    if (m_moving)
        m_moveTimer.start();
    return true;
}

// Advances the motion by one step: a held key may extend it, NextStep gives the new distance in
// pixels, and index, offset and percentage are derived from that. With `shown` false the same
// arithmetic runs without rendering or repainting.
void Filmstrip::Step(bool shown) {
    constexpr std::int64_t kIntervalNs = G::kStepIntervalMs * 1000000LL;
    const std::int64_t start = m_moveClock.nsecsElapsed();
    // A step that starts a whole interval or more after its due time counts as dropped. With a 10
    // ms interval, a step due at 30 that starts at 45 is one, and the next is due at 45, so lost
    // time is not caught up.
    if (shown && !m_lastMove.stepEnds.empty() && start >= m_stepDue + kIntervalNs)
        ++m_lastMove.droppedSteps;
    m_stepDue = std::max(m_stepDue + kIntervalNs, start);
    const std::int64_t count = m_set.Count();
    G::KeepGoing(m_motion, HeldDirection(), count);
    m_motion.moved = G::NextStep(m_motion);
    const std::int64_t index = m_motion.Current();
    if (index != m_index)
        SetIndex(index);
    // What remains after the whole cells passed: with a pitch of 100, a move from 5 that has
    // covered 230 pixels and reached index 7 leaves an offset of 30.
    m_offset = static_cast<int>(m_motion.moved - (m_index - m_motion.from) * G::kPitch);
    int percent = G::MovingPercent(m_motion.from, count, m_motion.moved);
    const bool done = m_motion.Done();
    // At either end of the set the bar is put exactly on 0 or 100, whatever the estimate during
    // the move gave.
    if (done) {
        if (m_motion.target == count - 1)
            percent = 100;
        else if (m_motion.target == 0)
            percent = 0;
    }
    m_percent = percent;
    if (shown) {
        // The cell coming into view on the side the strip moves from.
        const int h = m_n / 2;
        const int sign = m_motion.target >= m_motion.from ? 1 : -1;
        // Half a view on both sides plus one cell in the direction of travel: with m_n 5 and index
        // 10 moving forwards, that is 8 to 13.
        EnsureRendered(m_index - h - (sign < 0 ? 1 : 0), m_index + h + (sign > 0 ? 1 : 0));
        // repaint() draws before it returns, so the cost measured below includes the painting;
        // update() would postpone it.
        m_view->repaint();
        m_leftBar->repaint();
        m_rightBar->repaint();
    }
    const std::int64_t cost = m_moveClock.nsecsElapsed() - start;
    m_lastMove.stepEnds.push_back(static_cast<int>(
        std::min<std::int64_t>(std::abs(m_motion.moved), std::numeric_limits<int>::max())));
    m_lastMove.stepNs.push_back(cost);
    m_lastMove.maxStepNs = std::max(m_lastMove.maxStepNs, cost);
    m_lastMove.totalStepNs += cost;
    // This comes after the step has been recorded, because FinishMove can call the host through
    // Select.
    if (done)
        FinishMove();
}

// Puts the strip exactly on the target with no offset left. m_photoCached is cleared so that a
// following JumpTo to this index does not return early.
void Filmstrip::FinishMove() {
    m_moveTimer.stop();
    m_offset = 0;
    SetIndex(m_motion.target);
    m_photoCached = false;
    m_moving = false;
    m_view->update();
    Select(m_moveSelectNow);
    m_moveSelectNow = false;
}

// Stops where the strip stands: m_index keeps the last cell reached, the target is dropped and the
// host is not told. Callers choose the next position themselves.
void Filmstrip::CancelMove() {
    if (!m_moving)
        return;
    m_moveTimer.stop();
    m_moving = false;
    m_moveSelectNow = false;
    m_offset = 0;
}

// Returns 0 once the latest repeat is older than kHeldKeyMs, so a key release that goes unnoticed
// cannot keep the strip moving.
int Filmstrip::HeldDirection() const {
    // A key counts as held while its repeats keep coming.
    if (m_heldDirection == 0 || !m_heldClock.isValid() || m_heldClock.elapsed() > kHeldKeyMs)
        return 0;
    return m_heldDirection;
}

// Tells the host at once when asked to, during the slideshow or while hidden. Otherwise it is left
// to a timer that the next move or jump stops, so photos passed quickly are not announced.
void Filmstrip::Select(bool now) {
    if (now || m_playing || !isVisible())
        m_host.CurrentPhotoChanged();
    else
        m_selectTimer.start();
}

// Goes straight to a photo without animation, discards the rendered cells and tells the host
// immediately. An index outside the set, negative ones included, leaves the position alone.
void Filmstrip::JumpTo(std::int64_t index) {
    SetHover(-1, -1);
    if (m_set.Count() == 0 || index < 0 || index >= m_set.Count())
        return;
    CancelMove();
    if (index == m_index && m_photoCached)
        return;
    m_selectTimer.stop();
    SetIndex(index);
    m_photoCached = false;
    m_offset = 0;
    EmptyCache();
    m_view->update();
    UpdatePosition(G::RestingPercent(index, m_set.Count()));
    m_host.CurrentPhotoChanged();
}

void Filmstrip::JumpPage(bool backwards) {
    if (m_index < 0)
        return;
    const std::int64_t target = G::PageTarget(m_index, m_set.Count(), m_n, backwards);
    if (target != m_index)
        ScrollBy(target - m_index, false);
}

void Filmstrip::MoveTo(std::int64_t index) {
    if (m_index < 0 || index < 0 || index >= m_set.Count() || index == m_index)
        return;
    const std::int64_t distance = index > m_index ? index - m_index : m_index - index;
    // Up to one view's width is animated and anything farther is a jump: with m_n 5, going from 10
    // to 15 scrolls and going to 16 jumps.
    if (distance <= m_n)
        ScrollBy(index - m_index, false);
    else
        JumpTo(index);
}

void Filmstrip::Previous(bool wrap) {
    StopPlay();
    if (m_index > 0)
        ScrollBy(-1, false);
    else if (wrap && m_set.Count() > 1)
        JumpTo(m_set.Count() - 1);
}

void Filmstrip::Next(bool wrap) {
    StopPlay();
    if (m_index >= 0 && m_index + 1 < m_set.Count())
        ScrollBy(1, false);
    else if (wrap && m_set.Count() > 1)
        JumpTo(0);
}

void Filmstrip::First() {
    StopPlay();
    MoveTo(0);
}

void Filmstrip::Last() {
    StopPlay();
    // For an empty set this passes -1, which MoveTo ignores.
    MoveTo(m_set.Count() - 1);
}

void Filmstrip::PreviousGroup() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(m_set.PreviousGroup(static_cast<std::int32_t>(m_index)));
}

void Filmstrip::NextGroup() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(m_set.NextGroup(static_cast<std::int32_t>(m_index)));
}

void Filmstrip::PageBack() {
    StopPlay();
    JumpPage(true);
}

void Filmstrip::PageOn() {
    StopPlay();
    JumpPage(false);
}

void Filmstrip::JumpToAssetId(std::int32_t assetId) {
    JumpTo(m_set.IndexOf(assetId));
}

void Filmstrip::RemoveCurrent() {
    if (m_index < 0)
        return;
    CancelMove();
    const std::int64_t index = m_index;
    m_set.RemoveAt(static_cast<std::int32_t>(index));
    // Removing a photo shifts the positions after it, so the group bounds kept by Label no longer
    // hold.
    m_groupFrom = m_groupTo = -1;
    if (m_set.Count() == 0) {
        m_currentId = -1;
        Refresh();
        return;
    }
    m_photoCached = false;
    // The next photo has moved into the removed one's place, so the index stays. After removing
    // the last of three, index 2 equals the new count and 1 is shown.
    JumpTo(index < m_set.Count() ? index : index - 1);
}

// --- Slideshow

bool Filmstrip::Play() {
    if (m_playing)
        return true;
    if (m_set.Count() == 0 || m_index < 0)
        return false;
    // Set before the first move, so that a selection made during it already counts as part of the
    // slideshow. That move happens right away and wraps to the first photo from the last.
    m_playing = true;
    if (m_index + 1 >= m_set.Count())
        JumpTo(0);
    else
        ScrollBy(1, true);
    m_playTimer.start();
    m_host.PlayingChanged(true);
    return true;
}

// Does nothing unless the slideshow is running, so the manual moves can call it freely without
// repeated notices to the host.
void Filmstrip::StopPlay() {
    if (!m_playing)
        return;
    m_playTimer.stop();
    m_playing = false;
    m_host.PlayingChanged(false);
}

void Filmstrip::AdvanceSlide() {
    if (!m_playing)
        return;
    m_playTimer.start(); // the clip's end starts the next photo's full time
    PlayTick();
}

void Filmstrip::PlayTick() {
    // A clip being played holds the slideshow until it ends.
    if (!m_playing || m_index < 0 || m_host.SlideHeld())
        return;
    if (m_index + 1 >= m_set.Count()) {
        JumpTo(0);
        // Restarted after the jump, so the first photo gets its full time however long the host
        // took to show it.
        m_playTimer.start();
    } else {
        ScrollBy(1, true);
    }
}

} // namespace kestrova

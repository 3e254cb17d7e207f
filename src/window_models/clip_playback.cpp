/*
 * Runs the small state machine behind one clip: the user's toggles and the player's reports move
 * the same state, with position and running time kept beside it. Toggle changes the state at once
 * and returns the action the caller has to carry out on the player. While no clip is loaded,
 * reports of start, pause, end and movement are dropped, so one that arrives after Clear cannot
 * bring the clip back.
 */
#include "window_models/clip_playback.h"

#include "imaging/video_clip.h"

#include <algorithm>

namespace kestrova {

void ClipPlayback::Load(std::int64_t durationMs) {
    m_state = ClipState::Still;
    m_position = 0;
    m_duration = std::max<std::int64_t>(durationMs, 0);
}

void ClipPlayback::Clear() {
    m_state = ClipState::None;
    m_position = 0;
    m_duration = 0;
}

ClipAction ClipPlayback::Toggle() {
    switch (m_state) {
    case ClipState::None:
        return ClipAction::Nothing;
    case ClipState::Playing:
        m_state = ClipState::Paused;
        return ClipAction::Pause;
    case ClipState::Ended:
        m_state = ClipState::Playing;
        m_position = 0;
        return ClipAction::Restart;
    case ClipState::Still:
    case ClipState::Paused:
        m_state = ClipState::Playing;
        return ClipAction::Play;
    }
    return ClipAction::Nothing;
}

void ClipPlayback::Started() {
    if (m_state != ClipState::None)
        m_state = ClipState::Playing;
}

void ClipPlayback::PausedByPlayer() {
    // Only a playing clip can become paused. A pause reported after the end leaves Ended in place,
    // so the next Toggle still restarts.
    if (m_state == ClipState::Playing)
        m_state = ClipState::Paused;
}

void ClipPlayback::Ended() {
    if (m_state == ClipState::None)
        return;
    m_state = ClipState::Ended;
    if (m_duration > 0)
        m_position = m_duration;
}

void ClipPlayback::Moved(std::int64_t positionMs) {
    if (m_state == ClipState::None)
        return;
    m_position = std::max<std::int64_t>(positionMs, 0);
    if (m_duration > 0)
        m_position = std::min(m_position, m_duration);
}

void ClipPlayback::SetDuration(std::int64_t durationMs) {
    // A report of 0 or less keeps the running time already known.
    if (durationMs > 0)
        m_duration = durationMs;
}

std::int64_t ClipPlayback::SeekTarget(int x, int width) const {
    if (width <= 0 || m_duration <= 0)
        return 0;
    const std::int64_t clamped = std::clamp(x, 0, width);
    // Multiplies before dividing, in 64 bits: 7000 ms, x 50 and width 200 give 350000 / 200 =
    // 1750. Dividing first would give 0 everywhere but at the right end.
    return m_duration * clamped / width;
}

std::string ClipPlayback::TimeText() const {
    if (m_duration <= 0)
        return FormatClipDuration(m_position);
    return FormatClipDuration(m_position) + " / " + FormatClipDuration(m_duration);
}

} // namespace kestrova

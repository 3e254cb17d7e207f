#pragma once
// The rules of playing a video clip in the single-photo view, without widgets: whether the
// clip's still (with its play mark) or the moving picture is shown, what Space and a click
// do, where a click on the position bar seeks, the time shown beside the bar, and whether a
// running slideshow waits for the clip. The player widget tells it what the media player
// reports and does what it answers.
//
// No Qt, no threads; GUI thread only.

#include <cstdint>
#include <string>

namespace kestrova {

enum class ClipState {
    None,    // no clip shown
    Still,   // the clip's frame with a play mark: nothing started yet
    Playing, //
    Paused,  //
    Ended,   // played to its end: the still again, with its play mark
};

// What the widget is to do with the media player.
enum class ClipAction { Nothing, Play, Pause, Restart };

class ClipPlayback {
public:
    // A clip of `durationMs` (0 when unknown) is shown, not started.
    void Load(std::int64_t durationMs);
    void Clear();

    // Space, a click on the picture or the play button: starts, pauses or resumes; a clip
    // that ended starts again from its beginning.
    ClipAction Toggle();
    // What the media player reported.
    void Started();
    void PausedByPlayer();
    void Ended();
    void Moved(std::int64_t positionMs);
    // The running time as the media player learned it (it may differ from the catalog's).
    void SetDuration(std::int64_t durationMs);

    ClipState State() const { return m_state; }
    bool Active() const { return m_state != ClipState::None; }
    // The play mark is drawn over the picture: before the start, paused and at the end.
    bool ShowsPlayMark() const {
        return m_state == ClipState::Still || m_state == ClipState::Paused ||
               m_state == ClipState::Ended;
    }
    // The moving picture (or the frame it was paused at) is shown instead of the still.
    bool ShowsFrames() const {
        return m_state == ClipState::Playing || m_state == ClipState::Paused;
    }
    std::int64_t Position() const { return m_position; }
    std::int64_t Duration() const { return m_duration; }

    // The position a click `x` pixels into a bar `width` pixels wide asks for, within the
    // clip (0 for an empty bar or an unknown running time).
    std::int64_t SeekTarget(int x, int width) const;
    // "0:03 / 0:07" (only the position when the running time is unknown).
    std::string TimeText() const;

    // A slideshow that shows this clip plays it and waits until it ended.
    bool HoldsSlideshow() const {
        return m_state == ClipState::Still || m_state == ClipState::Playing;
    }

private:
    ClipState m_state = ClipState::None;
    std::int64_t m_position = 0;
    std::int64_t m_duration = 0;
};

} // namespace kestrova

#pragma once
// Runs the calling thread's Qt events until a condition holds, waking at least every
// kWaitRecheckMs to recheck it (the condition is also checked after every pass of events).
// Keyboard and mouse input for the application is dropped while it waits, except input
// aimed at `liveWindow` or one of its children (a progress window's Stop button), or at a
// window that carries the property kTakesInputDuringWaits (a message box or a login dialog
// that the work opens while it waits must be answerable). Input is judged where Qt hands it
// to a widget: the window system's delivery to a top-level's window object (which has no
// parent) passes, since Qt then delivers it again to the widget it is for. Returns false
// when the thread cannot run events at all.

#include <functional>

class QObject;

namespace kestrova {

// Often enough that a flag set by another thread (an abort) is seen well within a second.
inline constexpr int kWaitRecheckMs = 250;

// A boolean property of a window (a QObject): set true, its input passes during waits.
inline constexpr const char* kTakesInputDuringWaits = "takesInputDuringWaits";

bool WaitWhileRunningEvents(const std::function<bool()>& finished, QObject* liveWindow = nullptr);

} // namespace kestrova

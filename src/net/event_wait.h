#pragma once
// Runs the calling thread's Qt events until a condition holds, waking at least every
// 1000 ms to recheck it (the condition is also checked after every pass of events).
// Keyboard and mouse input for the application is dropped while it waits, except input
// aimed at `liveWindow` or one of its children (a progress window's Stop button). Returns
// false when the thread cannot run events at all.

#include <functional>

class QObject;

namespace kestrova {

bool WaitWhileRunningEvents(const std::function<bool()>& finished, QObject* liveWindow = nullptr);

} // namespace kestrova

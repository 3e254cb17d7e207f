#pragma once
// Runs the calling thread's Qt events until a condition holds, waking at least every
// 1000 ms to recheck it. Keyboard and mouse input for the application is dropped while
// it waits. Returns false when the thread cannot run events at all.

#include <functional>

namespace kestrova {

bool WaitWhileRunningEvents(const std::function<bool()>& finished);

} // namespace kestrova

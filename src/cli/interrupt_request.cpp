#include "cli/interrupt_request.h"

#include <atomic>
#include <unistd.h>

namespace kestrova::cli {

namespace {

// Set from the signal handler; lock-free, so reading and writing it there is safe.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    if (g_interrupts.fetch_add(1) >= 1)
        _exit(130);
}

} // namespace

InterruptRequest::InterruptRequest() {
    g_interrupts = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_previous);
}

InterruptRequest::~InterruptRequest() {
    sigaction(SIGINT, &m_previous, nullptr);
}

bool InterruptRequest::Requested() const {
    return g_interrupts.load() > 0;
}

} // namespace kestrova::cli

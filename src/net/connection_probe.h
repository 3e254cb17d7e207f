#pragma once
// A reachability test: can a TCP connection be made for this URL (to the proxy when the
// route takes the URL's host through one)? The GET head is normally sent before the
// connection is closed; the answer is never read, except by the proxy trial's
// ProbeProxy. Blocks the calling thread, running its Qt events, until the attempt ends: at
// most the connect time-out of 10 s, and within a quarter of a second of the abort flag
// (when one is given) being set.

#include "net/proxy_route.h"

#include <atomic>
#include <string>

namespace kestrova {

class ConnectionProbe {
public:
    // `route`: how the probe connects. `abort`: set by another thread to end a probe under
    // way as failed. Not owned.
    explicit ConnectionProbe(ProxyRoute route = ProxyRoute::Direct(),
                             const std::atomic<bool>* abort = nullptr)
        : m_route(std::move(route)), m_abort(abort) {}

    bool Probe(const std::string& url);

    // The proxy trial's probe. A proxy that connects is not yet a working one: one that
    // wants a login this program cannot give answers 407 to every request. So on a route
    // that proxies the URL's host this waits up to `answerWaitMs` for the status of the
    // answer and counts a 407 as a failure (silence or any other status: it works).
    bool ProbeProxy(const std::string& url, int answerWaitMs = 5000);

private:
    bool Run(const std::string& url, int answerWaitMs);

    ProxyRoute m_route;
    const std::atomic<bool>* m_abort;
};

} // namespace kestrova

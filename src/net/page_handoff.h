#pragma once
// Hands a web address that carries a secret (the print service's result pages carry the
// password) to the browser without the secret ever appearing on a command line: the
// browser is started with a one-time address on 127.0.0.1 whose answer redirects it to
// the real page. Only the first request for the random token, from a process of the same
// user, gets the redirect; then, or when the lifetime ends, the address is forgotten.
//
// Each handoff runs on a small thread of its own (plain sockets, no Qt) that never
// touches the caller's state.

#include <string>

namespace kestrova {

class PageHandoff {
public:
    static constexpr int kDefaultLifetimeMs = 120000;

    // Starts serving the redirect to `url` (which must pass IsWebAddress) and returns the
    // one-time address "http://127.0.0.1:PORT/TOKEN"; empty when `url` is refused or no
    // socket could be made. `url` is wiped from this copy's memory once served or expired.
    static std::string Start(std::string url, int lifetimeMs = kDefaultLifetimeMs);

    // Handoffs not yet served or expired.
    static int Pending();
    // Waits up to `milliseconds` until no handoff is pending; true when none is.
    static bool WaitUntilNonePending(int milliseconds);
};

// The user id owning the IPv4 TCP connection whose local end is 127.0.0.1:`localPort`
// and whose remote end is port `remotePort`, read from a /proc/net/tcp listing; -1 when
// the listing has no such line.
long LoopbackConnectionOwner(const std::string& procNetTcp, unsigned localPort,
                             unsigned remotePort);

} // namespace kestrova

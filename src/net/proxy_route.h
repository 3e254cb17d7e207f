#pragma once
// The process-wide proxy route: undetermined at start, then direct or through one HTTP
// proxy for the rest of the run. Settled once, by the first request that needs it
// (SettleRoute in proxy_discovery.h); every request only reads it.
//
// Thread contract: written only by the thread that settles it, while Settling() is true;
// read by any thread without a lock. State and address are kept in one atomic word, so a
// reader never sees the state of one write with the address of another.

#include <cstdint>

namespace kestrova {

// An IPv4 socket address, both fields in host byte order.
struct SocketAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

enum class ProxyRouteState { kUndetermined, kDirect, kViaProxy };

class ProxyRoute {
public:
    static ProxyRouteState State();
    // Valid in the via-proxy state only.
    static SocketAddress ProxyAddress();
    static void SetDirect();
    static void SetViaProxy(SocketAddress proxy);

    // Marks that a settling is under way, so that the requests the trial makes itself do
    // not start another one.
    static bool Settling();
    static void SetSettling(bool settling);

    // Back to undetermined and not settling: tests simulate several runs in one process.
    static void ResetForTesting();
};

} // namespace kestrova

#include "net/proxy_route.h"

#include <atomic>

namespace kestrova {

namespace {

// bits 0-31 address, 32-47 port, 48-49 state
std::atomic<std::uint64_t> g_route{0};
std::atomic<bool> g_settling{false};

std::uint64_t Pack(ProxyRouteState state, SocketAddress address) {
    return static_cast<std::uint64_t>(address.address) |
           (static_cast<std::uint64_t>(address.port) << 32) |
           (static_cast<std::uint64_t>(state) << 48);
}

} // namespace

ProxyRouteState ProxyRoute::State() {
    return static_cast<ProxyRouteState>((g_route.load() >> 48) & 3);
}

SocketAddress ProxyRoute::ProxyAddress() {
    const std::uint64_t word = g_route.load();
    return SocketAddress{static_cast<std::uint32_t>(word), static_cast<std::uint16_t>(word >> 32)};
}

void ProxyRoute::SetDirect() {
    g_route.store(Pack(ProxyRouteState::kDirect, {}));
}

void ProxyRoute::SetViaProxy(SocketAddress proxy) {
    g_route.store(Pack(ProxyRouteState::kViaProxy, proxy));
}

bool ProxyRoute::Settling() {
    return g_settling.load();
}

void ProxyRoute::SetSettling(bool settling) {
    g_settling.store(settling);
}

void ProxyRoute::ResetForTesting() {
    g_route.store(Pack(ProxyRouteState::kUndetermined, {}));
    g_settling.store(false);
}

} // namespace kestrova

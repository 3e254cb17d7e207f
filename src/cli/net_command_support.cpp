/*
 * Gives network commands a Qt application object to run on and turns a proxy route into the word
 * or address they print.
 */
#include "cli/net_command_support.h"

#include "net/host_address.h"
#include "net/proxy_route.h"

#include <QCoreApplication>

#include <memory>

namespace kestrova::cli {

void EnsureNetworkEventLoop() {
    if (QCoreApplication::instance() != nullptr)
        return;
    // QCoreApplication keeps references to argc and argv, so both must outlive it; as statics they
    // last until the process ends.
    static int argc = 1;
    static char name[] = "kestrova-cli";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

std::string DescribeRoute(const ProxyRoute& route) {
    switch (route.state) {
    case ProxyRouteState::kViaProxy: {
        const SocketAddress proxy = route.proxy;
        return "proxy " + FormatIpv4(proxy.address) + ":" + std::to_string(proxy.port);
    }
    case ProxyRouteState::kDirect:
        return "direct";
    case ProxyRouteState::kUndetermined:
        break;
    }
    return "undetermined";
}

} // namespace kestrova::cli

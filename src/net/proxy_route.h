#pragma once
// How a request reaches its server: straight, or through one HTTP proxy. A plain value:
// proxy discovery (proxy_discovery.h) produces one, the process's owner of the route
// (process_route.h) keeps the one settled for the run, and every request is handed the
// route it is to use. Nothing here is shared or locked.

#include "net/host_address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

enum class ProxyRouteState { kUndetermined, kDirect, kViaProxy };

struct ProxyRoute {
    ProxyRouteState state = ProxyRouteState::kUndetermined;
    // Valid in the via-proxy state only.
    SocketAddress proxy;
    // The value of the "Proxy-Authorization" header ("Basic " and the base64 of
    // "user:password"), empty when the proxy asks for no login. A secret: never logged.
    std::string authorization;
    // Hosts that never go through the proxy, as the no_proxy convention lists them:
    // "example.com" and ".example.com" (that domain and every host in it), an address, or
    // "*" for every host. Ports are not compared.
    std::vector<std::string> bypass;

    static ProxyRoute Direct();
    static ProxyRoute ViaProxy(SocketAddress proxy, std::string authorization = {},
                               std::vector<std::string> bypass = {});

    // Whether a request for `host` ("name" or "name:port") goes through the proxy: only on
    // a via-proxy route, never for the loopback host (localhost, 127.x.x.x, ::1), and not
    // for a host the bypass list names.
    bool ProxiesHost(const std::string& host) const;
};

// "Basic " followed by the base64 of "user:password": a Proxy-Authorization value.
std::string BasicAuthorization(const std::string& user, const std::string& password);

// The entries of a no_proxy text ("a.example, .b.example:8080 , 10.0.0.1"), without blanks
// and ports, lower case.
std::vector<std::string> ParseBypassList(const std::string& text);

} // namespace kestrova

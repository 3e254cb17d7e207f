#pragma once
// The proxy route of this run, settled once by the first request that asks for it and then
// handed to every request. Settling runs proxy discovery (proxy_discovery.h) on the thread
// that asks first and blocks that thread for as long as the trial takes; a thread that asks
// while the trial is under way waits for its result, so no request goes direct just because
// another thread happened to be settling. The trial's own downloads and probes are handed
// their routes by the trial and never ask here.
//
// Thread contract: every member may be called from any thread.

#include "net/proxy_route.h"

#include <functional>
#include <string>

namespace kestrova {

class ProcessRoute {
public:
    // The route for requests of this run, settled for `url` when it is still undetermined.
    // Blocks while a settling runs (here or on another thread).
    static ProxyRoute For(const std::string& url);
    // The route as it stands, undetermined when no settling has ended yet. Never blocks.
    static ProxyRoute Current();

    // Tests simulate several runs in one process: back to undetermined, with the real
    // settling (or `settle` in its place).
    static void ResetForTesting(std::function<ProxyRoute(const std::string& url)> settle = {});
    // Fixes the route as a settling would have.
    static void SetForTesting(const ProxyRoute& route);
};

} // namespace kestrova

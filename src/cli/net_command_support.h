#pragma once
// What the network commands share: the Qt event loop their requests run on, and the
// route decision of `--direct`.

#include "net/proxy_route.h"

#include <string>

namespace kestrova::cli {

// Makes sure this process has a QCoreApplication, so that requests on the main thread get
// their socket events and timers. Idempotent; the object lives until the process ends.
void EnsureNetworkEventLoop();

// "direct" or "proxy A.B.C.D:PORT": a settled route as the commands print it.
std::string DescribeRoute(const ProxyRoute& route);

} // namespace kestrova::cli

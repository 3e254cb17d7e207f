// kestrova-cli proxy URL: settles the proxy route for URL as the first request of a run
// does, printing each line the trial writes to the diagnostic log, then "route: direct" or
// "route: proxy A.B.C.D:PORT".

#include "cli/commands.h"
#include "cli/net_command_support.h"
#include "net/proxy_discovery.h"
#include "net/proxy_route.h"

#include <iostream>

namespace kestrova::cli {

int RunProxy(CliArgs& args) {
    const std::string url = args.ExactPositionals(1)[0];
    EnsureNetworkEventLoop();
    ProxySources sources = ProxySources::System();
    auto log = sources.log;
    sources.log = [log](const std::string& line) {
        std::cout << line << std::flush; // each line ends in its own newline
        log(line);
    };
    ProxyDiscovery discovery(std::move(sources));
    const ProxyRoute route = discovery.SettleRoute(url);
    std::cout << "route: " << DescribeRoute(route) << "\n";
    return kExitOk;
}

} // namespace kestrova::cli

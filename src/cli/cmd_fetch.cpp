// kestrova-cli fetch URL [--direct]: one GET through the program's own HTTP client, with
// the proxy route settled as the program settles it (or direct with --direct). Prints
// "status N" on one line, then the body exactly as received.

#include "cli/commands.h"
#include "cli/net_command_support.h"
#include "net/http_fetcher.h"
#include "net/process_route.h"

#include <cstdio>
#include <stdexcept>

namespace kestrova::cli {

int RunFetch(CliArgs& args) {
    const bool direct = args.TakeFlag("--direct");
    const std::string url = args.ExactPositionals(1)[0];
    EnsureNetworkEventLoop();
    HttpFetcher fetcher(direct ? ProxyRoute::Direct() : ProcessRoute::For(url));
    std::string body;
    const bool ok = fetcher.Get(url, body);
    if (fetcher.Status() == 0)
        throw std::runtime_error(url + ": no answer: " + fetcher.FailureReason());
    const std::string& received = ok ? body : fetcher.Received();
    std::printf("status %d\n", fetcher.Status());
    std::fwrite(received.data(), 1, received.size(), stdout);
    std::fflush(stdout);
    if (!ok)
        throw std::runtime_error(url + ": the server answered status " +
                                 std::to_string(fetcher.Status()));
    return kExitOk;
}

} // namespace kestrova::cli

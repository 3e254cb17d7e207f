// kestrova-cli pac SCRIPT URL [HOST] [--time ISO8601] [--resolve NAME=ADDR]... [--my-ip ADDR]
// Runs a proxy auto-configuration script as the program does (its own library appended,
// in a fresh interpreter with the time and memory limits) and prints what FindProxyForURL
// returns for URL. SCRIPT is a file, or an http:// address fetched as the program fetches
// scripts (settings files followed). HOST defaults to the URL's host part.
//   --time      fixes the clock: "2009-03-03T03:34:01" is local time, a "Z" or "+05:30"
//               suffix also fixes the local time zone for the run
//   --resolve   answers a name with an address (repeatable); other names use the system
//   --my-ip     the address myIpAddress() reports

#include "cli/commands.h"
#include "cli/net_command_support.h"
#include "net/host_address.h"
#include "net/pac_engine.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrova::cli {

namespace {

struct FixedTime {
    double utcMs = 0;
    bool hasOffset = false;
    int offsetSeconds = 0;
};

FixedTime ParseIsoTime(const std::string& text) {
    static const std::regex form(
        R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(Z|[+-]\d{2}:?\d{2})?)");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        throw UsageError("--time wants YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM], got \"" + text + "\"");
    std::tm t{};
    t.tm_year = std::stoi(match[1]) - 1900;
    t.tm_mon = std::stoi(match[2]) - 1;
    t.tm_mday = std::stoi(match[3]);
    t.tm_hour = std::stoi(match[4]);
    t.tm_min = std::stoi(match[5]);
    t.tm_sec = match[6].matched ? std::stoi(match[6]) : 0;
    FixedTime fixed;
    if (match[7].matched) {
        const std::string zone = match[7];
        if (zone != "Z") {
            const std::string digits = std::regex_replace(zone.substr(1), std::regex(":"), "");
            fixed.offsetSeconds =
                (std::stoi(digits.substr(0, 2)) * 3600 + std::stoi(digits.substr(2, 2)) * 60) *
                (zone[0] == '-' ? -1 : 1);
        }
        fixed.hasOffset = true;
        fixed.utcMs = (static_cast<double>(timegm(&t)) - fixed.offsetSeconds) * 1000.0;
    } else {
        t.tm_isdst = -1;
        fixed.utcMs = static_cast<double>(mktime(&t)) * 1000.0;
    }
    return fixed;
}

std::string ReadScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot read the script file");
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > PacEngine::kMaxScriptBytes)
        throw std::runtime_error(path + ": the script is too large");
    return text.str();
}

} // namespace

int RunPac(CliArgs& args) {
    const std::optional<std::string> time = args.TakeOption("--time");
    const std::vector<std::string> resolves = args.TakeOptions("--resolve");
    const std::optional<std::string> myIp = args.TakeOption("--my-ip");
    const std::vector<std::string> positionals = args.Positionals();
    if (positionals.size() < 2 || positionals.size() > 3)
        throw UsageError("expected SCRIPT URL [HOST]");
    const std::string& script = positionals[0];
    const std::string& url = positionals[1];
    const std::string host = positionals.size() == 3 ? positionals[2] : PacEngine::HostOfUrl(url);

    std::map<std::string, std::uint32_t> table;
    for (const std::string& entry : resolves) {
        const std::size_t equals = entry.find('=');
        const auto address =
            equals == std::string::npos ? std::nullopt : ParseIpv4Literal(entry.substr(equals + 1));
        if (!address)
            throw UsageError("--resolve wants NAME=A.B.C.D, got \"" + entry + "\"");
        table[entry.substr(0, equals)] = *address;
    }
    std::optional<std::uint32_t> ownAddress;
    if (myIp) {
        ownAddress = ParseIpv4Literal(*myIp);
        if (!ownAddress)
            throw UsageError("--my-ip wants A.B.C.D, got \"" + *myIp + "\"");
    }

    PacEnvironment environment = PacEnvironment::System();
    const auto systemLookup = environment.lookup;
    if (ownAddress) {
        environment.hostName = [] { return std::string("kestrova-own-host"); };
        environment.routeAddress = nullptr; // the address given stands
    }
    environment.lookup = [table, systemLookup, ownAddress](const std::string& name) {
        if (ownAddress && name == "kestrova-own-host")
            return *ownAddress;
        auto found = table.find(name);
        return found != table.end() ? found->second : systemLookup(name);
    };
    if (time) {
        const FixedTime fixed = ParseIsoTime(*time);
        environment.now = [fixed] { return fixed.utcMs; };
        if (fixed.hasOffset)
            environment.localOffset = [fixed](double) { return fixed.offsetSeconds; };
    }

    PacEngine engine(environment);
    if (script.rfind("http://", 0) == 0) {
        EnsureNetworkEventLoop();
        // Scripts are fetched straight from their servers, as while a route is settled.
        if (!engine.LoadScript(script))
            throw std::runtime_error(script + ": no script could be loaded from there");
    } else {
        engine.SetScript(ReadScriptFile(script));
    }
    const PacOutcome outcome = engine.Evaluate(url, host);
    switch (outcome.kind) {
    case PacOutcome::Kind::kString:
        std::cout << outcome.text << "\n";
        return kExitOk;
    case PacOutcome::Kind::kNotString:
        throw std::runtime_error(script + ": FindProxyForURL returned " + outcome.text +
                                 ", not a string");
    case PacOutcome::Kind::kError:
        break;
    }
    throw std::runtime_error(script + ": the script failed: " + outcome.text);
}

} // namespace kestrova::cli

#pragma once
// Proxy auto-configuration: fetches a PAC script (or discovers one, WPAD style), and asks
// its FindProxyForURL which proxies to use for a URL. Created when a proxy settling starts
// and destroyed when it ends; used from that thread alone.
//
// Every outside dependency is a member of PacEnvironment, so tests fix the resolver, the
// clock, the host name, the downloads and the DHCP answers.

#include "net/pac_script_runner.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

struct PacEnvironment {
    // Name to IPv4 address (host order), 0 when it does not resolve. Blocks.
    std::function<std::uint32_t(const std::string&)> lookup;
    // The computer's host name.
    std::function<std::string()> hostName;
    // The computer's own address as scripts see it: that of the interface carrying the
    // default route (0 when there is none). Empty, or 0: the host name's address instead.
    std::function<std::uint32_t()> routeAddress;
    // The clock and time zone that scripts see; empty members mean the system's.
    std::function<double()> now;
    std::function<int(double)> localOffset;
    // Downloads `url`; true with the text on success. Blocks.
    std::function<bool(const std::string& url, std::string& text)> fetch;
    // The proxy auto-discovery addresses (DHCP option 252) known for the interfaces.
    std::function<std::vector<std::string>()> dhcpWpadAddresses;
    PacLimits limits;

    // The real world: the system resolver, gethostname, the system clock, HttpFetcher and
    // the DHCP lease files.
    static PacEnvironment System();
};

class PacEngine {
public:
    // A chain of settings files that point to one another is followed this far.
    static constexpr int kMaxSettingsReferences = 5;
    // Larger downloads are not taken as scripts.
    static constexpr std::size_t kMaxScriptBytes = 8u * 1024 * 1024;

    // Finds the own host name; the own address is the default route's interface address,
    // else the host name's (0 when neither is known); then drops one trailing "." from the
    // stored name.
    explicit PacEngine(PacEnvironment environment = PacEnvironment::System());

    // Fetches the script at `address`, or discovers one when `address` is empty. A text
    // that starts with "[" is a settings file whose [URL] section names the script in
    // "AutoConfigJSURL=". False when the own address is unknown, nothing could be fetched,
    // or a settings file names no script. Blocks for the downloads.
    bool LoadScript(const std::string& address);

    // Uses `text` as the downloaded script, as LoadScript would after a fetch.
    void SetScript(const std::string& text);

    // What the script's FindProxyForURL returns for `url`; empty when no script is loaded,
    // the URL has no host, or the script fails or returns something other than a string.
    std::string FindProxy(const std::string& url);

    // The same call with the host given and the full outcome (for the command line).
    PacOutcome Evaluate(const std::string& url, const std::string& host);

    // The host part of a URL as FindProxy passes it: after "://", cut at ":" and "/".
    static std::string HostOfUrl(const std::string& url);

    // Resolves as the PAC functions do: the text up to its first ":" as a dotted IPv4
    // literal in any classic form, else by name lookup; 0 when neither works.
    std::uint32_t Resolve(const std::string& text) const;

    // The "AutoConfigJSURL=" value of the [URL] section of a settings file, or empty.
    static std::string SettingsScriptAddress(std::string settings);

    std::uint32_t OwnAddress() const { return m_ownAddress; }
    const std::string& OwnHostName() const { return m_ownHostName; }
    const std::string& ScriptText() const { return m_scriptText; }

private:
    bool Fetch(const std::string& url, std::string& text);
    bool Discover(std::string& text);

    PacEnvironment m_environment;
    std::uint32_t m_ownAddress = 0;
    std::string m_ownHostName;
    std::string m_scriptAddress;
    std::string m_scriptText;
};

// The PAC library script that is appended to every downloaded script.
std::string PacLibraryScript();

} // namespace kestrova

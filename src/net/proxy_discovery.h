#pragma once
// Proxy discovery: gathers candidate routes from the user's settings, tries them in order
// with a ConnectionProbe for the very URL being requested, and returns the first route that
// works (direct when none does). A proxy that answers the trial with 407 (it wants a login
// we do not have) does not work. The owner of the run's route (process_route.h) calls it
// once per run and blocks the asking thread until the trial ends. The trial hands every
// probe and download its route itself. Every step is written to the diagnostic log; no
// failure is shown to the user.
//
// Sources, in order (the first non-empty list wins):
//  1. Firefox (or another Mozilla browser) when it is the default browser: the newest
//     prefs.js below the profile folders, its network.proxy.* preferences.
//  2. The desktop's proxy settings: KDE's kioslaverc, else GNOME's org.gnome.system.proxy.
//  3. The http_proxy / HTTP_PROXY environment value; a "user:password@" in it goes along
//     to the proxy as a Basic login.
// The no_proxy / NO_PROXY environment value names hosts that every proxy route leaves
// alone, and the loopback host is never proxied.
//  4. Automatic discovery (WPAD), unless an earlier source already tried it.

#include "net/pac_engine.h"
#include "net/proxy_route.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// The desktop's proxy settings in the shape of a browser connection setting.
struct DesktopProxySettings {
    static constexpr int kDirect = 1;
    static constexpr int kProxyServer = 2;
    static constexpr int kScriptAddress = 4;
    static constexpr int kAutoDetect = 8;
    int flags = 0;
    std::string proxyServer;   // "host:port", "http://host:port" or "http=host:port;..."
    std::string scriptAddress; // the PAC address
};

// Where the settings come from. Every member is a seam that tests replace.
struct ProxySources {
    // The desktop id of the default web browser ("firefox.desktop"); empty when unknown.
    std::function<std::string()> defaultBrowser;
    // Folders searched (recursively) for the newest Mozilla "prefs.js".
    std::vector<std::string> mozillaProfileFolders;
    // The desktop's proxy settings; nothing when the desktop has none to offer.
    std::function<std::optional<DesktopProxySettings>()> desktopSettings;
    // An environment variable; nothing when it is not set.
    std::function<std::optional<std::string>(const char*)> environment;
    // The PAC engine's world.
    PacEnvironment pac;
    // True when `url` can be reached on `route` (for a proxy: it connects and does not
    // answer 407).
    std::function<bool(const std::string& url, const ProxyRoute& route)> probe;
    // Receives each diagnostic line (already free of passwords and secret query values).
    std::function<void(const std::string& line)> log;

    // The real places: xdg-settings, ~/.mozilla and its sandboxed variants, kioslaverc or
    // gsettings, the process environment, the system's PAC environment, ConnectionProbe
    // and the diagnostic log.
    static ProxySources System();
};

class ProxyDiscovery {
public:
    explicit ProxyDiscovery(ProxySources sources);
    ~ProxyDiscovery();

    // Tries the candidates for `url` (see above); the route that worked, else direct.
    ProxyRoute SettleRoute(const std::string& url);

    // The candidate list for `url`: entries separated by ";", possibly empty.
    std::string ProxyCandidates(const std::string& url);

private:
    std::string FromMozilla(const std::string& url);
    std::string FromDesktop(const std::string& url);
    std::string FromEnvironment();
    std::string FromAutoDiscovery(const std::string& url);
    PacEngine& Engine();
    void Log(const std::string& line);

    ProxySources m_sources;
    std::unique_ptr<PacEngine> m_engine;
    bool m_autoDetectTried = false;
    // From the environment: the proxy ("host:port") whose login it gives, and that login.
    std::string m_loginProxy;
    std::string m_loginAuthorization;
};

// The trial with the real sources: what the run's route owner calls once.
ProxyRoute SettleRoute(const std::string& url);

// --- Parts, public for tests.

// The value of preference "network.proxy.<key>" in the text of a prefs.js file: what
// follows `user_pref("network.proxy.<key>", ` up to ");" at the end of a line (LF or
// CR LF), without one pair of enclosing double quotes. Empty when missing.
std::string MozillaProxyPreference(const std::string& prefs, const std::string& key);

// The newest file named prefs.js (any case) that can be read, below any of `folders`.
std::optional<std::string> NewestMozillaPrefs(const std::vector<std::string>& folders);

// A browser's proxy server text reduced to its HTTP proxy: the text after "http://",
// else after "http=" up to ";" (when `cutAtSemicolon`), else unchanged.
std::string ReduceProxyServerText(const std::string& text, bool cutAtSemicolon = true);

// "user:password@" taken out of every address in `text`, and the values of query
// parameters whose names suggest a secret replaced by "***": what a log line may show.
std::string RedactForLog(const std::string& text);

// The desktop's settings as KDE's kioslaverc text describes them (its [Proxy Settings]).
std::optional<DesktopProxySettings> ParseKioslaverc(const std::string& text);

} // namespace kestrova

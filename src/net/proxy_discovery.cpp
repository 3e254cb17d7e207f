#include "net/proxy_discovery.h"

#include "app/diagnostic_log.h"
#include "net/connection_probe.h"
#include "net/host_address.h"
#include "platform/special_folders.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxPrefsBytes = 16u * 1024 * 1024;

std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void AppendPart(std::string& list, const std::string& part) {
    if (part.empty())
        return;
    if (!list.empty())
        list += "; ";
    list += part;
}

// Runs a program with an argument vector (never a shell) and returns its standard output.
std::optional<std::string> RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(2000))
        return std::nullopt;
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

// A gsettings value printed as 'text' (or a number) without the quotes.
std::string GsettingsValue(const std::string& schema, const std::string& key) {
    auto output = RunProgram("gsettings",
                             {"get", QString::fromStdString(schema), QString::fromStdString(key)});
    if (!output)
        return {};
    std::string value = Trim(*output);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::optional<DesktopProxySettings> GnomeProxySettings() {
    const std::string mode = GsettingsValue("org.gnome.system.proxy", "mode");
    DesktopProxySettings settings;
    settings.flags = DesktopProxySettings::kDirect;
    if (mode == "manual") {
        const std::string host = GsettingsValue("org.gnome.system.proxy.http", "host");
        const std::string port = GsettingsValue("org.gnome.system.proxy.http", "port");
        if (!host.empty()) {
            settings.flags |= DesktopProxySettings::kProxyServer;
            settings.proxyServer = host;
            if (!port.empty() && port != "0")
                settings.proxyServer += ":" + port;
        }
    } else if (mode == "auto") {
        settings.scriptAddress = GsettingsValue("org.gnome.system.proxy", "autoconfig-url");
        settings.flags |= settings.scriptAddress.empty() ? DesktopProxySettings::kAutoDetect
                                                         : DesktopProxySettings::kScriptAddress;
    } else {
        // "none" (or no GNOME settings at all): the desktop has nothing to say, so the
        // environment's proxy is asked next, as other programs of the desktop do.
        return std::nullopt;
    }
    return settings;
}

std::string ReadWholeFile(const std::string& path, std::uintmax_t limit) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > limit)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "%40" and the like, as a login in an address is written.
std::string PercentDecode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool LooksSecret(std::string name) {
    name = Upper(name);
    for (const char* word :
         {"PASS", "PWD", "SECRET", "TOKEN", "KEY", "AUTH", "SESSION", "SID", "CREDENTIAL"}) {
        if (name.find(word) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

std::string MozillaProxyPreference(const std::string& prefs, const std::string& key) {
    const std::string search = "user_pref(\"network.proxy." + key + "\", ";
    const std::size_t found = prefs.find(search);
    if (found == std::string::npos)
        return {};
    const std::size_t start = found + search.size();
    std::size_t end = start;
    while (true) {
        end = prefs.find(");", end);
        if (end == std::string::npos)
            return {};
        const std::size_t after = end + 2;
        if (after == prefs.size() || prefs[after] == '\n' || prefs.compare(after, 2, "\r\n") == 0)
            break;
        end = after;
    }
    std::string value = prefs.substr(start, end - start);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::string> NewestMozillaPrefs(const std::vector<std::string>& folders) {
    std::optional<std::string> newest;
    fs::file_time_type newestTime{};
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it.depth() > 6) {
                it.disable_recursion_pending();
                continue;
            }
            std::error_code statError;
            if (!it->is_regular_file(statError) ||
                Upper(it->path().filename().string()) != "PREFS.JS")
                continue;
            const auto written = it->last_write_time(statError);
            if (statError || (newest && written <= newestTime))
                continue;
            std::ifstream probe(it->path(), std::ios::binary);
            if (!probe)
                continue;
            newest = it->path().string();
            newestTime = written;
        }
    }
    return newest;
}

std::string ReduceProxyServerText(const std::string& text, bool cutAtSemicolon) {
    std::size_t at = text.find("http://");
    if (at != std::string::npos)
        return text.substr(at + 7);
    at = text.find("http=");
    if (at != std::string::npos) {
        std::string rest = text.substr(at + 5);
        return cutAtSemicolon ? rest.substr(0, rest.find(';')) : rest;
    }
    return text;
}

std::string RedactForLog(const std::string& text) {
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        // One token: up to the next space, ";" or ","; each is redacted on its own.
        std::size_t end = text.find_first_of(" ;,\t", at);
        if (end == std::string::npos)
            end = text.size();
        std::string token = text.substr(at, end - at);
        const std::size_t scheme = token.find("://");
        const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
        const std::size_t hostEnd = token.find_first_of("/?#", hostStart);
        const std::size_t atSign =
            token.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
        if (atSign != std::string::npos && atSign >= hostStart)
            token.erase(hostStart, atSign + 1 - hostStart);
        const std::size_t query = token.find('?');
        if (query != std::string::npos) {
            std::string rebuilt = token.substr(0, query + 1);
            std::stringstream params(token.substr(query + 1));
            std::string param;
            bool first = true;
            while (std::getline(params, param, '&')) {
                if (!first)
                    rebuilt += '&';
                first = false;
                const std::size_t equals = param.find('=');
                if (equals != std::string::npos && LooksSecret(param.substr(0, equals)))
                    param = param.substr(0, equals + 1) + "***";
                rebuilt += param;
            }
            token = rebuilt;
        }
        result += token;
        if (end < text.size())
            result += text[end];
        at = end + 1;
    }
    return result;
}

std::optional<DesktopProxySettings> ParseKioslaverc(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    std::string type, http, script;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[Proxy Settings]";
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (key == "ProxyType")
            type = value;
        else if (key == "httpProxy")
            http = value;
        else if (key == "Proxy Config Script")
            script = value;
    }
    DesktopProxySettings settings;
    settings.flags = DesktopProxySettings::kDirect;
    if (type == "1") {
        // KDE writes "http://host port" or "http://host:port".
        std::string server = http;
        const std::size_t space = server.rfind(' ');
        if (space != std::string::npos)
            server = Trim(server.substr(0, space)) + ":" + Trim(server.substr(space + 1));
        if (!server.empty()) {
            settings.flags |= DesktopProxySettings::kProxyServer;
            settings.proxyServer = server;
        }
    } else if (type == "2") {
        settings.flags |= DesktopProxySettings::kScriptAddress;
        settings.scriptAddress = script;
    } else if (type == "3") {
        settings.flags |= DesktopProxySettings::kAutoDetect;
    } else {
        // No proxy, "use the environment", or nothing set: the next source decides.
        return std::nullopt;
    }
    return settings;
}

ProxySources ProxySources::System() {
    ProxySources sources;
    sources.defaultBrowser = [] {
        // Read once per run and kept.
        static std::once_flag once;
        static std::string browser;
        std::call_once(once, [] {
            if (auto output = RunProgram("xdg-settings", {"get", "default-web-browser"}))
                browser = Trim(*output);
        });
        return browser;
    };
    const std::string home = HomeFolder();
    sources.mozillaProfileFolders = {
        home + "/.mozilla/firefox", home + "/snap/firefox/common/.mozilla/firefox",
        home + "/.var/app/org.mozilla.firefox/.mozilla/firefox", home + "/.mozilla/seamonkey"};
    sources.desktopSettings = []() -> std::optional<DesktopProxySettings> {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        if (desktop != nullptr && Upper(desktop).find("KDE") != std::string::npos) {
            const std::string text = ReadWholeFile(ConfigHomeFolder() + "/kioslaverc", 1 << 20);
            return text.empty() ? std::nullopt : ParseKioslaverc(text);
        }
        return GnomeProxySettings();
    };
    sources.environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    sources.pac = PacEnvironment::System();
    sources.probe = [](const std::string& url, const ProxyRoute& route) {
        return ConnectionProbe(route).ProbeProxy(url);
    };
    sources.log = [](const std::string& line) { WriteLogText(line); };
    return sources;
}

ProxyDiscovery::ProxyDiscovery(ProxySources sources) : m_sources(std::move(sources)) {}

ProxyDiscovery::~ProxyDiscovery() = default;

PacEngine& ProxyDiscovery::Engine() {
    if (!m_engine)
        m_engine = std::make_unique<PacEngine>(m_sources.pac);
    return *m_engine;
}

void ProxyDiscovery::Log(const std::string& line) {
    if (m_sources.log)
        m_sources.log(RedactForLog(line));
}

ProxyRoute ProxyDiscovery::SettleRoute(const std::string& url) {
    m_autoDetectTried = false;
    m_engine.reset(); // made when a source first needs a script
    m_loginProxy.clear();
    m_loginAuthorization.clear();
    std::vector<std::string> bypass;
    if (m_sources.environment) {
        std::optional<std::string> noProxy = m_sources.environment("no_proxy");
        if (!noProxy || Trim(*noProxy).empty())
            noProxy = m_sources.environment("NO_PROXY");
        if (noProxy)
            bypass = ParseBypassList(*noProxy);
    }

    const std::string candidates = ProxyCandidates(url);
    Log("PROXY: Candidate proxy addresses: " + candidates + "\n");
    std::optional<ProxyRoute> worked;
    std::size_t start = 0;
    while (!worked && start <= candidates.size() && !candidates.empty()) {
        std::size_t end = candidates.find(';', start);
        if (end == std::string::npos)
            end = candidates.size();
        const std::string entry = Trim(candidates.substr(start, end - start));
        start = end + 1;
        Log("PROXY: Parsing proxy entry " + entry + "\n");
        ProxyRoute route;
        if (entry == "DIRECT") {
            route = ProxyRoute::Direct();
            Log("PROXY: Trying direct connection\n");
        } else {
            const std::size_t space = entry.find(' ');
            if (space == std::string::npos)
                continue;
            const std::string address = entry.substr(space + 1);
            Log("PROXY: Trying proxy address " + address + "\n");
            auto proxy = ResolveHostAndPort(address);
            if (!proxy)
                continue;
            route = ProxyRoute::ViaProxy(
                *proxy, address == m_loginProxy ? m_loginAuthorization : std::string(), bypass);
        }
        if (m_sources.probe && m_sources.probe(url, route)) {
            Log("PROXY: Proxy setting worked\n");
            worked = route;
        } else {
            Log("PROXY: Proxy setting did not work\n");
        }
    }
    if (!worked) {
        Log("PROXY: No working proxy, using direct connection\n");
        worked = ProxyRoute::Direct();
    }
    m_engine.reset();
    return *worked;
}

std::string ProxyDiscovery::ProxyCandidates(const std::string& url) {
    std::string list = FromMozilla(url);
    if (list.empty())
        list = FromDesktop(url);
    if (list.empty())
        list = FromEnvironment();
    if (list.empty() && !m_autoDetectTried)
        list = FromAutoDiscovery(url);
    return list;
}

std::string ProxyDiscovery::FromMozilla(const std::string& url) {
    if (!m_sources.defaultBrowser)
        return {};
    const std::string browser = Upper(m_sources.defaultBrowser());
    bool mozilla = false;
    for (const char* name : {"FIREFOX", "ICEWEASEL", "SEAMONKEY", "MOZILLA"})
        mozilla = mozilla || browser.find(name) != std::string::npos;
    if (!mozilla)
        return {};
    auto path = NewestMozillaPrefs(m_sources.mozillaProfileFolders);
    if (!path)
        return {};
    const std::string prefs = ReadWholeFile(*path, kMaxPrefsBytes);
    std::string list;
    const std::string type = MozillaProxyPreference(prefs, "type");
    if (type.empty() || type == "1") {
        std::string http = MozillaProxyPreference(prefs, "http");
        if (!http.empty()) {
            if (http.rfind("PROXY ", 0) == 0) {
                list = http;
            } else {
                if (http.find(':') == std::string::npos) {
                    const unsigned long port = std::strtoul(
                        MozillaProxyPreference(prefs, "http_port").c_str(), nullptr, 10);
                    if (port != 0 && port != 80)
                        http += ":" + std::to_string(port);
                }
                list = "PROXY " + http;
            }
        }
    }
    if (type.empty() || type == "2") {
        const std::string address = MozillaProxyPreference(prefs, "autoconfig_url");
        if (!address.empty() && Engine().LoadScript(address))
            AppendPart(list, Engine().FindProxy(url));
    }
    return list;
}

std::string ProxyDiscovery::FromDesktop(const std::string& url) {
    if (!m_sources.desktopSettings)
        return {};
    auto settings = m_sources.desktopSettings();
    if (!settings)
        return {};
    std::string list;
    if ((settings->flags & DesktopProxySettings::kScriptAddress) != 0 &&
        Engine().LoadScript(settings->scriptAddress))
        list = Engine().FindProxy(url);
    if ((settings->flags & DesktopProxySettings::kProxyServer) != 0) {
        std::string server = ReduceProxyServerText(settings->proxyServer);
        server = server.substr(server.rfind('@') == std::string::npos ? 0 : server.rfind('@') + 1);
        server = server.substr(0, server.find('/'));
        if (!server.empty())
            AppendPart(list, "PROXY " + server);
    }
    if ((settings->flags & DesktopProxySettings::kAutoDetect) != 0) {
        m_autoDetectTried = true;
        if (Engine().LoadScript(""))
            AppendPart(list, Engine().FindProxy(url));
    }
    if ((settings->flags & DesktopProxySettings::kDirect) != 0)
        AppendPart(list, "DIRECT");
    return list;
}

std::string ProxyDiscovery::FromEnvironment() {
    if (!m_sources.environment)
        return {};
    std::optional<std::string> value = m_sources.environment("http_proxy");
    if (!value || Trim(*value).empty())
        value = m_sources.environment("HTTP_PROXY");
    if (!value)
        return {};
    // "http://user:password@host:port/": the list names the host and port alone (it is
    // logged); the login stays here and goes to that proxy with the route.
    std::string server = ReduceProxyServerText(Trim(*value));
    const std::size_t slash = server.find('/');
    server = server.substr(0, slash);
    const std::size_t atSign = server.rfind('@');
    std::string login;
    if (atSign != std::string::npos) {
        login = server.substr(0, atSign);
        server = server.substr(atSign + 1);
    }
    if (server.empty())
        return {};
    if (!login.empty()) {
        const std::size_t colon = login.find(':');
        m_loginProxy = server;
        m_loginAuthorization = BasicAuthorization(
            PercentDecode(login.substr(0, colon)),
            colon == std::string::npos ? std::string() : PercentDecode(login.substr(colon + 1)));
    }
    return "PROXY " + server + "; DIRECT";
}

std::string ProxyDiscovery::FromAutoDiscovery(const std::string& url) {
    m_autoDetectTried = true;
    if (!Engine().LoadScript(""))
        return {};
    return Engine().FindProxy(url);
}

ProxyRoute SettleRoute(const std::string& url) {
    ProxyDiscovery discovery(ProxySources::System());
    return discovery.SettleRoute(url);
}

} // namespace kestrova

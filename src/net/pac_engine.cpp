/*
 * Obtains a proxy auto-configuration script and asks it about URLs. The constructor settles the
 * own host name and address first, because discovery builds its URLs from the name and LoadScript
 * refuses to start without the address. LoadScript downloads from a given address or through
 * Discover, follows settings files to the script they name, and passes the result to SetScript,
 * which joins it with the library. FindProxy and Evaluate then run the joined text held in
 * m_scriptText.
 */
#include "net/pac_engine.h"

#include "net/dhcp_wpad.h"
#include "net/host_address.h"
#include "net/http_fetcher.h"

#include <string_view>
#include <unistd.h>

namespace kestrova {

extern const std::string_view kPacLibraryScript;

std::string PacLibraryScript() {
    return std::string(kPacLibraryScript);
}

PacEnvironment PacEnvironment::System() {
    PacEnvironment environment;
    environment.lookup = [](const std::string& name) { return LookupIpv4(name); };
    environment.hostName = [] {
        char name[256] = {};
        // One byte less than the zeroed buffer is offered, so a name that gets cut short still
        // ends in a zero.
        if (gethostname(name, sizeof name - 1) != 0)
            return std::string();
        return std::string(name);
    };
    environment.routeAddress = [] { return DefaultRouteIpv4(); };
    environment.fetch = [](const std::string& url, std::string& text) {
        // Scripts are fetched while the route is being worked out: straight to the server.
        HttpFetcher fetcher(ProxyRoute::Direct());
        return fetcher.Get(url, text);
    };
    environment.dhcpWpadAddresses = [] { return ReadDhcpWpadAddresses(DefaultDhcpLeaseFolders()); };
    return environment;
}

PacEngine::PacEngine(PacEnvironment environment) : m_environment(std::move(environment)) {
    if (m_environment.hostName)
        m_ownHostName = m_environment.hostName();
    // The host name often resolves to a loopback address of its own (127.0.1.1 on Debian),
    // which no script that tests for the office network expects.
    if (m_environment.routeAddress)
        m_ownAddress = m_environment.routeAddress();
    if (m_ownAddress == 0)
        m_ownAddress = Resolve(m_ownHostName);
    // Discover relies on this: with the dot left on, ".com." would pass its test for a top-level
    // label, and its URLs would carry two dots.
    if (!m_ownHostName.empty() && m_ownHostName.back() == '.')
        m_ownHostName.pop_back();
}

std::uint32_t PacEngine::Resolve(const std::string& text) const {
    const std::string name = text.substr(0, text.find(':'));
    if (auto literal = ParseIpv4Literal(name))
        return *literal;
    if (name.empty() || !m_environment.lookup)
        return 0;
    return m_environment.lookup(name);
}

bool PacEngine::Fetch(const std::string& url, std::string& text) {
    if (!m_environment.fetch || !m_environment.fetch(url, text))
        return false;
    // The size is tested only after the download, so text may be filled although the result is
    // false.
    return text.size() <= kMaxScriptBytes;
}

bool PacEngine::Discover(std::string& text) {
    // DNS first: wpad in each enclosing domain of the host, never the top-level label.
    const std::string& host = m_ownHostName;
    if (host.find('.') == std::string::npos) {
        if (Fetch("http://wpad/wpad.dat", text))
            return true;
    } else {
        // For pc.sales.example.com this asks wpad.sales.example.com, then wpad.example.com, and
        // stops at ".com", which has no second dot. The "." added after the suffix makes the name
        // absolute, so the resolver appends no search domain.
        for (std::size_t dot = host.find('.'); dot != std::string::npos;
             dot = host.find('.', dot + 1)) {
            const std::string suffix = host.substr(dot);
            if (suffix.find('.', 1) == std::string::npos)
                break;
            if (Fetch("http://wpad" + suffix + "./wpad.dat", text))
                return true;
        }
    }
    if (m_environment.dhcpWpadAddresses) {
        for (const std::string& address : m_environment.dhcpWpadAddresses()) {
            if (!address.empty() && Fetch(address, text))
                return true;
        }
    }
    return false;
}

std::string PacEngine::SettingsScriptAddress(std::string settings) {
    // Without the carriage returns, files with Windows line ends match "[URL]\n" too and the value
    // carries no stray '\r'.
    std::erase(settings, '\r');
    const std::size_t section = settings.find("[URL]\n");
    if (section == std::string::npos)
        return {};
    // 6 is the length of "[URL]\n". The position may equal the text's size, which compare and
    // substr both accept.
    const std::size_t bodyStart = section + 6;
    // The section ends at the next line that begins with "[", which may be the very line
    // after "[URL]": the section is then empty.
    std::size_t sectionEnd =
        settings.compare(bodyStart, 1, "[") == 0 ? bodyStart : settings.find("\n[", bodyStart);
    if (sectionEnd == std::string::npos)
        sectionEnd = settings.size();
    const std::string body = settings.substr(bodyStart, sectionEnd - bodyStart);
    static constexpr std::string_view kKey = "AutoConfigJSURL=";
    const std::size_t key = body.find(kKey);
    if (key == std::string::npos)
        return {};
    const std::size_t valueStart = key + kKey.size();
    // The section is cut before the newline that precedes the next "[", so a value on its last
    // line has no line end and runs to the end of body.
    const std::size_t lineEnd = body.find('\n', valueStart);
    return body.substr(valueStart,
                       lineEnd == std::string::npos ? std::string::npos : lineEnd - valueStart);
}

bool PacEngine::LoadScript(const std::string& address) {
    if (m_ownAddress == 0)
        return false;
    m_scriptAddress = address;
    // Cleared before the first download, so that after a failed one FindProxy answers with an
    // empty string instead of using the previous script.
    m_scriptText.clear();
    std::string current = address;
    // Five references are followed at most: the sixth text must be a script, or loading fails.
    for (int references = 0;; ++references) {
        std::string text;
        const bool fetched = current.empty() ? Discover(text) : Fetch(current, text);
        if (!fetched)
            return false;
        if (text.empty() || text[0] != '[') {
            SetScript(text);
            return true;
        }
        // A settings file: follow its script address, but not around a loop for ever.
        if (references >= kMaxSettingsReferences)
            return false;
        current = SettingsScriptAddress(text);
        // An empty address must stop here, since the next round would take it as a request for
        // discovery.
        if (current.empty())
            return false;
    }
}

void PacEngine::SetScript(const std::string& text) {
    m_scriptText = text;
    m_scriptText += kPacLibraryScript;
}

std::string PacEngine::HostOfUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    std::string host = scheme == std::string::npos ? url : url.substr(scheme + 3);
    host = host.substr(0, host.find(':'));
    return host.substr(0, host.find('/'));
}

PacOutcome PacEngine::Evaluate(const std::string& url, const std::string& host) {
    if (m_scriptText.empty())
        return PacOutcome{PacOutcome::Kind::kError, "no script loaded"};
    PacNatives natives;
    natives.ownAddress = m_ownAddress;
    natives.resolve = [this](const std::string& text) { return Resolve(text); };
    natives.now = m_environment.now;
    natives.localOffset = m_environment.localOffset;
    // Each run creates and destroys its own interpreter heap, so script globals do not carry over
    // from one URL to the next.
    return RunFindProxyForURL(m_scriptText, url, host, natives, m_environment.limits);
}

std::string PacEngine::FindProxy(const std::string& url) {
    if (m_scriptText.empty())
        return {};
    const std::string host = HostOfUrl(url);
    if (host.empty())
        return {};
    PacOutcome outcome = Evaluate(url, host);
    // For other kinds the text is a description such as "number 5" or an error message, which must
    // not pass for a proxy list.
    return outcome.kind == PacOutcome::Kind::kString ? outcome.text : std::string();
}

} // namespace kestrova

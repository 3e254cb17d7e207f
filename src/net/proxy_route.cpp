#include "net/proxy_route.h"

#include "net/host_address.h"
#include "platform/ascii_case.h"

namespace kestrova {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The name of a "name", "name:port", "[v6]" or "[v6]:port" host text.
std::string_view HostName(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        return host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return host.substr(0, host.find(':'));
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsLoopbackName(std::string_view name) {
    if (EqualsIgnoringAsciiCase(name, "localhost") || EndsWithIgnoringCase(name, ".localhost") ||
        name == "::1")
        return true;
    const auto literal = ParseIpv4Literal(name);
    return literal && (*literal >> 24) == 127;
}

} // namespace

ProxyRoute ProxyRoute::Direct() {
    ProxyRoute route;
    route.state = ProxyRouteState::kDirect;
    return route;
}

ProxyRoute ProxyRoute::ViaProxy(SocketAddress proxy, std::string authorization,
                                std::vector<std::string> bypass) {
    ProxyRoute route;
    route.state = ProxyRouteState::kViaProxy;
    route.proxy = proxy;
    route.authorization = std::move(authorization);
    route.bypass = std::move(bypass);
    return route;
}

bool ProxyRoute::ProxiesHost(const std::string& host) const {
    if (state != ProxyRouteState::kViaProxy)
        return false;
    const std::string_view name = HostName(host);
    if (IsLoopbackName(name))
        return false;
    for (const std::string& entry : bypass) {
        if (entry == "*")
            return false;
        const std::string_view domain =
            !entry.empty() && entry.front() == '.' ? std::string_view(entry).substr(1) : entry;
        if (domain.empty())
            continue;
        if (EqualsIgnoringAsciiCase(name, domain) ||
            (name.size() > domain.size() && name[name.size() - domain.size() - 1] == '.' &&
             EndsWithIgnoringCase(name, domain)))
            return false;
    }
    return true;
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = user + ":" + password;
    std::string encoded = "Basic ";
    for (std::size_t at = 0; at < plain.size(); at += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(plain[at]))
                              << 16;
        if (at + 1 < plain.size())
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(plain[at + 1])) << 8;
        if (at + 2 < plain.size())
            group |= static_cast<unsigned char>(plain[at + 2]);
        encoded += kAlphabet[(group >> 18) & 63];
        encoded += kAlphabet[(group >> 12) & 63];
        encoded += at + 1 < plain.size() ? kAlphabet[(group >> 6) & 63] : '=';
        encoded += at + 2 < plain.size() ? kAlphabet[group & 63] : '=';
    }
    return encoded;
}

std::vector<std::string> ParseBypassList(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(", ", start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry(HostName(TrimBlanks(std::string_view(text).substr(start, end - start))));
        for (char& c : entry) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (!entry.empty())
            entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

} // namespace kestrova

/*
 * Turns preferences, query values and service replies into text that is fit for use in a web
 * address, and opens pages through xdg-open. A host read from the preferences must pass
 * IsPlainHost or the default takes its place, and DesktopUrlOpener::Open starts a program only
 * after IsWebAddress accepts the address. The functions keep no state between calls.
 */
#include "net/web_address.h"

#include "app/diagnostic_log.h"
#include "app/preference_store.h"
#include "platform/ascii_case.h"
#include "platform/child_program.h"

#include <cerrno>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kestrova {

namespace {

std::string HostPreference(const char* key, const char* fallback) {
    Preferences preferences;
    if (!preferences.Exists(key))
        return fallback;
    const std::string host = preferences.ReadString(key);
    // A stored empty value fails this test too, so it ends in the log and the default, whereas an
    // unset key returned the default silently above.
    if (!IsPlainHost(host)) {
        WriteLog("%s is not a host name; using %s\n", key, fallback);
        return fallback;
    }
    return host;
}

bool IsHostByte(char c) {
    // Explicit ranges keep the answer independent of the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

} // namespace

std::string PrintServiceHost() {
    return HostPreference(kPrintServiceHostKey, kDefaultPrintServiceHost);
}

std::string UpdateHost() {
    return HostPreference(kUpdateHostKey, kDefaultUpdateHost);
}

bool IsPlainHost(std::string_view host) {
    const std::size_t colon = host.find(':');
    // Without a colon, find gives npos and substr takes the whole host as the name.
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.size() > 253)
        return false;
    for (const char c : name) {
        if (!IsHostByte(c))
            return false;
    }
    if (colon == std::string_view::npos)
        return true;
    // Everything after the first colon counts as the port, so the second colon of "a:80:90" fails
    // the digit test below.
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsWebAddress(std::string_view url) {
    std::size_t schemeLength = 0;
    // The strict ">" demands at least one byte after the scheme, which keeps url[schemeLength] in
    // range further down.
    if (url.size() > 7 && EqualsIgnoringAsciiCase(url.substr(0, 7), "http://"))
        schemeLength = 7;
    else if (url.size() > 8 && EqualsIgnoringAsciiCase(url.substr(0, 8), "https://"))
        schemeLength = 8;
    else
        return false;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return false;
    }
    const char first = url[schemeLength];
    return first != '/' && first != '?' && first != '#';
}

std::string EncodeUrlValue(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            // High half first: "&" is 0x26, so the digits are 2 and 6 and the result is "%26".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string ElementText(std::string_view text, std::string_view name, std::size_t maxLength) {
    const std::string start = "<" + std::string(name) + ">";
    const std::string end = "</" + std::string(name) + ">";
    // Both searches start at the beginning of the text. For "<a>xy</a>" from is 0, begin is 3 and
    // to is 5, which gives "xy".
    const std::size_t from = text.find(start);
    const std::size_t to = text.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from + start.size())
        return {};
    const std::size_t begin = from + start.size();
    return std::string(text.substr(begin, std::min(to - begin, maxLength)));
}

bool DesktopUrlOpener::Open(const std::string& url) {
    if (!IsWebAddress(url))
        return false;
    return StartProgram({"xdg-open", url}) == 0;
}

} // namespace kestrova

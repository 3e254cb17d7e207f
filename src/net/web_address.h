#pragma once
// Web addresses that leave the program: the pages it opens in the user's browser and the
// host names of the online services it talks to. Nothing here touches the network.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// Preference keys of the two servers, and what they fall back to when unset. The
// defaults lie under the reserved ".example" domain: no real server answers there.
inline constexpr const char* kPrintServiceHostKey = "PrintServiceHost";
inline constexpr const char* kUpdateHostKey = "UpdateHost";
inline constexpr const char* kDefaultPrintServiceHost = "prints.kestrova.example";
inline constexpr const char* kDefaultUpdateHost = "updates.kestrova.example";

// The host ("name" or "name:port") of the print service and of the maker's web server,
// read from the process-wide preferences on every call. A value that is not a plain host
// (anything but letters, digits, ".", "-", "_" and one ":port") would change the path of
// every address built on it, so it is ignored and the default used.
std::string PrintServiceHost();
std::string UpdateHost();
bool IsPlainHost(std::string_view host);

// True for an address the browser may be given: "http://" or "https://" (any case)
// followed by a host, and no blank, control byte or byte above 0x7E anywhere. Anything
// else (javascript:, file:, a bare path) is never opened.
bool IsWebAddress(std::string_view url);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_",
// "~"), so that any value keeps its meaning inside a query: a "&" or "#" in a password
// stays part of the password. The server decodes the same value.
std::string EncodeUrlValue(std::string_view value);

// The text between the first "<name>" and the first "</name>" after it (same case, no
// entity decoding); empty when either is missing or the end tag comes first. At most
// `maxLength` bytes of it are returned.
std::string ElementText(std::string_view text, std::string_view name,
                        std::size_t maxLength = std::string::npos);

// Opens a web page in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the page was handed to the browser. Refuses what IsWebAddress refuses.
    virtual bool Open(const std::string& url) = 0;
    // A page whose address carries a secret (a password): by default handed over through
    // a one-time address on 127.0.0.1 (PageHandoff), so that the secret never appears on
    // the command line of the browser or of xdg-open.
    virtual bool OpenSecret(const std::string& url);
};

// The desktop's default browser through xdg-open, started with an argument vector (no
// shell sees the address). Does not wait for the browser; the child is reaped in the
// background.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool Open(const std::string& url) override;
};

} // namespace kestrova

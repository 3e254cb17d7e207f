#pragma once
// Opens a link the way the program does everywhere (the Information dialog, the help
// commands, the print-service upload and the update check): a "mailto:" link goes to the
// mail component; an address without a colon is taken as a web address; a new window is
// the default browser started with the address as its one argument (no shell ever sees
// it); otherwise the desktop opens the address with its default program.
//
// The ways out are functions, so tests record what would be started instead.
//
// GUI thread only. Starting a program does not wait for it; finding the default browser
// waits briefly for `xdg-settings`.

#include "net/web_address.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrova {

class LinkOpener final : public UrlOpener {
public:
    struct Ways {
        // Starts a program (argument 0) with its arguments, detached.
        std::function<bool(const std::vector<std::string>&)> startProgram;
        // Hands an address to the desktop (QDesktopServices).
        std::function<bool(const std::string&)> openWithDesktop;
        // The default browser's program and arguments for an address; empty when the
        // desktop names none.
        std::function<std::vector<std::string>(const std::string&)> browserCommand;
        // The mail component, for "mailto:" links.
        std::function<bool(const std::string&)> openMail;
    };

    // The desktop's ways; `openMail` is the main window's mail component.
    static Ways DesktopWays(std::function<bool(const std::string&)> openMail);
    // The default browser from `xdg-settings get default-web-browser` and its desktop
    // entry's Exec line; empty when either is missing.
    static std::vector<std::string> DefaultBrowserCommand(const std::string& address);

    explicit LinkOpener(Ways ways) : m_ways(std::move(ways)) {}

    // False when the address is refused or nothing could be started.
    bool OpenLink(const std::string& address, bool newWindow);
    // UrlOpener: web pages only, in a new window.
    bool Open(const std::string& url) override;

private:
    Ways m_ways;
};

} // namespace kestrova

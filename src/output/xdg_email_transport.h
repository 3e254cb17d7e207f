#pragma once
// The message handed to `xdg-email`, started with an argument vector (never through a
// shell) and waited for. `xdg-email` returns once the mail program has the message; the
// mail program reads the attachments afterwards, so they must outlive the call.

#include "output/mail_transport.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// xdg-email's exit status for "a required tool could not be found": no mail program.
inline constexpr int kXdgEmailNoTool = 3;

// The first executable `name` in the folders of $PATH; nothing when there is none.
std::optional<std::string> FindProgramOnPath(const std::string& name);

// The arguments after the program name: "--utf8", "--subject", "--body" (only for a
// non-empty text), "--attach" per file, then the recipient as a "mailto:" address with
// every byte outside letters, digits and "@.-_~+" percent-encoded, so that no recipient
// can be read as an option or smuggle header fields ("?attach=", "&cc=") into the link.
std::vector<std::string> XdgEmailArguments(const MailMessage& message);

class XdgEmailTransport final : public MailTransport {
public:
    explicit XdgEmailTransport(std::string program) : m_program(std::move(program)) {}
    std::string Name() const override { return "xdg-email"; }
    // Exit status 0: shown. Status 3 or a program that cannot be started: start failed
    // (code 3, or the system's error number). Any other status, or a signal (128 +
    // signal): send failed with that number.
    MailHandOver Compose(const MailMessage& message) override;

private:
    std::string m_program;
};

} // namespace kestrova

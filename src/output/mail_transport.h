#pragma once
// How a finished message reaches the user's own mail program. Two ways exist on the
// desktop: the e-mail portal over D-Bus (org.freedesktop.portal.Email, attachments handed
// over as open file descriptors) and the `xdg-email` script. Tests put recording fakes of
// both in place.

#include "output/mail_message.h"

#include <memory>
#include <string>

class QDBusConnection;

namespace kestrova {

// What became of a hand-over. `code` is the number the user is shown.
struct MailHandOver {
    enum class Status {
        kShown,       // the compose window has the message; the user takes it from there
        kStartFailed, // the mail program could not be started
        kSendFailed,  // the mail program refused the message or the user closed it
    };
    Status status = Status::kShown;
    int code = 0;
    std::string detail; // for the log and the command-line tool: what went wrong, in words
};

class MailTransport {
public:
    virtual ~MailTransport() = default;
    // "e-mail portal" or "xdg-email", for messages and the log.
    virtual std::string Name() const = 0;
    // Hands `message` over and blocks until the mail program has taken it (or refused it).
    // The attachments' files must exist and stay until the mail program has read them,
    // which may be after this returns. Every attachment's file name must be its path's
    // base name: the desktop's ways take the name from the file.
    virtual MailHandOver Compose(const MailMessage& message) = 0;
};

// The e-mail portal on `bus` when it answers there (blocks up to about two seconds while
// it starts), else `xdg-email` found on PATH, else nothing. `bus` may be null: then only
// `xdg-email` is tried. The portal needs a QCoreApplication on this thread (its answer
// arrives as a D-Bus signal).
std::unique_ptr<MailTransport> FindMailTransport(const QDBusConnection* bus);
// The same on the session bus.
std::unique_ptr<MailTransport> FindDesktopMailTransport();

} // namespace kestrova

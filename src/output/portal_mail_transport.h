#pragma once
// The message handed to the desktop's e-mail portal (org.freedesktop.portal.Email,
// ComposeEmail) over D-Bus. Attachments go as open, read-only file descriptors, so the
// portal sees exactly the files the program wrote. The portal answers through a Request
// object's Response signal once the mail program has the message; the call waits for that
// answer in a local event loop (the caller's window keeps repainting), and gives up when
// the portal leaves the bus.

#include "output/mail_transport.h"

#include <QDBusConnection>

#include <memory>

namespace kestrova {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalEmailInterface = "org.freedesktop.portal.Email";

// The portal's own answer codes; any call that fails on the bus is reported as kOther.
inline constexpr int kPortalCancelled = 1;
inline constexpr int kPortalOther = 2;

class PortalMailTransport final : public MailTransport {
public:
    // The portal on `bus`, when the bus passes file descriptors, a QCoreApplication exists
    // and the portal reports its Email interface's version within `timeoutMs`. Nothing
    // otherwise.
    static std::unique_ptr<PortalMailTransport> Find(const QDBusConnection& bus, int timeoutMs);

    std::string Name() const override { return "e-mail portal"; }
    // Response 0: shown. Response 1 (the user cancelled) or 2: send failed with that code.
    // A refused call, an attachment that cannot be opened, or a portal that leaves the bus
    // before answering: start failed, code 2.
    MailHandOver Compose(const MailMessage& message) override;

    std::uint32_t Version() const { return m_version; }

private:
    PortalMailTransport(const QDBusConnection& bus, std::uint32_t version)
        : m_bus(bus), m_version(version) {}

    QDBusConnection m_bus;
    std::uint32_t m_version;
};

} // namespace kestrova

/*
 * Hands a message to the desktop's e-mail portal over D-Bus, and chooses between that portal and
 * the xdg-email script. Find probes the portal and gives a transport only when a usable version
 * comes back. Compose collects the options and open files, subscribes to the Response signal,
 * makes the call, then waits first for the call's reply and after that for the signal with the
 * user's result. The waits run local event loops, so other events of the thread are still handled
 * while the caller is blocked.
 */
#include "output/portal_mail_transport.h"

#include "app/diagnostic_log.h"
#include "output/xdg_email_transport.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Receives the Request object's Response signal (QtDBus delivers signals to slots only).
class PortalResponse final : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    std::uint32_t code = kPortalOther;
    // Null while Compose is not waiting for the signal. An answer that arrives during AwaitReply
    // then only sets the fields, and Compose skips its own loop.
    QEventLoop* loop = nullptr;

public Q_SLOTS:
    void OnResponse(uint response, const QVariantMap&) {
        answered = true;
        code = response;
        if (loop != nullptr)
            loop->quit();
    }
};

// Waits in a local event loop until `call` has its reply, or `timeoutMs` (-1: no limit).
bool AwaitReply(const QDBusPendingCall& call, int timeoutMs) {
    QDBusPendingCallWatcher watcher(call);
    if (watcher.isFinished())
        return true;
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when the loop is destroyed
    // does nothing.
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // False means that the loop ended without a reply, as when the time limit ran out.
    return watcher.isFinished();
}

// The Request path the portal will use for our `token`: the caller's unique name without
// its ":" and with "." made "_".
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    // For the unique name ":1.42" and the token "kestrova_900_1" the path ends in
    // "request/1_42/kestrova_900_1".
    QString sender = bus.baseService();
    if (sender.startsWith(':'))
        sender.remove(0, 1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + '/' + token;
}

QString NextToken() {
    // The process id and the counter keep two messages from sharing a Request path. The first
    // token in process 900 is "kestrova_900_1".
    static std::atomic<int> counter{0};
    return QStringLiteral("kestrova_%1_%2").arg(::getpid()).arg(++counter);
}

} // namespace

std::unique_ptr<PortalMailTransport> PortalMailTransport::Find(const QDBusConnection& bus,
                                                               int timeoutMs) {
    if (QCoreApplication::instance() == nullptr || !bus.isConnected())
        return nullptr;
    // Attachments travel as file descriptors, so a bus that cannot pass them is of no use here.
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return nullptr;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString(kPortalEmailInterface) << QStringLiteral("version");
    QDBusPendingCall call = bus.asyncCall(get, timeoutMs);
    // The call has its own limit. The extra 100 ms give its timeout error time to arrive, and the
    // loop's limit is only a backstop: 2000 and 2100 ms when called from FindMailTransport.
    if (!AwaitReply(call, timeoutMs + 100))
        return nullptr;
    QDBusPendingReply<QDBusVariant> reply(call);
    if (reply.isError())
        return nullptr;
    bool ok = false;
    const uint version = reply.value().variant().toUInt(&ok);
    if (!ok || version == 0)
        return nullptr;
    return std::unique_ptr<PortalMailTransport>(new PortalMailTransport(bus, version));
}

MailHandOver PortalMailTransport::Compose(const MailMessage& message) {
    // QtDBus can send this list inside a QVariant only once its type is registered. Registering it
    // again changes nothing.
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
    QVariantMap options;
    const QString token = NextToken();
    // Choosing the token ourselves is what makes the Request path known before the call is made.
    options.insert("handle_token", token);
    // Empty fields are left out of the options instead of being sent as empty strings.
    if (message.recipient && !message.recipient->empty())
        options.insert("address", QString::fromStdString(*message.recipient));
    if (!message.subject.empty())
        options.insert("subject", QString::fromStdString(message.subject));
    if (!message.noteText.empty())
        options.insert("body", QString::fromStdString(message.noteText));
    QList<QDBusUnixFileDescriptor> files;
    for (const MailAttachment& file : message.files) {
        // One file that cannot be opened ends the whole message before anything is sent.
        // Descriptors already in the list are closed by their wrappers on return.
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return {MailHandOver::Status::kStartFailed, kPortalOther,
                    "Cannot open " + file.path + ": " + std::strerror(errno)};
        files.append(QDBusUnixFileDescriptor(fd)); // keeps its own duplicate
        ::close(fd);
    }
    if (!files.isEmpty())
        options.insert("attachment_fds", QVariant::fromValue(files));

    // Listen before calling: the answer may arrive before the call's reply.
    PortalResponse response;
    const QString requestPath = RequestPath(m_bus, token);
    m_bus.connect(kPortalService, requestPath, "org.freedesktop.portal.Request", "Response",
                  &response, SLOT(OnResponse(uint, QVariantMap)));
    // Ends the subscription on every return below. It is declared after `response` and
    // `requestPath`, so it is destroyed first, while both still exist.
    struct Disconnect {
        QDBusConnection& bus;
        const QString& path;
        PortalResponse& receiver;
        ~Disconnect() {
            bus.disconnect(kPortalService, path, "org.freedesktop.portal.Request", "Response",
                           &receiver, SLOT(OnResponse(uint, QVariantMap)));
        }
    } disconnect{m_bus, requestPath, response};

    QDBusMessage compose = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          kPortalEmailInterface, "ComposeEmail");
    compose << QString() << options;
    // The portal may first ask the user to choose a mail program: no time limit.
    QDBusPendingCall call = m_bus.asyncCall(compose, -1);
    AwaitReply(call, -1);
    QDBusPendingReply<QDBusObjectPath> reply(call);
    if (reply.isError()) {
        const std::string why = reply.error().message().toStdString();
        WriteLog("The e-mail portal refused the message: %s\n", why.c_str());
        return {MailHandOver::Status::kStartFailed, kPortalOther,
                "The e-mail portal refused the message: " + why};
    }
    const QString handle = reply.value().path();
    if (handle != requestPath) {
        // An older portal chooses its own path: listen there instead.
        m_bus.connect(kPortalService, handle, "org.freedesktop.portal.Request", "Response",
                      &response, SLOT(OnResponse(uint, QVariantMap)));
    }
    // The reply only names the request; the outcome comes with the signal. If the signal has
    // already arrived, waiting would be wrong, because no second one would end the loop.
    if (!response.answered) {
        QEventLoop loop;
        response.loop = &loop;
        // A portal that quits or crashes sends no Response, so losing its bus name must end the
        // wait as well.
        QDBusServiceWatcher watcher(kPortalService, m_bus,
                                    QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop,
                         &QEventLoop::quit);
        // The portal may have gone before the watcher was in place, and its departure would then
        // go unnoticed. The loop is therefore entered only while the name is registered, or when
        // the bus interface is not there to be asked.
        if (m_bus.interface() == nullptr || m_bus.interface()->isServiceRegistered(kPortalService))
            loop.exec();
        // The loop is about to be destroyed, and a late answer must not call quit on it.
        response.loop = nullptr;
    }
    // The guard above covers only `requestPath`, so the second subscription is ended here.
    if (handle != requestPath) {
        m_bus.disconnect(kPortalService, handle, "org.freedesktop.portal.Request", "Response",
                         &response, SLOT(OnResponse(uint, QVariantMap)));
    }
    if (!response.answered)
        return {MailHandOver::Status::kStartFailed, kPortalOther,
                "The e-mail portal left without answering"};
    // Code 0 is the portal's success answer, and a default MailHandOver means kShown with code 0.
    if (response.code == 0)
        return {};
    // The portal's own code is passed on, and MailSender puts it into the error message it shows.
    return {MailHandOver::Status::kSendFailed, static_cast<int>(response.code),
            response.code == kPortalCancelled ? "The message was closed without sending it"
                                              : "The e-mail portal could not compose the message"};
}

std::unique_ptr<MailTransport> FindMailTransport(const QDBusConnection* bus) {
    if (bus != nullptr) {
        if (auto portal = PortalMailTransport::Find(*bus, 2000))
            return portal;
    }
    if (auto program = FindProgramOnPath("xdg-email"))
        return std::make_unique<XdgEmailTransport>(*program);
    // MailSender reports a null transport as kNoMailProgram.
    return nullptr;
}

std::unique_ptr<MailTransport> FindDesktopMailTransport() {
    // Without an application object the session bus is left alone and only the script is tried.
    if (QCoreApplication::instance() == nullptr)
        return FindMailTransport(nullptr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    return FindMailTransport(&bus);
}

} // namespace kestrova

#include "portal_mail_transport.moc"

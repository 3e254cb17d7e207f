// The e-mail portal way, against a fake portal on a private session bus (dbus-daemon) that
// records what ComposeEmail was handed, including the attachments' open files.

#include "../app/scoped_env_var.h"
#include "output/mail_sender.h"
#include "output/portal_mail_transport.h"
#include "print_test_support.h"
#include "share_test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Sends mail over D-Bus from end to end, with both sides living in the test process. The fixture
// starts a bus daemon in a temporary folder and opens two connections to it, one for the sender
// and one for the fake portal. StartPortal puts the fake on the bus; a send then reaches
// handleMessage, which records the options and attachments, replies with a request path and
// signals the scripted answer on that path. The tests compare the recorded call, the sender's
// outcome and the dialog texts.
extern char** environ;

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// A session bus of the test's own: no real portal can answer on it.
class PrivateBus {
public:
    // Returns once the daemon's socket exists or the wait has run out. It reports no error itself:
    // callers must ask Running() before they use Address().
    explicit PrivateBus(const fs::path& folder) : m_socket((folder / "bus").string()) {
        const std::string config = (folder / "bus.conf").string();
        WriteFileBytes(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                       "Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:path=" +
                           m_socket +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
                           "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // posix_spawnp takes an array of writable char pointers ended by a null, so the arguments
        // live in local strings that outlast the call.
        std::string program = "dbus-daemon";
        std::string configArg = "--config-file=" + config;
        // Without a fork the daemon stays the very process whose id lands in m_pid, which the
        // destructor needs to stop it.
        std::string noFork = "--nofork";
        char* argv[] = {program.data(), configArg.data(), noFork.data(), nullptr};
        // Its complaints about limits it may not raise here are no concern of the tests.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int started = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself, and m_pid has no dependable value after a
        // failure, so it is set back to -1.
        if (started != 0) {
            m_pid = -1;
            return;
        }
        // The daemon makes its socket some time after the spawn. 500 rounds of 10 ms wait about 5
        // seconds at most; if the socket never appears, Running() stays false.
        for (int i = 0; i < 500 && !fs::exists(m_socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PrivateBus() {
        // The guard matters: kill with -1 would signal every process the user may signal. waitpid
        // then collects the child so that no zombie is left.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_pid > 0 && fs::exists(m_socket); }
    QString Address() const { return QString::fromStdString("unix:path=" + m_socket); }

private:
    std::string m_socket;
    pid_t m_pid = -1;
};

// What the fake portal was handed in one ComposeEmail call.
struct ComposeCall {
    // What is left after attachment_fds has been taken out and read into the two lists below.
    QVariantMap options;
    std::vector<std::string> fileNames; // the attachments' files, as their descriptors name them
    std::vector<ImageSize> sizes;       // their pictures, read through the descriptors
};

// A virtual object gets the raw messages for its path, so the fake needs no declared slots or
// adaptor. Set answer before the send, since it goes out while the call is being handled.
class FakeEmailPortal final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Whatever property is asked for, the reply is the same number. It is wrapped in a variant
        // because that is the reply type of the standard Properties.Get.
        if (message.member() == "Get") {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
            return true;
        }
        // Returning false makes QtDBus answer the caller with an unknown-method error.
        if (message.interface() != kPortalEmailInterface || message.member() != "ComposeEmail")
            return false;
        ComposeCall call;
        // Argument 0 is the parent window; the options follow as a map still in wire form, which
        // qdbus_cast unpacks.
        call.options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (call.options.contains("attachment_fds")) {
            const QDBusArgument fds = call.options["attachment_fds"].value<QDBusArgument>();
            fds.beginArray();
            while (!fds.atEnd()) {
                // This object owns its descriptor and closes it at the end of each round, so name
                // and picture size must be read inside the loop.
                QDBusUnixFileDescriptor fd;
                fds >> fd;
                char target[4096] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(fd.fileDescriptor());
                // /proc/self/fd/N links to the file that is open as N, which shows the file behind
                // a bare descriptor. readlink adds no terminating zero, so the string is built
                // from the length n.
                const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                call.fileNames.push_back(n > 0 ? std::string(target, n) : std::string());
                std::string bytes(1 << 16, '\0');
                // pread from offset 0 does not depend on where the sender left the file position
                // and does not move it. At most 65536 bytes are read, so the JPEG's size must
                // stand within them.
                const ssize_t got = pread(fd.fileDescriptor(), bytes.data(), bytes.size(), 0);
                bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                const JpegHeaderInfo header = ReadJpegHeader(ToBytes(bytes));
                call.sizes.push_back({header.width, header.height});
            }
            fds.endArray();
            call.options.remove("attachment_fds");
        }
        calls.push_back(call);
        // Builds the request path by the portal's rule from the caller's unique name and its
        // token: ":1.5" loses the colon, its dot turns into an underscore, and the path ends in
        // "1_5/" plus handle_token.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             '/' + call.options["handle_token"].toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        // Sent after the reply and addressed to the caller alone, on the path the reply has just
        // named.
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            message.service(), path, "org.freedesktop.portal.Request", "Response");
        // The signal carries an unsigned code and a map of results, so the int is converted for
        // the signature to match.
        response << uint(answer) << QVariantMap();
        connection.send(response);
        return true;
    }

    std::vector<ComposeCall> calls;
    int answer = 0;
};

class EmailPortal : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        // Skipping here keeps the test body from running, but TearDown still runs, with both
        // pointers null.
        if (!m_bus.Running())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        fs::create_directories(m_dir.Path() / "tmp");
        // Qt keeps connections by name, so two names give two separate connections, each with its
        // own unique name on the bus.
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.Address(), "kestrova-test-client"));
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.Address(), "kestrova-test-portal"));
        ASSERT_TRUE(m_client->isConnected());
        ASSERT_TRUE(m_portalBus->isConnected());
    }
    // A connection closes when its name is dropped and no QDBusConnection refers to it any more,
    // hence the resets first. This happens before the members go, while daemon and fake portal
    // still exist.
    void TearDown() override {
        m_client.reset();
        m_portalBus.reset();
        QDBusConnection::disconnectFromBus("kestrova-test-client");
        QDBusConnection::disconnectFromBus("kestrova-test-portal");
    }
    // Not part of SetUp, so that a test can have a bus without a portal. The object is registered
    // before the service name: whoever finds the name also finds the object.
    void StartPortal() {
        ASSERT_TRUE(m_portalBus->registerVirtualObject(kPortalPath, &m_portal));
        ASSERT_TRUE(m_portalBus->registerService(kPortalService));
    }

    // First member because the ones below take their paths from it; being destroyed last, the
    // folder also outlives the daemon whose socket lies in it.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    ScopedEnvVar m_tmp{"TMPDIR", (m_dir.Path() / "tmp").string()};
    PrivateBus m_bus{m_dir.Path()};
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_portalBus;
    FakeEmailPortal m_portal;
    RecordingDialog m_dialog;
};

TEST_F(EmailPortal, ReceivesTheMessageWithTheCopiesAsOpenFiles) {
    StartPortal();
    const std::string wide = m_dir.File("Party.JPG");
    const std::string small = m_dir.File("b.jpg");
    WritePhoto(wide, 1200, 800);
    WritePhoto(small, 64, 48);
    // The finder is given the client connection, so the portal is looked for on the private bus.
    MailSender sender(m_dialog, [&] { return FindMailTransport(m_client.get()); });
    MailRequest request;
    request.photoFiles = {wide, small};
    request.recipient = "ann@example.org";
    const MailSendResult result = sender.Send(request);
    ASSERT_EQ(result.outcome, MailSendResult::Outcome::kHandedOver) << result.detail;
    EXPECT_EQ(sender.TransportName(), "e-mail portal");

    ASSERT_EQ(m_portal.calls.size(), 1u);
    const ComposeCall& call = m_portal.calls[0];
    EXPECT_EQ(call.options["address"].toString(), "ann@example.org");
    EXPECT_EQ(call.options["subject"].toString(), "2 photos");
    EXPECT_EQ(call.options["body"].toString().toStdString(), MailTagLine());
    ASSERT_EQ(call.fileNames.size(), 2u);
    EXPECT_EQ(fs::path(call.fileNames[0]).filename(), "Party.JPG");
    EXPECT_EQ(fs::path(call.fileNames[1]).filename(), "b.jpg");
    // rfind from position 0 can match just at the start, so this asks whether the path begins with
    // the test's TMPDIR.
    EXPECT_EQ(call.fileNames[0].rfind((m_dir.Path() / "tmp").string(), 0), 0u)
        << "the reduced copy, not the photo: " << call.fileNames[0];
    // 1200 x 800 shrinks by 2/3 to 800 x 533; 64 x 48 already fits and is not enlarged.
    EXPECT_EQ(call.sizes, (std::vector<ImageSize>{{800, 533}, {64, 48}}));
    EXPECT_TRUE(m_dialog.texts.empty());
}

TEST_F(EmailPortal, ClosingTheMessageIsASendError) {
    StartPortal();
    m_portal.answer = kPortalCancelled;
    const std::string photo = m_dir.File("a.jpg");
    WritePhoto(photo, 64, 48);
    MailSender sender(m_dialog, [&] { return FindMailTransport(m_client.get()); });
    EXPECT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kSendFailed);
    // The number in brackets is the portal's response code.
    EXPECT_EQ(m_dialog.texts,
              std::vector<std::string>{"There was an error when trying to send your message (1)."});
    EXPECT_TRUE(fs::is_empty(sender.CopiesFolder())) << "the copies of a failed send go at once";
}

// StartPortal is left out on purpose: the bus runs, but nobody owns the portal's name on it.
TEST_F(EmailPortal, WithoutThePortalXdgEmailIsUsed) {
    FakeXdgEmail fake(m_dir.Path());
    const auto transport = FindMailTransport(m_client.get());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->Name(), "xdg-email");
}

} // namespace
} // namespace kestrova::test

// The single-instance guard in one process (two guards) and between real processes of
// the built program.

#include "app/single_instance_guard.h"
#include "scoped_env_var.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <future>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

class RecordingReceiver final : public CommandLineReceiver {
public:
    void ReceiveCommandLine(const CommandLineRequest& request, const std::string& line) override {
        requests.push_back(request);
        lines.push_back(line);
    }
    std::vector<CommandLineRequest> requests;
    std::vector<std::string> lines;
};

class InstanceGuard : public ::testing::Test {
protected:
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()}; // its own XDG_RUNTIME_DIR: its own name
};

TEST_F(InstanceGuard, FirstListensSecondHandsOver) {
    SingleInstanceGuard first;
    ASSERT_TRUE(first.IsFirstInstance());
    EXPECT_GE(first.ListeningFd(), 0);
    RecordingReceiver receiver;
    EXPECT_EQ(first.AcceptPending(receiver), 0) << "nothing waiting: returns at once";

    SingleInstanceGuard second;
    ASSERT_FALSE(second.IsFirstInstance());
    auto handedOver = std::async(std::launch::async,
                                 [&] { return second.HandOver("/import:  /home/a/My Photos  "); });
    int received = 0;
    for (int i = 0; i < 200 && received == 0; ++i) {
        received = first.AcceptPending(receiver);
        if (received == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(handedOver.get());
    ASSERT_EQ(receiver.requests.size(), 1u);
    EXPECT_EQ(receiver.requests[0],
              (CommandLineRequest{CommandLineKind::ImportFolder, "/home/a/My Photos"}));
    EXPECT_EQ(receiver.lines[0], "/import:  /home/a/My Photos  ");
}

TEST_F(InstanceGuard, NameDependsOnTheSession) {
    SingleInstanceGuard first;
    ASSERT_TRUE(first.IsFirstInstance());
    test::TempDir other;
    test::ScopedUserEnvironment otherSession(other.Path());
    SingleInstanceGuard elsewhere;
    EXPECT_TRUE(elsewhere.IsFirstInstance());
    EXPECT_NE(first.SocketName(), elsewhere.SocketName());
}

TEST_F(InstanceGuard, NameFreedWhenTheFirstGoes) {
    {
        SingleInstanceGuard first;
        ASSERT_TRUE(first.IsFirstInstance());
    }
    SingleInstanceGuard next;
    EXPECT_TRUE(next.IsFirstInstance());
}

TEST_F(InstanceGuard, SenderThatStallsIsDroppedWithoutBlockingForLong) {
    SingleInstanceGuard first;
    first.SetSenderTimeout(100);
    SingleInstanceGuard silent; // connects but never sends
    ASSERT_FALSE(silent.IsFirstInstance());
    RecordingReceiver receiver;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(first.AcceptPending(receiver), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(receiver.requests.empty());
}

// The built desktop program: two real processes.
class KestrovaProgram : public InstanceGuard {
protected:
    std::string Program() const { return (test::BinaryDir() / "src/main/kestrova").string(); }
};

TEST_F(KestrovaProgram, SecondInstanceHandsOverAndExitsZero) {
    test::ChildProcess first(Program(), {"/view:/photos/a.jpg"});
    ASSERT_EQ(first.ReadLines(1), "view\t/photos/a.jpg\n") << first.Stderr();

    test::ChildProcess second(Program(), {"/import:", " /home/a/My", "Photos "});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Stdout(), "");
    test::ChildProcess third(Program(), {});
    EXPECT_EQ(third.Wait(), 0);

    EXPECT_EQ(first.ReadLines(3), "view\t/photos/a.jpg\nimport\t/home/a/My Photos\nnone\t\n");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

TEST_F(KestrovaProgram, CrashedFirstInstanceDoesNotBlockTheNextStart) {
    {
        test::ChildProcess crashed(Program(), {});
        ASSERT_EQ(crashed.ReadLines(1), "none\t\n");
        crashed.Signal(SIGKILL);
        EXPECT_EQ(crashed.Wait(), 128 + SIGKILL);
    }
    test::ChildProcess next(Program(), {"/import:/x"});
    EXPECT_EQ(next.ReadLines(1), "import\t/x\n") << "the new process is the first instance";
    next.Signal(SIGINT);
    EXPECT_EQ(next.Wait(), 0);
}

TEST_F(KestrovaProgram, FirstInstanceLogsItsStartAndEndWhenLoggingIsOn) {
    const auto config = m_dir.Path() / "home/.config/Kestrova";
    std::filesystem::create_directories(config);
    test::WriteFileBytes(config / "user.reg",
                         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                         "\"EnableLogging\"=dword:00000001\n");
    test::ScopedEnvVar logDir("KESTROVA_LOG_DIR", m_dir.File("logs"));
    test::ChildProcess first(Program(), {});
    ASSERT_EQ(first.ReadLines(1), "none\t\n");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    const std::string log = test::ReadFileBytes(m_dir.Path() / "logs/debug.log");
    EXPECT_EQ(log.rfind("Opening Database...\n====================================\nStarting "
                        "Kestrova, Version ",
                        0),
              0u)
        << log;
    EXPECT_TRUE(log.ends_with("\nGracefully closing.\n")) << log;
}

TEST_F(KestrovaProgram, HelpAndVersion) {
    test::ChildProcess version(Program(), {"--version"});
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_EQ(version.Stdout().rfind("Kestrova ", 0), 0u);
    test::ChildProcess help(Program(), {"--help"});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Stdout().find("/import:FOLDER"), std::string::npos);
}

} // namespace
} // namespace kestrova

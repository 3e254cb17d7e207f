// The single-instance guard in one process (two guards) and between real processes of
// the built program.

#include "app/single_instance_guard.h"
#include "scoped_env_var.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace kestrova {
namespace {

// Keeps each parsed request and its raw line at the same index, so that a test can check both
// forms of one command line.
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
    // Declared before the environment that is built from its path, and so destroyed after it.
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
    // The sender runs on a thread of its own while this one polls, since both ends of the handover
    // are in one process here.
    auto handedOver = std::async(std::launch::async,
                                 [&] { return second.HandOver("/import:  /home/a/My Photos  "); });
    int received = 0;
    // Polls because AcceptPending returns at once when nothing waits. The limit of 200 tries, 5 ms
    // apart, ends the loop after about a second of sleeping if nothing arrives.
    for (int i = 0; i < 200 && received == 0; ++i) {
        received = first.AcceptPending(receiver);
        if (received == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(handedOver.get());
    // Must stop the test on failure, as the checks below index the first element.
    ASSERT_EQ(receiver.requests.size(), 1u);
    EXPECT_EQ(receiver.requests[0],
              (CommandLineRequest{CommandLineKind::ImportFolder, "/home/a/My Photos"}));
    // The raw line keeps the spaces that the parsed folder has lost.
    EXPECT_EQ(receiver.lines[0], "/import:  /home/a/My Photos  ");
}

TEST_F(InstanceGuard, NameDependsOnTheSession) {
    SingleInstanceGuard first;
    ASSERT_TRUE(first.IsFirstInstance());
    test::TempDir other;
    test::ScopedUserEnvironment otherSession(other.Path());
    // Created while `first` is still alive, so being a first instance too shows that the two
    // sessions do not compete for one name.
    SingleInstanceGuard elsewhere;
    EXPECT_TRUE(elsewhere.IsFirstInstance());
    EXPECT_NE(first.SocketName(), elsewhere.SocketName());
}

TEST_F(InstanceGuard, NameFreedWhenTheFirstGoes) {
    {
        // The inner scope destroys this guard before the next one is made.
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
    // The steady clock does not jump when the system time is set, so the measured wait is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(first.AcceptPending(receiver), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(receiver.requests.empty());
}

// The built desktop program: two real processes, on Qt's offscreen platform, watched
// through the diagnostic log.
class KestrovaProgram : public InstanceGuard {
protected:
    // Turns logging on before a test body starts the program; the tests follow the program through
    // that log, and WaitForLog would run to its deadline without it.
    KestrovaProgram() {
        const auto config = m_dir.Path() / "home/.config/Kestrova";
        std::filesystem::create_directories(config);
        test::WriteFileBytes(config / "user.reg",
                             "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                             "\"EnableLogging\"=dword:00000001\n");
    }
    std::string Program() const { return (test::BinaryDir() / "src/main/kestrova").string(); }
    std::string Log() const {
        const auto path = m_dir.Path() / "logs/debug.log";
        // A log not yet created reads as empty, so polling can begin before the program has
        // written anything.
        return std::filesystem::exists(path) ? test::ReadFileBytes(path) : std::string();
    }
    // Counts matches that do not overlap: "aa" is found twice in "aaaa". `what` must not be empty,
    // as the search moves on by its length.
    static int Occurrences(const std::string& text, const std::string& what) {
        int count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size()))
            ++count;
        return count;
    }
    // Waits (generously) until the log holds `what` `times` times.
    bool WaitForLog(const std::string& what, int times = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // More matches than asked for are enough too; a test that needs an exact number counts
        // again with Occurrences.
        while (Occurrences(Log(), what) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // These are set before the constructor's body and the test run, and put back when the fixture
    // goes.
    test::ScopedEnvVar m_platform{"QT_QPA_PLATFORM", "offscreen"};
    test::ScopedEnvVar m_logDir{"KESTROVA_LOG_DIR", m_dir.File("logs")};
};

// The line break at the end makes this match only once the whole line is in the log.
constexpr const char* kReady = "Import completed. Creating main window.\n";

TEST_F(KestrovaProgram, SecondInstanceHandsOverAndExitsZero) {
    test::ChildProcess first(Program(), {"/view:/photos/a.jpg"});
    // The later starts must find a running first instance, so the test cannot go on without this
    // line.
    ASSERT_TRUE(WaitForLog(kReady)) << Log() << first.Stderr();

    // The arguments are joined with single spaces: "/import:", " /home/a/My" and "Photos " become
    // "/import:  /home/a/My Photos ", the line looked for in the log below.
    test::ChildProcess second(Program(), {"/import:", " /home/a/My", "Photos "});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(second.Stdout(), "");
    test::ChildProcess third(Program(), {});
    EXPECT_EQ(third.Wait(), 0);

    // Two, because the start without arguments hands over its command line as well.
    EXPECT_TRUE(WaitForLog("Command line handed over: ", 2)) << Log();
    EXPECT_EQ(Occurrences(Log(), "Command line handed over: /import:  /home/a/My Photos \n"), 1)
        << Log();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    // Counted after the first process has ended, when it can add no more lines.
    EXPECT_EQ(Occurrences(Log(), kReady), 1) << "the later starts only handed over";
}

TEST_F(KestrovaProgram, CrashedFirstInstanceDoesNotBlockTheNextStart) {
    {
        test::ChildProcess crashed(Program(), {});
        ASSERT_TRUE(WaitForLog(kReady)) << Log();
        // SIGKILL cannot be caught, so the process gets no chance to clean up after itself.
        crashed.Signal(SIGKILL);
        // A process ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
        EXPECT_EQ(crashed.Wait(), 128 + SIGKILL);
    }
    test::ChildProcess next(Program(), {"/import:/x"});
    // The log still holds the killed process's line, so the second one must come from this start.
    EXPECT_TRUE(WaitForLog(kReady, 2)) << "the new process is the first instance\n" << Log();
    next.Signal(SIGINT);
    EXPECT_EQ(next.Wait(), 0);
}

TEST_F(KestrovaProgram, FirstInstanceLogsItsStartAndEndWhenLoggingIsOn) {
    test::ChildProcess first(Program(), {});
    ASSERT_TRUE(WaitForLog(kReady)) << Log();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    // Read only after the process has ended, so that the closing line is included.
    const std::string log = Log();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix; the version after it is left open.
    EXPECT_EQ(log.rfind("Opening Database...\n====================================\nStarting "
                        "Kestrova, Version ",
                        0),
              0u)
        << log;
    EXPECT_TRUE(log.ends_with("\nGracefully closing.\n")) << log;
}

TEST_F(KestrovaProgram, WithoutADisplayItPointsToTheCommandLineTool) {
    // Unsets the fixture's "offscreen" for this test alone; without that the program would have a
    // platform to run on and need no display.
    test::ScopedEnvVar noPlatform("QT_QPA_PLATFORM", nullptr);
    test::ScopedEnvVar noX("DISPLAY", nullptr);
    test::ScopedEnvVar noWayland("WAYLAND_DISPLAY", nullptr);
    test::ChildProcess program(Program(), {"/import:/x"});
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(program.Stderr(), "kestrova: no display (set DISPLAY or WAYLAND_DISPLAY); use "
                                "kestrova-cli for headless work\n");
    // An absent log passes as well, since Log gives an empty string for it.
    EXPECT_EQ(Log(), "") << "nothing was started";
}

TEST_F(KestrovaProgram, HelpAndVersion) {
    test::ChildProcess version(Program(), {"--version"});
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_EQ(version.Stdout().rfind("Kestrova ", 0), 0u);
    test::ChildProcess help(Program(), {"--help"});
    EXPECT_EQ(help.Wait(), 0);
    // The leading line breaks tie the entries to the start of a line, so a mention of the same
    // word inside another line does not count.
    for (const char* line :
         {"Usage: kestrova [FOLDER | PHOTO | /import:FOLDER | /view:PHOTO]", "\n  FOLDER ",
          "\n  PHOTO ", "\n  /import:FOLDER ", "\n  /view:PHOTO "})
        EXPECT_NE(help.Stdout().find(line), std::string::npos) << line << "\n" << help.Stdout();
}

} // namespace
} // namespace kestrova

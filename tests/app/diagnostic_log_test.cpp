// debug.log: switched by "EnableLogging" once per run, one whole append per message.

#include "app/diagnostic_log.h"
#include "app/ini_preference_store.h"
#include "app/preference_store.h"
#include "scoped_env_var.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

// Gives each test its own preference store and log folder inside one temporary folder. The log
// remembers its switch for the whole process, so it is reset on both sides of a test; otherwise
// the next test would run with the previous answer.
class DiagnosticLog : public ::testing::Test {
protected:
    void SetUp() override {
        SetProcessPreferenceStore(std::make_unique<IniPreferenceStore>(m_dir.Path().string()));
        ResetDiagnosticLogForTesting();
    }
    void TearDown() override {
        // Takes the store out while its folder still exists; the members are destroyed after
        // TearDown.
        SetProcessPreferenceStore(nullptr);
        ResetDiagnosticLogForTesting();
    }
    std::filesystem::path LogFile() const { return m_dir.Path() / "logs/debug.log"; }
    std::string Log() const { return test::ReadFileBytes(LogFile()); }

    // Must stay above m_logDir, whose initializer uses this path: members are built in the order
    // they are declared.
    test::TempDir m_dir;
    test::ScopedEnvVar m_logDir{"KESTROVA_LOG_DIR", (m_dir.Path() / "logs").string()};
};

TEST_F(DiagnosticLog, PathFollowsTheOverride) {
    EXPECT_EQ(DiagnosticLogPath(), LogFile().string());
}

TEST_F(DiagnosticLog, OffWhenThePreferenceIsMissingOrZero) {
    WriteLogText("Opening Database...\n");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    // The first message has already settled the switch, so the value written next would not be
    // read without this.
    ResetDiagnosticLogForTesting();
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", false));
    WriteLog("Importing from %s\n", "/photos");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(DiagnosticLog, AppendsEachMessageUnchanged) {
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    WriteLogText("Opening Database...\n");
    WriteLog("Importing from %s\n", "/photos/100%");
    // WriteLogText does no formatting, so these conversions need no arguments and reach the file
    // as they are.
    WriteLogText("50% done, %s %d stay as they are\n");
    WriteLogText("\r\rUnhandled exception caught.\n");
    EXPECT_EQ(Log(), "Opening Database...\nImporting from /photos/100%\n"
                     "50% done, %s %d stay as they are\n\r\rUnhandled exception caught.\n");
}

TEST_F(DiagnosticLog, LongMessagesAreWrittenWhole) {
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    const std::string folder(5000, 'f');
    WriteLog("New photo found:%s\n", folder.c_str());
    EXPECT_EQ(Log(), "New photo found:" + folder + "\n");
}

TEST_F(DiagnosticLog, SwitchReadOnceAtTheFirstMessage) {
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    WriteLogText("one\n");
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", false));
    WriteLogText("two\n");
    EXPECT_EQ(Log(), "one\ntwo\n") << "a change takes effect at the next start";
    // The stored preference is false by now, so the message after this reset is dropped.
    ResetDiagnosticLogForTesting(); // the next start
    WriteLogText("three\n");
    EXPECT_EQ(Log(), "one\ntwo\n");
}

TEST_F(DiagnosticLog, MessagesOfSeveralThreadsStayWhole) {
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    // The empty message adds no bytes, which keeps the size check below exact.
    WriteLogText(""); // reads the switch before the threads start
    std::vector<std::thread> threads;
    const std::string a = std::string(3000, 'a') + "\n";
    const std::string b = std::string(3000, 'b') + "\n";
    // Four threads with 20 messages each make 80 messages of 3001 bytes, 240080 bytes in all.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                WriteLogText(t % 2 ? a : b);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string log = Log();
    // Stops here on a wrong size, since the loop below steps through the log in whole messages.
    ASSERT_EQ(log.size(), 80 * a.size());
    // Both texts have the same length, so each message starts at a multiple of 3001. A piece mixed
    // from two messages would match neither text.
    for (std::size_t at = 0; at < log.size(); at += a.size())
        EXPECT_TRUE(log.compare(at, a.size(), a) == 0 || log.compare(at, b.size(), b) == 0);
}

TEST_F(DiagnosticLog, FileThatCannotBeOpenedIsSkipped) {
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    // A plain file stands where the log folder should be, so no file can be opened below it.
    test::WriteFileBytes(m_dir.Path() / "blocker", "x");
    test::ScopedEnvVar blocked("KESTROVA_LOG_DIR", (m_dir.Path() / "blocker").string());
    WriteLogText("lost\n"); // must neither throw nor crash
    EXPECT_EQ(test::ReadFileBytes(m_dir.Path() / "blocker"), "x");
}

} // namespace
} // namespace kestrova

// The start-up sequence with scripted windows: what it logs and shows, in which order, and
// how each way out ends the run.

#include "discovery/program_startup.h"

#include "../app/scoped_env_var.h"
#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/preference_store.h"
#include "catalog/sqlite_database.h"
#include "discovery/photo_folders.h"
#include "discovery_fixture.h"
#include "platform/special_folders.h"
#include "support/ci_and_users.h"
#include "support/database_damage.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kestrova::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Notes the calls whose order matters in an event list it only borrows. The list belongs to
// ScriptedWindows, so a test can still read the events after the window is gone. The other answers
// are fixed, and the import is never told to cancel.
class ScriptedProgressWindow final : public StartupProgressWindow {
public:
    explicit ScriptedProgressWindow(std::vector<std::string>& events) : m_events(events) {}
    bool SetTotal(std::int32_t) override { return true; }
    bool Step(std::int32_t, bool, const AssetRef&) override { return true; }
    bool IsCancelled() const override { return false; }
    bool IsVisible() const override { return m_visible; }
    // The cache is judged at the moment of the call. A cache handed over before it is open is
    // recorded like a null one, and the exact event list of the sequence test then fails.
    void UseThumbnailCache(ThumbnailCache* cache) override {
        m_events.push_back(cache && cache->IsOpen() ? "progress given the open thumbnail cache"
                                                    : "progress given no thumbnail cache");
    }
    void ShowNow() override {
        m_visible = true;
        m_events.push_back("progress shown");
    }
    void Stop() override { m_events.push_back("progress stopped"); }

private:
    std::vector<std::string>& m_events;
    // Set by ShowNow and not cleared by Stop, so IsVisible stays true after the window has been
    // stopped.
    bool m_visible = false;
};

// What the message loop does when it runs.
enum class LoopEnd { Quit, DomainError, OtherThrow };

// Its constructor and destructor both leave an event, so the list shows how long the window lived,
// including when an exception from the message loop unwinds the run.
class ScriptedMainWindow final : public StartupMainWindow {
public:
    ScriptedMainWindow(std::vector<std::string>& events, ProgramSession& session, LoopEnd end)
        : m_events(events), m_end(end) {
        // The import runs while this argument is built, so it is over before the event is
        // recorded. The text it returns becomes part of the event; the sequence test expects the
        // pictures folder there.
        m_events.push_back("main window created, shows " + session.RunStartupImport());
    }
    ~ScriptedMainWindow() override { m_events.push_back("main window destroyed"); }
    void PostCommandLine(const std::string& commandLine) override {
        m_events.push_back("command line " + commandLine);
    }
    int RunMessageLoop() override {
        m_events.push_back("message loop");
        switch (m_end) {
        case LoopEnd::Quit:
            // A value that differs from the 0 and -1 of the failed runs, so a test can tell that
            // the loop's own code was passed through.
            return 7;
        case LoopEnd::DomainError:
            throw std::domain_error("The photo file is damaged.");
        case LoopEnd::OtherThrow:
            // An int is not a std::exception, so a handler for that type does not match and only a
            // catch-all can take it.
            throw 42;
        }
        // Not reached for the three named enumerators; it gives the function a result on every
        // path.
        return 0;
    }

private:
    std::vector<std::string>& m_events;
    LoopEnd m_end;
};

// The script and the record of one run. Tests set the public fields before Run and read them
// afterwards. The windows it creates refer to its event list, so it must outlive them.
class ScriptedWindows final : public StartupWindows {
public:
    MessageDialog& Messages() override { return dialog; }
    std::unique_ptr<StartupProgressWindow> CreateProgressWindow() override {
        events.push_back("progress created");
        return std::make_unique<ScriptedProgressWindow>(events);
    }
    std::unique_ptr<StartupMainWindow> CreateMainWindow(ProgramSession& session) override {
        // Sampled here because the store is expected to be gone once Run returns; a check made
        // after the run could not show that it had existed.
        preferenceStoreWhileRunning = ProcessPreferenceStore() != nullptr;
        // Returns before any event is recorded, so in a run without a main window the list ends
        // with the progress window's last event.
        if (!canCreateMainWindow)
            return nullptr;
        return std::make_unique<ScriptedMainWindow>(events, session, loopEnd);
    }

    ScriptedDialog dialog;
    std::vector<std::string> events;
    bool canCreateMainWindow = true;
    LoopEnd loopEnd = LoopEnd::Quit;
    bool preferenceStoreWhileRunning = false;
};

// Gives each test its own home, log folder and settings. The constructor body runs after all
// members are built, so its resets already see the changed environment. The destructor body runs
// before the members go, and clears the process-wide state that would otherwise leak into the next
// test.
class StartupTest : public ::testing::Test {
protected:
    StartupTest() : m_environment(m_temp.Path()) {
        ResetMyPicturesFolderForTesting();
        const auto config = m_temp.Path() / "home/.config/Kestrova";
        std::filesystem::create_directories(config);
        // The preference file has to be in place before a sequence runs. The log checks below are
        // written for a run with EnableLogging set to 1.
        WriteFileBytes(config / "user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                                            "\"EnableLogging\"=dword:00000001\n");
        ResetDiagnosticLogForTesting();
    }
    ~StartupTest() override {
        SetProcessPreferenceStore(nullptr);
        SetRemovableMediaMode(false);
        ResetDiagnosticLogForTesting();
        ResetMyPicturesFolderForTesting();
    }

    // A missing log reads as empty text, so a run that logged nothing fails in the comparison
    // instead of throwing while the file is read.
    std::string Log() const {
        const auto path = m_temp.Path() / "logs/debug.log";
        return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
    }
    std::string DataFolder() const { return m_temp.File("home/.local/share/Kestrova"); }
    std::string Pictures() const { return m_temp.File("home/Pictures"); }

    // Declared first because the members below take their paths from it; it is therefore also
    // destroyed last.
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedEnvVar m_logs{"KESTROVA_LOG_DIR", m_temp.File("logs")};
    // Makes the tests independent of the value they were started with. The write-protected disk
    // test overrides it with 1 for its own duration.
    ScopedEnvVar m_fixedDisk{"KESTROVA_ACTIVE_DISK", "0"};
    ScriptedWindows windows;
};

// Stops just before the version number, so a new version does not break the comparison.
constexpr const char* kStartLog = "Opening Database...\n"
                                  "====================================\n"
                                  "Starting Kestrova, Version ";

TEST_F(StartupTest, RunsTheSequenceInOrderAndReturnsTheQuitCode) {
    std::filesystem::copy_file(CorpusDir() / "jpeg/mozilla-jpg-size-7x7.jpg",
                               Pictures() + "/a.jpg");
    EXPECT_EQ(StartupSequence(windows).Run("/view:/photos/a.jpg"), 7);
    // ElementsAre wants exactly these events in this order. The command line is posted after the
    // progress window has stopped but before the message loop starts, and the main window goes
    // last.
    EXPECT_THAT(windows.events,
                ElementsAre("progress created", "progress given the open thumbnail cache",
                            "progress shown", "main window created, shows " + Pictures(),
                            "progress stopped", "command line /view:/photos/a.jpg", "message loop",
                            "main window destroyed"));
    // The text after the shift operator is evaluated only if the check fails, so at(0) is not
    // called on an empty list.
    EXPECT_TRUE(windows.dialog.shown.empty()) << windows.dialog.shown.at(0);
    EXPECT_TRUE(windows.preferenceStoreWhileRunning);
    EXPECT_EQ(ProcessPreferenceStore(), nullptr) << "shut-down frees the preference store";

    const std::string log = Log();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(log.rfind(kStartLog, 0), 0u) << log;
    const auto at = [&](const char* line) { return log.find(line); };
    // A missing line gives npos, the largest value, and fails wherever it stands on the left. The
    // third line stands only on the right, but the ends_with check below requires it.
    EXPECT_LT(at("Starting Kestrova"), at("Starting import cycle...\n"));
    EXPECT_LT(at("Starting import cycle...\n"), at("Import completed. Creating main window.\n"));
    EXPECT_TRUE(log.ends_with("Import completed. Creating main window.\nGracefully closing.\n"))
        << log;

    // The clean end left the day's snapshot of the catalog beside it.
    EXPECT_EQ(FileNames(DataFolder() + "/snapshots").size(), 1u);

    // The catalog of the data folder now holds the photo of the pictures folder.
    SqliteDatabase catalog(DataFolder() + "/tarnwell.db", SqliteDatabase::Mode::ReadOnly);
    // One row, because a.jpg is the one photo put into the pictures folder.
    SqliteStatement rows(catalog, "SELECT COUNT(*) FROM Asset");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnInt(0), 1);
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "/tarnwell.thumbs"));
}

// The two fields after the name script the windows; the last two are what the run must leave in
// the log and on the screen.
struct FailureCase {
    const char* name;
    bool canCreateMainWindow;
    LoopEnd loopEnd;
    // Compared with the end of the log, so it must be the last text written, line break included.
    const char* logLine;
    const char* shownProblem; // "" = nothing shown
};

class StartupFailure : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, EndsWithZeroAfterReportingAndStoppingTheProgressWindow) {
    const FailureCase& c = GetParam();
    windows.canCreateMainWindow = c.canCreateMainWindow;
    windows.loopEnd = c.loopEnd;
    EXPECT_EQ(StartupSequence(windows).Run(""), 0);
    ASSERT_FALSE(windows.events.empty());
    // With a main window, its destruction must come last even though the loop threw. Without one,
    // creation left no event and stopping the progress window is the last.
    EXPECT_EQ(windows.events.back(),
              c.canCreateMainWindow ? "main window destroyed" : "progress stopped");
    if (*c.shownProblem == '\0') {
        EXPECT_TRUE(windows.dialog.shown.empty());
    } else {
        // For the error in the loop the text is "The following problem has occurred:", a blank
        // line, the indented "The photo file is damaged.", a blank line and "Kestrova will now
        // exit."
        EXPECT_THAT(windows.dialog.shown,
                    ElementsAre(std::string("The following problem has occurred:\n\n    ") +
                                c.shownProblem + "\n\nKestrova will now exit."));
    }
    const std::string log = Log();
    EXPECT_TRUE(log.ends_with(c.logLine)) << log;
    EXPECT_EQ(log.find("Gracefully closing."), std::string::npos) << log;
    EXPECT_EQ(ProcessPreferenceStore(), nullptr);
}

// In the first row LoopEnd::Quit is just a filler, since no loop runs without a main window. The
// last row expects no message: the thrown int carries no text to show.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailure,
    ::testing::Values(FailureCase{"no_main_window", false, LoopEnd::Quit, "Exception caught.\n",
                                  "Could not create the main window."},
                      FailureCase{"error_in_the_loop", true, LoopEnd::DomainError,
                                  "Exception caught.\n", "The photo file is damaged."},
                      FailureCase{"anything_else_thrown", true, LoopEnd::OtherThrow,
                                  "\r\rUnhandled exception caught.\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A catalog damaged since the last run is refused with its file, and the message names the
// newest snapshot (checked when it was taken) and the command that puts it back.
TEST_F(StartupTest, ADamagedCatalogsMessageNamesTheNewestSnapshotAndHowToRestoreIt) {
    std::filesystem::copy_file(CorpusDir() / "jpeg/mozilla-jpg-size-7x7.jpg",
                               Pictures() + "/a.jpg");
    // The first run must end well, as it creates both the catalog to be damaged and the snapshot
    // the message has to name.
    ASSERT_EQ(StartupSequence(windows).Run(""), 7);
    const std::vector<std::string> snapshots = FileNames(DataFolder() + "/snapshots");
    ASSERT_EQ(snapshots.size(), 1u);
    const std::string catalog = DataFolder() + "/tarnwell.db";
    // A fatal failure inside the helper would return only from the helper; the macro makes it end
    // this test too.
    ASSERT_NO_FATAL_FAILURE(
        DamageThePageBefore(catalog, "SELECT rootpage FROM sqlite_schema WHERE name = 'Stamp'"));
    std::filesystem::copy_file(CorpusDir() / "jpeg/mozilla-jpg-size-7x7.jpg",
                               Pictures() + "/b.jpg");

    // A fresh script, because the first one still holds the events of the first run.
    ScriptedWindows again;
    EXPECT_EQ(StartupSequence(again).Run(""), 0);
    ASSERT_EQ(again.dialog.shown.size(), 1u);
    const std::string& shown = again.dialog.shown[0];
    EXPECT_THAT(shown, HasSubstr(catalog + ": "));
    EXPECT_THAT(shown, HasSubstr("damaged"));
    // The time after "taken" varies from run to run, so the check stops before it and resumes at
    // the closing bracket.
    EXPECT_THAT(shown, HasSubstr("The newest snapshot is " + snapshots[0] + " (taken "));
    EXPECT_THAT(shown, HasSubstr(") in " + DataFolder() + "/snapshots; \"kestrova-cli restore " +
                                 snapshots[0] + "\" puts it back."));
}

TEST_F(StartupTest, ACatalogTooNewEndsWithMinusOneBeforeAnyWindow) {
    std::filesystem::create_directories(DataFolder());
    {
        // The inner block closes this connection before the sequence opens the same file.
        SqliteDatabase future(DataFolder() + "/tarnwell.db", SqliteDatabase::Mode::ReadWriteCreate);
        future.Execute("CREATE TABLE Singletons (DBVersion INTEGER)");
        future.Execute("INSERT INTO Singletons VALUES (99)");
    }
    EXPECT_EQ(StartupSequence(windows).Run(""), -1);
    EXPECT_TRUE(windows.events.empty());
    ASSERT_EQ(windows.dialog.shown.size(), 1u) << "only the catalog's own message";
    EXPECT_THAT(windows.dialog.shown[0], HasSubstr("cannot read your photo information"));
    // The whole log is compared: the run stops after its first line, before the start banner that
    // kStartLog expects next.
    EXPECT_EQ(Log(), "Opening Database...\n");
    EXPECT_EQ(ProcessPreferenceStore(), nullptr);
}

// A library kept on a server that cannot be reached at start: the desktop program names
// the server's reason and offers this computer's catalog for the run; declined, the run
// ends as any catalog that cannot be opened. kestrova-cli is never offered it.
struct AwayServerCase {
    const char* name;
    bool agrees;
    int result;
    bool mainWindow;
};

class StartupServerAway : public StartupTest,
                          public ::testing::WithParamInterface<AwayServerCase> {};

TEST_P(StartupServerAway, OffersThisComputersCatalogForTheRun) {
    const AwayServerCase& c = GetParam();
    // A host that is a path means a Unix socket folder to PostgreSQL's client library. This folder
    // does not exist, so the connection fails without any network.
    const std::string away = "postgresql:///photos?host=" + m_temp.File("no-server");
    ScopedEnvVar server("KESTROVA_CATALOG", away);
    windows.dialog.answers = {c.agrees};
    EXPECT_EQ(StartupSequence(windows).Run(""), c.result);
    ASSERT_FALSE(windows.dialog.shown.empty());
    EXPECT_THAT(windows.dialog.shown[0],
                AllOf(HasSubstr("postgresql:///photos"), HasSubstr("cannot connect"),
                      HasSubstr("Open the catalog on this computer for this run?")));
    // The emptiness test comes first because a declined run may leave no events, and back() on an
    // empty list is undefined.
    EXPECT_EQ(!windows.events.empty() && windows.events.back() == "main window destroyed",
              c.mainWindow);
    // The local catalog file appears exactly when the offer was accepted; declining must not
    // create one.
    EXPECT_EQ(std::filesystem::exists(DataFolder() + "/tarnwell.db"), c.agrees);
}

INSTANTIATE_TEST_SUITE_P(Answers, StartupServerAway,
                         ::testing::Values(AwayServerCase{"agreed", true, 7, true},
                                           AwayServerCase{"declined", false, -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, TheCommandLineProgramIsNeverOfferedAnotherCatalog) {
    ScopedEnvVar server("KESTROVA_CATALOG",
                        "postgresql:///photos?host=" + m_temp.File("no-server"));
    // Uses the session without StartupSequence, so the exception arrives here instead of becoming
    // a message and an exit code.
    ProgramSession session(windows.dialog);
    EXPECT_THROW(session.Open(true, false), std::runtime_error);
    EXPECT_TRUE(windows.dialog.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/tarnwell.db"));
}

// On an Active Disk everything lives beside the program, here the test program's own
// folder, which an ordinary user cannot write: a write-protected medium. The disk is
// reported as such before a catalog is looked for, and nothing is written anywhere.
TEST_F(StartupTest, AWriteProtectedActiveDiskShowsTheDiskMessageBeforeOpeningAnything) {
    ScopedEnvVar activeDisk("KESTROVA_ACTIVE_DISK", "1");
    const std::string programFolder = ProgramFolder();
    // Checked beforehand so that the same check at the end proves something about this run.
    ASSERT_FALSE(std::filesystem::exists(programFolder + "/tarnwell.db"));
    int result = 0;
    {
        // The lesser rights last only for this block; the checks after it run with the original
        // ones again.
        ScopedUnprivilegedUser user(m_temp.Path());
        // AT_EACCESS asks about the effective user, the one that file writes are judged by, where
        // a plain access call would ask about the real one.
        ASSERT_NE(faccessat(AT_FDCWD, programFolder.c_str(), W_OK, AT_EACCESS), 0)
            << "the test needs a read-only folder";
        result = StartupSequence(windows).Run("");
    }
    // Differs from the -1 of a catalog that cannot be opened, as the run ends before a catalog is
    // looked for.
    EXPECT_EQ(result, 0);
    EXPECT_THAT(windows.dialog.shown,
                ElementsAre("The disk cannot be written to. Check to see if it is "
                            "write-protected and try again."));
    EXPECT_TRUE(windows.events.empty());
    EXPECT_FALSE(std::filesystem::exists(programFolder + "/tarnwell.db"));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/tarnwell.db"));
}

} // namespace
} // namespace kestrova::test

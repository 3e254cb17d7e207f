// The update check: reading the untrusted update file, the decision with a fixed clock,
// the worker against loopback servers, the check command's wait, and the automatic
// schedule with shortened intervals.

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "net/process_route.h"
#include "net/update_check.h"
#include "net/web_address.h"

#include "loopback_server.h"
#include "qt_application.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrova {
namespace {

// Builds an update file whose Message and UpdateUrl are fixed, so a test varies just the version,
// the build and the optional part. Passing "" for `more` leaves the MoreInfoUrl element out
// altogether. The %1 in the message is the placeholder that the dialog test expects to see
// replaced by the product name.
std::string
UpdateFile(const std::string& version, const std::string& build,
           const std::string& more = "<MoreInfoUrl>http://example.com/news</MoreInfoUrl>") {
    return "<Update><Version>" + version + "</Version><CurrentBuild>" + build +
           "</CurrentBuild><Message>%1 has a new version.</Message><UpdateUrl>"
           "http://example.com/get</UpdateUrl>" +
           more + "</Update>";
}

// Content-Length is computed from the body, so the client can tell where the answer ends without
// waiting for the connection to close. Ok("") is therefore a complete 200 answer with nothing in
// it, which the worker table uses as its empty file.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// --- Reading the file

struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique within its table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string text;
    std::string version;
    // The build as it stands in the file, such as "3.45". Parsing keeps it as text; numbers come
    // in with VersionText().
    std::string build;
    std::string moreInfo;
    // What VersionText() makes of both fields: version 2.1 with build 3.45 gives "2.1.3", so the
    // second build number is not shown.
    std::string versionText;
};
class UpdateFileParse : public ::testing::TestWithParam<ParseCase> {};

// Checks the stored text and the derived version text separately, because a field may hold
// something that is no number: "beta" is kept as the version while VersionText() reads it as
// "0.0".
TEST_P(UpdateFileParse, Fields) {
    const UpdateInfo info = UpdateInfo::Parse(GetParam().text);
    EXPECT_EQ(info.version, GetParam().version);
    EXPECT_EQ(info.currentBuild, GetParam().build);
    EXPECT_EQ(info.moreInfoUrl, GetParam().moreInfo);
    EXPECT_EQ(info.VersionText(), GetParam().versionText);
}

// A build of 0 drops out of the text, so 2.0 with 0.0 reads "2.0". Tag names are matched by case,
// and an end tag ahead of its start tag yields an empty field. Numbers too large for an int stop
// at 2147483647. The version field is cut to 32 characters: "2.0" plus 29 ones remain, and the
// minor number, 0 followed by those ones, still overflows, hence "2.2147483647". Blanks stay in
// the field but not in the text, where " 3. -1" becomes "3.-1".
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFileParse,
    ::testing::Values(
        ParseCase{"build_number", UpdateFile("2.0", "4.0"), "2.0", "4.0", "http://example.com/news",
                  "2.0.4"},
        ParseCase{"build_zero", UpdateFile("2.0", "0.0"), "2.0", "0.0", "http://example.com/news",
                  "2.0"},
        ParseCase{"no_more_info", UpdateFile("2.1", "3.45", ""), "2.1", "3.45", "", "2.1.3"},
        ParseCase{"tags_of_other_case", "<version>3.0</version><CurrentBuild>1</CurrentBuild>", "",
                  "1", "", "0.0.1"},
        ParseCase{"end_tag_first", "</Version>9.9<Version>", "", "", "", "0.0"},
        ParseCase{"no_number", "<Version>beta</Version>", "beta", "", "", "0.0"},
        ParseCase{"huge_number", "<Version>99999999999999.7</Version>", "99999999999999.7", "", "",
                  "2147483647.7"},
        ParseCase{"blanks_and_sign", "<Version> 3. -1</Version>", " 3. -1", "", "", "3.-1"},
        ParseCase{"capped_field", "<Version>2.0" + std::string(100, '1') + "</Version>",
                  "2.0" + std::string(29, '1'), "", "", "2.2147483647"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateFileParse, MessageAndAddressesAreCut) {
    const UpdateInfo info =
        UpdateInfo::Parse("<Message>" + std::string(100000, 'm') + "</Message><UpdateUrl>http://" +
                          std::string(5000, 'u') + "</UpdateUrl>");
    EXPECT_EQ(info.message.size(), UpdateInfo::kMaxMessage);
    EXPECT_EQ(info.updateUrl.size(), UpdateInfo::kMaxUrl);
}

// The deciding tests set these same four numbers by hand in the fixture. When the product version
// changes this test has to follow, while the decision tables can stay as they are.
TEST(UpdateFileParse, OwnVersionIsTheProductVersion) {
    EXPECT_EQ(OwnVersion(), (std::array<int, 4>{2, 0, 3, 45}));
}

// --- Deciding

class RecordingMessages final : public MessageDialog {
public:
    // Returns at once instead of waiting for a user. The second argument is not recorded, so no
    // test here can check it.
    bool Show(const std::string& text, bool) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

// Stands in for the update dialog: it gives the prepared answer and keeps what was shown as one
// string, "title|message|more", or "-" in the last place when no More info button was asked for.
class ScriptedDialog final : public UpdateDialog {
public:
    Choice Show(const std::string& title, const std::string& message, bool withMoreInfo) override {
        shown.push_back(title + "|" + message + "|" + (withMoreInfo ? "more" : "-"));
        return answer;
    }
    // Remind later is the default, so a test that sets no answer gets a decline record for the
    // offered version but no opened address.
    Choice answer = Choice::kRemindLater;
    std::vector<std::string> shown;
};

// Keeps the addresses in the order they were opened and starts no browser. An address refused
// before it gets here leaves the list empty, which is how the script and file cases are checked.
class RecordingOpener final : public UrlOpener {
public:
    bool Open(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

// Gives each test its own user environment, preference store, direct route and fixed clock. The
// store and the route are process-wide, so TearDown has to put them back or one test's settings
// would reach the next.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
        ProcessRoute::ResetForTesting();
        // The direct route is set after the reset, because the loopback servers must be reached
        // without whatever proxy the machine may have configured.
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
        m_environment.messages = &m_messages;
        m_environment.dialog = &m_dialog;
        m_environment.opener = &m_opener;
        // Reads m_now at the moment of the call, so a test that changes m_now also moves the clock
        // the code under test sees.
        m_environment.now = [this] { return m_now; };
        // Fixed so that the decision cases keep their meaning whatever version is being built.
        m_environment.ownVersion = {2, 0, 3, 45};
    }
    void TearDown() override {
        // Abandoned workers end once their servers are gone; none may outlive the test.
        for (int i = 0; i < 500 && UpdateCheck::RunningWorkers() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Servers are local to the test body and are already destroyed when TearDown starts. The
        // loop above then allows up to 500 times 10 ms, about five seconds, before a remaining
        // worker counts as a failure.
        EXPECT_EQ(UpdateCheck::RunningWorkers(), 0);
        UpdateCheck::ReapAbandonedWorkers(true);
        // Comes after the wait and the reaping, since a worker that is still running may need the
        // preferences.
        SetProcessPreferenceStore(nullptr);
        ProcessRoute::ResetForTesting();
    }

    // Must be declared before m_env, whose initializer takes its path. Members are destroyed in
    // reverse order, so the directory also outlives the environment that points to it.
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()};
    RecordingMessages m_messages;
    ScriptedDialog m_dialog;
    RecordingOpener m_opener;
    std::int64_t m_now = 1700000000;
    // Holds plain pointers to the three recorders above and a clock that captures this, so it must
    // not be used after the fixture is gone.
    UpdateEnvironment m_environment;
};

struct DecisionCase {
    const char* name;
    std::string file;
    bool automatic;
    const char* declinedVersion; // null: no decline record
    // Seconds between the earlier decline and m_now; it has no effect when declinedVersion is
    // null.
    std::int64_t declinedAgo;
    UpdateDialog::Choice answer;
    UpdateDecision want;
    bool dialogShown;
    // The addresses expected to reach the opener, in order; empty when nothing may be opened.
    std::vector<std::string> opened;
    const char* recordedVersion; // the decline record afterwards (null: none)
};
// Adds the parameter to the existing fixture through WithParamInterface, so the plain TEST_F tests
// can go on using UpdateTest without one.
class UpdateDecisionTable : public UpdateTest,
                            public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(UpdateDecisionTable, Decides) {
    const DecisionCase& c = GetParam();
    Preferences preferences;
    if (c.declinedVersion != nullptr) {
        preferences.WriteString("DeclinedUpdate", c.declinedVersion);
        // The preference holds 32 bits. The fixed clock of 1700000000 fits, and a decline 86400
        // seconds earlier is stored as 1699913600.
        preferences.WriteInt("DeclinedUpdateDate",
                             static_cast<std::int32_t>(m_now - c.declinedAgo));
    }
    m_dialog.answer = c.answer;
    EXPECT_EQ(EvaluateUpdate(UpdateInfo::Parse(c.file), c.automatic, m_environment), c.want);
    EXPECT_EQ(m_dialog.shown.size(), c.dialogShown ? 1u : 0u);
    EXPECT_EQ(m_opener.urls, c.opened);
    if (c.recordedVersion == nullptr) {
        EXPECT_FALSE(preferences.Exists("DeclinedUpdate"));
    } else {
        EXPECT_EQ(preferences.ReadString("DeclinedUpdate"), c.recordedVersion);
        // A fresh record or a shown dialog must carry the current time. The case left out is
        // declined_today_automatic, where no dialog appears and the record is the one written
        // above, dated 100 seconds back.
        if (c.declinedVersion == nullptr || c.dialogShown) {
            EXPECT_EQ(preferences.ReadInt("DeclinedUpdateDate"), m_now);
        }
    }
}

using Choice = UpdateDialog::Choice;
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateDecisionTable,
    ::testing::Values(
        DecisionCase{"same_build_is_up_to_date",
                     UpdateFile("2.0", "3.45"),
                     false,
                     nullptr,
                     0,
                     Choice::kUpdateNow,
                     UpdateDecision::kUpToDate,
                     false,
                     {},
                     nullptr},
        DecisionCase{"next_build_update_now",
                     UpdateFile("2.0", "4.0"),
                     false,
                     nullptr,
                     0,
                     Choice::kUpdateNow,
                     UpdateDecision::kUpdateNow,
                     true,
                     {"http://example.com/get"},
                     "2.0.4"},
        DecisionCase{"older_major_with_a_larger_build_is_not_newer",
                     UpdateFile("1.9", "4.0"),
                     true,
                     nullptr,
                     0,
                     Choice::kRemindLater,
                     UpdateDecision::kUpToDate,
                     false,
                     {},
                     nullptr},
        DecisionCase{"older_version_with_a_larger_minor_is_not_newer",
                     UpdateFile("1.1", "0.0"),
                     false,
                     nullptr,
                     0,
                     Choice::kUpdateNow,
                     UpdateDecision::kUpToDate,
                     false,
                     {},
                     nullptr},
        DecisionCase{"same_minor_with_an_older_build_is_not_newer",
                     UpdateFile("2.0", "2.99"),
                     true,
                     nullptr,
                     0,
                     Choice::kRemindLater,
                     UpdateDecision::kUpToDate,
                     false,
                     {},
                     nullptr},
        DecisionCase{"newer_major_with_smaller_numbers_after_it",
                     UpdateFile("3.0", "0.0"),
                     true,
                     nullptr,
                     0,
                     Choice::kRemindLater,
                     UpdateDecision::kRemindLater,
                     true,
                     {},
                     "3.0"},
        DecisionCase{"newer_minor_build_zero",
                     UpdateFile("2.1", "0.0"),
                     true,
                     nullptr,
                     0,
                     Choice::kRemindLater,
                     UpdateDecision::kRemindLater,
                     true,
                     {},
                     "2.1"},
        DecisionCase{"declined_today_automatic",
                     UpdateFile("2.0", "4.0"),
                     true,
                     "2.0.4",
                     100,
                     Choice::kUpdateNow,
                     UpdateDecision::kAlreadyDeclined,
                     false,
                     {},
                     "2.0.4"},
        DecisionCase{"declined_a_day_ago",
                     UpdateFile("2.0", "4.0"),
                     true,
                     "2.0.4",
                     86400,
                     Choice::kRemindLater,
                     UpdateDecision::kRemindLater,
                     true,
                     {},
                     "2.0.4"},
        DecisionCase{"other_version_declined",
                     UpdateFile("2.0", "5.0"),
                     true,
                     "2.0.4",
                     100,
                     Choice::kRemindLater,
                     UpdateDecision::kRemindLater,
                     true,
                     {},
                     "2.0.5"},
        DecisionCase{"declined_but_asked_by_user",
                     UpdateFile("2.0", "4.0"),
                     false,
                     "2.0.4",
                     100,
                     Choice::kRemindLater,
                     UpdateDecision::kRemindLater,
                     true,
                     {},
                     "2.0.4"},
        DecisionCase{"more_info_records_nothing",
                     UpdateFile("2.0", "4.0"),
                     false,
                     nullptr,
                     0,
                     Choice::kMoreInfo,
                     UpdateDecision::kMoreInfo,
                     true,
                     {"http://example.com/news"},
                     nullptr},
        DecisionCase{"script_address_not_opened",
                     "<Version>3.0</Version><UpdateUrl>javascript:alert(1)</UpdateUrl>",
                     false,
                     nullptr,
                     0,
                     Choice::kUpdateNow,
                     UpdateDecision::kUpdateNow,
                     true,
                     {},
                     "3.0"},
        DecisionCase{"file_address_not_opened",
                     "<Version>3.0</Version><UpdateUrl>file:///etc/passwd</UpdateUrl>",
                     false,
                     nullptr,
                     0,
                     Choice::kUpdateNow,
                     UpdateDecision::kUpdateNow,
                     true,
                     {},
                     "3.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, DialogTextsAndTheUpToDateMessage) {
    EvaluateUpdate(UpdateInfo::Parse(UpdateFile("2.0", "4.0", "")), false, m_environment);
    ASSERT_EQ(m_dialog.shown.size(), 1u);
    EXPECT_EQ(m_dialog.shown[0], "New version available|Kestrova has a new version.|-")
        << "brand placeholders replaced; no More info without an address";
    // Build 3.0 is below the own 3.45, so this counts as up to date; as the check is not
    // automatic, the user is told so.
    EvaluateUpdate(UpdateInfo::Parse(UpdateFile("2.0", "3.0")), false, m_environment);
    EXPECT_EQ(m_messages.texts,
              std::vector<std::string>{"This version of Kestrova is up to date. There are no "
                                       "updates currently available."});
    // The recorder still holds the message from the call before, so a count of one means this call
    // added none.
    EvaluateUpdate(UpdateInfo::Parse(UpdateFile("2.0", "3.0")), true, m_environment);
    EXPECT_EQ(m_messages.texts.size(), 1u) << "the automatic check says nothing";
}

// --- The worker

struct WorkerCase {
    const char* name;
    // Also the index into the answers array for 0 to 2, so the order there must match these
    // numbers.
    int server; // 0: answers with a file, 1: 404, 2: empty 200, 3: nothing listens
    UpdateState want;
};
class UpdateWorker : public UpdateTest, public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(UpdateWorker, EndsInItsState) {
    std::unique_ptr<test::LoopbackServer> server;
    // Starts out as an address where nothing listens; the cases with a server replace it below.
    std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/u";
    const std::string answers[] = {Ok(UpdateFile("2.0", "4.0")),
                                   "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", Ok("")};
    if (GetParam().server < 3) {
        server = std::make_unique<test::LoopbackServer>(
            test::LoopbackServer::Writes({answers[GetParam().server]}));
        url = server->Url("/updates/x_2.0.version");
    }
    UpdateCheck check(url);
    ASSERT_TRUE(check.StartRetrieval());
    // While a retrieval is under way the preference reads 1, which also keeps a schedule from
    // starting. StopRetrieval() brings it back to 0, so a started check has to be stopped even
    // when its worker has already ended.
    EXPECT_EQ(Preferences().ReadInt("AutoUpdateDisabled"), 1);
    EXPECT_FALSE(check.StartRetrieval()) << "one worker at a time";
    ASSERT_TRUE(check.WaitForWorker(5000));
    // Read before StopRetrieval(), so this is the state the worker itself ended in.
    EXPECT_EQ(check.State(), GetParam().want);
    check.StopRetrieval();
    EXPECT_EQ(Preferences().ReadInt("AutoUpdateDisabled"), 0);
    if (GetParam().want == UpdateState::kRetrieved) {
        EXPECT_EQ(check.Info().VersionText(), "2.0.4");
    }
}

// A server that answers without giving a file, by a 404 or an empty 200, ends in kNotRetrieved;
// kNoConnection is for the case where nobody answers the connection.
INSTANTIATE_TEST_SUITE_P(Table, UpdateWorker,
                         ::testing::Values(WorkerCase{"retrieved", 0, UpdateState::kRetrieved},
                                           WorkerCase{"status_404", 1, UpdateState::kNotRetrieved},
                                           WorkerCase{"empty_file", 2, UpdateState::kNotRetrieved},
                                           WorkerCase{"no_server", 3, UpdateState::kNoConnection}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, StopEndsAWorkerWaitingOnASilentServerWithinASecond) {
    // The probe's connection is closed at once; the fetch's is held open and never answered.
    const test::Answer probe = test::LoopbackServer::Writes({});
    const test::Answer silent{{}, test::Ending::kStall};
    test::LoopbackServer server({probe, silent}, true);
    UpdateCheck check(server.Url("/u"));
    ASSERT_TRUE(check.StartRetrieval());
    // Waits for the second request before stopping. Stopping earlier could catch the worker still
    // in its probe, and the stalled fetch would go untested.
    for (int i = 0; i < 500 && server.Requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.Requests().size(), 2u) << "the worker is inside its fetch";
    const auto started = std::chrono::steady_clock::now();
    check.StopRetrieval();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // Checked without polling: once StopRetrieval() returns the worker must have ended. This
    // differs from the check command, which may leave its worker behind to finish by itself.
    EXPECT_EQ(UpdateCheck::RunningWorkers(), 0);
}

TEST_F(UpdateTest, UpdateFileAddressUsesTheHostPreference) {
    EXPECT_EQ(UpdateFileUrl(UpdateHost()),
              "http://updates.kestrova.example/updates/kestrova-linux_2.0.version");
    Preferences().WriteString("UpdateHost", "127.0.0.1:8081");
    EXPECT_EQ(UpdateHost(), "127.0.0.1:8081");
    // The slash and question mark would change the path of the address built from it. The whole
    // value is dropped in favour of the default host, not trimmed to its usable part.
    Preferences().WriteString("UpdateHost", "evil.example/x?");
    EXPECT_EQ(UpdateHost(), kDefaultUpdateHost) << "not a host: ignored";
}

TEST_F(UpdateTest, CheckCommandGivesUpOnASilentServerAndLeavesTheScheduleAsItWas) {
    test::LoopbackServer silent(test::Answer{{}, test::Ending::kStall});
    // Stored beforehand so the read after the check has a known value to compare with; a retrieval
    // sets this preference to 1 while it runs.
    Preferences().WriteInt("AutoUpdateDisabled", 0);
    const auto started = std::chrono::steady_clock::now();
    // The wait of 300 runs out, so there is no decision to return, and the user gets the failure
    // text instead. The three-second bound below leaves room for a slow machine.
    EXPECT_FALSE(CheckForUpdateNow(m_environment, silent.Url("/u"), 300).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(m_messages.texts, std::vector<std::string>{LoadString(kUpdateFailedText)});
    EXPECT_EQ(Preferences().ReadInt("AutoUpdateDisabled"), 0);
    // The check returned without waiting for its worker, so the count may still be above zero
    // here; up to 100 times 10 ms are allowed for it to drop.
    for (int i = 0; i < 100 && UpdateCheck::RunningWorkers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(UpdateCheck::RunningWorkers(), 0)
        << "the abandoned worker's requests see the abort flag and it ends within a second";
}

TEST_F(UpdateTest, CheckCommandOffersTheUpdateAtOnce) {
    test::LoopbackServer server(test::LoopbackServer::Writes({Ok(UpdateFile("2.0", "4.0"))}));
    Preferences().WriteString("DeclinedUpdate", "2.0.4");
    // Declined at this very moment, which would silence an automatic check for 2.0.4. The dialog
    // must still appear because the user asked.
    Preferences().WriteInt("DeclinedUpdateDate", static_cast<std::int32_t>(m_now));
    const auto decision = CheckForUpdateNow(m_environment, server.Url("/u"), 5000);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(*decision, UpdateDecision::kRemindLater);
    EXPECT_EQ(m_dialog.shown.size(), 1u);
    EXPECT_FALSE(Preferences().Exists("AutoUpdateDisabled"))
        << "a check made by the user does not switch the automatic checks off";
    // Shows the effect of the missing preference: with no AutoUpdateDisabled stored, a schedule
    // can start. No events are run here, so the test ends right after the start.
    UpdateSchedule schedule([](const UpdateInfo&) {}, server.Url("/u"));
    EXPECT_TRUE(schedule.Start());
}

// --- The schedule

TEST_F(UpdateTest, ScheduleRetriesAfterAFailureAndEvaluatesOnce) {
    // One answer per connection: the probe's and the fetch's, twice.
    const test::Answer failing =
        test::LoopbackServer::Writes({"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"});
    const test::Answer file = test::LoopbackServer::Writes({Ok(UpdateFile("2.0", "4.0"))});
    // The answers go out in order, one per connection: the first check takes both failing ones,
    // the retry both files.
    test::LoopbackServer server({failing, failing, file, file}, true);
    std::vector<std::string> evaluated;
    // The callback captures `evaluated` by reference, so the list is declared before the schedule
    // and outlives it.
    UpdateSchedule schedule(
        [&](const UpdateInfo& info) { evaluated.push_back(info.VersionText()); }, server.Url("/u"),
        UpdateScheduleIntervals{20, 10, 50});
    ASSERT_TRUE(schedule.Start());
    // The schedule advances on the main thread's event loop; without running events here the list
    // would stay empty.
    ASSERT_TRUE(test::RunEventsUntil([&] { return !evaluated.empty(); }, 5000));
    EXPECT_FALSE(schedule.IsActive()) << "no further check in this run";
    EXPECT_EQ(evaluated, std::vector<std::string>{"2.0.4"});
    EXPECT_EQ(server.Connections(), 4) << "probe and fetch, twice";
    // Back to 0 after the successful check, so a later Start() is not held off by what the
    // retrieval had stored.
    EXPECT_EQ(Preferences().ReadInt("AutoUpdateDisabled"), 0);
}

// The value 1 is the same one a running retrieval stores. No server is needed for the address,
// since Start() has to refuse and leave the schedule inactive.
TEST_F(UpdateTest, ScheduleDoesNotStartWhenSwitchedOff) {
    Preferences().WriteInt("AutoUpdateDisabled", 1);
    UpdateSchedule schedule([](const UpdateInfo&) {}, "http://127.0.0.1:9/u");
    EXPECT_FALSE(schedule.Start());
    EXPECT_FALSE(schedule.IsActive());
}

} // namespace
} // namespace kestrova

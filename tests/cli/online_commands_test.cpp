// kestrova-cli upload and check-update as whole programs against the reference print
// service: the password read from stdin and never printed, Ctrl-C during an upload, the
// printed decisions of the update check.

#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "support/test_support.h"

#include "../net/reference_print_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The space, & and # each have to be escaped in a web address, so a password passed on carelessly
// would fail the login or show up in an altered form.
constexpr const char* kPassword = "se cret&#";

// kestrova-cli with stdin fed from a string and stdout and stderr captured.
class CliRun {
public:
    // Starts the program at once and hands it the whole input. Its output stays in the pipes until
    // WaitForError or Wait reads it.
    CliRun(const std::vector<std::string>& args, const std::string& input) {
        int in[2];
        int out[2];
        int err[2];
        // O_CLOEXEC closes the original pipe ends when the child starts the program; the copies
        // made by dup2 stay open. Without it the program would hold the writing end of its own
        // stdin and never see the end of input.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> all{(test::BinaryDir() / "src/cli/kestrova-cli").string()};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, so `all` must not change from here on.
        // execv needs the closing null pointer.
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit leaves without running the test program's own
            // exit handlers in the child.
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept the writing ends of stdout and stderr,
        // reading them would never come to an end.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        (void)!write(in[1], input.data(), input.size());
        // Closing marks the end of input. An empty `input` therefore means that the program reads
        // end of file straight away.
        close(in[1]);
        m_out = out[0];
        m_err = err[0];
    }
    // A test that stops at a failed ASSERT may leave the program running. It is killed and waited
    // for here, so that no process outlives its test.
    ~CliRun() {
        if (!m_exited) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        close(m_out);
        close(m_err);
    }

    // Reads stderr until it holds `text` (or 10 s pass).
    bool WaitForError(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_errText.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Waits at most 100 ms at a time, so the deadline is checked again even when nothing
            // arrives.
            pollfd fd{m_err, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(m_err, buffer, sizeof buffer);
            // End of file: the program closed stderr without printing the text, so more waiting is
            // pointless.
            if (n <= 0)
                return false;
            m_errText.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void Signal(int signal) { kill(m_pid, signal); }

    // Waits for the exit and then collects the rest of the output, so Out and Err are complete
    // only afterwards. A run must print no more than the pipes hold, since Wait reads nothing
    // while the program runs. A program ended by a signal gives 128 plus its number, as in a
    // shell: 130 for SIGINT (2).
    int Wait() {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_exited = true;
        // Appends, so stderr text already read by WaitForError is kept in front.
        Drain(m_out, m_outText);
        Drain(m_err, m_errText);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }

private:
    static void Drain(int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            into.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    std::string m_outText;
    std::string m_errText;
};

// Shares one print service among the tests of a suite, while preferences, logs and catalog are
// fresh for each test. The test process and the program meet in those files: a test prepares them,
// runs CliRun, and reads back what the program left.
class OnlineCommands : public ::testing::Test {
protected:
    // Also runs for the derived refusal suite, which gets a service of its own after the first
    // suite has deleted its pair.
    static void SetUpTestSuite() {
        s_files = new test::TempDir;
        s_service = new test::ReferencePrintService({"--account", std::string("anna:") + kPassword,
                                                     "--update-file",
                                                     (s_files->Path() / "update.xml").string()});
    }
    static void TearDownTestSuite() {
        // The service goes first, because it was given the path of a file in s_files.
        delete s_service;
        delete s_files;
    }

    void SetUp() override {
        ASSERT_TRUE(s_service->IsRunning());
        // The service outlives a single test, so answers scripted by an earlier one must be
        // cleared.
        s_service->ClearScripts();
        // debug.log and upload.log, which would otherwise go beside the program.
        fs::create_directories(m_dir.Path() / "logs");
        setenv("KESTROVA_LOG_DIR", (m_dir.Path() / "logs").c_str(), 1);
        // Opened here, after m_env has set up the test's environment, so that the test and the
        // program use the same preferences. The upload test relies on this when it reads the login
        // name the program stored.
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
        Preferences().WriteString("PrintServiceHost", s_service->Host());
        Preferences().WriteString("UpdateHost", s_service->Host());
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the store is let go while its
        // environment and folder still exist.
        SetProcessPreferenceStore(nullptr);
        unsetenv("KESTROVA_LOG_DIR");
    }

    // The data folder's catalog with `count` photos in the Print tab.
    void MakePrintTab(int count) {
        // KESTROVA_HOME must be set, as m_env sees to; a path cannot be made from a null pointer.
        const fs::path data = std::getenv("KESTROVA_HOME");
        fs::create_directories(data);
        fs::create_directories(m_dir.Path() / "photos");
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open((data / "tarnwell.db").string()));
        for (int i = 0; i < count; ++i) {
            // Numbered from 0, so "Photo 2 of 2" is p1.jpg in the messages the tests look for.
            const fs::path photo = m_dir.Path() / "photos" / ("p" + std::to_string(i) + ".jpg");
            fs::copy_file(test::CorpusDir() / "jpeg/exiftool-Writer.jpg", photo);
            catalog.AddAsset(photo.string(), false).SetFlag(kFlagToRemotePrint, true);
        }
    }
    // Opens the catalog afresh, so the count is what the program left on disk.
    int PrintTabCount() {
        PhotoCatalog catalog;
        catalog.Open((fs::path(std::getenv("KESTROVA_HOME")) / "tarnwell.db").string());
        return PhotoSet(&catalog, kSetToPrint).Count();
    }
    // Every file the program may have written: preferences, logs, the catalog.
    void ExpectPasswordNowhere(const CliRun& run) {
        for (const std::string& text : {run.Out(), run.Err()}) {
            EXPECT_EQ(text.find("se cret"), std::string::npos) << text;
            EXPECT_EQ(text.find("se%20cret"), std::string::npos) << text;
        }
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(m_dir.Path())) {
            if (file.is_regular_file()) {
                const std::string bytes = test::ReadFileBytes(file.path());
                EXPECT_EQ(bytes.find("se cret"), std::string::npos) << file.path();
                EXPECT_EQ(bytes.find("se%20cret"), std::string::npos) << file.path();
            }
        }
    }

    static test::TempDir* s_files;
    static test::ReferencePrintService* s_service;
    // Must stay declared before m_env, which is built from its path.
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()};
};

test::TempDir* OnlineCommands::s_files = nullptr;
test::ReferencePrintService* OnlineCommands::s_service = nullptr;

TEST_F(OnlineCommands, UploadTakesThePasswordFromStdinAndPrintsItMasked) {
    MakePrintTab(2);
    // Both kinds of logging are switched on so that there are logs in which the password could
    // appear.
    Preferences().WriteInt("EnableLogging", 1);
    Preferences().WriteInt("DpResponseLogging", 1);
    CliRun run({"upload", "--album", "--user", "anna"}, std::string(kPassword) + "\n");
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    const std::string host = s_service->Host();
    const std::string prefix = "uploaded\t2\nleft\t0\nalbum\t";
    ASSERT_EQ(run.Out().substr(0, prefix.size()), prefix);
    // The address shown to the user has *** in place of the password.
    EXPECT_NE(
        run.Out().find("\npage\thttp://" + host + "/Tarnwell/DoLogin.asp?l=anna&p=***&Album="),
        std::string::npos)
        << run.Out();
    EXPECT_NE(run.Err().find("Photo 2 of 2: p1.jpg"), std::string::npos) << run.Err();
    // Photos that were uploaded leave the Print tab.
    EXPECT_EQ(PrintTabCount(), 0);
    EXPECT_EQ(Preferences().ReadString("Login"), "anna") << "the name is kept, never the password";
    // Shows that the upload log was really written, without which finding no password in it would
    // mean little.
    EXPECT_NE(test::ReadFileBytes(m_dir.Path() / "logs/upload.log").find("Response code = 200"),
              std::string::npos);
    ExpectPasswordNowhere(run);
}

TEST_F(OnlineCommands, OrderThatFailsMidwayReportsAndKeepsTheRest) {
    MakePrintTab(3);
    // The first photo is accepted and the second gets error 500. The third is not uploaded, which
    // gives 1 uploaded and 2 left.
    s_service->SetScript("upload=ok,500");
    Preferences().WriteString("Login", "anna");
    CliRun run({"upload", "--order"}, std::string(kPassword) + "\n");
    EXPECT_EQ(run.Wait(), 1);
    // 11 characters for the first line, 7 for the second and the p of "page". The address is
    // printed in spite of the error, since one photo did arrive.
    EXPECT_EQ(run.Out().substr(0, 19), "uploaded\t1\nleft\t2\np") << run.Out();
    EXPECT_NE(run.Out().find("&Cart=Y\n"), std::string::npos);
    EXPECT_NE(run.Err().find("One or more photos could not be processed by the dotPhoto "
                             "service. Please try again later."),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(PrintTabCount(), 2);
    ExpectPasswordNowhere(run);
}

TEST_F(OnlineCommands, CtrlCStopsTheUploadLikeTheStopButton) {
    MakePrintTab(2);
    // The service holds the first upload open, so the signal is sure to find it unfinished.
    s_service->SetScript("upload=stall");
    CliRun run({"upload", "--album", "--user", "anna"}, std::string(kPassword) + "\n");
    ASSERT_TRUE(run.WaitForError("Photo 1 of 2")) << run.Err();
    // The progress text may be printed before the request is sent; the pause gives the upload time
    // to get under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.Signal(SIGINT);
    // 1 and not 130: the program handles the signal itself, reports what is left and exits
    // normally.
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_EQ(run.Out().substr(0, 18), "uploaded\t0\nleft\t2\n") << run.Out();
    EXPECT_NE(run.Err().find("Uploading was stopped"), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out().find("page"), std::string::npos);
    EXPECT_EQ(PrintTabCount(), 2);
}

// One row of the refusal table. `name` becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;
};
class OnlineCommandRefusals : public OnlineCommands,
                              public ::testing::WithParamInterface<RefusalCase> {};

// Whatever the reason for refusing, the explanation goes to stderr, stdout stays empty and the
// photo stays in the Print tab. Exit code 2 stands for a wrong command line, 1 for an upload that
// could not be done.
TEST_P(OnlineCommandRefusals, ExitsWithItsMessage) {
    MakePrintTab(1);
    CliRun run(GetParam().args, GetParam().input);
    EXPECT_EQ(run.Wait(), GetParam().status) << run.Err();
    EXPECT_NE(run.Err().find(GetParam().message), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(PrintTabCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineCommandRefusals,
    ::testing::Values(RefusalCase{"no_kind", {"upload"}, "", 2, "give one of --album and --order"},
                      RefusalCase{"both_kinds", {"upload", "--album", "--order"}, "", 2, "Usage:"},
                      RefusalCase{"wrong_password",
                                  {"upload", "--album", "--user", "anna"},
                                  "nope\n",
                                  1,
                                  "You could not be logged into dotPhoto"},
                      RefusalCase{"no_password",
                                  {"upload", "--album", "--user", "anna"},
                                  "",
                                  1,
                                  "No user name or password given"}),
    [](const auto& info) { return std::string(info.param.name); });

// The four runs build on each other through the preferences, so their order matters. The program
// fills in its name for %1 and turns the line break in the message into a space, which keeps the
// message on one output line.
TEST_F(OnlineCommands, CheckUpdateAsksAndTheAutomaticCheckRemembers) {
    test::WriteFileBytes(s_files->Path() / "update.xml",
                         "<Version>2.0</Version><CurrentBuild>4.0</CurrentBuild><Message>%1 "
                         "2.0.4\nis out</Message><UpdateUrl>http://example.com/get</UpdateUrl>");
    CliRun asked({"check-update"}, "r\n");
    ASSERT_EQ(asked.Wait(), 0) << asked.Err();
    EXPECT_EQ(asked.Out(), "title\tNew version available\nmessage\tKestrova 2.0.4 is out\n"
                           "choices\tupdate-now,remind-later\ndecision\tremind-later\n");
    EXPECT_EQ(Preferences().ReadString("DeclinedUpdate"), "2.0.4");

    EXPECT_FALSE(Preferences().Exists("AutoUpdateDisabled"))
        << "a check made by the user leaves the automatic schedule as it was";
    // The version put off above is not offered again by the automatic check, which needs no input
    // for that.
    CliRun automatic({"check-update", "--automatic"}, "");
    ASSERT_EQ(automatic.Wait(), 0) << automatic.Err();
    EXPECT_EQ(automatic.Out(), "decision\talready-declined\n");
    EXPECT_EQ(Preferences().ReadInt("AutoUpdateDisabled"), 0);

    // A check made by the user offers the same version again, although it was declined before.
    CliRun updateNow({"check-update"}, "u\n");
    ASSERT_EQ(updateNow.Wait(), 0) << updateNow.Err();
    EXPECT_NE(updateNow.Out().find("open\thttp://example.com/get\ndecision\tupdate-now\n"),
              std::string::npos)
        << updateNow.Out();

    Preferences().WriteInt("AutoUpdateDisabled", 1);
    CliRun switchedOff({"check-update", "--automatic"}, "");
    ASSERT_EQ(switchedOff.Wait(), 0) << switchedOff.Err();
    EXPECT_EQ(switchedOff.Out(), "decision\tswitched-off\n");
}

TEST_F(OnlineCommands, FetchAndProxyWriteTheDebugLogWhenLoggingIsOn) {
    Preferences().WriteInt("EnableLogging", 1);
    const fs::path log = m_dir.Path() / "logs/debug.log";
    const std::string url = "http://" + s_service->Host() + "/";
    CliRun proxy({"proxy", url}, "");
    ASSERT_EQ(proxy.Wait(), 0) << proxy.Err();
    ASSERT_TRUE(fs::exists(log));
    EXPECT_NE(test::ReadFileBytes(log).find("PROXY: Candidate proxy addresses: "),
              std::string::npos);
    // Removed so that the lines found next can only come from the fetch run.
    fs::remove(log);
    CliRun fetch({"fetch", url}, "");
    // The exit code is left unchecked: what matters here is the log, not the page.
    fetch.Wait();
    ASSERT_TRUE(fs::exists(log)) << "the first request of the run settles the route";
    EXPECT_NE(test::ReadFileBytes(log).find("PROXY: Candidate proxy addresses: "),
              std::string::npos);
}

// The version file is there and offers 9.0, so the failure comes from the two scripted 404 answers
// and not from a missing file. Nothing may be printed to stdout, where a decision would otherwise
// appear.
TEST_F(OnlineCommands, CheckUpdateFailsWithTheMessageWhenNoFileComes) {
    s_service->SetScript("update=404,404"); // the reachability probe takes the first
    test::WriteFileBytes(s_files->Path() / "update.xml", "<Version>9.0</Version>");
    CliRun run({"check-update"}, "");
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_NE(run.Err().find("The update could not be completed at this time. Please try again "
                             "later."),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(run.Out(), "");
}

} // namespace
} // namespace kestrova

// The print job: pages to a PDF file and to a real CUPS queue (cups-pdf), cancelling, and
// a printer that vanishes.

#include "output/cups_printer.h"
#include "output/layout_engine.h"
#include "output/pdf_file_printer.h"
#include "output/print_job.h"
#include "print_test_support.h"
#include "support/ci_and_users.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::EnsureGuiApplication;
using test::MemoryPhotos;
using test::TempDir;

// Runs a program with an argument vector; returns its exit status and standard output.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, {}};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes into the pipe. What the program writes to standard error still
        // appears among the test's own messages.
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // execvp wants a null-terminated array of char pointers. They point into `args`, which
        // stays alive in the child until exec replaces it.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 is the shell's status for a command that was not found.
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid: a child with more output than the pipe holds blocks until someone
    // reads, so waiting for it first could hang both sides.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and counts as -1, like a pipe that could not
    // be made.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The page count from pdfinfo's "Pages:" line, or -1 when pdfinfo fails or prints no such line.
// WaitForOutput relies on this to pass over files that are not yet complete PDFs.
int PdfPages(const std::string& path) {
    const auto [status, out] = RunProgram({"pdfinfo", path});
    std::smatch m;
    if (status != 0 || !std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")))
        return -1;
    return std::stoi(m[1]);
}

// The size as pdfinfo words it, in points of 1/72 inch, or an empty string if there is no such
// line. Letter is 8.5 x 11 inches, so 8.5 * 72 = 612 and 11 * 72 = 792 give "612 x 792".
std::string PdfPageSize(const std::string& path) {
    const auto [status, out] = RunProgram({"pdfinfo", path});
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+) pts")))
        return {};
    return m[1];
}

// The pages (1-based) that hold at least one image.
std::set<int> PagesWithImages(const std::string& path) {
    // The list is a table with the page number in its first column. The heading and the dashes
    // under it do not parse as a number, so those lines are skipped below; the set folds several
    // images on one page into one entry.
    const auto [status, out] = RunProgram({"pdfimages", "-list", path});
    std::set<int> pages;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0;
        if (fields >> page)
            pages.insert(page);
    }
    return pages;
}

// A progress display without a window: it keeps the last texts shown, counts the turns of the
// event loop and notes the closing, for the tests to check afterwards. ProcessEvents returns false
// on every turn.
class ScriptedProgress final : public PrintProgress {
public:
    void Show(const std::string& t, const std::string& text, const std::string& button) override {
        title = t;
        shownText = text;
        buttonText = button;
    }
    bool ProcessEvents(int milliseconds) override {
        ++turns;
        // Sleeps 5 ms at most, whatever wait was asked for, so the tests do not spend the full
        // waiting time on every turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 5)));
        return false;
    }
    void Close() override { closed = true; }
    std::string title, shownText, buttonText;
    int turns = 0;
    bool closed = false;
};

// Gives each test four lying 600 x 400 photos, blue for the even numbers and red for the odd ones,
// in a folder of its own. CupsQueue builds on this fixture and prints the same photos.
class PrintJobs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        for (int i = 0; i < 4; ++i) {
            MemoryPhotos::Photo photo;
            photo.info.path = m_dir.File("p" + std::to_string(i) + ".jpg");
            photo.info.title = "p" + std::to_string(i);
            test::WriteFlatJpeg(photo.info.path, 600, 400, i % 2 ? Qt::red : Qt::blue);
            m_photos.Add(photo);
        }
    }
    TempDir m_dir;
    MemoryPhotos m_photos;
};

TEST_F(PrintJobs, FourBySixToAPdfFile) {
    const std::string out = m_dir.File("prints.pdf");
    PdfPrintService service(out);
    PrintSettings settings = MakePrintSettings(service);
    ScriptedProgress progress;
    const PrintResult result = RunPrintJob(settings, m_photos, service, progress, "Kestrova");
    EXPECT_TRUE(result.printed) << result.error;
    // Four photos on two pages: the settings are left as MakePrintSettings returns them, and that
    // layout puts two photos on a page.
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(progress.shownText, LoadString(kPrintingPhotosText));
    EXPECT_EQ(progress.buttonText, LoadString(kStopPrintingText));
    EXPECT_TRUE(progress.closed);
    EXPECT_EQ(PdfPages(out), 2);
    EXPECT_EQ(PdfPageSize(out), "612 x 792");
    EXPECT_EQ(PagesWithImages(out), (std::set<int>{1, 2}));
    // Nothing is left beside the file.
    int files = 0;
    // The comparison adds 1 for each leftover .tmp file and 0 for any other, so the photos and the
    // PDF do not count.
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
        files += entry.path().extension() == ".tmp";
    EXPECT_EQ(files, 0);
}

TEST_F(PrintJobs, NoPhotosPrintNothingAndSaySo) {
    const std::string out = m_dir.File("none.pdf");
    PdfPrintService service(out);
    PrintSettings settings = MakePrintSettings(service);
    ScriptedProgress progress;
    MemoryPhotos none;
    // Tried with fill page off and on, since that option changes how pages are counted from photos
    // and copies. Without photos both must come to zero pages.
    for (const bool fill : {false, true}) {
        settings.options.fillPage = fill;
        const PrintResult result = RunPrintJob(settings, none, service, progress, "Kestrova");
        EXPECT_FALSE(result.printed);
        EXPECT_EQ(result.pages, 0);
        EXPECT_EQ(result.error, "There is nothing to print.");
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(progress.turns, 0) << "no job was started";
}

// Stops while page 3 of 5 is drawn: page 3 is ended, pages 4 and 5 never start, and the
// document is thrown away.
TEST_F(PrintJobs, StopDuringPageThreeAbortsTheDocument) {
    // Passes each call on to the engine and notes which pages were drawn and ended. This shows the
    // order in which the job calls its page source, which the engine alone does not reveal.
    class StopOnPage final : public PageSource {
    public:
        explicit StopOnPage(LayoutEngine& engine) : m_engine(engine) {}
        void BeginDocument(QPainter& s) override { m_engine.BeginDocument(s); }
        bool HasPage(int p) override { return m_engine.HasPage(p); }
        std::optional<PrinterSettingsBlock> PageSettings(int a, int b) override {
            return m_engine.PageSettings(a, b);
        }
        void BeginPage(int p, QPainter& s) override { m_engine.BeginPage(p, s); }
        bool DrawPage(int p, QPainter& s) override {
            drawn.push_back(p);
            // Pages count from 0, so 2 is the third page. The cancel is set before the call is
            // passed on, so the engine finds it before the first cell and DrawPage reports false.
            if (p == 2)
                m_engine.RequestCancel(); // "Stop printing" pressed
            return m_engine.DrawPage(p, s);
        }
        void EndPage(int p, QPainter& s) override {
            // Noted for the cancelled page too: the job must still end a page it has begun, so
            // `ended` has to match `drawn`.
            ended.push_back(p);
            m_engine.EndPage(p, s);
        }
        void EndDocument(QPainter& s, bool cancelled) override {
            wasCancelled = cancelled;
            m_engine.EndDocument(s, cancelled);
        }
        std::vector<int> drawn, ended;
        bool wasCancelled = false;

    private:
        LayoutEngine& m_engine;
    };
    const std::string out = m_dir.File("stopped.pdf");
    PdfFilePrinter printer(out);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(3)); // 1 per page
    // 4 photos x 2 copies at one per page make 8 pages, so the engine still has pages to offer
    // when the job stops.
    engine.SetCopies(2);                // 8 pages
    engine.ApplyPrinter(printer, printer.DefaultSettings());
    StopOnPage source(engine);
    // First and last page, both counted from 0: pages 0 to 4 are five of the eight.
    PrintJob job(printer, printer.DefaultSettings(), source, 0, 4, "Kestrova");
    job.Start();
    job.Wait();
    EXPECT_TRUE(job.Finished());
    EXPECT_TRUE(job.Cancelled());
    EXPECT_EQ(job.PagesStarted(), 3);
    EXPECT_EQ(source.drawn, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(source.ended, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(source.wasCancelled);
    EXPECT_FALSE(fs::exists(out));
}

// One 8x10 per page: each page is turned the way its photo is.
TEST_F(PrintJobs, EachPhotoGetsAPageTurnedItsOwnWay) {
    MemoryPhotos photos;
    for (auto [w, h] : {std::pair{600, 400}, {400, 600}}) {
        MemoryPhotos::Photo photo;
        photo.info.path = m_dir.File("turn" + std::to_string(w) + ".jpg");
        test::WriteFlatJpeg(photo.info.path, w, h, Qt::darkGreen);
        // Thumbnails keep the proportions of their photos, 120 x 80 and 80 x 120, so file and
        // thumbnail agree on which way the photo lies.
        photo.thumbWidth = w / 5;
        photo.thumbHeight = h / 5;
        photos.Add(photo);
    }
    const std::string out = m_dir.File("turned.pdf");
    PdfPrintService service(out);
    PrintSettings settings = MakePrintSettings(service);
    settings.layoutRow = 2;
    ScriptedProgress progress;
    const PrintResult result = RunPrintJob(settings, photos, service, progress, "Kestrova");
    ASSERT_TRUE(result.printed) << result.error;
    // With a page range pdfinfo prints one size line for each page instead of a single "Page
    // size:" line. Here the two pages must differ: 792 x 612 for the lying photo, 612 x 792 for
    // the upright one.
    const auto [status, info] = RunProgram({"pdfinfo", "-f", "1", "-l", "2", out});
    EXPECT_NE(info.find("Page    1 size:  792 x 612 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  612 x 792 pts"), std::string::npos) << info;
}

TEST_F(PrintJobs, AnUnwritableFolderEndsTheJobWithTheReason) {
    PdfPrintService service("/nonexistent-folder/prints.pdf");
    PrintSettings settings = MakePrintSettings(service);
    ScriptedProgress progress;
    // The failure has to come back in the result and not as an exception, with the path in its
    // text so that the user can tell which file was meant.
    const PrintResult result = RunPrintJob(settings, m_photos, service, progress, "Kestrova");
    EXPECT_FALSE(result.printed);
    EXPECT_NE(result.error.find("/nonexistent-folder/prints.pdf"), std::string::npos)
        << result.error;
}

// The folder cups-pdf reads its configuration from (fixed when it was built): for a queue
// whose address is cups-pdf:/NAME it reads cups-pdf-NAME.conf there.
constexpr const char* kCupsPdfConfigFolder = "/etc/cups";

// A private cupsd on 127.0.0.1 with a cups-pdf queue of its own: cups-pdf reads a
// configuration made for this test alone, which sends its output, spool and log into the
// test's folder instead of the machine's shared anonymous spool, and is removed afterwards.
class CupsQueue : public PrintJobs {
protected:
    // Sets up in a fixed order: folders and configuration, then the user name, then the server,
    // then the queue, which lpadmin can add only once the server answers. A skip or fatal failure
    // on the way keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        PrintJobs::SetUp();
        if (getuid() != 0)
            GTEST_SKIP() << "cupsd needs root to run its backends";
        if (access("/usr/sbin/cupsd", X_OK) != 0 ||
            access("/usr/lib/cups/backend/cups-pdf", X_OK) != 0)
            KESTROVA_SKIP_UNLESS_CI("cupsd or cups-pdf is not installed");
        const fs::path root = m_cups.Path();
        for (const char* d : {"etc/ppd", "spool/tmp", "cache", "state", "log"})
            fs::create_directories(root / d);
        // cupsd starts as root but runs its helper programs as lp, so users other than the owner
        // must be able to enter and read this folder.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        std::ofstream(root / "etc/cups-files.conf")
            << "ServerRoot " << (root / "etc").string() << "\nRequestRoot "
            << (root / "spool").string() << "\nTempDir " << (root / "spool/tmp").string()
            << "\nCacheDir " << (root / "cache").string() << "\nStateDir "
            << (root / "state").string() << "\nErrorLog " << (root / "log/error_log").string()
            << "\nAccessLog " << (root / "log/access_log").string() << "\nPageLog "
            << (root / "log/page_log").string() << "\nSystemGroup root\nUser lp\nGroup lp\n";
        // Adds read rights to what exists by now, including the cups-files.conf just written.
        // Anything created later, such as cupsd.conf, keeps the rights it is created with.
        for (auto& entry : fs::recursive_directory_iterator(root))
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read,
                            fs::perm_options::add);
        // A user the system does not know: cups-pdf then writes to its anonymous folder
        // instead of a real user's home, and that folder is the test's own.
        m_user = "kestrova-test-" + std::to_string(getpid());
        WriteCupsPdfConfig(root);
        // An ASSERT in a helper returns only from that helper, so SetUp has to look for the
        // failure itself before going on.
        if (HasFatalFailure())
            return;
        // The variable reaches the programs started from here, such as lpadmin and kestrova-cli;
        // cupsSetUser does the same for libcups in this process.
        setenv("CUPS_USER", m_user.c_str(), 1);
        cupsSetUser(m_user.c_str());
        // The free port is only known to be free until it is closed: another program may
        // take it before cupsd binds it, and cupsd then ends. Start again on a new port
        // until one cupsd is up on its own port.
        bool up = false;
        for (int attempt = 0; attempt < 5 && !up; ++attempt)
            up = StartCupsd(root);
        if (!up)
            KESTROVA_SKIP_UNLESS_CI("cupsd could not be started");
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, before
        // -p it would ask for encryption. The name after cups-pdf:/ selects the configuration file
        // written above.
        ASSERT_EQ(RunProgram({"lpadmin", "-p", kQueue, "-v", "cups-pdf:/" + m_user, "-E", "-m",
                              "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"})
                      .first,
                  0);
    }
    void TearDown() override {
        if (!m_cupsPdfConfig.empty())
            fs::remove(m_cupsPdfConfig);
        // -1 means that no server is running. The check is needed because kill with -1 would
        // signal every process this user may signal, and the test runs as root.
        if (m_cupsd > 0) {
            kill(m_cupsd, SIGTERM);
            int status = 0;
            waitpid(m_cupsd, &status, 0);
        }
        unsetenv("CUPS_SERVER");
        unsetenv("CUPS_USER");
        // Null puts libcups back to its defaults, so later tests in this process do not ask a
        // server that has ended.
        cupsSetServer(nullptr);
        cupsSetUser(nullptr);
    }
    // Writes cups-pdf-USER.conf, the configuration of the queue cups-pdf:/USER: output,
    // spool and log in `root`. Ghostscript runs as the anonymous user, so the output folder
    // is open to every user.
    void WriteCupsPdfConfig(const fs::path& root) {
        m_pdfFolder = root / "pdf";
        fs::create_directories(m_pdfFolder);
        // Mode 1777, as on /tmp: every user may create files here, but only remove their own.
        fs::permissions(m_pdfFolder, fs::perms::all | fs::perms::sticky_bit);
        // Remembered before the file is written, so TearDown removes it even if the writing fails.
        // It lies outside the test's folders and would otherwise be left on the machine.
        m_cupsPdfConfig = fs::path(kCupsPdfConfigFolder) / ("cups-pdf-" + m_user + ".conf");
        std::ofstream config(m_cupsPdfConfig);
        config << "Out " << m_pdfFolder.string() << "\nAnonDirName " << m_pdfFolder.string()
               << "\nSpool " << (root / "cups-pdf-spool").string() << "\nLog "
               << (root / "log").string() << "\nLogType 3\nAnonUMask 0000\n";
        ASSERT_TRUE(config.good()) << "cannot write " << m_cupsPdfConfig;
    }
    // Starts cupsd on a free port and waits until it answers there; false when it ended
    // first (its port was taken) or never answered.
    bool StartCupsd(const fs::path& root) {
        // Each attempt takes a new port and writes cupsd.conf over the last one, so a port lost to
        // another program is not tried again on purpose.
        m_port = FreePort();
        // Without authentication, lpadmin can add and delete queues and never stops to ask for a
        // password. Only this machine can reach the server, as it listens on the loopback address.
        std::ofstream(root / "etc/cupsd.conf")
            << "Listen 127.0.0.1:" << m_port << "\nLogLevel warn\nBrowsing No\n"
            << "WebInterface No\nDefaultAuthType None\n"
            << "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
            << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        m_cupsd = fork();
        if (m_cupsd == 0) {
            const std::string conf = (root / "etc/cupsd.conf").string();
            const std::string files = (root / "etc/cups-files.conf").string();
            // -f keeps cupsd in the foreground. Otherwise it would detach, and the process id from
            // fork would not be the server's, so waiting for it and stopping it would fail.
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string server = "127.0.0.1:" + std::to_string(m_port);
        setenv("CUPS_SERVER", server.c_str(), 1);
        // libcups keeps the server per thread once asked; point it here anew.
        cupsSetServer(server.c_str());
        // 200 rounds with a pause of 50 ms give the server at least 10 seconds, plus the time
        // lpstat takes.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            // WNOHANG returns 0 at once while cupsd runs. When it returns the process id, the
            // process has ended and been reaped, so the id is reset to keep TearDown from
            // signalling it.
            if (waitpid(m_cupsd, &status, WNOHANG) == m_cupsd) {
                m_cupsd = -1;
                return false;
            }
            // For a server that does not answer, lpstat prints "is not running", which does not
            // contain the words looked for.
            if (RunProgram({"lpstat", "-r"}).second.find("is running") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_cupsd, SIGTERM);
        waitpid(m_cupsd, nullptr, 0);
        m_cupsd = -1;
        return false;
    }
    // Binding to port 0, which the zeroed address holds, makes the system pick an unused port.
    // getsockname then reads it back in network byte order, and ntohs turns it into the number
    // written to cupsd.conf.
    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        close(s);
        return ntohs(address.sin_port);
    }
    // The PDF cups-pdf wrote into the test's folder for a job titled `title`; waits up to
    // 30 seconds.
    fs::path WaitForOutput(const std::string& title) {
        for (int i = 0; i < 300; ++i) {
            std::error_code error;
            // With an error code, a folder that cannot be read gives an empty listing for this
            // round instead of an exception, and the next round tries again.
            for (const auto& entry : fs::directory_iterator(m_pdfFolder, error)) {
                // rfind from position 0 tests whether the name starts with the title, so anything
                // added after it does not matter. The page count comes last, because it starts
                // pdfinfo and is worth that only for a PDF of this job; it rejects a file still
                // being written.
                if (entry.path().filename().string().rfind(title, 0) == 0 &&
                    entry.path().extension() == ".pdf" && PdfPages(entry.path()) > 0)
                    return entry.path();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    static constexpr const char* kQueue = "KestrovaTestPDF";
    TempDir m_cups;
    int m_port = 0;
    pid_t m_cupsd = -1;
    std::string m_user;
    fs::path m_pdfFolder;
    fs::path m_cupsPdfConfig;
};

TEST_F(CupsQueue, PrintsTwoPagesThroughCupsPdf) {
    CupsPrintService service;
    PrintSettings settings = MakePrintSettings(service);
    // The machine may offer other printers, so the queue is found by name and its position becomes
    // the chosen printer.
    const auto it = std::find(settings.printers.begin(), settings.printers.end(), kQueue);
    ASSERT_NE(it, settings.printers.end());
    settings.chosenPrinter = static_cast<int>(it - settings.printers.begin());
    std::unique_ptr<Printer> printer = service.OpenPrinter(kQueue);
    PrinterSettingsBlock block = printer->DefaultSettings();
    const std::vector<PaperSize> papers = printer->PaperSizes();
    // Letter is looked up by its key, because the queue's default paper may be another and the
    // page size checked below depends on it. The index belongs to this `papers` list, and both go
    // into ApplyPaperAndOrientation together.
    int letter = -1;
    for (std::size_t i = 0; i < papers.size(); ++i)
        if (papers[i].page.key() == "Letter")
            letter = static_cast<int>(i);
    ASSERT_GE(letter, 0);
    ApplyPaperAndOrientation(block, papers, letter, true);
    settings.block = block;
    // The process id keeps the title apart from those of other runs, as WaitForOutput recognises
    // the file by its title.
    const std::string title = "kestrova-test-" + std::to_string(getpid());
    ScriptedProgress progress;
    const PrintResult result = RunPrintJob(settings, m_photos, service, progress, title);
    ASSERT_TRUE(result.printed) << result.error;
    EXPECT_EQ(result.pages, 2);
    const fs::path pdf = WaitForOutput(title);
    ASSERT_FALSE(pdf.empty()) << "cups-pdf wrote nothing";
    EXPECT_EQ(PdfPages(pdf), 2);
    EXPECT_EQ(PdfPageSize(pdf), "612 x 792");
    EXPECT_EQ(PagesWithImages(pdf), (std::set<int>{1, 2}));
}

// kestrova-cli printers lists the queue with its papers, Letter among them.
TEST_F(CupsQueue, CommandLineListsPrintersAndPapers) {
    const std::string cli = (test::BinaryDir() / "src/cli/kestrova-cli").string();
    ASSERT_EQ(access(cli.c_str(), X_OK), 0) << cli << " is not built";
    // The command line program is a process of its own and finds the test's server through
    // CUPS_SERVER, set in the environment by StartCupsd.
    const auto [status, out] = RunProgram({cli, "printers"});
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(std::string("printer\t") + kQueue + "\t" + kQueue + "\t"), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("paper\t") + kQueue + "\tLetter\t"), std::string::npos) << out;
}

TEST_F(CupsQueue, APrinterThatVanishesEndsTheJobWithAMessage) {
    CupsPrinter printer(kQueue);
    const PrinterSettingsBlock block = printer.DefaultSettings();
    std::unique_ptr<PrintDocument> document = printer.StartDocument(block, "vanishing");
    ASSERT_TRUE(document->StartPage());
    document->Painter().fillRect(0, 0, 100, 100, Qt::black);
    document->EndPage();
    // The queue is deleted after the page is drawn but before the document ends, so the loss has
    // to show up in End.
    ASSERT_EQ(RunProgram({"lpadmin", "-x", kQueue}).first, 0);
    try {
        document->End();
        // FAIL returns from the test and does not throw, so the handler below sees only what End
        // threw. The message must name the queue, for the user to know which printer is gone.
        FAIL() << "the job was taken by a printer that is gone";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(kQueue), std::string::npos) << e.what();
    }
    // Opening the deleted queue afresh must fail as well, already in the constructor.
    EXPECT_THROW(CupsPrinter{kQueue}, std::runtime_error);
}

} // namespace
} // namespace kestrova

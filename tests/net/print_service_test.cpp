// The print-service upload against the reference service over real sockets: the login
// and its attempts, the multipart form byte for byte, uploads that fail, stall or are
// stopped, whole jobs over a real catalog, and where the password may and may not go.

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "net/http_fetcher.h"
#include "net/page_handoff.h"
#include "net/print_service_client.h"
#include "net/process_route.h"
#include "net/upload_job.h"
#include "net/web_address.h"

#include "../imaging/jpeg_test_files.h"
#include "handoff_client.h"
#include "loopback_server.h"
#include "qt_application.h"
#include "reference_print_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::FollowHandoff;

// SetUpTestSuite registers this name and password as the service's account, so a login with any
// other password comes back without a member id.
constexpr const char* kUser = "anna";
// "&", "#" and a blank would each cut or end a query value that is not encoded.
constexpr const char* kPassword = "pa&ss #1";

// Takes the place of the message window and answers true at once. Tests compare the whole list, so
// a missing, doubled or extra message fails them as much as a wrong text.
class RecordingMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

// Overrides Open alone. A page with the password in its address therefore arrives here as a
// one-time local address, which a test must follow to see the real one, while a page without a
// password arrives unchanged.
class RecordingOpener final : public UrlOpener {
public:
    bool Open(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

// Records what the progress window would show; asks to stop once `stopAtPercent` is
// reached (never when negative).
class RecordingProgress final : public TransferProgress {
public:
    // The log pointer may be null. When given, it must outlive this object, which the job owns and
    // destroys.
    RecordingProgress(int stopAtPercent, std::vector<int>* begunLog)
        : m_stopAt(stopAtPercent), m_begunLog(begunLog) {}
    bool SetPhotoCount(int count) override {
        counts.push_back(count);
        return !m_stopped;
    }
    bool BeginPhoto(int index, const TransferPhoto& photo) override {
        begun.push_back(index);
        if (m_begunLog != nullptr)
            m_begunLog->push_back(index);
        names.push_back(photo.fileName);
        return !m_stopped;
    }
    bool SetPhotoPercent(int percent) override {
        percents.push_back(percent);
        // The stop is sticky: once m_stopped is set, every later callback returns false and
        // IsCancelled returns true. With a limit of 11, a report of 10 passes and the first report
        // of 11 or more stops the job.
        if (m_stopAt >= 0 && percent >= m_stopAt)
            m_stopped = true;
        return !m_stopped;
    }
    bool IsCancelled() override { return m_stopped; }

    std::vector<int> counts;
    std::vector<int> begun;
    std::vector<std::string> names;
    std::vector<int> percents;

private:
    int m_stopAt;
    std::vector<int>* m_begunLog;
    bool m_stopped = false;
};

// Plays the user for UploadJob. A test sets the answers (user, secret, cancelLogin, stopAtPercent)
// before Run and reads the recorded calls afterwards.
class ScriptedHost final : public UploadJobHost {
public:
    bool AskLogin(PrintServiceClient&, std::string& userName, std::string& password) override {
        offeredUserName = userName;
        ++logins;
        // A cancelled login leaves both output strings as the job passed them in.
        if (cancelLogin)
            return false;
        userName = user;
        password = secret;
        return true;
    }
    std::unique_ptr<TransferProgress> OpenProgress(const std::string& caption,
                                                   const std::string& explanation,
                                                   const std::string& stopLabel) override {
        texts = {caption, explanation, stopLabel};
        // The progress object goes to the job and dies with it, so the photo indexes are also
        // written to the host's own list, which a test can still read after Run.
        auto progress = std::make_unique<RecordingProgress>(stopAtPercent, &begun);
        lastProgress = progress.get();
        return progress;
    }
    void SetBusy(bool busy) override { busyChanges.push_back(busy); }

    std::string user = kUser;
    std::string secret = kPassword;
    bool cancelLogin = false;
    int stopAtPercent = -1;
    int logins = 0;
    std::string offeredUserName;
    std::vector<std::string> texts;
    std::vector<bool> busyChanges;
    std::vector<int> begun;                    // every BeginPhoto index of the job
    RecordingProgress* lastProgress = nullptr; // valid only while the job runs
};

// All tests of a suite share one service process, whose request log keeps growing. SetUp notes the
// log's length in m_mark, and Requests returns only what came after it, so counts of attempts
// belong to the running test alone.
class PrintServiceTest : public ::testing::Test {
protected:
    // The parameterized fixtures derived from this one are suites of their own, so googletest runs
    // this pair again for each of them. TearDownTestSuite must therefore leave the pointer ready
    // for the next start.
    static void SetUpTestSuite() {
        s_service =
            new test::ReferencePrintService({"--account", std::string(kUser) + ":" + kPassword});
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to talk
        // to a service that is not there.
        ASSERT_TRUE(s_service->IsRunning()) << "python3 tools/print_service.py did not start";
        // A test may leave answers unused. For example, "500,ok" with a single attempt leaves "ok"
        // behind, which would otherwise answer a request of the next test.
        s_service->ClearScripts();
        m_mark = s_service->Log().size();
        fs::create_directories(m_dir.Path() / "logs");
        // Sends the log to a folder of this test. ResponseLogHoldsEachAttemptButNeverThePassword
        // expects upload.log there and reads it back.
        setenv("KESTROVA_LOG_DIR", (m_dir.Path() / "logs").c_str(), 1);
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
        ResetDiagnosticLogForTesting();
        ProcessRoute::ResetForTesting();
        // A fixed direct route keeps a proxy configured on the machine from getting between the
        // client and the loopback service.
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
    }
    // The preference store, the log folder and the proxy route belong to the whole process, so
    // they are put back here, also after a failed test.
    void TearDown() override {
        SetProcessPreferenceStore(nullptr);
        unsetenv("KESTROVA_LOG_DIR");
        ResetDiagnosticLogForTesting();
        ProcessRoute::ResetForTesting();
    }

    std::vector<test::RecordedRequest> Requests(const std::string& path) const {
        return s_service->Since(m_mark, path);
    }

    // A logged-in client of the reference service.
    std::unique_ptr<PrintServiceClient> LoggedInClient() {
        // The client keeps using m_opener through a plain pointer; as a fixture member it outlives
        // any client made in a test body.
        auto client = std::make_unique<PrintServiceClient>(s_service->Host(), &m_opener);
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function
        // returning void. The client is returned even when the login failed.
        EXPECT_TRUE(client->CheckLogin(kUser, kPassword));
        return client;
    }

    // A real JPEG file of its own size in the test folder.
    std::string WritePhoto(const std::string& name, int width = 40) {
        const fs::path path = m_dir.Path() / "photos" / name;
        fs::create_directories(path.parent_path());
        // The width is the part that varies; the height is 30 for every photo. Callers that pass
        // different widths get images that differ from each other.
        test::WriteFileBytes(path, test::ToString(test::MakeJpeg(width, 30)));
        return path.string();
    }

    // A catalog whose Print tab holds `count` photos p0.jpg, p1.jpg, ...
    void MakePrintTab(int count) {
        // A count of 0 still opens the catalog and leaves the Print tab empty, which the
        // "empty_tab" case needs. Callers go on after a fatal failure here, since ASSERT leaves
        // only this function.
        ASSERT_TRUE(m_catalog.Open(m_dir.File("tarnwell.db")));
        for (int i = 0; i < count; ++i) {
            AssetRef photo =
                m_catalog.AddAsset(WritePhoto("p" + std::to_string(i) + ".jpg", 40 + i), false);
            // This flag alone puts a photo on the Print tab; adding the file to the catalog does
            // not. A job clears it again after a successful upload.
            photo.SetFlag(kFlagToRemotePrint, true);
        }
    }
    // Builds a new set from the catalog on each call. Tests call it after a job to see what was
    // stored, not merely what the job did to the set it was given.
    PhotoSet PrintTab() { return PhotoSet(&m_catalog, kSetToPrint); }

    // The default time-out is five minutes, far beyond the five seconds some tests allow, so a job
    // that ends in time did not end by this limit.
    UploadJobSettings Settings(int uploadTimeoutMs = 300000) const {
        UploadJobSettings settings;
        settings.serviceHost = s_service->Host();
        // Counter probes go to the same service as the uploads, so Requests can count them by
        // their path.
        settings.counterHost = s_service->Host();
        settings.uploadTimeoutMs = uploadTimeoutMs;
        // A fixed clock lets a test work out the album name the job must have used.
        settings.now = [] { return std::time_t{1700000000}; };
        return settings;
    }

    static test::ReferencePrintService* s_service;
    std::size_t m_mark = 0;
    test::TempDir m_dir;
    // Its initializer reads m_dir, so it must be declared after it. Members are destroyed in
    // reverse order, so the catalog below is gone before the folder that holds its database file.
    test::ScopedUserEnvironment m_env{m_dir.Path()};
    RecordingOpener m_opener;
    RecordingMessages m_messages;
    ScriptedHost m_host;
    PhotoCatalog m_catalog;
};

test::ReferencePrintService* PrintServiceTest::s_service = nullptr;

// --- The form

TEST(PrintServiceForm, HeadAndTrailerByteForByte) {
    UploadRequest request;
    request.filePath = "/home/anna/Pictures/IMG 1.jpg";
    request.albumName = "December 3, 2026";
    request.quantity = 1;
    request.caption = "IMG 1.jpg";
    request.description = "At the lake";
    // Ten hyphens and 21 more characters make the 31 checked at the end. In the form each use gets
    // two more hyphens in front, and the closing one two more behind.
    const std::string b = "----------dOtPhOtOfOrMbOuNdArY$";
    // The boundary line ends with a bare "\n" while all other lines of the form end with "\r\n".
    // The comparison pins this difference, so evening out the line ends in the client makes the
    // test fail.
    auto part = [&](const std::string& name, const std::string& value) {
        return "--" + b + "\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
               value + "\r\n";
    };
    // Watermark size, product and direct print are not set in the request, so their values come
    // from the client. The head stops after the blank line of the File1 part, where the photo's
    // bytes follow directly; the trailer's leading "\r\n" ends those bytes.
    const std::string want =
        part("MemberID", "M7") + part("AlbumName", "December 3, 2026") +
        part("WatermarkSize", "0") + part("Quantity", "1") + part("ProductID", "2") +
        part("DirectPrint", "N") + part("Debug", "1") + part("Caption", "IMG 1.jpg") +
        part("Description", "At the lake") + "--" + b +
        "\nContent-Disposition: form-data; name=\"File1\"; filename=\"IMG 1.jpg\"\r\n"
        "Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    EXPECT_EQ(PrintServiceClient::MultipartHead(request, "M7", true), want);
    EXPECT_EQ(PrintServiceClient::MultipartTrailer(), "\r\n--" + b + "--\r\n\r\n");
    EXPECT_EQ(b.size(), 31u);
}

struct FileNameCase {
    const char* name;
    std::string path;
    std::string want;
};
class PrintServiceFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(PrintServiceFileName, NamesTheFileAloneAndEscapesWhatWouldBreakTheForm) {
    UploadRequest request;
    request.filePath = GetParam().path;
    const std::string head = PrintServiceClient::MultipartHead(request, "M1", false);
    // The closing quote and the next header are part of the search text, so a name that ended
    // early or spilled into a new line would not match.
    EXPECT_NE(head.find("; filename=\"" + GetParam().want + "\"\r\nContent-Type: image/jpeg\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(head.find("/home/"), std::string::npos) << "the folder is not sent";
}

// A quote would end the file name early and a line break would start a new header, so these and
// the other control bytes become "%" and two hex digits. A "%" already in the name stays as it is,
// as do a semicolon, an apostrophe and UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintServiceFileName,
    ::testing::Values(
        FileNameCase{"folder_dropped", "/home/anna/Private/2003/IMG 1.jpg", "IMG 1.jpg"},
        FileNameCase{"quote", "/home/anna/say \"cheese\".jpg", "say %22cheese%22.jpg"},
        FileNameCase{"line_breaks", "/home/anna/a\r\nContent-Type: text-html.jpg",
                     "a%0D%0AContent-Type: text-html.jpg"},
        FileNameCase{"other_control_bytes", "/home/anna/tab\tdel\x7F.jpg", "tab%09del%7F.jpg"},
        FileNameCase{"kept_as_is", "/home/anna/caf\xC3\xA9 ;%'.jpg", "caf\xC3\xA9 ;%'.jpg"},
        FileNameCase{"no_folder", "bare.jpg", "bare.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormCase {
    const char* name;
    const char* caption;
    const char* description;
    bool debug;
    std::vector<std::string> parts;
};
class PrintServiceFormParts : public ::testing::TestWithParam<FormCase> {};

TEST_P(PrintServiceFormParts, OnlyTheGivenOptionalPartsAppear) {
    UploadRequest request;
    request.filePath = "/p.jpg";
    request.caption = GetParam().caption;
    request.description = GetParam().description;
    const std::string head = PrintServiceClient::MultipartHead(request, "M1", GetParam().debug);
    std::vector<std::string> names;
    for (std::size_t at = head.find("name=\""); at != std::string::npos;
         at = head.find("name=\"", at + 1)) {
        // The search text also occurs inside "filename=", which is recognised by the four letters
        // before it and left out. The name itself starts 6 characters on, after name and its
        // equals sign and quote, and runs to the next quote: 8 characters for MemberID.
        if (head.compare(at - 4, 4, "file") != 0)
            names.push_back(head.substr(at + 6, head.find('"', at + 6) - at - 6));
    }
    EXPECT_EQ(names, GetParam().parts);
}

// Six parts come before the optional ones even when the request leaves their fields at the
// defaults. Debug depends on the flag, Caption and Description on a text that is not empty, each
// independently of the others. File1 has to be last, because the photo's bytes follow the head.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintServiceFormParts,
    ::testing::Values(FormCase{"bare",
                               "",
                               "",
                               false,
                               {"MemberID", "AlbumName", "WatermarkSize", "Quantity", "ProductID",
                                "DirectPrint", "File1"}},
                      FormCase{"debug_only_with_logging",
                               "",
                               "",
                               true,
                               {"MemberID", "AlbumName", "WatermarkSize", "Quantity", "ProductID",
                                "DirectPrint", "Debug", "File1"}},
                      FormCase{"caption_without_note",
                               "a.jpg",
                               "",
                               false,
                               {"MemberID", "AlbumName", "WatermarkSize", "Quantity", "ProductID",
                                "DirectPrint", "Caption", "File1"}},
                      FormCase{"note_without_caption",
                               "",
                               "x",
                               false,
                               {"MemberID", "AlbumName", "WatermarkSize", "Quantity", "ProductID",
                                "DirectPrint", "Description", "File1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The photo bar

struct PercentCase {
    const char* name;
    bool connected;
    bool headArrived;
    // -1 means the answer named no length, which differs from 0, an answer announced as empty.
    int announcedLength;
    std::uint64_t bodyBytes;
    std::int64_t elapsedMs;
    std::uint64_t totalBytes;
    int want;
};
class PrintServicePercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PrintServicePercent, Estimates) {
    const PercentCase& c = GetParam();
    EXPECT_EQ(PrintServiceClient::EstimatePhotoPercent(c.connected, c.headArrived,
                                                       c.announcedLength, c.bodyBytes, c.elapsedMs,
                                                       c.totalBytes),
              c.want);
}

// While no usable answer length is known, the wanted values fit 10 + 85 * elapsedMs / totalBytes
// in whole numbers, at most 95. 500 ms of 1000 bytes gives 10 + 42 = 52, and 11 ms gives 10 + 0 =
// 10. Body bytes do not count without an announced length. With one, the bar runs from 95 to 100.
// In "huge_file" 85 * 2^30 does not fit 32 bits; the result is 10 + 22 = 32.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintServicePercent,
    ::testing::Values(PercentCase{"not_connected", false, false, -1, 0, 5000, 1000, 0},
                      PercentCase{"first_pass", true, false, -1, 0, 0, 1000, 10},
                      PercentCase{"half_sent", true, false, -1, 0, 500, 1000, 52},
                      PercentCase{"integer_rise", true, false, -1, 0, 11, 1000, 10},
                      PercentCase{"capped_at_95", true, false, -1, 0, 99999, 1000, 95},
                      PercentCase{"answer_without_length", true, true, -1, 7, 500, 1000, 52},
                      PercentCase{"empty_answer", true, true, 0, 0, 0, 1000, 95},
                      PercentCase{"body_half", true, true, 10, 5, 0, 1000, 98},
                      PercentCase{"body_done", true, true, 10, 10, 0, 1000, 100},
                      PercentCase{"huge_file", true, false, -1, 0, 1 << 30, 4000000000u, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Logging in

struct LoginCase {
    const char* name;
    const char* script; // the login endpoint's answers, in order
    const char* password;
    bool want;
    std::size_t attempts;
};
class PrintServiceLogin : public PrintServiceTest,
                          public ::testing::WithParamInterface<LoginCase> {};

TEST_P(PrintServiceLogin, AttemptsAndOutcome) {
    // An empty script leaves the service to its normal answer, which checks the password.
    s_service->SetScript(std::string("login=") + GetParam().script);
    PrintServiceClient client(s_service->Host(), &m_opener);
    EXPECT_EQ(client.CheckLogin(kUser, GetParam().password), GetParam().want);
    EXPECT_EQ(Requests("/Tarnwell/CheckLogin.asp").size(), GetParam().attempts);
    // A failed login must leave no member id behind, since uploads and result pages depend on it.
    EXPECT_EQ(client.MemberId().empty(), !GetParam().want);
    EXPECT_EQ(client.CartPageUrl(false).empty(), !GetParam().want)
        << "no result page without a login";
}

// A 500 or a dropped connection is tried again, up to three requests in all. An answer that
// arrives but holds no usable id is final after one, as repeating the question would not change
// it. A password with a line break is turned down before anything is sent, hence 0 attempts.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintServiceLogin,
    ::testing::Values(LoginCase{"first_answer", "", kPassword, true, 1},
                      LoginCase{"status_500_twice_then_ok", "500,500", kPassword, true, 3},
                      LoginCase{"status_500_three_times", "500,500,500", kPassword, false, 3},
                      LoginCase{"no_answer_three_times", "drop,drop,drop", kPassword, false, 3},
                      LoginCase{"id_without_end_tag", "unclosed", kPassword, false, 1},
                      LoginCase{"no_id_element", "noid", kPassword, false, 1},
                      LoginCase{"eight_megabyte_answer", "huge", kPassword, false, 1},
                      LoginCase{"wrong_password_gives_empty_id", "", "wrong", false, 1},
                      LoginCase{"control_byte_never_sent", "", "pa\r\nX: y", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintServiceTest, LoginSendsTheEncodedValuesTheServiceDecodes) {
    PrintServiceClient client(s_service->Host(), &m_opener);
    ASSERT_TRUE(client.CheckLogin(kUser, kPassword));
    const auto logins = Requests("/Tarnwell/CheckLogin.asp");
    ASSERT_EQ(logins.size(), 1u);
    const std::string request = s_service->RequestBytes(logins[0].number);
    // The request line is compared as raw bytes, before the service decodes it: "&" must be %26,
    // the blank %20 and "#" %23. A blank sent as "+" would fail here.
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /Tarnwell/CheckLogin.asp?Login=anna&Password=pa%26ss%20%231&Source=Tarnwell "
              "HTTP/1.1");
    EXPECT_NE(request.find("\r\nUser-Agent: dotPhotoOrg/1.0\r\n"), std::string::npos);
}

// --- Uploading one photo

TEST_F(PrintServiceTest, UploadSendsHeadFileAndTrailerUnchanged) {
    auto client = LoggedInClient();
    UploadRequest request;
    request.filePath = WritePhoto("IMG 7.jpg");
    request.albumName = "March 7, 2003";
    request.caption = "IMG 7.jpg";
    ASSERT_TRUE(client->UploadPhoto(request));
    EXPECT_EQ(client->LastFailure(), UploadFailure::kNone);

    const auto uploads = Requests("/MemUploadUtilitySend.asp");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].status, "200");
    const std::string wire = s_service->RequestBytes(uploads[0].number);
    const std::string file = test::ReadFileBytes(request.filePath);
    // Built again with the same functions the client uses, around the file's real bytes. The debug
    // flag is false because this test does not turn response logging on.
    const std::string body = PrintServiceClient::MultipartHead(request, client->MemberId(), false) +
                             file + PrintServiceClient::MultipartTrailer();
    // The first blank line ends the HTTP head; later ones belong to the form. Adding 4 keeps the
    // blank line in the head, so the rest is exactly the body.
    const std::string head = wire.substr(0, wire.find("\r\n\r\n") + 4);
    EXPECT_EQ(head, "POST /MemUploadUtilitySend.asp HTTP/1.1\r\nHost: " + s_service->Host() +
                        "\r\nUser-Agent: dotPhotoOrg/1.0\r\nContent-Type: multipart/form-data; "
                        "boundary=----------dOtPhOtOfOrMbOuNdArY$\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n");
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not the binary photo.
    EXPECT_TRUE(wire.substr(head.size()) == body) << "the form differs from the one built";
    EXPECT_NE(wire.find("; filename=\"IMG 7.jpg\"\r\n"), std::string::npos);
    EXPECT_EQ(wire.find(m_dir.Path().string()), std::string::npos) << "no folder leaves";
    // Adding 10000 and dropping the first digit pads the request number to four digits: 12 becomes
    // 10012 and then "0012", so the file is 0012-IMG_7.jpg. The stored name has an underscore for
    // the blank.
    EXPECT_EQ(
        test::ReadFileBytes(s_service->RecordDir() / "uploads" /
                            (std::to_string(10000 + uploads[0].number).substr(1) + "-IMG_7.jpg")),
        file);
}

TEST_F(PrintServiceTest, FileNameWithAQuoteKeepsTheFormWhole) {
    auto client = LoggedInClient();
    UploadRequest request;
    // The quote is in the real name on disk as well, so the client must open the file by its true
    // name and escape only what goes into the form.
    request.filePath = WritePhoto("say \"cheese\".jpg");
    request.caption = "say \"cheese\".jpg";
    ASSERT_TRUE(client->UploadPhoto(request));
    const auto uploads = Requests("/MemUploadUtilitySend.asp");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].status, "200");
    EXPECT_NE(
        s_service->RequestBytes(uploads[0].number).find("; filename=\"say %22cheese%22.jpg\"\r\n"),
        std::string::npos);
}

struct UploadFailureCase {
    const char* name;
    const char* script;
    int timeoutMs;
    UploadFailure want;
    std::size_t attempts;
};
class PrintServiceUploadFailure : public PrintServiceTest,
                                  public ::testing::WithParamInterface<UploadFailureCase> {};

// Several scripts have "ok" as the second answer. A second try would then succeed, so it would
// show both in the result and in the number of requests. Sending again after the server was
// reached could store or order the same photo twice.
TEST_P(PrintServiceUploadFailure, ReachedServerIsNeverTriedAgain) {
    auto client = LoggedInClient();
    client->SetUploadTimeout(GetParam().timeoutMs);
    s_service->SetScript(std::string("upload=") + GetParam().script);
    UploadRequest request;
    // A few bytes: the idle time-out grows by a millisecond for every byte sent.
    request.filePath = m_dir.File("tiny.jpg");
    test::WriteFileBytes(request.filePath, "\xFF\xD8\xFF\xD9");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->UploadPhoto(request));
    EXPECT_EQ(client->LastFailure(), GetParam().want);
    EXPECT_EQ(Requests("/MemUploadUtilitySend.asp").size(), GetParam().attempts);
    // Matters most for the silent server: with a limit of 100 ms the upload must give up by itself
    // long before this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Only the last case has a short time-out. The others keep five minutes, so their quick end comes
// from the answer or the closed connection and not from the clock.
INSTANTIATE_TEST_SUITE_P(Table, PrintServiceUploadFailure,
                         ::testing::Values(UploadFailureCase{"status_404", "404", 300000,
                                                             UploadFailure::kServerFailed, 1},
                                           UploadFailureCase{"status_500", "500,ok", 300000,
                                                             UploadFailure::kServerFailed, 1},
                                           UploadFailureCase{"closed_without_answer", "drop,ok",
                                                             300000, UploadFailure::kServerFailed,
                                                             1},
                                           UploadFailureCase{"silent_past_the_time_out", "stall,ok",
                                                             100, UploadFailure::kServerFailed, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintServiceTest, UploadAnswersOfAnySizeOrShapeCountByTheirStatus) {
    auto client = LoggedInClient();
    UploadRequest request;
    request.filePath = WritePhoto("a.jpg");
    // Each upload takes the next answer from the script, so the first gets the huge one and the
    // second the one without a length.
    s_service->SetScript("upload=huge,nolength");
    EXPECT_TRUE(client->UploadPhoto(request)) << "an 8 MB answer with status 200";
    EXPECT_TRUE(client->UploadPhoto(request)) << "an answer that ends with the connection";
    EXPECT_EQ(Requests("/MemUploadUtilitySend.asp").size(), 2u);
}

TEST_F(PrintServiceTest, UploadRefusedWithoutLoginOrFile) {
    PrintServiceClient stranger(s_service->Host(), &m_opener);
    UploadRequest request;
    request.filePath = WritePhoto("a.jpg");
    // The file exists, so the missing login is the only reason to refuse. Below it is the other
    // way round: the login is good and the file is missing.
    EXPECT_FALSE(stranger.UploadPhoto(request));
    EXPECT_EQ(stranger.LastFailure(), UploadFailure::kRefused);

    auto client = LoggedInClient();
    request.filePath = m_dir.File("photos/gone.jpg");
    EXPECT_FALSE(client->UploadPhoto(request));
    EXPECT_EQ(client->LastFailure(), UploadFailure::kFileUnreadable);
    // Covers both clients: neither refusal may open a request that the service would see.
    EXPECT_TRUE(Requests("/MemUploadUtilitySend.asp").empty());
}

TEST_F(PrintServiceTest, ServerGoneAfterTheLoginIsUnreachable) {
    // The body <ID>M42</ID> is 12 bytes, as Content-Length says. The server has this single
    // answer, enough for the login.
    auto login = std::make_unique<test::LoopbackServer>(std::initializer_list<std::string>{
        "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n<ID>M42</ID>"});
    PrintServiceClient client(login->HostPort(), &m_opener);
    ASSERT_TRUE(client.CheckLogin("a", "b"));
    EXPECT_EQ(client.MemberId(), "M42");
    // With the server gone nothing listens on its port, so the connection itself fails. That is
    // kUnreachable, unlike kServerFailed, where the server was reached but gave no good answer.
    login.reset();
    EXPECT_FALSE(client.UploadPhoto(UploadRequest{WritePhoto("a.jpg")}));
    EXPECT_EQ(client.LastFailure(), UploadFailure::kUnreachable);
}

TEST_F(PrintServiceTest, ResponseLogHoldsEachAttemptButNeverThePassword) {
    // Both settings are written before the client logs in and uploads. The Debug part checked
    // further down is in the form only because response logging is on.
    ASSERT_TRUE(Preferences().WriteInt("DpResponseLogging", 1));
    ASSERT_TRUE(Preferences().WriteInt("EnableLogging", 1));
    auto client = LoggedInClient();
    UploadRequest request;
    request.filePath = WritePhoto("a.jpg");
    ASSERT_TRUE(client->UploadPhoto(request));
    // The second upload gets no answer at all, which must still leave an entry of its own in the
    // log.
    s_service->SetScript("upload=drop");
    EXPECT_FALSE(client->UploadPhoto(request));

    const std::string log = test::ReadFileBytes(UploadLogPath());
    EXPECT_EQ(UploadLogPath(), (m_dir.Path() / "logs/upload.log").string());
    EXPECT_NE(log.find("\n======== Downloading photo " + request.filePath + " on "),
              std::string::npos);
    EXPECT_NE(log.find("Response code = 200\n<Upload><Status>OK</Status></Upload>\n====="),
              std::string::npos);
    EXPECT_NE(log.find("No response received\n\n=================================="),
              std::string::npos);
    const auto uploads = Requests("/MemUploadUtilitySend.asp");
    ASSERT_FALSE(uploads.empty());
    EXPECT_NE(s_service->RequestBytes(uploads[0].number).find("name=\"Debug\"\r\n\r\n1\r\n"),
              std::string::npos);
    // Looks at every regular file below the test folder except the photos, so a password written
    // anywhere there is found, not just one in upload.log.
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(m_dir.Path())) {
        if (file.is_regular_file() && file.path().extension() != ".jpg") {
            EXPECT_EQ(test::ReadFileBytes(file.path()).find("pa&ss"), std::string::npos)
                << file.path();
        }
    }
}

TEST_F(PrintServiceTest, ResultPagesCarryEncodedValuesTheServiceAccepts) {
    auto client = LoggedInClient();
    const std::string album = "March 7, 2003";
    // The second argument selects the masked form: false puts the real password into the address,
    // true puts "***" in its place, as the cart page below shows.
    const std::string page = client->AlbumPageUrl(album, false);
    EXPECT_EQ(page, "http://" + s_service->Host() +
                        "/Tarnwell/DoLogin.asp?l=anna&p=pa%26ss%20%231&Album=March%207%2C%202003");
    EXPECT_EQ(client->CartPageUrl(true),
              "http://" + s_service->Host() + "/Tarnwell/DoLogin.asp?l=anna&p=***&Cart=Y");
    ASSERT_TRUE(client->OpenAlbumPage(album));
    ASSERT_TRUE(client->OpenJoinPage());
    ASSERT_EQ(m_opener.urls.size(), 2u);
    // A one-time address cannot contain "pa" by chance, as its token has only the digits 0-9 and
    // a-f. The join page carries no password and so is opened directly.
    EXPECT_EQ(m_opener.urls[0].find("pa"), std::string::npos)
        << "the browser is started with a one-time local address: " << m_opener.urls[0];
    // Following the address uses it up, so this can be done only once per recorded address.
    EXPECT_EQ(FollowHandoff(m_opener.urls[0]), page);
    EXPECT_EQ(m_opener.urls[1], "http://" + s_service->Host() + "/Join.asp?Source=Tarnwell");
    // Fetches both addresses as a browser would, to show that the service accepts them. Only the
    // album page's text is compared, where the decoded album name must come back.
    for (const std::string& url : {page, m_opener.urls[1]}) {
        HttpFetcher browser;
        std::string text;
        EXPECT_TRUE(browser.Get(url, text)) << url;
        if (url == page) {
            EXPECT_EQ(text, "<html><body>Album March 7, 2003</body></html>");
        }
    }
}

// --- Whole jobs

TEST_F(PrintServiceTest, AlbumJobUploadsEveryPhotoAndEmptiesTheTab) {
    MakePrintTab(3);
    // The second photo added, p1.jpg, has the ID 2 in a new catalog. Its note is looked for in the
    // second upload below.
    StampList(m_catalog, m_catalog.FindAssetByID(2), kStampNote).AddText("Grandma's birthday");
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, Settings());
    const UploadOutcome outcome = job.Run(tab, UploadKind::kAlbum);

    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kFinished);
    EXPECT_EQ(outcome.uploaded, 3);
    EXPECT_EQ(tab.Count(), 0);
    EXPECT_EQ(PrintTab().Count(), 0) << "the flags are cleared in the catalog";
    EXPECT_TRUE(m_messages.texts.empty());
    // Busy is switched on once and off once; a job that ended without the second call would leave
    // the window busy.
    EXPECT_EQ(m_host.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_host.texts, (std::vector<std::string>{
                                "Kestrova - Uploading photos",
                                "Uploading photos to dotPhoto, please wait...", "Stop Uploading"}))
        << "string 5106 split at its line breaks";
    EXPECT_EQ(Preferences().ReadString("Login"), kUser);
    // The expected name is calculated and not written out, because AlbumName depends on the local
    // time zone.
    EXPECT_EQ(outcome.albumName, UploadJob::AlbumName(1700000000));
    ASSERT_EQ(m_opener.urls.size(), 1u);
    EXPECT_NE(FollowHandoff(m_opener.urls[0]).find("&Album="), std::string::npos);
    // The outcome holds the masked page address, so it can be shown or logged, while the opener
    // received the working one.
    EXPECT_EQ(outcome.resultPage.find(kPassword), std::string::npos);
    EXPECT_NE(outcome.resultPage.find("p=***"), std::string::npos);

    const auto uploads = Requests("/MemUploadUtilitySend.asp");
    ASSERT_EQ(uploads.size(), 3u);
    const std::string second = s_service->RequestBytes(uploads[1].number);
    EXPECT_NE(second.find("name=\"Description\"\r\n\r\nGrandma's birthday\r\n"), std::string::npos);
    EXPECT_NE(second.find("name=\"Caption\"\r\n\r\np1.jpg\r\n"), std::string::npos);
    // An album only stores the photos and sends quantity 0. An order sends 1, as the next test
    // checks.
    EXPECT_NE(second.find("name=\"Quantity\"\r\n\r\n0\r\n"), std::string::npos);
    // A probe does not wait for the server, which may record it a moment later.
    for (int i = 0; i < 100 && Requests("/dl/dotphoto_counter.php").size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Requests("/dl/dotphoto_counter.php").size(), 3u) << "one counter probe per photo";
}

TEST_F(PrintServiceTest, OrderFailingAtTheThirdPhotoKeepsTheRestAndOpensTheCart) {
    MakePrintTab(5);
    // The third answer ends the job: p0 and p1 are uploaded and off the tab, while p2, p3 and p4
    // stay, of which the last two are never sent.
    s_service->SetScript("upload=ok,ok,404");
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, Settings());
    const UploadOutcome outcome = job.Run(tab, UploadKind::kOrder);

    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kFailed);
    EXPECT_EQ(outcome.uploaded, 2);
    EXPECT_EQ(PrintTab().Count(), 3);
    EXPECT_EQ(PrintTab().AssetAt(0).FileName(), "p2.jpg") << "the failed photo stays first";
    EXPECT_EQ(m_messages.texts, std::vector<std::string>{LoadString(kUploadFailedText)});
    // Two photos did arrive, so the cart page is opened even though the job failed.
    ASSERT_EQ(m_opener.urls.size(), 1u);
    EXPECT_NE(FollowHandoff(m_opener.urls[0]).find("&Cart=Y"), std::string::npos);
    EXPECT_EQ(Requests("/MemUploadUtilitySend.asp").size(), 3u) << "the 404 is not retried";
    EXPECT_NE(s_service->RequestBytes(Requests("/MemUploadUtilitySend.asp")[0].number)
                  .find("name=\"Quantity\"\r\n\r\n1\r\n"),
              std::string::npos);
}

TEST_F(PrintServiceTest, StopDuringAnUploadEndsWithoutMessageOrPage) {
    MakePrintTab(2);
    s_service->SetScript("upload=stall");
    m_host.stopAtPercent = 11; // once the whole request is out and the server is silent
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, Settings());
    const auto started = std::chrono::steady_clock::now();
    const UploadOutcome outcome = job.Run(tab, UploadKind::kAlbum);

    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kStopped);
    // The time-out is five minutes, so ending this soon shows that the stop request broke off the
    // wait for the silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(outcome.uploaded, 0);
    // The photo whose request was already out stays on the tab too, since no answer confirmed it.
    EXPECT_EQ(PrintTab().Count(), 2);
    EXPECT_TRUE(m_messages.texts.empty());
    EXPECT_TRUE(m_opener.urls.empty());
    EXPECT_EQ(Requests("/MemUploadUtilitySend.asp").size(), 1u);
}

TEST_F(PrintServiceTest, VanishedPhotoFileFailsThatPhotoOnly) {
    MakePrintTab(3);
    // The file goes but its catalog entry stays, so the job finds out only when it tries to read
    // the photo. Unlike a 404 from the server, this does not end the job: p0 and p2 are still
    // uploaded.
    fs::remove(m_dir.Path() / "photos/p1.jpg");
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, Settings());
    const UploadOutcome outcome = job.Run(tab, UploadKind::kAlbum);

    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kFailed);
    EXPECT_EQ(outcome.uploaded, 2);
    ASSERT_EQ(PrintTab().Count(), 1);
    EXPECT_EQ(PrintTab().AssetAt(0).FileName(), "p1.jpg");
    // The message comes once for the job, and the album page is still opened for the two photos
    // that arrived.
    EXPECT_EQ(m_messages.texts, std::vector<std::string>{LoadString(kUploadFailedText)});
    ASSERT_EQ(m_opener.urls.size(), 1u);
    EXPECT_NE(FollowHandoff(m_opener.urls[0]).find("&Album="), std::string::npos);
}

TEST_F(PrintServiceTest, SkippedPhotoKeepsTheCountOfTheOthersRight) {
    MakePrintTab(6);
    fs::remove(m_dir.Path() / "photos/p2.jpg");
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, Settings());
    const UploadOutcome outcome = job.Run(tab, UploadKind::kAlbum);

    EXPECT_EQ(outcome.uploaded, 5);
    // The index has to move on past the photo that stays on the tab. If it followed the number of
    // uploads, index 2 would come twice and the last photo would be 4; if the job started over,
    // p2.jpg would be tried again.
    EXPECT_EQ(m_host.begun, (std::vector<int>{0, 1, 2, 3, 4, 5}))
        << "\"Photo 3 of 6\" once, and the last photo is \"Photo 6 of 6\"";
    ASSERT_EQ(PrintTab().Count(), 1);
    EXPECT_EQ(PrintTab().AssetAt(0).FileName(), "p2.jpg");
    EXPECT_EQ(Requests("/MemUploadUtilitySend.asp").size(), 5u);
}

struct EarlyEndCase {
    const char* name;
    int photos;
    bool reachable;
    bool cancelLogin;
    const char* password;
    UploadOutcome::Ending want;
    int message; // a string's number; 0: none
};
class PrintServiceJobEarlyEnd : public PrintServiceTest,
                                public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(PrintServiceJobEarlyEnd, EndsBeforeAnyUpload) {
    const EarlyEndCase& c = GetParam();
    MakePrintTab(c.photos);
    m_host.cancelLogin = c.cancelLogin;
    m_host.secret = c.password;
    UploadJobSettings settings = Settings();
    if (!c.reachable)
        settings.serviceHost = "127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
    PhotoSet tab = PrintTab();
    UploadJob job(m_host, m_messages, m_opener, settings);
    const UploadOutcome outcome = job.Run(tab, UploadKind::kAlbum);

    EXPECT_EQ(outcome.ending, c.want);
    // However the job ends here, the tab keeps all its photos, and no page is opened.
    EXPECT_EQ(PrintTab().Count(), c.photos);
    EXPECT_EQ(m_messages.texts, c.message != 0 ? std::vector<std::string>{LoadString(c.message)}
                                               : std::vector<std::string>{});
    EXPECT_TRUE(m_opener.urls.empty());
    EXPECT_TRUE(Requests("/MemUploadUtilitySend.asp").empty());
    EXPECT_FALSE(Preferences().Exists("Login")) << "only a successful login stores the name";
}

// Each row has one thing wrong and the rest in order, so the ending and the message can be traced
// to that cause. A login the user cancels is the one ending without a message.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintServiceJobEarlyEnd,
    ::testing::Values(EarlyEndCase{"empty_tab", 0, true, false, kPassword,
                                   UploadOutcome::Ending::kNoPhotos, kNoPhotosToUploadText},
                      EarlyEndCase{"service_unreachable", 1, false, false, kPassword,
                                   UploadOutcome::Ending::kUnreachable, kServiceUnreachableText},
                      EarlyEndCase{"login_cancelled", 1, true, true, kPassword,
                                   UploadOutcome::Ending::kLoginCancelled, 0},
                      EarlyEndCase{"login_refused", 1, true, false, "wrong",
                                   UploadOutcome::Ending::kLoginFailed, kLoginFailedText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadJobAlbumName, MonthNameDayWithoutZeroAndYear) {
    // 1049673600 is midnight UTC at the start of April 7, 2003. AlbumName uses local time, so in a
    // zone west of Greenwich it would give April 6. The C library takes over a changed TZ only
    // with tzset, which is also why it is called again after the variable is removed.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(UploadJob::AlbumName(1049673600), "April 7, 2003");
    unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace kestrova

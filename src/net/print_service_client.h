#pragma once
// The online print service as the program speaks to it: log in (CheckLogin), upload one
// photo as a multipart form (UploadPhoto), and open the service's result pages in the
// browser already logged in. One client lives for one upload job.
//
// The user name and password given to CheckLogin are kept in memory only, for the result
// page, and wiped when the client goes away; they are never written to a log or a file.
//
// Blocks: CheckLogin and UploadPhoto wait for their exchanges while running the calling
// thread's Qt events (keyboard and mouse input is dropped except for windows that take
// input during waits, see net/event_wait.h: the progress window's Stop). Main thread, or
// any thread with a Qt event loop; one thread per client.
//
// With the preference "DpResponseLogging" set (non-zero), each upload attempt and its
// answer are appended to "upload.log" beside the diagnostic log "debug.log".

#include "net/http_listener.h"
#include "net/http_request.h"

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace kestrova {

class UrlOpener;

// One photo for UploadPhoto.
struct UploadRequest {
    std::string filePath;  // the file as stored; sent unchanged
    std::string albumName; // empty for none
    int watermarkSize = 0;
    int quantity = 0; // 1 for a print order, 0 for an album upload
    int productId = 2;
    bool directPrint = false;
    std::string caption;     // the "Caption" part is left out when empty
    std::string description; // the "Description" part is left out when empty
};

// How the last UploadPhoto ended.
enum class UploadFailure {
    kNone,           // status 200
    kRefused,        // busy, not logged in, or the request could not be started
    kFileUnreadable, // the photo file could not be opened, mapped, or is too large
    kUnreachable,    // no attempt reached the server
    kServerFailed,   // the server was reached but no status 200 came (error, 404, time-out)
    kStopped,        // the wait hook asked to stop
};

class PrintServiceClient final : private HttpListener {
public:
    static constexpr const char* kBoundary = "----------dOtPhOtOfOrMbOuNdArY$";
    static constexpr const char* kUserAgent = "dotPhotoOrg/1.0";
    static constexpr const char* kSourceName = "Tarnwell";
    static constexpr int kAttempts = 3;
    static constexpr int kUploadTimeoutMs = 300000;
    // Of an answer body only this much is kept (for the member ID and the response log);
    // the rest is counted and dropped.
    static constexpr std::size_t kMaxKeptBody = 1024 * 1024;
    static constexpr std::size_t kMaxMemberId = 256;

    // `host` is "name" or "name:port" (PrintServiceHost()); `opener` shows the result
    // pages (not owned, may be null: no page is opened).
    PrintServiceClient(std::string host, UrlOpener* opener);
    ~PrintServiceClient() override;
    PrintServiceClient(const PrintServiceClient&) = delete;
    PrintServiceClient& operator=(const PrintServiceClient&) = delete;

    // Up to 3 attempts while the answer is missing or its status is not 200. A status 200
    // answer whose "ID" element is empty (or missing) fails at once. On success keeps the
    // member ID, user name and password. A user name or password holding a control byte
    // fails without a request (it would break the request line).
    bool CheckLogin(const std::string& userName, const std::string& password);

    // Uploads one photo: up to 3 attempts while none reaches the server; once one has
    // connected its outcome stands. True when the answer had status 200.
    bool UploadPhoto(const UploadRequest& request);
    UploadFailure LastFailure() const { return m_failure; }

    // The result pages with the stored user name and password (through the opener's
    // OpenSecret); false when nobody is logged in or the opener refused. OpenJoinPage
    // opens the sign-up page.
    bool OpenCartPage();
    bool OpenAlbumPage(const std::string& albumName);
    bool OpenJoinPage();

    // The addresses those calls open; with `masked` the password reads "***" (for
    // printing). Empty when nobody is logged in.
    std::string CartPageUrl(bool masked) const;
    std::string AlbumPageUrl(const std::string& albumName, bool masked) const;
    std::string JoinPageUrl() const;

    const std::string& MemberId() const { return m_memberId; }
    const std::string& UserName() const { return m_userName; }

    // The idle time-out of an upload (kUploadTimeoutMs; tests shorten it).
    void SetUploadTimeout(int milliseconds) { m_uploadTimeoutMs = milliseconds; }
    // Called after every pass of the waits (at least once a second); returning false
    // stops the exchange: the request is closed and the call fails with kStopped.
    void SetWaitHook(std::function<bool()> hook) { m_waitHook = std::move(hook); }
    // Input to this window (and its children) stays live during the waits.

    // The photo bar of the exchange under way, 0 to 100, at `nowMs` (a steady clock):
    // 0 before the connection; 95 to 100 by the body once an answer with a length has
    // begun; otherwise 10 rising by 85 over total-request-bytes milliseconds.
    int PhotoPercent(std::int64_t nowMs);
    static int EstimatePhotoPercent(bool connected, bool headArrived, int announcedLength,
                                    std::uint64_t bodyBytes, std::int64_t elapsedMs,
                                    std::uint64_t totalBytes);

    // The form of one upload: parts 1 to 10 up to the file bytes, and what follows them.
    // The file part names the file by its name alone (FormFileName), never by its folder.
    static std::string MultipartHead(const UploadRequest& request, const std::string& memberId,
                                     bool debug);
    static std::string MultipartTrailer();
    // The "filename" of the file part: the last component of `path`, with the double quote,
    // carriage return and line feed written "%22", "%0D" and "%0A" as browsers write them
    // (and the other control bytes likewise "%XX"), so that no name can end the quoted
    // value or the header line.
    static std::string FormFileName(const std::string& path);

private:
    void OnConnection(bool connected, int error) override;
    void OnStatus(int status, int announcedLength) override;
    void OnData(const char* bytes, int count) override;
    void ResetExchange();
    // Waits for the end of the exchange; false when stopped (or the wait failed).
    bool WaitForExchange();
    void Forget();
    std::string PageUrl(const std::string& tail, bool masked) const;

    std::string m_host;
    UrlOpener* m_opener;
    HttpRequest m_request;
    std::string m_memberId;
    std::string m_userName;
    std::string m_password;

    // The exchange under way.
    int m_closeError = 0;
    int m_status = 0;
    int m_announcedLength = -1;
    std::string m_body;
    std::uint64_t m_bodyBytes = 0;
    std::uint64_t m_totalBytes = 0;
    std::int64_t m_firstTickMs = -1;
    bool m_headArrived = false;
    bool m_done = false;
    bool m_connected = false;
    bool m_stopped = false;

    bool m_busy = false;
    UploadFailure m_failure = UploadFailure::kNone;
    int m_uploadTimeoutMs = kUploadTimeoutMs;
    std::function<bool()> m_waitHook;
};

// Where the response log goes: "upload.log" in the folder of DiagnosticLogPath().
std::string UploadLogPath();

} // namespace kestrova

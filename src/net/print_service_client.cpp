/*
 * Talks HTTP to the print service and turns the callbacks of one request object into blocking
 * calls. CheckLogin has to succeed first: it stores the member ID that UploadPhoto puts in its
 * form, and the name and password that the result page addresses carry. Both calls reset the
 * exchange fields before each attempt, send the request and sit in WaitForExchange until a
 * callback sets m_done or the wait is stopped. They then judge the attempt by those same fields,
 * which PhotoPercent also reads while an upload runs. Because events are handled during a wait,
 * m_busy turns away a login or upload started from inside one.
 */
#include "net/print_service_client.h"

#include "app/diagnostic_log.h"
#include "app/preference_store.h"
#include "imaging/mapped_file.h"
#include "net/event_wait.h"
#include "net/process_route.h"
#include "net/web_address.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr const char* kLoginPath = "/Tarnwell/CheckLogin.asp";
constexpr const char* kUploadPath = "/MemUploadUtilitySend.asp";
constexpr const char* kLogSeparator = "\n==================================\n";

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
// negative and count as below 0x20.
bool HasControlByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Appends one complete form field. The line end after the value lets the next boundary start on a
// line of its own.
void AppendTextPart(std::string& form, const char* name, const std::string& value) {
    form += "--";
    form += PrintServiceClient::kBoundary;
    form += "\nContent-Disposition: form-data; name=\"";
    form += name;
    form += "\"\r\n\r\n";
    form += value;
    form += "\r\n";
}

// clear() alone resets the length and leaves the characters in memory, so they are overwritten
// first, while size() still covers them.
void Wipe(std::string& secret) {
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// "upload.log", opened for appending for one attempt; the upload goes on without it when
// it cannot be opened.
class ResponseLog {
public:
    ResponseLog() {
        // Mode 0600 applies when the file is created and lets only its owner read it. O_APPEND
        // keeps what earlier attempts wrote.
        const int fd =
            open(UploadLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Once fdopen succeeds the stream owns the descriptor and fclose closes it. The plain
        // close below is for the case where fdopen fails.
        if (fd >= 0)
            m_file = fdopen(fd, "a");
        if (fd >= 0 && m_file == nullptr)
            close(fd);
    }
    ~ResponseLog() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // A copy would close the same stream a second time.
    ResponseLog(const ResponseLog&) = delete;
    ResponseLog& operator=(const ResponseLog&) = delete;

    void Write(const std::string& text) {
        if (m_file != nullptr)
            std::fwrite(text.data(), 1, text.size(), m_file);
    }

private:
    std::FILE* m_file = nullptr;
};

// Returns empty text when the current time cannot be converted to local time.
std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

std::string UploadLogPath() {
    const std::string log = DiagnosticLogPath();
    // Keeps the slash itself: "/a/b/debug.log" gives "/a/b/upload.log". Without a slash the result
    // is a bare "upload.log" in the current folder.
    const std::size_t slash = log.rfind('/');
    return (slash == std::string::npos ? std::string() : log.substr(0, slash + 1)) + "upload.log";
}

PrintServiceClient::PrintServiceClient(std::string host, UrlOpener* opener)
    : m_host(std::move(host)), m_opener(opener), m_request(this) {}

PrintServiceClient::~PrintServiceClient() {
    // Closed while the fields that its callbacks write to still exist.
    m_request.Close();
    Forget();
}

// Logs the client out. Without a member ID UploadPhoto refuses, and without a user name the result
// page addresses are empty.
void PrintServiceClient::Forget() {
    m_memberId.clear();
    Wipe(m_userName);
    Wipe(m_password);
}

// Ends right after the blank line that closes the file part's header, so the file bytes must
// follow directly and then MultipartTrailer. The "Debug" part is sent when response logging is on.
std::string PrintServiceClient::MultipartHead(const UploadRequest& request,
                                              const std::string& memberId, bool debug) {
    std::string form;
    AppendTextPart(form, "MemberID", memberId);
    AppendTextPart(form, "AlbumName", request.albumName);
    AppendTextPart(form, "WatermarkSize", std::to_string(request.watermarkSize));
    AppendTextPart(form, "Quantity", std::to_string(request.quantity));
    AppendTextPart(form, "ProductID", std::to_string(request.productId));
    AppendTextPart(form, "DirectPrint", request.directPrint ? "Y" : "N");
    if (debug)
        AppendTextPart(form, "Debug", "1");
    if (!request.caption.empty())
        AppendTextPart(form, "Caption", request.caption);
    if (!request.description.empty())
        AppendTextPart(form, "Description", request.description);
    form += "--";
    form += kBoundary;
    form += "\nContent-Disposition: form-data; name=\"File1\"; filename=\"";
    form += FormFileName(request.filePath);
    form += "\"\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    return form;
}

std::string PrintServiceClient::FormFileName(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t slash = path.rfind('/');
    std::string name;
    // Takes what follows the last slash, so a path ending in a slash gives an empty name. A name
    // a"b.jpg becomes a%22b.jpg. The percent sign itself is not escaped, so the result cannot be
    // turned back with certainty.
    for (char c : slash == std::string::npos ? path : path.substr(slash + 1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"') {
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        } else {
            name += c;
        }
    }
    return name;
}

// The leading line end belongs to the boundary and not to the photo, so the received file keeps
// its exact length.
std::string PrintServiceClient::MultipartTrailer() {
    return std::string("\r\n--") + kBoundary + "--\r\n\r\n";
}

// Must run before each attempt, or the result of the previous one would be taken for the new one.
// -1 means "no length announced" in m_announcedLength and "clock not started" in m_firstTickMs.
void PrintServiceClient::ResetExchange() {
    m_closeError = 0;
    m_status = 0;
    m_announcedLength = -1;
    m_body.clear();
    m_bodyBytes = 0;
    m_totalBytes = 0;
    m_firstTickMs = -1;
    m_headArrived = false;
    m_done = false;
    m_connected = false;
    m_stopped = false;
}

bool PrintServiceClient::WaitForExchange() {
    const bool waited = WaitWhileRunningEvents([this] {
        // Tested before the hook, so an exchange that has already finished cannot be turned into a
        // stopped one.
        if (m_done)
            return true;
        if (m_waitHook && !m_waitHook())
            m_stopped = true;
        return m_stopped;
    });
    // A wait that fails is treated like a stop, so the caller neither retries nor reads a
    // half-received answer.
    if (!waited)
        m_stopped = true;
    if (m_stopped) {
        // The status and body are dropped with the request, so an answer that had begun to arrive
        // does not pass as a result. m_stopped stays set to tell UploadPhoto why.
        m_request.Close();
        m_done = true;
        m_status = 0;
        m_body.clear();
        return false;
    }
    return true;
}

bool PrintServiceClient::CheckLogin(const std::string& userName, const std::string& password) {
    if (m_busy)
        return false;
    // Done before the input is checked, so a failed login also ends any earlier one.
    Forget();
    if (HasControlByte(userName) || HasControlByte(password))
        return false;
    m_busy = true;
    const std::string url = "http://" + m_host + kLoginPath;
    bool loggedIn = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ResetExchange();
        m_request.SetTimeout(HttpRequest::kDefaultTimeoutMs);
        m_request.SetDeadline(HttpRequest::kDefaultDeadlineMs);
        m_request.SetRoute(ProcessRoute::For(url));
        // The chain stops at the first step that fails. Such a failure ends the loop without
        // another attempt, since retries are meant for missing or bad answers.
        if (!m_request.OpenGet(url) || !m_request.AddQueryParam("Login", userName) ||
            !m_request.AddQueryParam("Password", password) ||
            !m_request.AddQueryParam("Source", kSourceName) ||
            !m_request.AddHeader("User-Agent", kUserAgent) || !m_request.Send()) {
            m_request.Close();
            break;
        }
        const bool finished = WaitForExchange();
        // The answer can still be read after the close, because OnData has copied it into m_body.
        m_request.Close();
        if (!finished)
            break;
        // An answer with status 200 and a body settles the login either way. Anything else, such
        // as a 500 or a broken connection, goes on to the next attempt.
        if (!m_body.empty() && m_status == 200) {
            m_memberId = ElementText(m_body, "ID", kMaxMemberId);
            if (!m_memberId.empty()) {
                m_userName = userName;
                m_password = password;
                loggedIn = true;
            }
            break;
        }
    }
    // The login paths that set m_busy all pass here, so the answer, which may hold the member ID,
    // does not stay in memory.
    Wipe(m_body);
    m_busy = false;
    return loggedIn;
}

bool PrintServiceClient::UploadPhoto(const UploadRequest& request) {
    // Preset for the early return below; the later ones set their own reason.
    m_failure = UploadFailure::kRefused;
    if (m_busy || m_memberId.empty())
        return false;
    Preferences preferences;
    const bool logging = preferences.Exists("DpResponseLogging") &&
                         preferences.ReadIntOrZero("DpResponseLogging") != 0;
    // Declared outside the try block because `bytes` is only a view into the mapping, which has to
    // last through each attempt.
    std::unique_ptr<MappedFile> file;
    try {
        file = std::make_unique<MappedFile>(request.filePath, "Cannot open the photo file");
    } catch (const std::exception& e) {
        WriteLog("Upload: %s: %s\n", request.filePath.c_str(), e.what());
        m_failure = UploadFailure::kFileUnreadable;
        return false;
    }
    const std::string head = MultipartHead(request, m_memberId, logging);
    const std::string trailer = MultipartTrailer();
    const std::span<const std::uint8_t> bytes = file->Bytes();
    // This is the length announced to the server, so it must equal the sum of the three body sends
    // below.
    const std::uint64_t total = head.size() + bytes.size() + trailer.size();
    // OpenPost takes a 32-bit length; a form above 4294967295 bytes would be announced with a
    // wrapped, smaller number.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        WriteLog("Upload: %s is too large to send\n", request.filePath.c_str());
        m_failure = UploadFailure::kFileUnreadable;
        return false;
    }
    // Set after the last early return, so that none of them leaves the client marked busy.
    m_busy = true;
    const std::string url = "http://" + m_host + kUploadPath;
    const std::string contentType = std::string("multipart/form-data; boundary=") + kBoundary;
    bool started = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ResetExchange();
        m_request.SetTimeout(m_uploadTimeoutMs);
        // However slowly the service reads or answers, one attempt ends: the idle time-out
        // for the answer, plus a millisecond for every 16 bytes of the form (a link of at
        // least 16 KB/s).
        m_request.SetDeadline(static_cast<int>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(m_uploadTimeoutMs, 0)) +
                                        total / 16 + HttpRequest::kConnectTimeoutMs,
                                    INT_MAX)));
        m_request.SetRoute(ProcessRoute::For(url));
        // Head, file and trailer have to go out in this order to make one valid form. Any failure
        // here ends the upload as kRefused without a retry.
        started = m_request.OpenPost(url, static_cast<std::uint32_t>(total)) &&
                  m_request.AddHeader("User-Agent", kUserAgent) &&
                  m_request.AddHeader("Content-Type", contentType) &&
                  m_request.Send(head.data(), head.size()) &&
                  m_request.Send(reinterpret_cast<const char*>(bytes.data()), bytes.size()) &&
                  m_request.Send(trailer.data(), trailer.size());
        if (!started) {
            m_request.Close();
            break;
        }
        // ResetExchange has set this to 0, so it is filled in again for each attempt; PhotoPercent
        // needs it to pace the bar.
        m_totalBytes = total;
        std::unique_ptr<ResponseLog> log;
        if (logging) {
            log = std::make_unique<ResponseLog>();
            log->Write("\n======== Downloading photo " + request.filePath + " on " +
                       LocalTimeText("%m/%d/%y") + " " + LocalTimeText("%H:%M:%S") + ":\n");
        }
        // The result is not needed here, because m_stopped records a stop and is tested below.
        WaitForExchange();
        if (log) {
            // An answer that announces length 0 is logged as no response, whatever its status. A
            // length of -1 still counts as a response, because then the size is merely unknown.
            if (m_status != 0 && m_announcedLength != 0)
                log->Write("Response code = " + std::to_string(m_status) + "\n" + m_body +
                           kLogSeparator);
            else
                log->Write(std::string("No response received\n") + kLogSeparator);
        }
        m_request.Close();
        // Once connected, the server may already have taken the photo, so another attempt could
        // upload it twice.
        if (m_connected || m_stopped)
            break;
    }
    m_busy = false;
    // The order decides the reason. A stopped exchange may have connected, so the stop is tested
    // first, and status 200 has to come before the general case of a reached server.
    if (!started)
        m_failure = UploadFailure::kRefused;
    else if (m_stopped)
        m_failure = UploadFailure::kStopped;
    else if (m_status == 200)
        m_failure = UploadFailure::kNone;
    else if (m_connected)
        m_failure = UploadFailure::kServerFailed;
    else
        m_failure = UploadFailure::kUnreachable;
    return m_failure == UploadFailure::kNone;
}

int PrintServiceClient::EstimatePhotoPercent(bool connected, bool headArrived, int announcedLength,
                                             std::uint64_t bodyBytes, std::int64_t elapsedMs,
                                             std::uint64_t totalBytes) {
    if (!connected)
        return 0;
    // An announced length replaces the time estimate. Length 0 is answered on its own to avoid
    // dividing by zero. With 500 of 2000 bytes the share is 0.25 and 96.25 rounds to 96. A body
    // longer than announced stays at 100.
    if (headArrived && announcedLength >= 0) {
        if (announcedLength == 0)
            return 95;
        const double share =
            std::min(1.0, static_cast<double>(bodyBytes) / static_cast<double>(announcedLength));
        return static_cast<int>(std::lround(95.0 + 5.0 * share));
    }
    // Guards the division and the unsigned cast below.
    if (totalBytes == 0 || elapsedMs <= 0)
        return 10;
    // One byte is assumed to leave per millisecond.
    const std::uint64_t rise = static_cast<std::uint64_t>(elapsedMs) * 85 / totalBytes;
    // For 2000000 bytes after 500000 ms the rise is 21, giving 31. The rise stops at 85, so the
    // estimate alone does not pass 95.
    return 10 + static_cast<int>(std::min<std::uint64_t>(85, rise));
}

int PrintServiceClient::PhotoPercent(std::int64_t nowMs) {
    // Time counts only between the connection and an answer of known length; outside that span the
    // elapsed time is passed as 0.
    const bool timed = m_connected && !(m_headArrived && m_announcedLength >= 0);
    // The clock starts at the first call after the connection and not at the connection itself, so
    // this call changes state and the bar begins at 10.
    if (timed && m_firstTickMs < 0) {
        m_firstTickMs = nowMs;
        return 10;
    }
    return EstimatePhotoPercent(m_connected, m_headArrived, m_announcedLength, m_bodyBytes,
                                timed ? nowMs - m_firstTickMs : 0, m_totalBytes);
}

void PrintServiceClient::OnConnection(bool connected, int error) {
    if (connected) {
        m_connected = true;
        return;
    }
    // The exchange has ended. Error 0 is a normal end and keeps the answer; any other error
    // discards what had arrived. m_connected stays set, so UploadPhoto can still tell that the
    // server was reached.
    m_closeError = error;
    if (error != 0) {
        m_status = 0;
        m_body.clear();
    }
    m_done = true;
}

void PrintServiceClient::OnStatus(int status, int announcedLength) {
    m_status = status;
    m_announcedLength = announcedLength;
    m_headArrived = true;
    // No body will follow, so nothing else would mark the end before the connection closes.
    if (announcedLength == 0)
        m_done = true;
}

void PrintServiceClient::OnData(const char* bytes, int count) {
    const auto size = static_cast<std::size_t>(count);
    // Counts bytes beyond kMaxKeptBody too, since the end of the body and the photo bar depend on
    // the full count.
    m_bodyBytes += size;
    if (m_body.size() < kMaxKeptBody)
        m_body.append(bytes, std::min(size, kMaxKeptBody - m_body.size()));
    // Without an announced length the exchange ends through OnConnection instead.
    if (m_announcedLength >= 0 && m_bodyBytes >= static_cast<std::uint64_t>(m_announcedLength))
        m_done = true;
}

// `tail` is appended as it stands, so callers must encode any value in it, as AlbumPageUrl does.
// Masking hides the password but leaves the user name readable.
std::string PrintServiceClient::PageUrl(const std::string& tail, bool masked) const {
    if (m_userName.empty())
        return {};
    return "http://" + m_host + "/Tarnwell/DoLogin.asp?l=" + EncodeUrlValue(m_userName) +
           "&p=" + (masked ? std::string("***") : EncodeUrlValue(m_password)) + tail;
}

std::string PrintServiceClient::CartPageUrl(bool masked) const {
    return PageUrl("&Cart=Y", masked);
}

std::string PrintServiceClient::AlbumPageUrl(const std::string& albumName, bool masked) const {
    return PageUrl("&Album=" + EncodeUrlValue(albumName), masked);
}

// Needs no login and carries no user data, which is why OpenJoinPage can use the plain Open.
std::string PrintServiceClient::JoinPageUrl() const {
    return "http://" + m_host + "/Join.asp?Source=" + kSourceName;
}

bool PrintServiceClient::OpenCartPage() {
    std::string url = CartPageUrl(false);
    const bool opened = !url.empty() && m_opener != nullptr && m_opener->OpenSecret(url);
    // Clears this copy of the password-bearing address whether or not a page was opened.
    Wipe(url);
    return opened;
}

bool PrintServiceClient::OpenAlbumPage(const std::string& albumName) {
    std::string url = AlbumPageUrl(albumName, false);
    const bool opened = !url.empty() && m_opener != nullptr && m_opener->OpenSecret(url);
    // As in OpenCartPage, the copy is wiped on success and on refusal alike.
    Wipe(url);
    return opened;
}

bool PrintServiceClient::OpenJoinPage() {
    return m_opener != nullptr && m_opener->Open(JoinPageUrl());
}

} // namespace kestrova

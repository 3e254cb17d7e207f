/*
 * Turns the callback-driven HttpRequest into a blocking call. Get resets the state of the last
 * fetch, sends the request and runs the thread's events in Wait; OnStatus, OnData and OnConnection
 * arrive during that wait, record the outcome in members and end it through MarkDone. A status of
 * 0 means no usable answer, and m_failure with m_closeError hold what FailureReason later puts
 * into words.
 */
#include "net/http_fetcher.h"

#include "app/string_table.h"
#include "net/event_wait.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace kestrova {

namespace {

// `text` with its first "%s" replaced by `value`.
std::string ReplaceFirst(std::string text, const std::string& value) {
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

HttpFetcher::HttpFetcher(ProxyRoute route) : m_request(this, std::move(route)) {}

bool HttpFetcher::AddParam(const std::string& name, const std::string& value) {
    if (m_params.size() >= kMaxParams)
        return false;
    m_params.emplace_back(name, value);
    return true;
}

bool HttpFetcher::Get(const std::string& url, std::string& body) {
    // Wait runs the thread's events, so a handler may call Get again before the first call has
    // returned. The nested call is refused before it touches the state of the running one.
    if (m_busy)
        return false;
    m_received.clear();
    m_busy = true;
    m_done = false;
    m_error = false;
    m_status = 0;
    m_announcedLength = -1;
    m_failure = Failure::kNone;
    m_closeError = 0;
    const std::string full = EqualsIgnoringAsciiCase(std::string_view(url).substr(0, 7), "http://")
                                 ? url
                                 : "http://" + url;
    bool started = m_request.OpenGet(full);
    for (const auto& [name, value] : m_params) {
        if (!started)
            break;
        started = m_request.AddQueryParam(name, value);
    }
    if (!started || !m_request.Send()) {
        m_request.Close();
        m_busy = false;
        return false;
    }
    // An abort flag set after m_done does not discard the finished answer, since only an exchange
    // still open is treated as stopped.
    if (!Wait() || !m_done) {
        // The wait failed, or the caller gave up on the exchange.
        if (m_failure == Failure::kNone)
            m_failure = Failure::kStopped;
        m_request.Close();
        m_status = 0;
        m_received.clear();
    }
    m_request.Close();
    m_busy = false;
    // An answer such as 404 also returns false, but its status and text stay readable through
    // Status and Received, and the caller's body is left as it was.
    if (m_status != 200)
        return false;
    body = m_received;
    return true;
}

bool HttpFetcher::Wait() {
    return WaitWhileRunningEvents(
        [this] { return m_done || (m_abort != nullptr && m_abort->load()); });
}

void HttpFetcher::OnConnection(bool connected, int error) {
    if (connected)
        return;
    // A close before the announced length is a cut-off body, not a complete answer.
    const bool cutShort =
        m_announcedLength > 0 && m_received.size() < static_cast<std::size_t>(m_announcedLength);
    // With 1000 bytes announced and 400 received, an orderly close counts as cut short; an error
    // code takes precedence as the reason. When no length was announced (-1), an orderly close is
    // the normal end of the body.
    if (error != 0 || cutShort) {
        m_status = 0;
        m_received.clear();
        m_closeError = error;
        m_failure = error != 0 ? Failure::kConnection : Failure::kCutShort;
    }
    MarkDone();
}

void HttpFetcher::OnStatus(int status, int announcedLength) {
    if (announcedLength > 0 && static_cast<std::size_t>(announcedLength) > kMaxBodyBytes) {
        // Announced far beyond any body this program asks for: not one byte of it is read.
        m_request.Close();
        m_status = 0;
        m_failure = Failure::kTooLarge;
        MarkDone();
        return;
    }
    m_status = status;
    m_announcedLength = announcedLength;
    if (status != 200 || announcedLength == 0)
        m_error = true;
    // No body bytes follow a length of 0, so OnData would never end the wait.
    if (announcedLength == 0)
        MarkDone();
}

void HttpFetcher::OnData(const char* bytes, int count) {
    if (m_received.size() + static_cast<std::size_t>(count) > kMaxBodyBytes) {
        // Far beyond any body this program asks for: stop before memory runs out.
        m_request.Close();
        // OnStatus may already have stored 200 here; left in place, it would make Get report
        // success with an empty body.
        m_status = 0;
        m_received.clear();
        m_failure = Failure::kTooLarge;
        MarkDone();
        return;
    }
    try {
        m_received.append(bytes, static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        m_request.Close();
        m_status = 0;
        m_received.clear();
        MarkDone();
        return;
    }
    // Ends the fetch at the last announced byte without waiting for the server to close. Without
    // an announced length the end comes from OnConnection.
    if (m_announcedLength >= 0 && m_received.size() == static_cast<std::size_t>(m_announcedLength))
        MarkDone();
}

std::string HttpFetcher::FailureReason() const {
    const auto seconds = [](int milliseconds) {
        char text[32];
        // %g drops trailing zeros, so 10000 ms reads "10" and 2500 ms reads "2.5".
        std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
        return std::string(text);
    };
    switch (m_failure) {
    case Failure::kNone:
        return {};
    case Failure::kTooLarge:
        return LoadStringWithNumber(kAnswerTooLargeText,
                                    static_cast<long long>(kMaxBodyBytes / (1024 * 1024)));
    case Failure::kCutShort:
        return LoadString(kAnswerCutShortText);
    case Failure::kStopped:
        return LoadString(kFetchStoppedText);
    case Failure::kConnection:
        break;
    }
    // Only kConnection gets this far. The client's own codes are matched first, because strerror
    // in the default branch knows only the system's errno values.
    switch (m_closeError) {
    case kHttpErrorNoBuffers:
        return LoadStringWithNumber(kHeadTooLongText,
                                    static_cast<long long>(HttpRequest::kMaxHeadBytes / 1024));
    case kHttpErrorIdleTimeout:
        return ReplaceFirst(LoadString(kServerSilentText), seconds(m_request.Timeout()));
    case kHttpErrorConnectTimeout:
        return ReplaceFirst(LoadString(kNoConnectionText), seconds(m_request.ConnectTimeout()));
    case kHttpErrorDeadline:
        return ReplaceFirst(LoadString(kExchangeTooLongText), seconds(m_request.Deadline()));
    case kHttpErrorBadFraming:
        return LoadString(kBrokenChunksText);
    default:
        return std::strerror(m_closeError);
    }
}

} // namespace kestrova

/*
 * Makes an event-driven HTTP request look like a blocking call. Get resets the state, starts the
 * request and runs events until m_done or the abort flag is set; meanwhile the On... handlers fill
 * m_received and m_status. The status doubles as the verdict: handlers set it to 0 when an
 * exchange fails, and Get succeeds only if it is 200 at the end.
 */
#include "net/http_fetcher.h"

#include "net/event_wait.h"
#include "platform/ascii_case.h"

#include <new>
#include <strings.h>

namespace kestrova {

HttpFetcher::HttpFetcher(ProxyRoute route) : m_request(this, std::move(route)) {}

bool HttpFetcher::AddParam(const std::string& name, const std::string& value) {
    if (m_params.size() >= kMaxParams)
        return false;
    m_params.emplace_back(name, value);
    return true;
}

bool HttpFetcher::Get(const std::string& url, std::string& body) {
    // Events run during the wait may call Get again on this object; that call is refused so that
    // it cannot reset the exchange under way.
    if (m_busy)
        return false;
    m_received.clear();
    m_busy = true;
    m_done = false;
    m_error = false;
    m_status = 0;
    m_announcedLength = -1;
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
    // Wait also returns true on an abort, so m_done tells a finished exchange from an abandoned
    // one.
    if (!Wait() || !m_done) {
        // The wait failed, or the caller gave up on the exchange.
        m_request.Close();
        m_status = 0;
        m_received.clear();
    }
    m_request.Close();
    m_busy = false;
    if (m_status != 200)
        return false;
    // Assigned only on success; after a failure the caller's string keeps its old content.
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
    // With no announced length (-1), a close without an error is the normal end of the body, and
    // what arrived is kept.
    if (error != 0 || cutShort) {
        m_status = 0;
        m_received.clear();
    }
    MarkDone();
}

void HttpFetcher::OnStatus(int status, int announcedLength) {
    m_status = status;
    m_announcedLength = announcedLength;
    if (status != 200 || announcedLength == 0)
        m_error = true;
    // No data will follow to complete the exchange, so it ends here; a 200 can still succeed with
    // an empty body.
    if (announcedLength == 0)
        MarkDone();
}

void HttpFetcher::OnData(const char* bytes, int count) {
    // Tested before appending, so the stored body never exceeds the limit; exactly the limit is
    // accepted.
    if (m_received.size() + static_cast<std::size_t>(count) > kMaxBodyBytes) {
        // Far beyond any body this program asks for: stop before memory runs out.
        m_request.Close();
        m_status = 0;
        m_received.clear();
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
    // Finishes without waiting for the server to close. The test for -1 comes first, as the cast
    // would turn it into a huge size.
    if (m_announcedLength >= 0 && m_received.size() == static_cast<std::size_t>(m_announcedLength))
        MarkDone();
}

} // namespace kestrova

#pragma once
// A synchronous GET: runs one HttpRequest, collects the whole body in memory and waits for
// the end while keeping the calling thread's Qt events flowing. Keyboard and mouse input
// that arrives for the application meanwhile is dropped, not queued. Used for small bodies
// (the update file, PAC scripts); a body larger than kMaxBodyBytes ends the fetch as failed.
//
// Blocks the calling thread (but not its events) until the exchange ends: at most the
// request's overall deadline (HttpRequest::kDefaultDeadlineMs unless changed), however
// slowly the server trickles, and within a quarter of a second of an abort flag being set.

#include "net/http_listener.h"
#include "net/http_request.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class HttpFetcher final : private HttpListener {
public:
    static constexpr std::size_t kMaxParams = 10;
    static constexpr std::size_t kMaxBodyBytes = 32u * 1024 * 1024;

    // Every Get goes by `route` (ProcessRoute::For gives the run's route).
    explicit HttpFetcher(ProxyRoute route = ProxyRoute::Direct());

    // Stores a query parameter for the next Get; refuses the eleventh.
    bool AddParam(const std::string& name, const std::string& value);

    // "http://" is prepended when the URL does not start with it (any case). True only when
    // the exchange completed with status 200; only then is `body` replaced.
    bool Get(const std::string& url, std::string& body);

    // The overall deadline of each Get, from the connection attempt to the last byte.
    void SetDeadline(int milliseconds) { m_request.SetDeadline(milliseconds); }
    // A flag another thread may set to stop a Get under way: it then ends as failed within
    // a quarter of a second. Not owned; must outlive the fetcher's Gets.
    void SetAbortFlag(const std::atomic<bool>* abort) { m_abort = abort; }

    // Of the last Get: the status (0 when the connection failed) and the received text.
    int Status() const { return m_status; }
    const std::string& Received() const { return m_received; }
    // Why the last Get got no answer (status 0), in words that name the limit passed: an
    // answer larger than kMaxBodyBytes (announced or sent; an announced one is refused
    // before its first byte), a head longer than HttpRequest::kMaxHeadBytes, a connection
    // cut before the announced length, the idle, connect or overall time-outs with their
    // seconds, broken chunks, the system's text for a socket error, or a stop. Empty when
    // an answer came (whatever its status).
    std::string FailureReason() const;

private:
    void OnConnection(bool connected, int error) override;
    void OnStatus(int status, int announcedLength) override;
    void OnData(const char* bytes, int count) override;
    void MarkDone() { m_done = true; }
    bool Wait();

    enum class Failure { kNone, kConnection, kTooLarge, kCutShort, kStopped };

    HttpRequest m_request;
    const std::atomic<bool>* m_abort = nullptr;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::string m_received;
    int m_status = 0;
    int m_announcedLength = -1;
    bool m_busy = false;
    bool m_done = false;
    bool m_error = false;
    Failure m_failure = Failure::kNone;
    int m_closeError = 0; // the code of a failed connection (kConnection)
};

// The words of FailureReason.
inline constexpr int kAnswerTooLargeText = 23311;
inline constexpr int kHeadTooLongText = 23312;
inline constexpr int kServerSilentText = 23313;
inline constexpr int kNoConnectionText = 23314;
inline constexpr int kExchangeTooLongText = 23315;
inline constexpr int kBrokenChunksText = 23316;
inline constexpr int kAnswerCutShortText = 23317;
inline constexpr int kFetchStoppedText = 23318;

} // namespace kestrova

#pragma once
// One HTTP/1.1 exchange (GET or POST) on one non-blocking TCP connection to the origin
// server or to the proxy of the route the request was handed (process_route.h keeps the
// route of the run; the request itself never settles one). No TLS, no redirects, no connection
// reuse: every request says "Connection: close", and a chunked answer is decoded (its end is
// reported as an orderly close, OnConnection(false, 0)). The four socket events (connected,
// writable, readable, closed) and three timers (connect 10000 ms, idle, and the overall deadline)
// arrive through the creating thread's Qt event loop, so a request makes progress only while
// that thread runs its events (HttpFetcher and ConnectionProbe do that for their callers).
//
// Thread contract: a request, its callbacks and its timers belong to the thread that
// created it.
//
// Memory: the response head is capped at kMaxHeadBytes; a longer head ends the request
// with OnConnection(false, kHttpErrorNoBuffers). Body bytes are handed on at once.

#include "net/http_listener.h"
#include "net/http_response_parser.h"
#include "net/proxy_route.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class HttpRequest final : private HttpResponseParser::Sink {
public:
    static constexpr std::size_t kMaxHeadBytes = HttpResponseParser::kMaxHeadBytes;
    static constexpr std::size_t kMaxHeaders = HttpResponseParser::kMaxHeaders;
    static constexpr int kDefaultTimeoutMs = 60000;
    static constexpr int kConnectTimeoutMs = 10000;
    // However the server trickles its bytes, an exchange ends this long after it started.
    static constexpr int kDefaultDeadlineMs = 120000;

    // Records the listener (required, not owned). IsValid() is false without one.
    explicit HttpRequest(HttpListener* listener, ProxyRoute route = ProxyRoute::Direct());
    // Closes the request; never calls the listener.
    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    bool IsValid() const { return m_listener != nullptr; }

    // The route the next Open uses. Through a proxy, the request line carries the caller's
    // URL and the route's login goes along as "Proxy-Authorization"; a host the route does
    // not proxy (loopback, the bypass list) is reached directly.
    void SetRoute(ProxyRoute route) { m_route = std::move(route); }
    const ProxyRoute& Route() const { return m_route; }
    // Whether the last Open went through the proxy.
    bool ViaProxy() const { return m_viaProxy; }

    // Refused while busy. Parses the URL ("http://" optional, the host part up to the first
    // "/") and prepares the request target and the Host line. Direct: resolves the host
    // (blocks on the system resolver); false when it does not resolve or the URL starts
    // with "/".
    bool OpenGet(const std::string& url);
    bool OpenPost(const std::string& url, std::uint32_t bodyLength);

    // Only when a method is set and the request is not busy. "?" the first time (unless
    // the target already holds one), "&" after; the name unchanged, the value encoded
    // with EncodeQueryValue. False for an empty name.
    bool AddQueryParam(const std::string& name, const std::string& value);
    bool AddQueryParam(const std::string& name, int value);
    // Only when a method is set and the request is not busy; false for an empty name or
    // value. Appends "name: value\r\n" to the header block.
    bool AddHeader(const std::string& name, const std::string& value);
    // The idle time-out; 0 or less closes the request as soon as everything is sent.
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // How long a connection may take to stand (kConnectTimeoutMs unless changed).
    void SetConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
    int Timeout() const { return m_timeoutMs; }
    int ConnectTimeout() const { return m_connectTimeoutMs; }
    int Deadline() const { return m_deadlineMs; }
    // How long the whole exchange may take from the first Send on, whatever the idle
    // time-out allows (kDefaultDeadlineMs unless changed); past it the request ends with
    // OnConnection(false, kHttpErrorDeadline).
    void SetDeadline(int milliseconds) { m_deadlineMs = milliseconds; }

    // Starts the connection on the first call and queues the request head; for POST also
    // queues body bytes, dropping any beyond the declared length. Allowed when a method is
    // set and the request is not busy, or for a POST that has not sent everything yet.
    // False when the connection cannot be started (the request is then closed).
    bool Send(const char* data = nullptr, std::size_t count = 0);

    // Stops both timers, closes the socket, forgets the method and the pending bytes.
    // Never calls the listener. Received headers stay readable until the next Open.
    void Close();

    // Finds a response header by name (any case) from position `index` on; on a match
    // copies the value, moves `index` past it and returns true.
    bool GetHeader(const std::string& name, std::string& value, int& index) const;

    // What Open prepared: the text between the method and " HTTP/1.1", and the header block.
    const std::string& Target() const { return m_target; }
    const std::string& HeaderBlock() const { return m_headers; }

    // Query value encoding: bytes above 0x7E and the 24 characters
    // " '!#$%&()/:;[\]^`{|}+<=>" become "%XX" (upper-case hex); everything else is kept.
    static std::string EncodeQueryValue(const std::string& value);

private:
    enum class Method { kNone, kGet, kPost };
    struct Events;

    bool Open(const std::string& url, Method method, std::uint32_t bodyLength);
    std::size_t Pending() const;
    bool StartConnection();
    bool Queue(const char* bytes, std::size_t count);
    void PostWriteEvent();
    void OnConnectEvent(int error);
    void OnWritable();
    void OnReadable();
    void OnClosed(int error);
    void OnConnectTimer();
    void OnIdleTimer();
    // Reads what is available and hands it on; false when the request ended meanwhile.
    bool ReadAvailable();
    // What the response parser finds (HttpResponseParser::Sink).
    bool Status(int status, int announcedLength) override;
    bool Data(const char* bytes, std::size_t count) override;
    bool Complete() override;
    bool NotHttp() override;
    bool TooLarge() override;
    bool Malformed() override;
    void OnDeadline();
    void StartIdleTimer(int milliseconds);
    void StopTimers();
    // Calls into the listener; false when the request was closed, reopened or destroyed
    // meanwhile, in which case the caller must return at once.
    template <class Call> bool Notify(Call&& call);

    HttpListener* m_listener;
    ProxyRoute m_route;
    std::unique_ptr<Events> m_events;
    std::shared_ptr<bool> m_alive;
    std::uint64_t m_generation = 0; // changes on every Close, so late events are dropped

    int m_socket = -1;
    bool m_viaProxy = false;
    SocketAddress m_serverAddress;
    Method m_method = Method::kNone;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_sentBytes = 0;
    std::vector<char> m_sendBuffer; // bytes from m_sendOffset on are pending
    std::size_t m_sendOffset = 0;
    std::string m_target;
    std::string m_headers;
    bool m_busy = false;
    bool m_queryStarted = false;
    bool m_canWrite = false;
    bool m_connecting = false;

    HttpResponseParser m_response;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_deadlineMs = kDefaultDeadlineMs;
};

} // namespace kestrova

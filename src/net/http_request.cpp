/*
 * Runs one HTTP GET or POST over a non-blocking socket, driven by Qt timers and socket notifiers.
 * Opening fixes the address, the request target and the Host line; the first Send starts the
 * connection and queues the head, and the writing itself happens later from the event loop.
 * Received bytes go to m_response, which calls back into Status, Data and the methods that end a
 * response, and these tell the listener. An ending that is reported closes the request first,
 * while m_generation and m_alive let code still on the stack notice that a callback closed or
 * destroyed it.
 */
#include "net/http_request.h"

#include "net/host_address.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova {

// The Qt side of a request: a context object that owns the timers and the socket
// notifiers, so that destroying it drops every timer, notifier and posted event at once.
struct HttpRequest::Events {
    QObject* context = new QObject;
    QTimer* connectTimer = new QTimer(context);
    QTimer* idleTimer = new QTimer(context);
    QTimer* deadlineTimer = new QTimer(context);
    // Both stay null until StartConnection and are null again after Close, so code that may run
    // after a Close has to test them.
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;

    ~Events() { delete context; }

    void DropNotifiers() {
        // Disabled at once (the socket is about to close); deleted later, because Close may
        // run inside the notifier's own signal.
        for (QSocketNotifier** notifier : {&readNotifier, &writeNotifier}) {
            if (*notifier != nullptr) {
                (*notifier)->setEnabled(false);
                (*notifier)->deleteLater();
                *notifier = nullptr;
            }
        }
    }
};

namespace {

// Case counts here. A text shorter than the prefix simply compares unequal, because position 0 is
// valid even in an empty string.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

HttpRequest::HttpRequest(HttpListener* listener, ProxyRoute route)
    : m_listener(listener), m_route(std::move(route)), m_events(std::make_unique<Events>()),
      m_alive(std::make_shared<bool>(true)) {
    m_events->connectTimer->setSingleShot(true);
    m_events->idleTimer->setSingleShot(true);
    m_events->deadlineTimer->setSingleShot(true);
    // The context is the receiver of each connection, so the captured `this` is not used once the
    // context has been deleted.
    QObject::connect(m_events->connectTimer, &QTimer::timeout, m_events->context,
                     [this] { OnConnectTimer(); });
    QObject::connect(m_events->idleTimer, &QTimer::timeout, m_events->context,
                     [this] { OnIdleTimer(); });
    QObject::connect(m_events->deadlineTimer, &QTimer::timeout, m_events->context,
                     [this] { OnDeadline(); });
}

// Clearing the shared flag is what a Notify or ReadAvailable further up the stack sees when a
// listener destroys the request from inside a callback.
HttpRequest::~HttpRequest() {
    Close();
    *m_alive = false;
}

std::string HttpRequest::EncodeQueryValue(const std::string& value) {
    static constexpr char kSpecial[] = " '!#$%&()/:;[\\]^`{|}+<=>";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        // A plain char may be signed; as unsigned, 0xC3 is above 0x7E and gives the hex indexes 12
        // and 3, so it becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        // strchr also finds the terminating zero of kSpecial, so a zero byte needs the separate
        // test to be kept as it is.
        if (byte > 0x7E || (byte != 0 && std::strchr(kSpecial, c) != nullptr)) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool HttpRequest::OpenGet(const std::string& url) {
    return Open(url, Method::kGet, 0);
}

bool HttpRequest::OpenPost(const std::string& url, std::uint32_t bodyLength) {
    return Open(url, Method::kPost, bodyLength);
}

bool HttpRequest::Open(const std::string& url, Method method, std::uint32_t bodyLength) {
    if (!IsValid() || m_busy)
        return false;
    std::string rest = StartsWith(url, "http://") ? url.substr(7) : url;
    const std::size_t slash = rest.find('/');
    if (slash == 0)
        return false;
    const std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);

    // A proxied host is not resolved here; the connection goes to the route's proxy address, and
    // the target is the URL as the caller gave it.
    if (m_route.ProxiesHost(host)) {
        m_viaProxy = true;
        m_target = url;
    } else {
        auto address = ResolveHostAndPort(host);
        if (!address)
            return false;
        m_viaProxy = false;
        m_serverAddress = *address;
        m_target = path;
    }
    m_headers = "Host: " + host + "\r\n";
    if (m_viaProxy && !m_route.authorization.empty())
        m_headers += "Proxy-Authorization: " + m_route.authorization + "\r\n";
    m_queryStarted = m_target.find('?') != std::string::npos;
    m_method = method;
    // Only the body length for now. Send adds the size of the head once that is built, so the
    // total then covers everything to be written.
    m_totalBytes = method == Method::kPost ? bodyLength : 0;
    m_sentBytes = 0;
    m_sendBuffer = {};
    m_sendOffset = 0;
    m_response.Reset();
    return true;
}

bool HttpRequest::AddQueryParam(const std::string& name, const std::string& value) {
    if (m_method == Method::kNone || m_busy || name.empty())
        return false;
    m_target += m_queryStarted ? '&' : '?';
    m_queryStarted = true;
    m_target += name;
    m_target += '=';
    m_target += EncodeQueryValue(value);
    return true;
}

bool HttpRequest::AddQueryParam(const std::string& name, int value) {
    return AddQueryParam(name, std::to_string(value));
}

bool HttpRequest::AddHeader(const std::string& name, const std::string& value) {
    if (m_method == Method::kNone || m_busy || name.empty() || value.empty())
        return false;
    m_headers += name + ": " + value + "\r\n";
    return true;
}

// Only queues bytes and never calls the listener, so a caller can finish its own setup before any
// callback arrives. A POST may call it repeatedly until the declared length is on the wire.
bool HttpRequest::Send(const char* data, std::size_t count) {
    if (m_method == Method::kNone)
        return false;
    const bool postUnderway = m_method == Method::kPost && m_sentBytes < m_totalBytes;
    if (m_busy && !postUnderway)
        return false;
    if (m_socket < 0 && !StartConnection())
        return false;
    // Nothing sent and nothing pending means the head has not been queued yet; a second Send
    // before the first write finds pending bytes and does not repeat it.
    if (m_sentBytes == 0 && Pending() == 0) {
        std::string head = m_method == Method::kGet ? "GET " : "POST ";
        std::string headers = m_headers + "Connection: close\r\n";
        if (m_method == Method::kPost)
            headers += "Content-Length: " + std::to_string(m_totalBytes) + "\r\n";
        // One request per connection: without this a server that keeps the connection
        // open leaves the end of an answer without length to the idle time-out.
        head += m_target + " HTTP/1.1\r\n" + headers + "\r\n";
        if (!Queue(head.data(), head.size()))
            return false;
        m_totalBytes += head.size();
    }
    if (m_method == Method::kPost && data != nullptr && count > 0) {
        // What is left of the declared body. With a 150-byte head and a 100-byte body the total is
        // 250; 150 pending and 0 sent leave 100. Once 60 body bytes are queued, a further Send of
        // 70 is cut to 40.
        const std::uint64_t room = m_totalBytes - Pending() - m_sentBytes;
        if (!Queue(data, static_cast<std::size_t>(std::min<std::uint64_t>(count, room))))
            return false;
    }
    m_busy = true;
    return true;
}

std::size_t HttpRequest::Pending() const {
    return m_sendBuffer.size() - m_sendOffset;
}

// On failure Close has also cleared the method, so the caller must Open again before another Send.
bool HttpRequest::StartConnection() {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        Close();
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const int one = 1;
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const SocketAddress target = m_viaProxy ? m_route.proxy : m_serverAddress;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(target.address);
    remote.sin_port = htons(target.port);
    // EINPROGRESS is the normal answer of a non-blocking connect. The outcome, even of an
    // immediate success, is taken from the write notifier in OnWritable.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
        Close();
        return false;
    }
    m_connecting = true;
    m_canWrite = false;
    m_events->readNotifier =
        new QSocketNotifier(m_socket, QSocketNotifier::Read, m_events->context);
    m_events->writeNotifier =
        new QSocketNotifier(m_socket, QSocketNotifier::Write, m_events->context);
    QObject::connect(m_events->readNotifier, &QSocketNotifier::activated, m_events->context,
                     [this] { OnReadable(); });
    QObject::connect(m_events->writeNotifier, &QSocketNotifier::activated, m_events->context,
                     [this] { OnWritable(); });
    m_events->connectTimer->start(m_connectTimeoutMs);
    if (m_deadlineMs > 0)
        m_events->deadlineTimer->start(m_deadlineMs);
    return true;
}

bool HttpRequest::Queue(const char* bytes, std::size_t count) {
    try {
        // Drops bytes already sent before appending, so that the offset starts again at 0 and the
        // buffer does not keep growing.
        if (m_sendOffset > 0 && m_sendOffset == m_sendBuffer.size()) {
            m_sendBuffer.clear();
            m_sendOffset = 0;
        }
        m_sendBuffer.reserve(m_sendBuffer.size() + count); // grows to the size needed
        m_sendBuffer.insert(m_sendBuffer.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
    // Before the connection stands, or while the socket is full, no event is posted:
    // OnConnectEvent or the write notifier starts the writing then.
    if (m_canWrite)
        PostWriteEvent();
    return true;
}

void HttpRequest::PostWriteEvent() {
    // An event posted before a Close carries the old number and is ignored, even if the request
    // has been reopened on a new socket by then.
    const std::uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        m_events->context,
        [this, generation] {
            if (generation == m_generation && m_socket >= 0)
                OnWritable();
        },
        Qt::QueuedConnection);
}

// The flag and the number are copied to the stack because the call may destroy this object. The
// flag is tested first, so m_generation is not read from a destroyed request.
template <class Call> bool HttpRequest::Notify(Call&& call) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::uint64_t generation = m_generation;
    call(*m_listener);
    return *alive && generation == m_generation;
}

void HttpRequest::OnConnectEvent(int error) {
    m_connecting = false;
    m_events->connectTimer->stop();
    if (error != 0) {
        Close();
        Notify([&](HttpListener& l) { l.OnConnection(false, error); });
        return;
    }
    // An idle connected socket is nearly always writable, so an enabled notifier would fire on
    // every turn of the event loop.
    if (m_events->writeNotifier != nullptr)
        m_events->writeNotifier->setEnabled(false);
    if (!Notify([](HttpListener& l) { l.OnConnection(true, 0); }))
        return;
    // Set only after the listener was told, so a Send from inside OnConnection just queues, and
    // the single event below writes it all.
    m_canWrite = true;
    if (Pending() > 0)
        PostWriteEvent();
}

void HttpRequest::OnWritable() {
    if (m_socket < 0)
        return;
    if (m_connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        OnConnectEvent(error);
        return;
    }
    m_canWrite = true;
    while (Pending() > 0 && m_canWrite) {
        // MSG_NOSIGNAL makes a write to a connection the peer has closed fail with EPIPE instead
        // of raising SIGPIPE.
        const ssize_t sent =
            send(m_socket, m_sendBuffer.data() + m_sendOffset, Pending(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_canWrite = false;
                m_events->writeNotifier->setEnabled(true);
                return;
            }
            if (errno == EINTR)
                continue;
            // Saved first, because the system calls in Close may overwrite errno.
            const int error = errno;
            Close();
            Notify([&](HttpListener& l) { l.OnConnection(false, error); });
            return;
        }
        m_sendOffset += static_cast<std::size_t>(sent);
        m_sentBytes += static_cast<std::uint64_t>(sent);
        if (Pending() == 0) {
            m_sendBuffer.clear();
            m_sendOffset = 0;
        }
        if (m_sentBytes == m_totalBytes) {
            // On the wire: now wait for the answer.
            m_events->writeNotifier->setEnabled(false);
            if (m_timeoutMs <= 0) {
                Close();
                return;
            }
            // The wait grows by one millisecond per byte of the last send: 200 bytes with the
            // default 60000 give 60200 ms. The cap holds the added part to half the int range.
            StartIdleTimer(m_timeoutMs + static_cast<int>(std::min<ssize_t>(sent, INT_MAX / 2)));
        }
    }
    // Reached with an unfinished POST when the caller has not supplied more body yet. m_canWrite
    // stays true, so the next Queue posts a write event itself.
    if (Pending() == 0 && m_events->writeNotifier != nullptr)
        m_events->writeNotifier->setEnabled(false);
}

void HttpRequest::OnReadable() {
    if (m_socket < 0)
        return;
    if (m_connecting) {
        // A failed connect can wake the read side first.
        OnWritable();
        return;
    }
    int available = 0;
    // No readable bytes means either a close or a needless wake-up. Peeking one byte tells them
    // apart without consuming data: 0 is an orderly close, EAGAIN or EINTR is ignored.
    if (ioctl(m_socket, FIONREAD, &available) != 0 || available <= 0) {
        char probe;
        const ssize_t got = recv(m_socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0)
            OnClosed(0);
        else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            OnClosed(errno);
        return;
    }
    ReadAvailable();
}

bool HttpRequest::ReadAvailable() {
    int available = 0;
    if (ioctl(m_socket, FIONREAD, &available) != 0 || available <= 0)
        return true;
    // Each read restarts the idle time-out; the overall deadline keeps running.
    if (m_timeoutMs > 0)
        StartIdleTimer(m_timeoutMs);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(available)]);
    if (!buffer) {
        Close();
        Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorNoBuffers); });
        return false;
    }
    const ssize_t got = recv(m_socket, buffer.get(), static_cast<std::size_t>(available), 0);
    if (got <= 0)
        return true; // the close event follows
    // The parser is a member, so a listener that destroys the request during Feed takes the parser
    // with it; only these copies may be consulted first.
    const std::shared_ptr<bool> alive = m_alive;
    const std::uint64_t generation = m_generation;
    m_response.Feed(buffer.get(), static_cast<std::size_t>(got), *this);
    return *alive && generation == m_generation;
}

void HttpRequest::OnClosed(int error) {
    // ReadAvailable may start the idle timer again while draining; the Close below stops it.
    StopTimers();
    // Whatever arrived before the close still counts.
    while (m_socket >= 0) {
        int available = 0;
        if (ioctl(m_socket, FIONREAD, &available) != 0 || available <= 0)
            break;
        if (!ReadAvailable())
            return;
    }
    // A chunked body ends with its last chunk; a close before it is a cut, not an end.
    if (error == 0 && m_response.ChunkedBodyUnfinished())
        error = kHttpErrorBadFraming;
    Close();
    Notify([&](HttpListener& l) { l.OnConnection(false, error); });
}

void HttpRequest::OnConnectTimer() {
    Close();
    Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorConnectTimeout); });
}

void HttpRequest::OnIdleTimer() {
    Close();
    Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorIdleTimeout); });
}

void HttpRequest::OnDeadline() {
    Close();
    Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorDeadline); });
}

bool HttpRequest::Status(int status, int announcedLength) {
    return Notify([&](HttpListener& l) { l.OnStatus(status, announcedLength); });
}

bool HttpRequest::Data(const char* bytes, std::size_t count) {
    // The count comes from a single read whose size was an int, so the cast loses nothing.
    const int run = static_cast<int>(count);
    return Notify([&](HttpListener& l) { l.OnData(bytes, run); });
}

// Close leaves the parser's state alone, so IsChunked still answers afterwards. The false result
// makes the parser stop at once.
bool HttpRequest::Complete() {
    Close();
    // A listener knows the end of a body by its length; a chunked body has none, so its
    // end is told as the orderly close that ends any answer without length.
    if (m_response.IsChunked())
        Notify([](HttpListener& l) { l.OnConnection(false, 0); });
    return false;
}

bool HttpRequest::Malformed() {
    Close();
    Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorBadFraming); });
    return false;
}

// A head that does not begin with "HTTP/1." is reported as status 500 with an announced length of
// 0, not as a connection error.
bool HttpRequest::NotHttp() {
    Close();
    Notify([](HttpListener& l) { l.OnStatus(500, 0); });
    return false;
}

// Also reached for an overlong chunk-size or trailer line, or when memory for the head runs out.
bool HttpRequest::TooLarge() {
    Close();
    Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorNoBuffers); });
    return false;
}

bool HttpRequest::GetHeader(const std::string& name, std::string& value, int& index) const {
    return m_response.GetHeader(name, value, index);
}

void HttpRequest::StartIdleTimer(int milliseconds) {
    m_events->idleTimer->start(milliseconds);
}

void HttpRequest::StopTimers() {
    m_events->connectTimer->stop();
    m_events->idleTimer->stop();
    m_events->deadlineTimer->stop();
}

// Notifiers go before the descriptor, so none is left enabled on a closed one. Target, header
// block and parser are kept. The new generation number makes running callbacks and posted events
// see that their exchange is over.
void HttpRequest::Close() {
    StopTimers();
    m_events->DropNotifiers();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_method = Method::kNone;
    m_sendBuffer.clear();
    m_sendOffset = 0;
    m_busy = false;
    m_queryStarted = false;
    m_canWrite = false;
    m_connecting = false;
    ++m_generation;
}

} // namespace kestrova

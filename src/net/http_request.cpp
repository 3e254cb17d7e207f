#include "net/http_request.h"

#include "net/host_address.h"
#include "net/proxy_discovery.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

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

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Content-Length as an unsigned decimal; what does not start with a digit reads as 0, and
// a value beyond the int range is held at INT_MAX (the listener's bounds stop it anyway).
int ParseLength(const std::string& value) {
    std::int64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        length = length * 10 + (c - '0');
        if (length > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(length);
}

} // namespace

HttpRequest::HttpRequest(HttpListener* listener)
    : m_listener(listener), m_events(std::make_unique<Events>()),
      m_alive(std::make_shared<bool>(true)) {
    m_events->connectTimer->setSingleShot(true);
    m_events->idleTimer->setSingleShot(true);
    QObject::connect(m_events->connectTimer, &QTimer::timeout, m_events->context,
                     [this] { OnConnectTimer(); });
    QObject::connect(m_events->idleTimer, &QTimer::timeout, m_events->context,
                     [this] { OnIdleTimer(); });
}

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
        const auto byte = static_cast<unsigned char>(c);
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

    if (ProxyRoute::State() == ProxyRouteState::kUndetermined && !ProxyRoute::Settling())
        SettleRoute(url);

    if (ProxyRoute::State() == ProxyRouteState::kViaProxy) {
        m_viaProxy = true;
        m_target = url;
    } else {
        // Undetermined (a settling under way on another thread) counts as direct.
        auto address = ResolveHostAndPort(host);
        if (!address)
            return false;
        m_viaProxy = false;
        m_serverAddress = *address;
        m_target = path;
    }
    m_headers = "Host: " + host + "\r\n";
    m_queryStarted = m_target.find('?') != std::string::npos;
    m_method = method;
    m_totalBytes = method == Method::kPost ? bodyLength : 0;
    m_sentBytes = 0;
    m_sendBuffer = {};
    m_sendOffset = 0;
    m_head = {};
    m_responseHeaders.clear();
    m_announcedLength = -1;
    m_delivered = 0;
    m_inBody = false;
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

bool HttpRequest::Send(const char* data, std::size_t count) {
    if (m_method == Method::kNone)
        return false;
    const bool postUnderway = m_method == Method::kPost && m_sentBytes < m_totalBytes;
    if (m_busy && !postUnderway)
        return false;
    if (m_socket < 0 && !StartConnection())
        return false;
    if (m_sentBytes == 0 && Pending() == 0) {
        std::string head = m_method == Method::kGet ? "GET " : "POST ";
        std::string headers = m_headers;
        if (m_method == Method::kPost)
            headers += "Content-Length: " + std::to_string(m_totalBytes) + "\r\n";
        head += m_target + " HTTP/1.1\r\n" + headers + "\r\n";
        if (!Queue(head.data(), head.size()))
            return false;
        m_totalBytes += head.size();
    }
    if (m_method == Method::kPost && data != nullptr && count > 0) {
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
    const SocketAddress target = m_viaProxy ? ProxyRoute::ProxyAddress() : m_serverAddress;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(target.address);
    remote.sin_port = htons(target.port);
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
    return true;
}

bool HttpRequest::Queue(const char* bytes, std::size_t count) {
    try {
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
    if (m_canWrite)
        PostWriteEvent();
    return true;
}

void HttpRequest::PostWriteEvent() {
    const std::uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        m_events->context,
        [this, generation] {
            if (generation == m_generation && m_socket >= 0)
                OnWritable();
        },
        Qt::QueuedConnection);
}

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
    if (m_events->writeNotifier != nullptr)
        m_events->writeNotifier->setEnabled(false);
    if (!Notify([](HttpListener& l) { l.OnConnection(true, 0); }))
        return;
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
            StartIdleTimer(m_timeoutMs + static_cast<int>(std::min<ssize_t>(sent, INT_MAX / 2)));
        }
    }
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
    const std::shared_ptr<bool> alive = m_alive;
    const std::uint64_t generation = m_generation;
    Receive(buffer.get(), static_cast<std::size_t>(got));
    return *alive && generation == m_generation;
}

void HttpRequest::OnClosed(int error) {
    StopTimers();
    // Whatever arrived before the close still counts.
    while (m_socket >= 0) {
        int available = 0;
        if (ioctl(m_socket, FIONREAD, &available) != 0 || available <= 0)
            break;
        if (!ReadAvailable())
            return;
    }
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

void HttpRequest::Receive(const char* bytes, std::size_t count) {
    if (m_inBody) {
        DeliverBody(bytes, count);
        return;
    }
    const std::size_t searchFrom = m_head.size() >= 3 ? m_head.size() - 3 : 0;
    try {
        m_head.append(bytes, count);
    } catch (const std::bad_alloc&) {
        Close();
        Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorNoBuffers); });
        return;
    }
    std::size_t end = m_head.find("\r\n\r\n", searchFrom);
    while (true) {
        if (end == std::string::npos || end + 4 > kMaxHeadBytes) {
            if (end != std::string::npos || m_head.size() > kMaxHeadBytes) {
                // An endless head: stop before it costs more memory.
                Close();
                Notify([](HttpListener& l) { l.OnConnection(false, kHttpErrorNoBuffers); });
            }
            return;
        }
        std::string rest = m_head.substr(end + 4);
        m_head.resize(end + 2); // keeps the CR LF that ends the last header line
        ParseHeaders();
        m_inBody = true;
        if (!StartsWith(m_head, "HTTP/1.")) {
            Close();
            Notify([](HttpListener& l) { l.OnStatus(500, 0); });
            return;
        }
        const int status = m_head.size() > 9 ? std::atoi(m_head.c_str() + 9) : 0;
        if (status >= 100 && status <= 199) {
            // An interim answer: what follows is the start of the next head.
            m_inBody = false;
            m_responseHeaders.clear();
            m_head = std::move(rest);
            end = m_head.find("\r\n\r\n");
            continue;
        }
        std::string value;
        int index = 0;
        m_announcedLength = GetHeader("Content-Length", value, index) ? ParseLength(value) : -1;
        const int announced = static_cast<int>(m_announcedLength);
        if (!Notify([&](HttpListener& l) { l.OnStatus(status, announced); }))
            return;
        DeliverBody(rest.data(), rest.size());
        return;
    }
}

void HttpRequest::DeliverBody(const char* bytes, std::size_t count) {
    if (m_announcedLength >= 0)
        count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                                m_announcedLength - m_delivered));
    if (count > 0) {
        const int run = static_cast<int>(count);
        m_delivered += run;
        if (!Notify([&](HttpListener& l) { l.OnData(bytes, run); }))
            return;
    }
    if (m_announcedLength >= 0 && m_delivered == m_announcedLength)
        Close(); // the listener knows the end by the length
}

void HttpRequest::ParseHeaders() {
    m_responseHeaders.clear();
    std::size_t at = m_head.find("\r\n");
    if (at == std::string::npos)
        return;
    at += 2;
    while (at < m_head.size()) {
        std::size_t lineEnd = m_head.find('\n', at);
        if (lineEnd == std::string::npos)
            lineEnd = m_head.size();
        std::string line = m_head.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (m_responseHeaders.size() >= kMaxHeaders)
            break;
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        m_responseHeaders.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
}

bool HttpRequest::GetHeader(const std::string& name, std::string& value, int& index) const {
    for (std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index);
         i < m_responseHeaders.size(); ++i) {
        if (EqualNoCase(m_responseHeaders[i].first, name)) {
            value = m_responseHeaders[i].second;
            index = static_cast<int>(i + 1);
            return true;
        }
    }
    return false;
}

void HttpRequest::StartIdleTimer(int milliseconds) {
    m_events->idleTimer->start(milliseconds);
}

void HttpRequest::StopTimers() {
    m_events->connectTimer->stop();
    m_events->idleTimer->stop();
}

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
    m_inBody = false;
    m_connecting = false;
    ++m_generation;
}

} // namespace kestrova

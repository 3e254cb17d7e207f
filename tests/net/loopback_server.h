#pragma once
// Test servers on 127.0.0.1 that run in a thread of the test process.
//
// LoopbackServer accepts connections one after the other; for each it reads the request
// (head, and a body as long as its Content-Length), records it, then plays a script:
// writes of any bytes with pauses between them, then a close, a reset, or a stall (the
// connection stays open until the server goes away). TestProxy relays requests in the
// absolute form that a client sends to a proxy to the loopback port they name, and records
// their request lines; it can ask for a login (407) first.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

// One step of a server's answer.
struct Write {
    std::string bytes;
    int pauseBeforeMs = 0;
};

enum class Ending { kClose, kReset, kStall };

struct Answer {
    std::vector<Write> writes;
    Ending ending = Ending::kClose;
    bool readRequest = true; // false: answer at once, without reading the request
};

// A listening socket on 127.0.0.1 with a free port; -1 on failure.
inline int ListenLoopback(std::uint16_t& port, int backlog = 16) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A port on 127.0.0.1 where nothing listens (bound and closed again).
inline std::uint16_t ClosedLoopbackPort() {
    std::uint16_t port = 0;
    close(ListenLoopback(port));
    return port;
}

// Waits until `fd` is readable or `stop` is set; false when stopped.
inline bool WaitReadable(int fd, const std::atomic<bool>& stop, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return false;
}

// Reads one request: the head up to the blank line, then Content-Length body bytes.
inline std::string ReadRequest(int fd, const std::atomic<bool>& stop) {
    std::string request;
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted) {
        if (!WaitReadable(fd, stop))
            break;
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos && wanted == std::string::npos) {
            std::size_t length = 0;
            const std::size_t at = request.find("Content-Length: ");
            if (at != std::string::npos && at < end)
                length = std::stoul(request.substr(at + 16));
            wanted = end + 4 + length;
        }
    }
    return request;
}

inline void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

class LoopbackServer {
public:
    // Every connection gets the same answer.
    explicit LoopbackServer(Answer answer) : LoopbackServer(std::vector<Answer>{answer}, true) {}
    // Plain writes, 5 ms apart so that they arrive as separate reads, then a close.
    LoopbackServer(std::initializer_list<std::string> writes) : LoopbackServer(Writes(writes)) {}
    // One answer per connection, in order; the last repeats when `repeatLast`.
    LoopbackServer(std::vector<Answer> answers, bool repeatLast)
        : m_answers(std::move(answers)), m_repeatLast(repeatLast) {
        m_listen = ListenLoopback(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    std::uint16_t Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }

    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int Connections() const { return m_connections; }

    static Answer Writes(std::initializer_list<std::string> writes) {
        Answer answer;
        for (const std::string& bytes : writes)
            answer.writes.push_back({bytes, answer.writes.empty() ? 0 : 5});
        return answer;
    }

private:
    void Run() {
        std::size_t index = 0;
        while (!m_stop) {
            if (!WaitReadable(m_listen, m_stop, 1 << 30))
                break;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            if (index >= m_answers.size() && !m_repeatLast) {
                close(fd);
                continue;
            }
            const Answer& answer = m_answers[std::min(index, m_answers.size() - 1)];
            ++index;
            if (answer.readRequest) {
                std::string request = ReadRequest(fd, m_stop);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(std::move(request));
            }
            for (const Write& write : answer.writes) {
                if (write.pauseBeforeMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(write.pauseBeforeMs));
                SendAll(fd, write.bytes);
            }
            if (answer.ending == Ending::kStall) {
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (answer.ending == Ending::kReset) {
                linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            } else {
                // Let the client read the last bytes before the close arrives.
                shutdown(fd, SHUT_WR);
            }
            close(fd);
        }
    }

    std::vector<Answer> m_answers;
    bool m_repeatLast;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// An HTTP proxy for absolute-form requests ("GET http://host:port/path HTTP/1.1"): it
// records the request line, forwards the request in origin form and relays the answer.
class TestProxy {
public:
    TestProxy() {
        m_listen = ListenLoopback(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TestProxy() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> RequestLines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The Proxy-Authorization values received, "" for a request without one.
    std::vector<std::string> Authorizations() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_authorizations;
    }
    // Every request without this Proxy-Authorization value is answered 407.
    void RequireAuthorization(const std::string& value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_required = value;
    }

private:
    void Run() {
        while (!m_stop) {
            if (!WaitReadable(m_listen, m_stop, 1 << 30))
                break;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request = ReadRequest(client, m_stop);
            const std::string line = request.substr(0, request.find("\r\n"));
            std::string authorization;
            const std::size_t at = request.find("\r\nProxy-Authorization: ");
            if (at != std::string::npos) {
                const std::size_t start = at + 23;
                authorization = request.substr(start, request.find("\r\n", start) - start);
            }
            std::string required;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
                m_authorizations.push_back(authorization);
                required = m_required;
            }
            if (!required.empty() && authorization != required)
                SendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                                "Content-Length: 0\r\n\r\n");
            else
                Relay(client, request, line);
            close(client);
        }
    }

    void Relay(int client, const std::string& request, const std::string& line) {
        // "GET http://127.0.0.1:PORT/path HTTP/1.1" (the scheme may be missing)
        const std::size_t space = line.find(' ');
        std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
        if (target.rfind("http://", 0) == 0)
            target = target.substr(7);
        const std::size_t slash = target.find('/');
        const std::string hostPort = target.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
        const std::size_t colon = hostPort.find(':');
        const std::string host = hostPort.substr(0, colon);
        const int port = colon == std::string::npos ? 80 : std::stoi(hostPort.substr(colon + 1));
        const int origin = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only the loopback origin servers of the tests are ever reached, whatever host the
        // request names: the client never proxies the loopback host itself, so tests name
        // their origins "origin.test".
        (void)host;
        if (connect(origin, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            close(origin);
            return;
        }
        SendAll(origin, line.substr(0, space + 1) + path + line.substr(line.rfind(' ')) +
                            request.substr(line.size()));
        while (WaitReadable(origin, m_stop)) {
            char buffer[65536];
            const ssize_t got = recv(origin, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            SendAll(client, std::string(buffer, static_cast<std::size_t>(got)));
        }
        close(origin);
        shutdown(client, SHUT_WR);
    }

    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_authorizations;
    std::string m_required;
    std::thread m_thread;
};

// Runs the calling thread's Qt events until `done` holds or `timeoutMs` passes; false on
// the time-out.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QEventLoop loop;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kestrova::test

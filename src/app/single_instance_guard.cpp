/*
 * Claims a socket name by trying to connect and then to bind, until the process is either
 * connected to a listener or is the listener itself. Both roles keep their socket in m_fd, and
 * m_first tells which one it is: HandOver works only on the connected end, AcceptPending only on
 * the listening end. A connection accepted there passes the user check, has its text collected up
 * to the zero byte, gets its reply and is closed before the receiver sees the request.
 */
#include "app/single_instance_guard.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

// A command line longer than this is not one a shell could have passed.
constexpr int kBindAttempts = 50;

std::string Hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Every process must derive the same name from the same environment, or the instances would not
// meet. When the name does not fit, only the session part is hashed. The 40 bytes set aside cover
// two slashes, a user id of up to 10 digits and 16 hex digits, 28 in all.
std::string SocketNameFor(const std::string& baseName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string session = (runtime && *runtime) ? runtime : "";
    std::string name = baseName + "/" + std::to_string(getuid()) + "/" + session;
    constexpr std::size_t kMaxName = sizeof(sockaddr_un::sun_path) - 1;
    if (name.size() > kMaxName) {
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a
        for (const char c : session)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        name =
            baseName.substr(0, kMaxName - 40) + "/" + std::to_string(getuid()) + "/" + Hex64(hash);
    }
    return name;
}

// The zero byte at the start of sun_path marks an abstract name. Such a name ends where the
// returned length says, not at a terminator, so passing the size of the whole structure would name
// a different socket. The name must leave room for that first byte.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The kernel supplies the user id, not the peer. If it cannot be obtained, the peer counts as a
// stranger.
bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == getuid();
}

std::runtime_error SocketError(const std::string& what, const std::string& name, int code) {
    return std::runtime_error("Cannot " + what + " the instance socket @" + name + ": " +
                              std::strerror(code));
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE could end the process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to the zero byte. Nothing when the sender stalls, closes early or sends too much.
// The user interface thread does this wait, hence the short limit.
std::optional<std::string> ReadCommandLine(int fd, int timeoutMs) {
    std::string text;
    // One deadline covers the whole wait, not each piece: if 1500 of 2000 ms are gone, the next
    // poll gets 500.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            switch (TakeHandOverBytes(text, {buffer, static_cast<std::size_t>(n)})) {
            case HandOverStep::Done:
                return text;
            case HandOverStep::TooLong:
                return std::nullopt;
            case HandOverStep::More:
                // Goes on with the outer loop. The errno tests below are meaningful only after
                // recv has returned -1.
                continue;
            }
        }
        if (n == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        // The result is not needed, because the next recv finds out what happened: on a timeout it
        // reports EAGAIN again, and the check of the time left ends the wait.
        poll(&waiting, 1, static_cast<int>(left));
    }
}

} // namespace

HandOverStep TakeHandOverBytes(std::string& text, std::span<const char> bytes) {
    const char* zero = static_cast<const char*>(std::memchr(bytes.data(), '\0', bytes.size()));
    // Bytes after the zero are dropped. The limit does not count the zero itself, so a text of
    // exactly kMaxHandOverBytes is accepted and one byte more is TooLong, even if its zero has
    // arrived.
    text.append(bytes.data(), zero ? static_cast<std::size_t>(zero - bytes.data()) : bytes.size());
    if (text.size() > kMaxHandOverBytes)
        return HandOverStep::TooLong;
    return zero ? HandOverStep::Done : HandOverStep::More;
}

SingleInstanceGuard::SingleInstanceGuard() : SingleInstanceGuard(kMutexName) {}

SingleInstanceGuard::SingleInstanceGuard(const std::string& baseName)
    : m_name(SocketNameFor(baseName)) {
    sockaddr_un address{};
    const socklen_t size = AbstractAddress(m_name, address);
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw SocketError("create", m_name, errno);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
            // Only our own user's program may receive the command line, which can name
            // private folders.
            if (!PeerIsSameUser(fd)) {
                // The destructor does not run when a constructor throws, so each failing path has
                // to close the socket itself.
                close(fd);
                throw std::runtime_error("The instance socket @" + m_name +
                                         " is held by a program of another user");
            }
            m_fd = fd;
            m_first = false;
            return;
        }
        const int connectError = errno;
        // These two errors mean that nobody is listening under the name, so the same socket can go
        // on to bind it. errno was saved first because close may change it.
        if (connectError != ECONNREFUSED && connectError != ENOENT) {
            close(fd);
            throw SocketError("connect to", m_name, connectError);
        }
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
            // AcceptPending relies on the non-blocking mode: its loop ends when accept4 reports
            // EAGAIN, and would otherwise hang once the queue is empty.
            if (listen(fd, 16) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
                const int code = errno;
                close(fd);
                throw SocketError("listen on", m_name, code);
            }
            m_fd = fd;
            m_first = true;
            return;
        }
        const int bindError = errno;
        close(fd);
        if (bindError != EADDRINUSE)
            throw SocketError("bind", m_name, bindError);
        // Another instance bound the name a moment ago and is about to listen.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached only when every attempt found the name bound but not listening, after 50 pauses of
    // 10 ms, about half a second.
    throw SocketError("connect to", m_name, ECONNREFUSED);
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (m_fd >= 0)
        close(m_fd);
}

bool SingleInstanceGuard::HandOver(const std::string& commandLine, int timeoutMs) {
    if (m_first || m_fd < 0)
        return false;
    std::string message = commandLine;
    // The zero byte is how the first instance recognises the end of the text.
    message.push_back('\0');
    if (!SendAll(m_fd, message.data(), message.size()))
        return false;
    pollfd waiting{m_fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char reply = 0;
    // Any single byte counts as the reply. A result of 0 means the first instance closed the
    // connection without accepting the text.
    return recv(m_fd, &reply, 1, 0) == 1;
}

int SingleInstanceGuard::AcceptPending(CommandLineReceiver& receiver) {
    if (!m_first || m_fd < 0)
        return 0;
    int handedOver = 0;
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // requested here. Without it recv in ReadCommandLine could block past its deadline.
        const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break; // EAGAIN: nothing more waiting
        }
        if (!PeerIsSameUser(client)) {
            close(client);
            continue;
        }
        std::optional<std::string> text = ReadCommandLine(client, m_senderTimeoutMs);
        if (!text) {
            close(client);
            continue;
        }
        // Release the sender before any work on the request starts.
        const char reply = 1;
        // The outcome is ignored: a complete command line is delivered and counted even if its
        // sender has gone.
        SendAll(client, &reply, 1);
        close(client);
        ++handedOver;
        receiver.ReceiveCommandLine(ParseCommandLine(*text), *text);
    }
    return handedOver;
}

} // namespace kestrova

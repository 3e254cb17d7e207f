/*
 * Listens on a loopback port picked by the kernel, builds an address from that port and a random
 * token, and leaves a detached thread to answer requests until one is redirected or the lifetime
 * ends. Start does its fallible setup first, so an address it returns already has a listening
 * socket behind it. The thread owns that socket and its own copies of the token and target. The
 * state it shares with callers is one atomic count of unfinished handoffs, which Pending and
 * WaitUntilNonePending read. A request is redirected when its token matches and the kernel's
 * connection table shows the sender running under this user id.
 */
#include "net/page_handoff.h"

#include "net/web_address.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// Raised in Start before the thread exists and lowered as the last step of Serve, or by Start when
// no thread could be created. Zero therefore means that each listener is closed and each thread's
// copy of its target is wiped.
std::atomic<int> g_pending{0};

// Checked before each read, so a line may pass it by up to one buffer: 8191 bytes held plus 1024
// read gives 9215 at most.
constexpr std::size_t kMaxRequestLine = 8192;
constexpr int kReadTimeoutMs = 2000;

// Turns 16 random bytes into 32 lowercase hex digits, for example byte 0xA7 into "a7". An empty
// result means getrandom failed, and Start then gives up.
std::string RandomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            return {};
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL keeps a peer that has already
// closed from raising SIGPIPE, which would by default end the whole process. A failed send just
// ends the loop and is not reported.
void SendText(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// The request line of a connection, read for at most kReadTimeoutMs; empty on failure.
std::string ReadRequestLine(int fd) {
    std::string line;
    // Fixed once for the whole line, so a sender that trickles bytes cannot extend it. This
    // matters because Serve handles one connection at a time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (line.find("\r\n") == std::string::npos && line.size() < kMaxRequestLine) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The time left is tested first because poll takes a negative time-out as "wait for ever".
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // Whatever was read after the first line end, such as header fields, is dropped. Reaching the
    // size limit without a line end gives an empty line, which matches no token.
    const std::size_t end = line.find("\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

// Whether the peer of a loopback connection to `ourPort` is a process of this user.
bool PeerIsThisUser(int fd, unsigned ourPort) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return false;
    std::ifstream file("/proc/net/tcp");
    // A table that cannot be read gives an empty listing, hence owner -1, which equals no user id,
    // and the request is refused.
    const std::string listing((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    // The table has a row for each end of a loopback connection. The peer's port is passed as the
    // local one so that the row found is the peer's, carrying its user id and not that of this
    // process.
    return LoopbackConnectionOwner(listing, ntohs(peer.sin_port), ourPort) ==
           static_cast<long>(getuid());
}

// Runs on the detached thread and takes its arguments by value, since Start has usually returned
// by then. It owns `listener` and closes it. The deadline is tested between connections, so a
// request being read at that moment can delay the end by about kReadTimeoutMs.
void Serve(int listener, unsigned port, std::string token, std::string url, int lifetimeMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    const std::string wanted = "GET /" + token;
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        pollfd p{listener, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is noticed even when nobody connects.
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::string line = ReadRequestLine(fd);
        // The character after the token must end the path. With token "ab", "GET /ab HTTP/1.1" and
        // "GET /ab?x=1" match but "GET /abc" does not. The size test comes first so that indexing
        // just past the token is valid.
        const bool match = line.size() > wanted.size() &&
                           line.compare(0, wanted.size(), wanted) == 0 &&
                           (line[wanted.size()] == ' ' || line[wanted.size()] == '?');
        // The connection table is read only for requests that carry the token. Any other request
        // gets a 404 and does not use up the handoff, so a stray connection leaves the address
        // working.
        if (match && PeerIsThisUser(fd, port)) {
            SendText(fd, "HTTP/1.1 303 See Other\r\nLocation: " + url +
                             "\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: "
                             "close\r\n\r\n");
            served = true;
        } else {
            SendText(fd,
                     "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }
    close(listener);
    // The compiler may not drop explicit_bzero, as it could a plain memset on a string that is not
    // read again.
    explicit_bzero(url.data(), url.size());
    --g_pending;
}

} // namespace

// Splits each row at white space, where the user id is the eighth field, and skips rows with
// fewer. For local port 40000 and remote port 5000 it looks for local "0100007F:9C40" and a remote
// address ending in ":1388".
long LoopbackConnectionOwner(const std::string& procNetTcp, unsigned localPort,
                             unsigned remotePort) {
    char local[32];
    char remote[32];
    // The kernel prints an address as its bytes in network order read as one native
    // number (127.0.0.1 is 0100007F on this kind of machine), and ports in plain hex.
    std::snprintf(local, sizeof local, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)),
                  localPort);
    std::istringstream lines(procNetTcp);
    std::string line;
    std::getline(lines, line); // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >>
              retransmits >> uid))
            continue;
        const std::size_t colon = remoteAddress.find(':');
        if (localAddress != local || colon == std::string::npos)
            continue;
        std::snprintf(remote, sizeof remote, "%04X", remotePort);
        if (remoteAddress.substr(colon + 1) != remote)
            continue;
        // std::stol throws on text that is not a number or does not fit; both count as no owner.
        try {
            return std::stol(uid);
        } catch (const std::exception&) {
            return -1;
        }
    }
    return -1;
}

std::string PageHandoff::Start(std::string url, int lifetimeMs) {
    if (!IsWebAddress(url))
        return {};
    const std::string token = RandomToken();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Both were obtained before this test, so a socket may be open although the token failed; it
    // has to be closed here.
    if (token.empty() || listener < 0) {
        if (listener >= 0)
            close(listener);
        return {};
    }
    // The port stays 0, which lets the kernel choose a free one; getsockname then writes the
    // chosen port back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return {};
    }
    const unsigned port = ntohs(address.sin_port);
    // Counted before the thread starts. Otherwise a caller asking Pending right after Start could
    // see none, or a quick Serve could lower the count first.
    ++g_pending;
    try {
        std::thread(Serve, listener, port, token, std::move(url), lifetimeMs).detach();
    } catch (const std::system_error&) {
        // No thread took over, so the count and the socket are still this function's to undo.
        --g_pending;
        close(listener);
        return {};
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/" + token;
}

int PageHandoff::Pending() {
    return g_pending.load();
}

// Checks the count about every 20 ms. It tests the count before the time, so with 0 milliseconds
// it still returns true when nothing is pending.
bool PageHandoff::WaitUntilNonePending(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (g_pending.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Here rather than beside the rest of UrlOpener, so that the hand-over depends on the
// address rules and not the other way round.
bool UrlOpener::OpenSecret(const std::string& url) {
    // When no handoff can be made the call fails; it does not fall back to opening `url` directly,
    // which would expose the secret. If Open fails afterwards, the handoff stays pending until its
    // lifetime ends.
    const std::string local = PageHandoff::Start(url);
    return !local.empty() && Open(local);
}

} // namespace kestrova

#pragma once
// What a browser does with a one-time local address (PageHandoff): one GET, then the
// Location of a "303 See Other" answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::test {

// The whole answer to "GET PATH" on 127.0.0.1:`port`; empty when nothing listens.
inline std::string LoopbackGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        (void)!write(fd, request.data(), request.size());
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return answer;
}

// "http://127.0.0.1:PORT/PATH" followed once: the redirect's Location, or empty.
inline std::string FollowHandoff(const std::string& local) {
    const std::string prefix = "http://127.0.0.1:";
    if (local.rfind(prefix, 0) != 0)
        return {};
    const std::size_t slash = local.find('/', prefix.size());
    if (slash == std::string::npos)
        return {};
    const std::string answer = LoopbackGet(
        std::stoi(local.substr(prefix.size(), slash - prefix.size())), local.substr(slash));
    if (answer.rfind("HTTP/1.1 303 ", 0) != 0)
        return {};
    const std::size_t at = answer.find("\r\nLocation: ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + 12;
    return answer.substr(from, answer.find("\r\n", from) - from);
}

} // namespace kestrova::test

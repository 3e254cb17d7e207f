#include "net/host_address.h"
#include "platform/digit_value.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova {

namespace {

// One part of a dotted literal; false unless the whole part is a number in its base.
bool ParsePart(std::string_view part, std::uint64_t& value) {
    if (part.empty())
        return false;
    int base = 10;
    std::size_t at = 0;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        at = 2;
        // Without this check a bare "0x" would skip the digit loop and pass as 0.
        if (part.size() == 2)
            return false;
    } else if (part.size() >= 2 && part[0] == '0') {
        // "010" gives 8, while "08" fails because 8 is not an octal digit. A lone "0" stays
        // decimal.
        base = 8;
        at = 1;
    }
    value = 0;
    for (; at < part.size(); ++at) {
        const char c = part[at];
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return false;
        value = value * base + digit;
        // Tested after each digit, so the 64-bit product cannot wrap however long the part is.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::uint32_t> ParseIpv4Literal(std::string_view text) {
    std::uint64_t parts[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The count is tested first, so a fifth part is refused before it could be written past
        // the array. Empty parts, as in "1..2" or after a trailing dot, fail in ParsePart.
        if (count == 4 || !ParsePart(part, parts[count]))
            return std::nullopt;
        ++count;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    std::uint64_t result = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        result |= parts[i] << (24 - 8 * i);
    }
    // The last number fills all bits the leading bytes left over. For "10.1.2" the count is 3 and
    // the limit 0xFFFF, so the result is 0x0A010002, which is 10.1.0.2.
    const std::uint64_t lastLimit = 0xFFFFFFFFull >> (8 * (count - 1));
    if (parts[count - 1] > lastLimit)
        return std::nullopt;
    return static_cast<std::uint32_t>(result | parts[count - 1]);
}

std::string FormatIpv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::uint32_t LookupIpv4(const std::string& name) {
    if (auto literal = ParseIpv4Literal(name))
        return *literal;
    if (name.empty())
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 0;
    std::uint32_t address = 0;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        if (at->ai_family == AF_INET && at->ai_addr != nullptr) {
            address = ntohl(reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(found);
    return address;
}

std::optional<SocketAddress> ResolveHostAndPort(const std::string& text) {
    std::string host = text;
    std::uint16_t port = 80;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = static_cast<std::uint16_t>(std::atoi(text.c_str() + colon + 1));
    }
    const std::uint32_t address = LookupIpv4(host);
    if (address == 0)
        return std::nullopt;
    return SocketAddress{address, port};
}

} // namespace kestrova

namespace kestrova {

std::uint32_t DefaultRouteIpv4() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(53);
    outside.sin_addr.s_addr = htonl(0xC0000201); // 192.0.2.1, never answered
    sockaddr_in local{};
    socklen_t length = sizeof local;
    std::uint32_t address = 0;
    // Connecting a datagram socket only makes the kernel pick a route and bind a local address,
    // which getsockname then reads. If either call fails, the address stays 0.
    if (connect(fd, reinterpret_cast<sockaddr*>(&outside), sizeof outside) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        address = ntohl(local.sin_addr.s_addr);
    close(fd);
    return address;
}

} // namespace kestrova

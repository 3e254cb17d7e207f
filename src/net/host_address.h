#pragma once
// Host texts as the HTTP client and the PAC functions meet them: "host", "host:port",
// dotted IPv4 literals in their classic forms. IPv4 only, like the rest of the client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// An IPv4 socket address, both fields in host byte order.
struct SocketAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// An IPv4 literal in one of the classic dotted forms: one to four numbers separated by
// ".", each decimal, octal with a leading 0, or hexadecimal with "0x", each taking the
// whole of its part. Four numbers give one byte each; with three the last gives the low
// 16 bits, with two the low 24 bits; one number gives all 32. Nothing else (no spaces, no
// empty parts, no value out of range). Host byte order.
std::optional<std::uint32_t> ParseIpv4Literal(std::string_view text);

// "a.b.c.d" from a host-order address.
std::string FormatIpv4(std::uint32_t address);

// The first IPv4 address the system's resolver gives for `name` (blocks), or 0. A literal
// is returned without a lookup.
std::uint32_t LookupIpv4(const std::string& name);

// The address of the interface that carries the default route: the local address that a
// UDP socket connected to an outside address is given (no packet is sent). 0 when there is
// no such route.
std::uint32_t DefaultRouteIpv4();

// "host" or "host:port" to a socket address. The port defaults to 80; after a ":" it is
// the decimal number that starts the rest (a non-number gives 0, as atoi does). The host is
// a literal or a name looked up with LookupIpv4. Nothing when the host does not resolve.
std::optional<SocketAddress> ResolveHostAndPort(const std::string& text);

} // namespace kestrova

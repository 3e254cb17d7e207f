#pragma once
// Proxy auto-discovery addresses handed out by DHCP (option 252), read from the lease
// files that NetworkManager and dhclient leave behind. Best effort: files that cannot be
// read, or hold no such option, give nothing. Reads files; never writes.

#include <string>
#include <vector>

namespace kestrova {

// The folders where the DHCP clients of Debian-like systems keep their leases.
std::vector<std::string> DefaultDhcpLeaseFolders();

// Every non-empty option 252 value found in the lease files of `folders` (not recursive),
// newest file first, each address once. Recognises dhclient lines such as
// `option wpad "http://..."`, `option option-252 "..."`, `option unknown-252 "..."`, and
// NetworkManager lines `WPAD=...`.
std::vector<std::string> ReadDhcpWpadAddresses(const std::vector<std::string>& folders);

} // namespace kestrova

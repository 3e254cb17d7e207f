#pragma once
// A reachability test: can a TCP connection be made for this URL (to the proxy when the
// ProxyRoute goes through one)? The GET head is normally sent before the connection is
// closed; the answer is never read. Blocks the calling thread, running its Qt events,
// until the attempt ends: at most the connect time-out of 10 s.

#include <string>

namespace kestrova {

class ConnectionProbe {
public:
    bool Probe(const std::string& url);
};

} // namespace kestrova

#pragma once
// Runs one PAC script in a fresh Duktape heap that holds only the standard ECMAScript
// objects and the PAC native functions, and calls its FindProxyForURL. The heap is
// destroyed before returning, so nothing a script does outlives one call.
//
// A script is downloaded code: it runs under a time limit (a script that loops forever is
// stopped and counts as failed) and a memory limit (allocations beyond it fail inside the
// script, which then fails). Blocks the calling thread for at most about the time limit
// plus the compile time of the script text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrova {

// The world as a script sees it. Every member is a seam that tests replace.
struct PacNatives {
    // The own IPv4 address (host order) that myIpAddress() reports.
    std::uint32_t ownAddress = 0;
    // Resolves a host text as the PAC functions do (resolution rule in pac_engine.h);
    // 0 when it does not resolve.
    std::function<std::uint32_t(const std::string&)> resolve;
    // Milliseconds since 1970 (UTC) that `new Date()` sees.
    std::function<double()> now;
    // Local time zone offset in seconds east of UTC at a UTC time in milliseconds.
    std::function<int(double)> localOffset;
};

struct PacLimits {
    int timeMs = 5000;
    std::size_t memoryBytes = 64u * 1024 * 1024;
};

struct PacOutcome {
    enum class Kind { kString, kNotString, kError };
    Kind kind = Kind::kError;
    // The returned string (kString); otherwise a description such as "undefined",
    // "number 0" or the script error's text ("ReferenceError: x is not defined").
    std::string text;
};

// `script` is the whole text to run (the downloaded script followed by the library).
PacOutcome RunFindProxyForURL(const std::string& script, const std::string& url,
                              const std::string& host, const PacNatives& natives,
                              const PacLimits& limits);

} // namespace kestrova

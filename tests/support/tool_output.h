#pragma once
// What tests ask of the formats' own tools (exiftool, exiv2, jpegtran) through a shell, and
// the local times their answers are held against. The commands are the tests' own, with
// paths in their temporary folders quoted by the caller.

#include <cstdio>
#include <ctime>
#include <string>

namespace kestrova::test {

// The standard output of `command` run by /bin/sh, empty where it could not be started.
inline std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The moment the clock on the wall reads y-mo-d h:mi:s here, summer time as the date has it.
inline std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace kestrova::test

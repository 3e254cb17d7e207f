/*
 * Turns this process into the companion program: the command line is stored once at start-up, and
 * later handed to execv with only the program path exchanged.
 */
#include "cli/companion.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::cli {

namespace {

// Holds main's own pointers, not copies of the texts, and ends with the null that execv needs.
std::vector<char*> g_arguments;

std::string OwnFolder() {
    // readlink adds no terminator and cuts silently, so a result that fills the whole buffer
    // counts as a failure.
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        throw std::runtime_error(std::string("cannot find this program's folder: ") +
                                 std::strerror(errno));
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

void RememberCommandLine(int argc, char** argv) {
    g_arguments.assign(argv, argv + argc);
    g_arguments.push_back(nullptr);
}

void RunInCompanion() {
    const std::string companion = OwnFolder() + "kestrova-cli-output";
    std::vector<char*> arguments = g_arguments;
    if (arguments.empty())
        throw std::logic_error("the command line was not kept");
    arguments[0] = const_cast<char*>(companion.c_str());
    // Whatever this process wrote so far must come out before the companion's output.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::execv(companion.c_str(), arguments.data());
    // Reached only when execv failed, since success never returns.
    throw std::runtime_error(companion + ": " + std::strerror(errno));
}

} // namespace kestrova::cli

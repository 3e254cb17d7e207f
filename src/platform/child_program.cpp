/*
 * Turns an argument vector into a child process through one shared spawn step; the two entry
 * points differ in who collects the exit status, the blocked caller or a detached thread.
 */
#include "platform/child_program.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kestrova {

namespace {

// Returns the error number itself, as posix_spawn does, and leaves errno out of it; `pid` is
// meaningful only after 0.
int Spawn(const std::vector<std::string>& arguments, pid_t& pid) {
    if (arguments.empty())
        return EINVAL;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The null pointer marks the end of the vector for the spawn call.
    argv.push_back(nullptr);
    const bool searchPath = arguments.front().find('/') == std::string::npos;
    return searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

} // namespace

ProgramEnd RunProgramAndWait(const std::vector<std::string>& arguments) {
    ProgramEnd end;
    pid_t pid = -1;
    end.startError = Spawn(arguments, pid);
    if (end.startError != 0)
        return end;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            end.waitError = errno;
            return end;
        }
    }
    // A killed child has no exit status, so exitCode stays 0 and only `signal` shows the failure.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exitCode = WEXITSTATUS(status);
    return end;
}

int StartProgram(const std::vector<std::string>& arguments) {
    pid_t pid = -1;
    if (const int error = Spawn(arguments, pid))
        return error;
    // Captures `pid` by value, since this frame may be gone before the child ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

} // namespace kestrova

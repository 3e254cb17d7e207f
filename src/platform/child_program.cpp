/*
 * Turns an argument list into a child process with posix_spawn and collects its end with waitpid,
 * so that no zombie stays behind. One path blocks and reports how the child ended, a second also
 * changes the child's environment and drains its standard error through a pipe before waiting, and
 * a third returns at once and leaves the waiting to a detached thread. Failures come back as errno
 * values rather than exceptions.
 */
#include "platform/child_program.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrova {

namespace {

int Spawn(const std::vector<std::string>& arguments, pid_t& pid) {
    if (arguments.empty())
        return EINVAL;
    // The pointers borrow the strings' own buffers, so `arguments` must stay unchanged until the
    // spawn call returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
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
    // Going on after a failed start could call waitpid with pid -1, which waits for any child of
    // this process and could take another caller's.
    if (end.startError != 0)
        return end;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            end.waitError = errno;
            return end;
        }
    }
    // The exit status means something only when no signal ended the child; after a signal exitCode
    // stays 0, so it can't be judged alone.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exitCode = WEXITSTATUS(status);
    return end;
}

ProgramEnd RunProgramAndWait(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, std::string& errors) {
    ProgramEnd end;
    errors.clear();
    if (arguments.empty()) {
        end.startError = EINVAL;
        return end;
    }
    std::vector<std::string> names;
    // The "=" is kept in the name: "LANG=C" gives "LANG=", which replaces an inherited LANG but
    // leaves LANGUAGE alone.
    for (const std::string& entry : environment)
        names.push_back(entry.substr(0, entry.find('=') + 1));
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || text.starts_with(name);
        if (!replaced)
            env.push_back(*entry);
    }
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the started program; the duplicate made as
    // descriptor 2 does not inherit the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        end.startError = errno;
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t pid = -1;
    const bool searchPath = arguments.front().find('/') == std::string::npos;
    end.startError = searchPath
                         ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data())
                         : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // The parent's write end has to be closed before this loop, or read would never report the end
    // of the stream.
    if (end.startError == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            // Text past the cap is still read but dropped, since a child facing a full pipe would
            // block and never end.
            if (errors.size() < (64u << 10))
                errors.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                end.waitError = errno;
                break;
            }
        }
        if (end.waitError == 0) {
            if (WIFSIGNALED(status))
                end.signal = WTERMSIG(status);
            else
                end.exitCode = WEXITSTATUS(status);
        }
    }
    ::close(pipe[0]);
    return end;
}

int StartProgram(const std::vector<std::string>& arguments) {
    pid_t pid = -1;
    if (const int error = Spawn(arguments, pid))
        return error;
    // The thread takes pid by value because it outlives this call.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

} // namespace kestrova

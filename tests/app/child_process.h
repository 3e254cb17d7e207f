/*
 * Ties a program's output and error to two pipes, so that a test can follow it while it runs or
 * collect its text once it has ended. The constructor forks and keeps the read ends; ReadLines
 * gathers output as it comes, and Wait reaps the child and keeps its exit code. Both ways of
 * reading append to the same buffer, so output already seen by ReadLines is still part of the full
 * text.
 */
#pragma once
// Runs a built program as a real child process (argument vector, no shell) with its
// standard output and error captured, for tests of whole programs. The child inherits the
// test's environment.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // The flag closes the original pipe ends in the child at execv; the copies dup2 makes on 1
        // and 2 do not carry it and stay open.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers reach into `all`, which must stay unchanged until execv. Execv needs the
        // null pointer at the end.
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails; _exit skips the exit handlers and buffered output
            // that fork copied from the test.
            _exit(127);
        }
        // While the parent holds a write end, its reads would never see the end of the output.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        close(m_out);
        close(m_err);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until it holds `lines` line ends or `timeout` passes.
    std::string ReadLines(int lines, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (CountLines() < lines) {
            // Worked out anew each round, so many small writes cannot stretch the total wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_stdout.append(buffer, static_cast<std::size_t>(n));
        }
        return m_stdout;
    }

    void Signal(int signal) { kill(m_pid, signal); }

    // Waits for the end and returns the exit code (128 + signal when killed).
    int Wait() {
        // A reaped child cannot be waited for again, so the first result is kept.
        if (m_exited)
            return m_status;
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_exited = true;
        // A child ended by SIGTERM (15) gives 143.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

    // Everything the child wrote (after Wait()).
    std::string Stdout() { return Drain(m_out, m_stdout); }
    std::string Stderr() { return Drain(m_err, m_stderr); }

private:
    int CountLines() const {
        int count = 0;
        for (const char c : m_stdout)
            count += c == '\n';
        return count;
    }
    // Blocks until the pipe's write ends are closed; a second call finds nothing new and returns
    // the same text.
    static std::string Drain(int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            into.append(buffer, static_cast<std::size_t>(n));
        return into;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    int m_status = -1;
    std::string m_stdout;
    std::string m_stderr;
};

} // namespace kestrova::test

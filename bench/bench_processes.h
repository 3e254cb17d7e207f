#pragma once
// Programs of ours run as processes by the benchmarks: from start to end, or the desktop
// program to its first paint, each with its wall time and its peak memory.
// Header only: every bench/*.cpp is a program of its own.

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrova::bench {

inline pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Run {
    double seconds = 0;
    double megabytes = 0; // peak resident memory
};

// The peak resident memory of a running process in MB (its VmHWM), 0 once it has ended.
// (wait4's ru_maxrss would count this program's own memory: a spawned child starts on it.)
inline double PeakMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// A process from start to end; its peak memory read every millisecond while it runs (the
// high-water mark only grows, so the last reading is the peak but for the last moment).
inline Run RunToEnd(const std::vector<std::string>& args) {
    Run run;
    run.seconds = Seconds([&] {
        const pid_t pid = Spawn(args);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            run.megabytes = std::max(run.megabytes, PeakMegabytes(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    return run;
}

inline bool LogHas(const std::string& log, const char* line) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(line) != std::string::npos;
}

// The desktop program to its first paint; stopped there.
inline Run StartToPaint(const std::string& program, const std::string& log) {
    std::filesystem::remove(log);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t pid = Spawn({program});
    unsetenv("QT_QPA_PLATFORM");
    for (;;) {
        if (LogHas(log, "Main window painted.")) {
            run.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("kestrova ended before its window was painted\n");
            return {-1, 0};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.megabytes = PeakMegabytes(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
}

} // namespace kestrova::bench

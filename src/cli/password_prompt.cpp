#include "cli/password_prompt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace kestrova::cli {

namespace {

// The terminal's settings while the password is typed, put back on every way out (also
// when Ctrl-C ends the program in the middle of the prompt).
termios g_savedTerminal{};
std::atomic<bool> g_echoOff{false};

extern "C" void OnPromptInterrupt(int signal) {
    if (g_echoOff.load())
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

bool ReadLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return c != EOF || !line.empty();
}

bool ReadPassword(const std::string& prompt, std::string& password) {
    if (!isatty(STDIN_FILENO))
        return ReadLine(password);
    std::cerr << prompt << std::flush;
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return false;
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    void (*previous)(int) = std::signal(SIGINT, OnPromptInterrupt);
    g_echoOff.store(true);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool read = ReadLine(password);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_echoOff.store(false);
    std::signal(SIGINT, previous);
    std::cerr << "\n";
    return read;
}

} // namespace kestrova::cli

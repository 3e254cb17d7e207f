// kestrova: the desktop program's entry point. The single-instance check hands a second
// instance's command line to the first; the first runs the start-up sequence (medium,
// preference store, catalog, Missing flags, embedding pass, start-up import). Until the
// desktop window exists, its place is taken by a window-less stand-in that prints each
// request as "KIND<TAB>TEXT" (KIND is none, import or view) on standard output, its own
// command line's first, until SIGINT or SIGTERM; a second instance hands its command line
// over and exits 0.

#include "app/brand_text.h"
#include "app/command_line.h"
#include "app/message_dialog.h"
#include "app/single_instance_guard.h"
#include "discovery/program_startup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace kestrova;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void PrintHelp() {
    std::cout << "Usage: kestrova [/import:FOLDER | /view:PHOTO]\n"
                 "       kestrova --help | --version\n\n"
                 "Starts "
              << ExpandBrandText("%1")
              << ", or hands the command line to the copy that already runs.\n"
                 "  /import:FOLDER  import the photos of FOLDER and show them\n"
                 "  /view:PHOTO     show the folder of PHOTO\n";
}

// Messages go to standard error; with no window to answer in, a question is answered
// Cancel (the embedding question comes again at the next start).
class ErrorStreamDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        std::cerr << text << "\n";
        return false;
    }
};

// The main window until the desktop window exists: its creation runs the start-up import,
// each request (this process's command line first) is printed, and its message loop waits
// for hand-overs from second instances until SIGINT or SIGTERM.
class HeadlessMainWindow final : public StartupMainWindow, private CommandLineReceiver {
public:
    HeadlessMainWindow(SingleInstanceGuard& guard, ProgramSession& session) : m_guard(guard) {
        session.RunStartupImport();
    }

    void PostCommandLine(const std::string& commandLine) override {
        ReceiveCommandLine(ParseCommandLine(commandLine), commandLine);
    }

    int RunMessageLoop() override {
        pollfd watched[2] = {{m_guard.ListeningFd(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(std::string("waiting for other instances failed: ") +
                                         std::strerror(errno));
            }
            if (watched[1].revents != 0)
                return 0;
            if (watched[0].revents != 0)
                m_guard.AcceptPending(*this);
        }
    }

private:
    void ReceiveCommandLine(const CommandLineRequest& request, const std::string&) override {
        std::cout << CommandLineKindName(request.kind) << "\t" << request.text << std::endl;
    }

    SingleInstanceGuard& m_guard;
};

class HeadlessWindows final : public StartupWindows {
public:
    explicit HeadlessWindows(SingleInstanceGuard& guard) : m_guard(guard) {}
    MessageDialog& Messages() override { return m_dialog; }
    std::unique_ptr<StartupProgressWindow> CreateProgressWindow() override { return nullptr; }
    std::unique_ptr<StartupMainWindow> CreateMainWindow(ProgramSession& session) override {
        return std::make_unique<HeadlessMainWindow>(m_guard, session);
    }

private:
    SingleInstanceGuard& m_guard;
    ErrorStreamDialog m_dialog;
};

bool InstallStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::cout << ExpandBrandText("%1 %2") << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
    }
    const std::string commandLine = CommandLineFromArguments(argc, argv);
    try {
        // Signals are caught before the guard exists so that a stop request arriving
        // during start-up still ends the first instance through its normal way out.
        if (!InstallStopSignals())
            throw std::runtime_error(std::string("cannot install signal handlers: ") +
                                     std::strerror(errno));
        SingleInstanceGuard guard;
        if (!guard.IsFirstInstance()) {
            guard.HandOver(commandLine);
            return 0;
        }
        HeadlessWindows windows(guard);
        return StartupSequence(windows).Run(commandLine);
    } catch (const std::exception& error) {
        std::cerr << "kestrova: " << error.what() << "\n";
        return 1;
    }
}

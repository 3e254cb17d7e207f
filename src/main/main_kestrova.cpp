// kestrova: the desktop program's entry point. Until the main window exists it runs the
// parts of start-up that need no window: the single-instance check with the command-line
// hand-over, removable-media mode, the preference store and the diagnostic log. The first
// instance then waits for hand-overs and prints each request as "KIND<TAB>TEXT" (KIND is
// none, import or view) on standard output, its own command line's first, until SIGINT or
// SIGTERM; a second instance hands its command line over and exits 0.

#include "app/brand_text.h"
#include "app/command_line.h"
#include "app/diagnostic_log.h"
#include "app/program_medium.h"
#include "app/single_instance_guard.h"
#include "app/string_table.h"
#include "platform/special_folders.h"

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

class PrintingReceiver final : public CommandLineReceiver {
public:
    void ReceiveCommandLine(const CommandLineRequest& request, const std::string&) override {
        std::cout << CommandLineKindName(request.kind) << "\t" << request.text << std::endl;
    }
};

bool InstallStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

int RunFirstInstance(SingleInstanceGuard& guard, const std::string& commandLine) {
    const bool removable = DecideRemovableMediaMode();
    SetRemovableMediaMode(removable);
    SetProcessPreferenceStore(MakeStartUpPreferenceStore(removable));
    WriteLogText("Opening Database...\n");
    if (removable && !CanWriteToFolder(ProgramFolder())) {
        std::cerr << LoadBrandText(118) << "\n";
        SetProcessPreferenceStore(nullptr);
        return 0;
    }
    WriteLogText("====================================\n");
    WriteLogText(ExpandBrandText("Starting %1, Version %2\n"));

    PrintingReceiver receiver;
    receiver.ReceiveCommandLine(ParseCommandLine(commandLine), commandLine);
    pollfd watched[2] = {{guard.ListeningFd(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::cerr << "kestrova: waiting for other instances failed: " << std::strerror(errno)
                      << "\n";
            break;
        }
        if (watched[1].revents != 0)
            break;
        if (watched[0].revents != 0)
            guard.AcceptPending(receiver);
    }
    WriteLogText("Gracefully closing.\n");
    SetProcessPreferenceStore(nullptr);
    return 0;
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
    const std::string commandLine = JoinCommandLine(argc, argv);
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
        return RunFirstInstance(guard, commandLine);
    } catch (const std::exception& error) {
        std::cerr << "kestrova: " << error.what() << "\n";
        return 1;
    }
}

// kestrova: the desktop program's entry point. "--help" and "--version" answer on standard
// output. Otherwise the single-instance check hands a second instance's command line to
// the first and exits 0; the first needs a display, and runs the start-up sequence
// (medium, preference store, catalog, Missing flags, embedding pass, the main window with
// its start-up import) and the message loop until the main window closes or SIGINT or
// SIGTERM arrives.

#include "app/brand_text.h"
#include "app/command_line.h"
#include "app/single_instance_guard.h"
#include "discovery/program_startup.h"
#include "ui/dialogs/qt_message_dialog.h"
#include "ui/main_window/device_import_driver.h"
#include "ui/main_window/guarded_application.h"
#include "ui/main_window/live_library_driver.h"
#include "ui/main_window/program_parts.h"
#include "ui/main_window/program_window.h"
#include "ui/main_window/shared_catalog_driver.h"
#include "ui/photo_view/clip_player.h"
#include "ui/program_fonts.h"
#include "ui/progress/progress_art.h"
#include "ui/progress/search_progress_window.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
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
    std::cout << "Usage: kestrova [FOLDER | PHOTO | /import:FOLDER | /view:PHOTO]\n"
                 "       kestrova --help | --version\n\n"
                 "Starts "
              << ExpandBrandText("%1")
              << ", or hands the command line to the copy that already runs.\n"
                 "  FOLDER          the same as /import:FOLDER (a file manager's way)\n"
                 "  PHOTO           the same as /view:PHOTO\n"
                 "  /import:FOLDER  import the photos of FOLDER and show them\n"
                 "  /view:PHOTO     show the folder of PHOTO\n";
}

bool InstallStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A display to open windows on: X11, Wayland, or a Qt platform named outright (the
// offscreen platform of tests, for example).
bool HasDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

// The desktop's windows for the start-up sequence.
class DesktopWindows final : public StartupWindows {
public:
    explicit DesktopWindows(SingleInstanceGuard& guard) : m_guard(guard) {}
    MessageDialog& Messages() override { return m_messages; }
    std::unique_ptr<StartupProgressWindow> CreateProgressWindow() override {
        return MakeStartupProgressWindow();
    }
    std::unique_ptr<StartupMainWindow> CreateMainWindow(ProgramSession& session) override {
        MainWindowOptions options;
        options.searchProgress = ProgramSearchProgress(session);
        auto window =
            std::make_unique<MainWindow>(session, &m_guard, ProgramParts(), std::move(options));
        // Photos written into the watched folders while the program runs join the library.
        new LiveLibraryDriver(session, *window, LiveLibraryDriver::DefaultOptions());
        // A catalog on a server: other programs' changes show at once, and a server that
        // goes away is said and waited for.
        new SharedCatalogDriver(session, *window);
        // A camera, a phone or a card plugged in is offered for import.
        new DeviceImportDriver(session, *window);
        // The keys of the photo (arrows, digits, letters) act while the window itself has
        // the focus, not a field of the card.
        window->setFocus(Qt::ActiveWindowFocusReason);
        window->showMaximized();
        window->raise();
        window->activateWindow();
        // A stop signal closes the window the normal way, so its edits are ended.
        auto* stop = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window.get());
        MainWindow* raw = window.get();
        QObject::connect(stop, &QSocketNotifier::activated, raw, [raw] {
            char bytes[16];
            while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            raw->SetBusy(false);
            raw->close();
        });
        return window;
    }

private:
    SingleInstanceGuard& m_guard;
    QtMessageDialog m_messages;
};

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
        if (!HasDisplay()) {
            std::cerr << "kestrova: no display (set DISPLAY or WAYLAND_DISPLAY); use kestrova-cli "
                         "for headless work\n";
            return 1;
        }
        PrepareClipFrames();
        GuardedApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        application.setWindowIcon(ProgramIcon());
        application.setDesktopFileName("kestrova");
        InstallProgramFonts();
        DesktopWindows windows(guard);
        return StartupSequence(windows).Run(commandLine);
    } catch (const std::exception& error) {
        std::cerr << "kestrova: " << error.what() << "\n";
        return 1;
    }
}

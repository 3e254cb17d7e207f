#include "ui/set_tabs/print_tab_actions.h"

#include "discovery/program_startup.h"
#include "output/cups_printer.h"
#include "ui/dialogs/print_commands.h"
#include "ui/main_window/program_window.h"

namespace kestrova {

void PrintTabPhotos(QWidget* owner, ProgramSession& session, PartsHost& host) {
    (void)host;
    CupsPrintService printers;
    RunPrintCommand(owner, session.Catalog(), &session.Cache(), session.Messages(), printers);
}

void UploadTabPhotos(QWidget* owner, ProgramSession& session, PartsHost& host, bool orderPrints) {
    // The main window's own link opener, so that result pages leave the program the way
    // every other link does; a host that is not the main window gets the desktop's.
    std::unique_ptr<LinkOpener> ownOpener;
    UrlOpener* opener = nullptr;
    if (auto* window = dynamic_cast<MainWindow*>(&host)) {
        opener = &window->Links();
    } else {
        ownOpener = std::make_unique<LinkOpener>(
            LinkOpener::DesktopWays([](const std::string&) { return false; }));
        opener = ownOpener.get();
    }
    RunUploadCommand(owner, session.Catalog(), &session.Cache(), host, session.Messages(), *opener,
                     orderPrints ? UploadKind::kOrder : UploadKind::kAlbum,
                     UploadJobSettings::FromPreferences());
}

} // namespace kestrova

#include "ui/set_tabs/print_tab_actions.h"

#include "app/message_dialog.h"
#include "discovery/program_startup.h"

namespace kestrova {

// Until the print and upload windows exist the buttons say so rather than do nothing.
void PrintTabPhotos(QWidget*, ProgramSession& session, PartsHost&) {
    session.Messages().Show("Printing from the window is not available yet; use kestrova-cli "
                            "print.",
                            false);
}

void UploadTabPhotos(QWidget*, ProgramSession& session, PartsHost&, bool) {
    session.Messages().Show("Uploading from the window is not available yet; use kestrova-cli "
                            "upload.",
                            false);
}

} // namespace kestrova

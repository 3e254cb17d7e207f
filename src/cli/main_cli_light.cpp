// kestrova-cli's own definitions of the commands its companion runs (see companion.h):
// defining them here keeps the linker from pulling the real ones, and with them the
// printing, mail and copy code and the libraries they need, into kestrova-cli.

#include "cli/commands.h"
#include "cli/companion.h"

namespace kestrova::cli {

int RunPrint(CliArgs&) {
    RunInCompanion();
}
int RunPrinters(CliArgs&) {
    RunInCompanion();
}
int RunEmail(CliArgs&) {
    RunInCompanion();
}
int RunCopy(CliArgs&) {
    RunInCompanion();
}

} // namespace kestrova::cli

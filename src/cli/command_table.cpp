#include "cli/cli_command.h"
#include "cli/commands.h"

namespace kestrova::cli {

// Keep in the order --help shows them.
const std::vector<CliCommand>& CliCommands() {
    static const std::vector<CliCommand> commands = {
        {"catalog", "catalog [--catalog DIR]",
         "Open (creating or upgrading) the catalog and print its values and view sizes",
         RunCatalog},
        {"pref", "pref KEY [VALUE [--int|--text]]",
         "Print a preference, or write one (a number when VALUE is a decimal integer)", RunPref},
        {"print", "print [--layout NAME|ROW] [--copies N|--fill] [--no-rotate] [--no-crop] [--labels title,caption,date] [--printer NAME [--paper NAME] [--landscape]] [--pdf OUT.pdf]", "Print the Print tab's photos (--pdf: to a PDF file at 300 dpi, Letter or --paper)", RunPrint},
        {"printers", "printers", "List the printers with their papers", RunPrinters},
    };
    return commands;
}

} // namespace kestrova::cli

// kestrova-cli: the program's core without windows, for scripts, servers without a
// display, and tests.

#include "app/brand_text.h"
#include "app/preference_store.h"
#include "app/program_medium.h"
#include "catalog/catalog_snapshots.h"
#include "catalog/sql_connection.h"
#include "cli/cli_command.h"
#include "cli/companion.h"
#include "cli/import_terminal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::cli;

namespace {

void PrintHelp(std::ostream& out) {
    out << "Usage: kestrova-cli [--catalog DIR] COMMAND [ARGUMENTS]\n"
           "       kestrova-cli --help | --version\n\n"
           "Every command takes --catalog DIR, before or after it, to use the catalog and\n"
           "thumbnails in DIR (default: $KESTROVA_HOME, else $XDG_DATA_HOME/Kestrova), or\n"
           "--catalog postgresql://USER@HOST/DATABASE for a catalog on a PostgreSQL server\n"
           "(its password from ~/.pgpass or PGPASSFILE, else asked).\n\n"
           "Commands:\n";
    for (const CliCommand& command : CliCommands())
        out << "  " << command.usage << "\n      " << command.summary << "\n";
    out << "\nTab-separated output writes a backslash, tab or line break inside a field as \\\\,\n"
           "\\t or \\n, so that every record is one line.\n";
    out << "\nExit status: 0 success, 1 failure, 2 bad usage.\n";
}

} // namespace

int main(int argc, char** argv) {
    RememberCommandLine(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << ExpandBrandText("%1 %2") << "\n";
        return kExitOk;
    }
    // Options every command takes may also come before the command; they then count as
    // if given first after it (a later one after the command still wins).
    std::vector<std::string> leading;
    while (!args.empty() && (args[0] == "--catalog" || args[0].rfind("--catalog=", 0) == 0)) {
        const std::size_t taken = args[0] == "--catalog" ? 2 : 1;
        if (args.size() < taken) {
            std::cerr << "kestrova-cli: --catalog needs a value\n";
            PrintHelp(std::cerr);
            return kExitUsage;
        }
        leading.insert(leading.end(), args.begin(), args.begin() + static_cast<long>(taken));
        args.erase(args.begin(), args.begin() + static_cast<long>(taken));
    }
    if (args.empty()) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    args.insert(args.begin() + 1, leading.begin(), leading.end());
    const std::string name = args[0];
    for (const CliCommand& command : CliCommands()) {
        if (name != command.name)
            continue;
        try {
            CliArgs rest(std::vector<std::string>(args.begin() + 1, args.end()));
            // --catalog DIR chooses the data folder for every command, --catalog
            // postgresql://... a catalog on a server.
            if (auto folder = rest.TakeOption("--catalog")) {
                if (IsServerLocation(*folder))
                    setenv("KESTROVA_CATALOG", folder->c_str(), 1);
                else
                    setenv("KESTROVA_HOME", folder->c_str(), 1);
            }
            if (rest.TakeFlag("--help")) {
                std::cout << "Usage: kestrova-cli " << command.usage << "\n";
                return kExitOk;
            }
            // Every command reads its settings, and writes debug.log when "EnableLogging"
            // is on, from the store the program itself would use.
            if (!ProcessPreferenceStore()) {
                const bool removable = DecideRemovableMediaMode();
                SetRemovableMediaMode(removable);
                SetProcessPreferenceStore(MakeStartUpPreferenceStore(removable));
            }
            const int code = command.run(rest);
            // A clean end of a command that had the catalog open keeps the day's copy.
            if (code == kExitOk && !CatalogOpenedByThisRun().empty())
                TakeDailySnapshotQuietly(CatalogOpenedByThisRun());
            return code;
        } catch (const UsageError& e) {
            std::cerr << "kestrova-cli " << name << ": " << e.what() << "\nUsage: kestrova-cli "
                      << command.usage << "\n";
            return kExitUsage;
        } catch (const std::exception& e) {
            std::cerr << "kestrova-cli " << name << ": " << e.what() << "\n";
            return kExitFailure;
        }
    }
    std::cerr << "kestrova-cli: unknown command \"" << name << "\" (see --help)\n";
    return kExitUsage;
}

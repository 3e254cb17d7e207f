#include "cli/cli_command.h"
#include "cli/commands.h"

namespace kestrova::cli {

// Keep in the order --help shows them.
const std::vector<CliCommand>& CliCommands() {
    static const std::vector<CliCommand> commands = {
    };
    return commands;
}

} // namespace kestrova::cli

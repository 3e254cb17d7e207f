#pragma once
// kestrova-cli and its companion program kestrova-cli-output. The commands that print,
// mail and copy need Qt's GUI modules and CUPS, and loading those libraries (some fifty
// with what they pull in) costs more than a small command's whole work. So kestrova-cli
// is built without them and hands those commands to kestrova-cli-output, which is built
// with every command and lives in the same folder.

namespace kestrova::cli {

// Keeps this process's command line for RunInCompanion. Called first thing by main.
void RememberCommandLine(int argc, char** argv);

// Replaces this process with kestrova-cli-output from this program's own folder, run with
// the command line RememberCommandLine kept. Returns only by throwing, with the path and
// the reason, when the program cannot be started.
[[noreturn]] void RunInCompanion();

} // namespace kestrova::cli

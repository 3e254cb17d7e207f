// kestrova-setup: the program's installer copy. "kestrova-setup /copy FOLDER" copies the
// program's files into FOLDER, so that the program runs from there (from a removable disk
// in Active Disk mode, keeping its catalog and preferences beside itself). The copy run of
// the Copy tab starts it with the folder the photos went to.

#include "output/program_bundle.h"
#include "platform/special_folders.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

std::vector<std::string> BuiltPrograms() {
    std::vector<std::string> paths;
#ifdef KESTROVA_BUILT_PROGRAMS
    const std::string list = KESTROVA_BUILT_PROGRAMS;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
#endif
    return paths;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "Usage: kestrova-setup /copy FOLDER\n"
                     "Copies the program's files (kestrova, kestrova-cli, kestrova-cli-output,\n"
                     "kestrova-setup, QuickStart.htm) into FOLDER.\n";
        return 0;
    }
    if (args.size() != 2 || args[0] != "/copy" || args[1].empty()) {
        std::cerr << "Usage: kestrova-setup /copy FOLDER\n";
        return 2;
    }
    const std::string folder = args[1];
    try {
        const std::vector<std::string> files =
            LocateProgramBundle(ProgramFolder(), BuiltPrograms());
        CopyProgramBundle(files, folder);
    } catch (const std::exception& e) {
        std::cerr << "kestrova-setup: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Copied";
    for (const char* program : kBundlePrograms)
        std::cout << " " << program;
    std::cout << " to " << folder << "\n";
    return 0;
}

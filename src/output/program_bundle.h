#pragma once
// The installer copy: the program's files copied into a folder so that the program runs
// from there, for example in Active Disk mode from a removable disk that also holds the
// copied photos. The bundle is the desktop program, the command-line tool with the
// companion that runs its printing, mail and copy commands, the setup program itself and
// the quick-start page that Help opens; they keep their data beside themselves when
// started from such a disk.
//
// Blocks on the file system.

#include <string>
#include <vector>

namespace kestrova {

// The programs of the bundle, by file name.
inline constexpr const char* kBundlePrograms[] = {"kestrova", "kestrova-cli", "kestrova-cli-output",
                                                  "kestrova-setup"};

// The quick-start page, by file name: beside the program in a build or a copy, under
// share/kestrova/ of an installed tree.
inline constexpr const char* kQuickStartFileName = "QuickStart.htm";

// The path of each bundle program: the file of that name in `programFolder`, else the
// first path in `fallbacks` whose base name matches (the build tree keeps the programs in
// separate folders); then the quick-start page: beside `programFolder`, beside one of the
// fallbacks, else in `programFolder`/../share/kestrova. Throws std::runtime_error naming
// the file that cannot be found.
std::vector<std::string> LocateProgramBundle(const std::string& programFolder,
                                             const std::vector<std::string>& fallbacks);

// Copies each file into `folder` under its own name. Each copy is written to a temporary
// file there, flushed, compared byte for byte with its source and then renamed over an
// older copy of the same name, so the folder holds the old or the new program, never half
// of one; it keeps its source's permission bits. A file that already is its own source
// (copying into the program's own folder) is left alone. Throws std::runtime_error naming
// the file and the reason; files copied before the failure stay.
void CopyProgramBundle(const std::vector<std::string>& files, const std::string& folder);

} // namespace kestrova

#pragma once
// Entry points of the kestrova-cli commands, one per command, each in its own file
// (cmd_NAME.cpp). Add new commands here and to the table in command_table.cpp.

#include "cli/cli_command.h"

namespace kestrova::cli {

int RunPref(CliArgs& args);
int RunCatalog(CliArgs& args);
int RunInspect(CliArgs& args);
int RunThumbnail(CliArgs& args);
int RunResave(CliArgs& args);
int RunList(CliArgs& args);
int RunInfo(CliArgs& args);
int RunSet(CliArgs& args);
int RunFlag(CliArgs& args);
int RunImport(CliArgs& args);
int RunFolders(CliArgs& args);
int RunEmbed(CliArgs& args);
int RunXmp(CliArgs& args);
int RunFetch(CliArgs& args);
int RunProxy(CliArgs& args);
int RunPac(CliArgs& args);
int RunPrint(CliArgs& args);
int RunPrinters(CliArgs& args);
int RunEdit(CliArgs& args);
int RunRevert(CliArgs& args);
int RunEmail(CliArgs& args);
int RunCopy(CliArgs& args);
int RunUpload(CliArgs& args);
int RunCheckUpdate(CliArgs& args);
int RunSnapshots(CliArgs& args);
int RunRestore(CliArgs& args);
int RunDoctor(CliArgs& args);
int RunDuplicates(CliArgs& args);
int RunImportDevice(CliArgs& args);
} // namespace kestrova::cli

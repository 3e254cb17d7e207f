// kestrova-cli flag PHOTO print|email|copy|deleted on|off: puts the photo in a tab (or
// the Deleted photos) or takes it out, as the filmstrip's buttons do.

#include "catalog/photo_catalog.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"

#include <map>

namespace kestrova::cli {

int RunFlag(CliArgs& args) {
    const std::vector<std::string> values = args.ExactPositionals(3);
    static const std::map<std::string, int> flags = {{"deleted", kFlagTossed},
                                                     {"email", kFlagToEmail},
                                                     {"print", kFlagToRemotePrint},
                                                     {"copy", kFlagToCopy}};
    const auto flag = flags.find(values[1]);
    if (flag == flags.end())
        throw UsageError("unknown flag \"" + values[1] + "\" (print, email, copy or deleted)");
    if (values[2] != "on" && values[2] != "off")
        throw UsageError("say on or off, not \"" + values[2] + "\"");
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    AssetRef photo = FindPhotoArgument(catalog, values[0]);
    photo.SetFlag(flag->second, values[2] == "on");
    return kExitOk;
}

} // namespace kestrova::cli

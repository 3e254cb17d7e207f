/*
 * Decides at start-up whether the program runs from a removable medium, records that mode
 * process-wide, and then builds the preference store that fits it.
 */
#include "app/program_medium.h"

#include "app/brand_text.h"
#include "app/ini_preference_store.h"
#include "app/registry_preference_store.h"
#include "platform/mounts.h"
#include "platform/special_folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

bool DecideRemovableMediaMode() {
    // An empty variable counts as unset; a non-empty text other than "1" turns the mode off.
    if (const char* forced = std::getenv("KESTROVA_ACTIVE_DISK"); forced && *forced)
        return std::string(forced) == "1";
    return IsOnRemovableMedium(ProgramFolder());
}

bool CanWriteToFolder(const std::string& folder) {
    const std::string probe = folder + "/x###x";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::unique_ptr<PreferenceStore> MakeStartUpPreferenceStore(bool removableMedia) {
    if (removableMedia)
        return std::make_unique<IniPreferenceStore>();
    return std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser);
}

bool SettleProgramMedium() {
    const bool removable = DecideRemovableMediaMode();
    SetRemovableMediaMode(removable);
    // A store installed earlier stays, so a repeated call does not swap the store under code that
    // already holds its pointer.
    if (!ProcessPreferenceStore())
        SetProcessPreferenceStore(MakeStartUpPreferenceStore(removable));
    return removable;
}

} // namespace kestrova

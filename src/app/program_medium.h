#pragma once
// Start-up decisions about the medium the program runs from: removable-media ("Active
// Disk") mode, whether the program's folder can be written, and the preference store
// that follows from the mode.

#include "app/preference_store.h"

#include <memory>
#include <string>

namespace kestrova {

// True when the program's own folder is on a removable medium or a CD/DVD (see
// IsOnRemovableMedium). The environment variable KESTROVA_ACTIVE_DISK set to "1" or "0"
// decides instead, for scripts and tests that cannot mount a medium. Reads
// /proc/self/mountinfo and sysfs.
bool DecideRemovableMediaMode();

// The start-up writability test: creates (replacing) the file "x###x" in `folder`,
// closes it and deletes it. False when it cannot be created.
bool CanWriteToFolder(const std::string& folder);

// The process-wide store start-up makes: IniPreferenceStore in the program's folder in
// removable-media mode, otherwise RegistryPreferenceStore for the current user.
std::unique_ptr<PreferenceStore> MakeStartUpPreferenceStore(bool removableMedia);

// The one place where a program settles what follows from its medium: decides
// removable-media mode, records it process-wide (brand texts, the catalog folder) and
// installs the process-wide preference store for that mode unless one is installed
// already. Returns the mode. Every program calls it before it reads a preference or opens
// the catalog, so the desktop program and each kestrova-cli command agree on both.
bool SettleProgramMedium();

} // namespace kestrova

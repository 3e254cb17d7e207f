// Any bytes as a key file and as prefs.ini: reads must not crash, and a write that
// succeeds must read back, whatever else the file holds.

#include "app/ini_preference_store.h"
#include "app/registry_preference_store.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace kestrova;

namespace {

// Made once per process and reused for each input, so later inputs overwrite the same files. If
// mkdtemp fails, /tmp itself is used.
std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/kestrova-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // Truncating keeps the tail of a longer earlier input out of this one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Exercise(PreferenceStore& store) {
    for (const char* key : {"Sync", "Login", "Blob", "K"}) {
        store.Exists(key);
        store.ReadString(key);
        store.ReadInt(key);
        std::uint8_t buffer[16];
        std::size_t length = sizeof buffer;
        store.ReadBinary(key, buffer, length);
    }
    const std::string value = "v \"1\" \\ [x]";
    // A refused write is acceptable for a damaged file; only a write reported as successful must
    // read back.
    if (store.WriteString("Fz", value) && store.ReadString("Fz") != value)
        __builtin_trap();
    // Reads Fz again, not Fn, to catch an integer write that damages its neighbour.
    if (store.WriteInt("Fn", -3) && store.ReadString("Fz") != value)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reg = Folder() + "/user.reg";
    Put(reg, data, size);
    RegistryPreferenceStore registry(RegistryPreferenceStore::Root::CurrentUser, reg);
    Exercise(registry);

    // This store is given only the folder, so the file name has to be prefs.ini.
    Put(Folder() + "/prefs.ini", data, size);
    IniPreferenceStore ini(Folder());
    Exercise(ini);
    return 0;
}

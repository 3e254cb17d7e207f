/*
 * Holds the process's one preference store and forwards static-style calls to it. Each Preferences
 * function looks the store up again and gives a fixed fallback when none is set. PreferenceStore
 * builds its convenience calls on the ReadInt and WriteInt of the concrete store. The slot has no
 * lock, so set the store before other threads use it.
 */
#include "app/preference_store.h"

#include <utility>

namespace kestrova {
namespace {

std::unique_ptr<PreferenceStore>& ProcessStoreSlot() {
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

} // namespace

bool PreferenceStore::ReadBool(const std::string& key) {
    const std::int32_t value = ReadInt(key);
    // -1 stands for a missing key, so it reads as false; any other non-zero number is true.
    return value != -1 && value != 0;
}

bool PreferenceStore::WriteBool(const std::string& key, bool value) {
    return WriteInt(key, value ? 1 : 0);
}

std::int32_t PreferenceStore::ReadIntOrZero(const std::string& key) {
    const std::int32_t value = ReadInt(key);
    // A stored -1 cannot be told from a missing key and also becomes 0.
    return value == -1 ? 0 : value;
}

bool PreferenceStore::WriteIntValue(const std::string& key, std::int32_t value) {
    return WriteInt(key, value);
}

void SetProcessPreferenceStore(std::unique_ptr<PreferenceStore> store) {
    // Takes ownership and destroys the previous store, so pointers obtained earlier from
    // ProcessPreferenceStore become invalid.
    ProcessStoreSlot() = std::move(store);
}

PreferenceStore* ProcessPreferenceStore() {
    return ProcessStoreSlot().get();
}

bool Preferences::Exists(const std::string& key) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store && store->Exists(key);
}

std::string Preferences::ReadString(const std::string& key) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store ? store->ReadString(key) : std::string();
}

bool Preferences::WriteString(const std::string& key, const std::string& text) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store && store->WriteString(key, text);
}

std::int32_t Preferences::ReadInt(const std::string& key) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store ? store->ReadInt(key) : -1;
}

bool Preferences::WriteInt(const std::string& key, std::int32_t value) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store && store->WriteInt(key, value);
}

bool Preferences::WriteBinary(const std::string& key, const std::uint8_t* bytes,
                              std::size_t length) {
    PreferenceStore* store = ProcessPreferenceStore();
    return store && store->WriteBinary(key, bytes, length);
}

bool Preferences::ReadBinary(const std::string& key, std::uint8_t* buffer, std::size_t& length) {
    PreferenceStore* store = ProcessPreferenceStore();
    if (!store) {
        // Without a store the length is cleared, whereas a failed read in IniPreferenceStore
        // leaves it as it was.
        length = 0;
        return false;
    }
    return store->ReadBinary(key, buffer, length);
}

} // namespace kestrova

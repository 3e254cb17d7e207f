#pragma once
// Typed key/value preferences that do not belong to the catalog. Two stores implement the
// interface: RegistryPreferenceStore (typed values in a REGEDIT4 key file) and
// IniPreferenceStore ("prefs.ini" beside the program, used on removable media). Start-up
// installs one process-wide store; every other part reaches it through Preferences.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Overridden by each store.
    virtual bool Exists(const std::string& key) = 0;
    virtual std::string ReadString(const std::string& key) = 0;
    virtual bool WriteString(const std::string& key, const std::string& text) = 0;
    // -1 when the key is missing or holds another kind of value.
    virtual std::int32_t ReadInt(const std::string& key) = 0;
    virtual bool WriteInt(const std::string& key, std::int32_t value) = 0;
    virtual bool WriteBinary(const std::string& key, const std::uint8_t* bytes,
                             std::size_t length) = 0;
    // `length` is the buffer size on entry and the byte count on success.
    virtual bool ReadBinary(const std::string& key, std::uint8_t* buffer, std::size_t& length) = 0;

    // Shared, built on the seven above.
    bool ReadBool(const std::string& key);
    bool WriteBool(const std::string& key, bool value);
    std::int32_t ReadIntOrZero(const std::string& key);
    bool WriteIntValue(const std::string& key, std::int32_t value);
};

// Installs the process-wide store (taking ownership); nullptr frees it. Not thread-safe:
// start-up and shut-down only.
void SetProcessPreferenceStore(std::unique_ptr<PreferenceStore> store);
// The process-wide store, or nullptr before start-up made one.
PreferenceStore* ProcessPreferenceStore();

// A stateless forwarder to the process-wide store; create it on the stack. Without a
// process-wide store every read is "missing" and every write fails.
class Preferences final : public PreferenceStore {
public:
    bool Exists(const std::string& key) override;
    std::string ReadString(const std::string& key) override;
    bool WriteString(const std::string& key, const std::string& text) override;
    std::int32_t ReadInt(const std::string& key) override;
    bool WriteInt(const std::string& key, std::int32_t value) override;
    bool WriteBinary(const std::string& key, const std::uint8_t* bytes,
                     std::size_t length) override;
    bool ReadBinary(const std::string& key, std::uint8_t* buffer, std::size_t& length) override;
};

} // namespace kestrova

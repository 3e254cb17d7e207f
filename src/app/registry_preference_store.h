#pragma once
// Preferences as typed values (text, 32-bit number, bytes) in a key file of the REGEDIT4
// text form, one file per root:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kestrova]
//   "Login"="anna"
//   "Sync"=dword:00000001
//   "Window"=hex:01,02,ff
//
// The current user's file is $XDG_CONFIG_HOME/Kestrova/user.reg; the local machine's is
// the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) + /Kestrova/machine.reg, which
// an ordinary user can read but not write (a write there simply fails).
//
// Every read looks at the file as it is now, so that two programs sharing it (the desktop
// program and kestrova-cli) see each other's writes. Every write re-reads the file under
// an advisory lock, changes the one value line and replaces the file atomically (a
// temporary file in the same folder, flushed to disk, then renamed over the old one): a
// crash leaves the old or the new file, never a truncated one. Lines the store does not
// understand, other keys and other values are kept as they are. Reads never change the
// file. All operations block on file I/O; not for concurrent use of one object.

#include "app/preference_store.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class RegistryPreferenceStore final : public PreferenceStore {
public:
    enum class Root { CurrentUser, LocalMachine };
    // What a value holds; Other for a type this program never writes (hex(2): and the
    // like), which exists but reads as the wrong kind.
    enum class Kind { Missing, Text, Number, Bytes, Other };

    // The file of `root`, as the environment names it at construction. Never throws;
    // the file and its folder are made by the first write.
    explicit RegistryPreferenceStore(Root root);
    // A store over the given file, with the key header of `root`.
    RegistryPreferenceStore(Root root, std::string filePath);

    // The file of `root` as the environment names it now.
    static std::string DefaultFilePath(Root root);

    bool Exists(const std::string& key) override;
    // The text when the value is a text; otherwise empty.
    std::string ReadString(const std::string& key) override;
    bool WriteString(const std::string& key, const std::string& text) override;
    // The number when the value is a 32-bit number; otherwise -1.
    std::int32_t ReadInt(const std::string& key) override;
    bool WriteInt(const std::string& key, std::int32_t value) override;
    bool WriteBinary(const std::string& key, const std::uint8_t* bytes,
                     std::size_t length) override;
    // Only a byte value: a buffer smaller than the value gives false and copies nothing
    // (`length` then tells the size needed); a missing value or one of another kind sets
    // `length` to 0 and gives false.
    bool ReadBinary(const std::string& key, std::uint8_t* buffer, std::size_t& length) override;

    Kind KindOf(const std::string& key);
    // The whole byte value, or nothing when the value is missing or not bytes.
    std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& key);

    const std::string& FilePath() const { return m_filePath; }
    // What in the file this store cannot read, one text per fault ("line 7: not a value
    // line"): no header, lines of the program's key that are no value, values of no form it
    // knows. Empty for a sound file and for a missing one.
    std::vector<std::string> Problems() const;
    // Why the last write failed ("Permission denied", …); empty after a success.
    const std::string& LastError() const { return m_lastError; }

    // The value-line forms, exposed for tests: the quoted and escaped text of a name or
    // a text value, and its reverse (nothing for a malformed quoted text).
    static std::string QuoteText(const std::string& text);
    static std::optional<std::string> UnquoteText(const std::string& quoted, std::size_t& end);

private:
    struct Value {
        Kind kind = Kind::Missing;
        std::string text;
        std::int32_t number = -1;
        std::vector<std::uint8_t> bytes;
    };
    Value Find(const std::string& key);
    static std::optional<Value> ParseValueText(const std::string& text);
    bool Store(const std::string& key, const std::string& valueText);

    std::string m_header;
    std::string m_filePath;
    std::string m_lastError;
};

} // namespace kestrova

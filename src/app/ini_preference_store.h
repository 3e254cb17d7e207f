#pragma once
// Preferences in the standard INI text form, used when the program runs from removable
// media so that nothing is written to the computer: the file "prefs.ini" in the program's
// own folder, every key in the section "[prefs]", one "key=value" line each. It follows
// the profile-file functions of the original platform:
//
//   - section and key names match ignoring ASCII case; the first matching line wins;
//     blanks around names and values are not part of them, and one pair of matching
//     quotes around a value is removed on reading;
//   - a missing key reads as the text "x@@@@x"; lines without "=" read as missing;
//   - numbers are read like GetPrivateProfileInt (blanks, a sign, "0x"/"0o"/"0b", then
//     digits up to the first other character; missing or empty gives -1);
//   - bytes are stored as two hexadecimal digits per byte followed by their sum modulo
//     256 as two more digits.
//
// Reads never change the file. Every write re-reads the file under an advisory lock,
// changes or adds the one line and replaces the file atomically (temporary file in the
// same folder, flushed, renamed), keeping every other line and section as it was.
// Blocks on file I/O; not for concurrent use of one object.

#include "app/preference_store.h"

#include <optional>
#include <string>

namespace kestrova {

class IniPreferenceStore final : public PreferenceStore {
public:
    // The text every string read is given as the default for a missing key.
    static constexpr const char* kMissingText = "x@@@@x";

    // "prefs.ini" (string 145) in the program's own folder.
    IniPreferenceStore();
    // "prefs.ini" in `folder`.
    explicit IniPreferenceStore(const std::string& folder);

    bool Exists(const std::string& key) override;
    std::string ReadString(const std::string& key) override;
    // Refuses (false) texts holding a line break or a zero byte, which the line form
    // cannot hold, and key names that could not be read back as the same key.
    bool WriteString(const std::string& key, const std::string& text) override;
    std::int32_t ReadInt(const std::string& key) override;
    bool WriteInt(const std::string& key, std::int32_t value) override;
    bool WriteBinary(const std::string& key, const std::uint8_t* bytes,
                     std::size_t length) override;
    // True only when the stored value holds exactly `length` bytes with a matching sum;
    // `buffer` and `length` are left alone otherwise.
    bool ReadBinary(const std::string& key, std::uint8_t* buffer, std::size_t& length) override;

    const std::string& FilePath() const { return m_filePath; }
    // Why the last write failed; empty after a success.
    const std::string& LastError() const { return m_lastError; }

    // GetPrivateProfileInt's reading of a value text, for tests.
    static std::int32_t ParseProfileInt(const std::string& text);

private:
    std::optional<std::string> Find(const std::string& key);
    bool Store(const std::string& key, const std::string& value);

    std::string m_filePath;
    std::string m_lastError;
};

} // namespace kestrova

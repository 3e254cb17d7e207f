/*
 * Keeps typed preferences as text lines in one INI file. Reads go through Find and writes through
 * Store; both load the whole file, split it into lines and let Locate pick the line for the key,
 * so no file content is kept between calls. The typed methods only convert between their type and
 * the text of a value. What Store accepts and how it quotes depend on the trimming and parsing
 * helpers that Find uses, so a change to either side has to keep a written value reading back the
 * same.
 */
#include "app/ini_preference_store.h"

#include "app/string_table.h"
#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/digit_value.h"
#include "platform/special_folders.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrova {
namespace {

constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
constexpr const char* kSection = "prefs";
// GetPrivateProfileInt reads the value into a buffer of 30 characters.
constexpr std::size_t kIntTextLimit = 29;
// Exists reads into 8 characters: at most 7 of the value take part in the comparison.
constexpr std::size_t kExistsReadLimit = 7;

// Trim and Store share this set: what counts as blank here is stripped on reading, and a value
// with such a character at either end gets quotes on writing. The line feed is absent because
// SplitLines has already cut the text there.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\x1a';
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

struct FileLines {
    std::vector<std::string> lines;
    bool crlf = false;
};

FileLines SplitLines(const std::string& content) {
    FileLines result;
    // One CRLF anywhere decides for the whole file: Store then ends every line that way, also
    // those that had a bare line feed.
    result.crlf = content.find("\r\n") != std::string::npos;
    // A UTF-8 byte order mark is skipped, as it would otherwise stand before the "[" of a
    // first-line section and hide it.
    std::size_t start = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.lines.push_back(std::move(line));
        // Moving past the line feed means a final one adds no empty line: "a\nb" and "a\nb\n" both
        // give two lines.
        start = end + 1;
    }
    return result;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    const std::size_t close = trimmed.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    // Text after the bracket is ignored, so "[ prefs ] x" names the section "prefs".
    return Trim(trimmed.substr(1, close - 1));
}

// The key and raw value of a "key=value" line, or nothing for any other line.
std::optional<std::pair<std::string, std::string>> KeyLine(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    // The first "=" separates, so a value may contain more of them: "a = b=c" gives "a" and "b=c".
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    return std::make_pair(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)));
}

// The line numbers are indexes into FileLines::lines and mean something only with their found flag
// set. The exception is sectionEnd, one past the section's last line, or the number of lines when
// no other header follows.
struct Located {
    bool sectionFound = false;
    std::size_t sectionLine = 0;
    std::size_t sectionEnd = 0;
    bool keyFound = false;
    std::size_t keyLine = 0;
    std::string keySpelling;
    std::string value;
};

// Only the first matching section is searched; a later one of the same name is ignored. The scan
// goes on after the key is found, because the section's end is still wanted. For the lines "[x]",
// "[prefs]", "a=1", "", "[y]" and key "a", sectionLine is 1, keyLine 2 and sectionEnd 4.
Located Locate(const FileLines& file, const std::string& key) {
    Located at;
    bool inside = false;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        if (std::optional<std::string> section = SectionName(file.lines[i])) {
            if (inside) {
                at.sectionEnd = i;
                return at;
            }
            if (!at.sectionFound && EqualsIgnoringAsciiCase(*section, kSection)) {
                inside = true;
                at.sectionFound = true;
                at.sectionLine = i;
            }
            continue;
        }
        if (!inside || at.keyFound)
            continue;
        if (auto entry = KeyLine(file.lines[i]);
            entry && EqualsIgnoringAsciiCase(entry->first, key)) {
            at.keyFound = true;
            at.keyLine = i;
            at.keySpelling = entry->first;
            at.value = entry->second;
        }
    }
    at.sectionEnd = file.lines.size();
    return at;
}

// A key name that reads back as itself.
bool UsableKey(const std::string& key) {
    // Blanks at the ends would be trimmed away on reading, and KeyLine skips lines that start with
    // "[" or ";".
    if (key.empty() || key != Trim(key) || key.front() == '[' || key.front() == ';')
        return false;
    for (const char c : key) {
        if (c == '=' || c == '\n' || c == '\r' || c == '\0')
            return false;
    }
    return true;
}

} // namespace

IniPreferenceStore::IniPreferenceStore() : IniPreferenceStore(ProgramFolder()) {}

IniPreferenceStore::IniPreferenceStore(const std::string& folder)
    : m_filePath(folder + (folder.ends_with('/') ? "" : "/") + LoadString(145)) {}

std::optional<std::string> IniPreferenceStore::Find(const std::string& key) {
    std::string error;
    const std::optional<std::string> content = ReadWholeFile(m_filePath, kMaxFileBytes, error);
    // A file that cannot be read looks the same to the caller as a missing key.
    if (!content || !UsableKey(key))
        return std::nullopt;
    Located at = Locate(SplitLines(*content), key);
    if (!at.keyFound)
        return std::nullopt;
    const std::string& value = at.value;
    // The profile functions drop one pair of matching quotes around a value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return std::move(at.value);
}

bool IniPreferenceStore::Store(const std::string& key, const std::string& value) {
    if (!UsableKey(key)) {
        m_lastError = "unusable preference name";
        return false;
    }
    // The explicit length 3 makes the zero byte part of the set; without it the string would end
    // before that byte.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        m_lastError = "a preference value cannot hold a line break";
        return false;
    }
    const auto slash = m_filePath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : m_filePath.substr(0, slash));
    // The lock must span the read, the edit and the replacement. Otherwise two writers could start
    // from the same content and the later one would undo the earlier one's change.
    FolderLock lock(folder);

    std::string error;
    std::optional<std::string> content = ReadWholeFile(m_filePath, kMaxFileBytes, error);
    if (!content) {
        // Only a file that does not exist may start out empty. Going on after another read error
        // would replace the user's file with one holding this key alone. The test needs errno as
        // the read left it, so no other call may come between.
        if (errno != ENOENT) {
            m_lastError = error;
            return false;
        }
        content.emplace();
    }
    FileLines file = SplitLines(*content);
    // A value that reading would change (blanks at its ends, or quotes around it) is
    // written inside quotes, which reading removes again.
    std::string stored = value;
    // For example "a" with its quotes is stored as ""a"", and reading strips the outer pair only.
    // A lone quote character needs none, since reading strips nothing from a value shorter than
    // two characters.
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                           (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front())))
        stored = "\"" + value + "\"";

    const Located at = Locate(file, key);
    if (at.keyFound) {
        // The file's own spelling of the key stays, but blanks around "=" go: storing 4 as "Size"
        // over "size = 3" gives "size=4".
        file.lines[at.keyLine] = at.keySpelling + "=" + stored;
    } else if (at.sectionFound) {
        // Steps back over blank lines at the section's end, so the new key joins the others and
        // the gap before the next header remains. The bound keeps it below the section's own
        // header.
        std::size_t insertAt = at.sectionEnd;
        while (insertAt > at.sectionLine + 1 && Trim(file.lines[insertAt - 1]).empty())
            --insertAt;
        file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                          key + "=" + stored);
    } else {
        if (!file.lines.empty() && !Trim(file.lines.back()).empty())
            file.lines.push_back("");
        file.lines.push_back(std::string("[") + kSection + "]");
        file.lines.push_back(key + "=" + stored);
    }
    std::string bytes;
    const char* eol = file.crlf ? "\r\n" : "\n";
    for (const std::string& line : file.lines)
        bytes += line + eol;
    return ReplaceFileAtomically(m_filePath, bytes, 0644, m_lastError);
}

// A stored text equal to the marker also counts as missing. A longer one such as "x@@@@xy" differs
// in its seventh character and counts as present.
bool IniPreferenceStore::Exists(const std::string& key) {
    const std::string value = Find(key).value_or(kMissingText);
    return value.substr(0, kExistsReadLimit) != kMissingText;
}

std::string IniPreferenceStore::ReadString(const std::string& key) {
    return Find(key).value_or(kMissingText);
}

bool IniPreferenceStore::WriteString(const std::string& key, const std::string& text) {
    return Store(key, text);
}

// Only an empty text gives -1; one without leading digits, such as "abc", gives 0. " -0x1F" gives
// -31 and "12abc" gives 12. A stored -1 cannot be told from a missing key by ReadInt.
std::int32_t IniPreferenceStore::ParseProfileInt(const std::string& text) {
    const std::string limited = text.substr(0, kIntTextLimit);
    if (limited.empty())
        return -1;
    std::size_t at = 0;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed and being
    // skipped as blanks.
    while (at < limited.size() && static_cast<unsigned char>(limited[at]) <= ' ')
        ++at;
    bool minus = false;
    if (at < limited.size() && (limited[at] == '+' || limited[at] == '-')) {
        minus = limited[at] == '-';
        ++at;
    }
    unsigned base = 10;
    if (at + 1 < limited.size() && limited[at] == '0') {
        const char kind = limited[at + 1];
        // Only lower-case prefixes count, and a plain leading zero does not mean octal: "010" is
        // 10.
        base = kind == 'b' ? 2 : kind == 'o' ? 8 : kind == 'x' ? 16 : 10;
        if (base != 10)
            at += 2;
    }
    std::uint32_t total = 0;
    for (; at < limited.size(); ++at) {
        const char c = limited[at];
        const int digit = DigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            break;
        // Unsigned arithmetic keeps the overflow well defined: "4294967297" gives 1.
        total = total * base + static_cast<std::uint32_t>(digit); // wraps like the original
    }
    return static_cast<std::int32_t>(minus ? 0u - total : total);
}

std::int32_t IniPreferenceStore::ReadInt(const std::string& key) {
    const std::optional<std::string> value = Find(key);
    return value ? ParseProfileInt(*value) : -1;
}

bool IniPreferenceStore::WriteInt(const std::string& key, std::int32_t value) {
    return Store(key, std::to_string(value));
}

// The bytes 0x12 and 0xFF add up to 0x111, whose low byte 0x11 is appended, giving "12FF11". With
// no bytes the text is "00".
bool IniPreferenceStore::WriteBinary(const std::string& key, const std::uint8_t* bytes,
                                     std::size_t length) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        sum += bytes[i];
    }
    text += digits[(sum >> 4) & 15];
    text += digits[sum & 15];
    return Store(key, text);
}

bool IniPreferenceStore::ReadBinary(const std::string& key, std::uint8_t* buffer,
                                    std::size_t& length) {
    const std::optional<std::string> value = Find(key);
    // The length must match exactly: a request for 2 bytes accepts only 6 digits, and a longer
    // value is refused, not cut.
    if (!value || value->size() != length * 2 + 2)
        return false;
    // Decoding goes into a separate vector, with one place more for the sum, so that a bad digit
    // or sum found late leaves the caller's buffer untouched.
    std::vector<std::uint8_t> bytes(length + 1);
    unsigned sum = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        const int high = HexDigitValue((*value)[2 * i]);
        const int low = HexDigitValue((*value)[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
        if (i < length)
            sum += bytes[i];
    }
    if ((sum & 0xff) != bytes[length])
        return false;
    // With length 0 the caller may pass a null buffer, which memcpy does not allow even for no
    // bytes.
    if (length > 0)
        std::memcpy(buffer, bytes.data(), length);
    return true;
}

} // namespace kestrova

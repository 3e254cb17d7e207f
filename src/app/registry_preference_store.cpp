/*
 * Keeps preferences as text lines in one key section of a registry-style file. A read loads the
 * file, cuts it into lines, checks the first line with text, finds the section and parses the
 * matching value, so nothing is cached between calls. The typed writers only format what stands
 * right of the equals sign; Store then edits the list of lines and writes the whole file back.
 * Find, Store and Problems share the same line splitting and section search, so a change to what
 * counts as a value line alters all three.
 */
#include "app/registry_preference_store.h"

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/digit_value.h"
#include "platform/special_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kestrova {
namespace {

// Far above any real preference file; a larger file is not ours to parse or rewrite.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
constexpr const char* kFileHeader = "REGEDIT4";

// Strips a carriage return too: SplitLines removes just one per line, so a line that ended in two
// would otherwise fail the header and bracket tests.
std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string TrimLeft(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return text.substr(at);
}

const char* kHexDigits = "0123456789abcdef";

// The file cut into lines; `crlf` remembers the line end the file uses.
struct FileLines {
    std::vector<std::string> lines;
    bool crlf = false;
};

// A final newline does not yield an extra empty line: "a\n" gives one line, "a\n\n" gives two. A
// single CRLF anywhere sets `crlf`, and Store then writes every line with that ending.
FileLines SplitLines(const std::string& content) {
    FileLines result;
    std::string text = content;
    // A byte order mark left in place would become part of the first line, and HasFileHeader would
    // then refuse the file.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    result.crlf = text.find("\r\n") != std::string::npos;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

// The first line with text decides, after trimming, and the comparison is exact, case included.
// Blank lines before it are skipped.
bool HasFileHeader(const FileLines& file) {
    for (const std::string& line : file.lines) {
        const std::string trimmed = TrimRight(TrimLeft(line));
        if (!trimmed.empty())
            return trimmed == kFileHeader;
    }
    return true; // an empty file is a new file
}

// One value line of the program's key, possibly continued over several physical lines
// (long hex values end their lines with a backslash).
struct ValueLine {
    // `first` and `last` are zero-based indices into FileLines::lines, both inclusive. They hold
    // only as long as no line before them is inserted or erased.
    std::size_t first = 0;
    std::size_t last = 0;
    std::string name;
    std::string valueText;
};

// `headerLine` and `end` mean something only when `found` is true. The values keep file order,
// which Find needs for letting the last duplicate win.
struct KeySection {
    bool found = false;
    std::size_t headerLine = 0;
    std::size_t end = 0; // one past the section's last line
    std::vector<ValueLine> values;
};

// Uses the first section whose bracketed name matches, ignoring ASCII case, and stops at the next
// bracketed line; a second section of the same name is not looked at. Lines that do not begin with
// a quote, such as comments, are passed over and so never become values.
KeySection FindSection(const FileLines& file, const std::string& header) {
    KeySection section;
    bool inside = false;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const std::string line = TrimRight(TrimLeft(file.lines[i]));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (inside) {
                section.end = i;
                return section;
            }
            if (!section.found &&
                EqualsIgnoringAsciiCase(line.substr(1, line.size() - 2), header)) {
                inside = true;
                section.found = true;
                section.headerLine = i;
            }
            continue;
        }
        if (!inside || line.empty() || line.front() != '"')
            continue;
        std::size_t end = 0;
        // `end` comes back as the index after the closing quote. For "Sync"=dword:00000001 it is
        // 6, where the equals sign must stand at once; a blank between the two disqualifies the
        // line.
        std::optional<std::string> name = RegistryPreferenceStore::UnquoteText(line, end);
        if (!name || end >= line.size() || line[end] != '=')
            continue;
        ValueLine value{i, i, *name, TrimLeft(line.substr(end + 1))};
        // Only hex forms, typed ones like hex(2): included, continue over several lines. A quoted
        // text that ends in a backslash does not swallow the line after it.
        if (value.valueText.rfind("hex", 0) == 0) {
            while (!value.valueText.empty() && value.valueText.back() == '\\' &&
                   value.last + 1 < file.lines.size()) {
                // The backslash is dropped and the next line is joined without its indentation:
                // "hex:01,\" followed by "  02" becomes "hex:01,02". A backslash on the file's
                // last line has nothing to join, stays in the text and makes ParseHexList reject
                // the value.
                value.valueText.pop_back();
                value.valueText += TrimRight(TrimLeft(file.lines[++value.last]));
            }
            // Moves past the joined lines, so they are not examined again as lines of their own.
            i = value.last;
        }
        section.values.push_back(std::move(value));
    }
    if (inside)
        section.end = file.lines.size();
    return section;
}

// Accepts two-digit pairs separated by commas, with blanks around them allowed: "01, ff" gives 1
// and 255. Blank input is a valid empty list, which lets the "hex:" that WriteBinary produces for
// zero bytes read back as an existing value.
std::optional<std::vector<std::uint8_t>> ParseHexList(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    skipBlanks();
    if (at == text.size())
        return bytes;
    for (;;) {
        skipBlanks();
        // Protects the read of text[at + 1] and also rejects a trailing comma: in "01," the
        // position is 3 after the comma, and 3 + 2 exceeds the length of 3.
        if (at + 2 > text.size())
            return std::nullopt;
        const int high = HexDigitValue(text[at]);
        const int low = HexDigitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        at += 2;
        skipBlanks();
        if (at == text.size())
            return bytes;
        if (text[at] != ',')
            return std::nullopt;
        ++at;
    }
}

// Returns the first absolute entry without its trailing slashes: "conf:/opt/cfg/:/etc" gives
// "/opt/cfg". An unset or empty variable, or a list without an absolute entry, gives the default.
std::string FirstConfigDir() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = (dirs && *dirs) ? dirs : "";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        // Stopping at one character keeps the root folder "/" from shrinking to an empty string.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // XDG's base directory rules say relative entries are to be ignored.
        if (!dir.empty() && dir.front() == '/')
            return dir;
        start = end + 1;
    }
    return "/etc/xdg";
}

// The key name without its brackets. Store also tests how this text begins to choose the file's
// permissions, so the two must change together.
std::string HeaderOf(RegistryPreferenceStore::Root root) {
    return root == RegistryPreferenceStore::Root::CurrentUser
               ? "HKEY_CURRENT_USER\\Software\\Kestrova"
               : "HKEY_LOCAL_MACHINE\\Software\\Kestrova";
}

} // namespace

RegistryPreferenceStore::RegistryPreferenceStore(Root root)
    : RegistryPreferenceStore(root, DefaultFilePath(root)) {}

RegistryPreferenceStore::RegistryPreferenceStore(Root root, std::string filePath)
    : m_header(HeaderOf(root)), m_filePath(std::move(filePath)) {}

std::string RegistryPreferenceStore::DefaultFilePath(Root root) {
    if (root == Root::CurrentUser)
        return ConfigHomeFolder() + "/Kestrova/user.reg";
    return FirstConfigDir() + "/Kestrova/machine.reg";
}

// The result never holds a raw line break, so a name or value always fits on one line of the file.
// UnquoteText reverses each escape made here; a new escape has to be added to both.
std::string RegistryPreferenceStore::QuoteText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            quoted += "\\x";
            // Always two digits, as UnquoteText expects: byte 0x1b has the halves 1 and 11 and
            // becomes \x1b.
            quoted += kHexDigits[byte >> 4];
            quoted += kHexDigits[byte & 15];
        } else {
            quoted += c; // other bytes, UTF-8 included, stand for themselves
        }
    }
    quoted += '"';
    return quoted;
}

// Expects the opening quote at index 0. `end` is set only on success, and text after the closing
// quote is left for the caller to judge.
std::optional<std::string> RegistryPreferenceStore::UnquoteText(const std::string& quoted,
                                                                std::size_t& end) {
    if (quoted.empty() || quoted.front() != '"')
        return std::nullopt;
    std::string text;
    for (std::size_t at = 1; at < quoted.size(); ++at) {
        const char c = quoted[at];
        if (c == '"') {
            end = at + 1;
            return text;
        }
        // A backslash in the very last position has no partner to look at. It is taken as text,
        // after which the loop ends without a closing quote and the result is nothing.
        if (c != '\\' || at + 1 == quoted.size()) {
            text += c;
            continue;
        }
        const char next = quoted[at + 1];
        if (next == '\\' || next == '"') {
            text += next;
            ++at;
        } else if (next == 'n') {
            text += '\n';
            ++at;
        } else if (next == 'r') {
            text += '\r';
            ++at;
        } else if (next == 'x' && at + 3 < quoted.size() && HexDigitValue(quoted[at + 2]) >= 0 &&
                   HexDigitValue(quoted[at + 3]) >= 0) {
            text += static_cast<char>(HexDigitValue(quoted[at + 2]) * 16 +
                                      HexDigitValue(quoted[at + 3]));
            at += 3;
        } else {
            text += c; // a backslash that escapes nothing we know stands for itself
        }
    }
    return std::nullopt; // no closing quote
}

// The prefix picks the form, and prefixes match in lower case only. Fields that do not belong to
// the chosen kind keep their defaults, so callers must look at `kind` first.
std::optional<RegistryPreferenceStore::Value>
RegistryPreferenceStore::ParseValueText(const std::string& text) {
    Value value;
    if (!text.empty() && text.front() == '"') {
        std::size_t end = 0;
        std::optional<std::string> unquoted = UnquoteText(text, end);
        // Only blanks may follow the closing quote; other trailing text makes the whole value
        // unreadable instead of being ignored.
        if (!unquoted || !TrimLeft(text.substr(end)).empty())
            return std::nullopt;
        value.kind = Kind::Text;
        value.text = std::move(*unquoted);
    } else if (text.rfind("dword:", 0) == 0) {
        const std::string digits = TrimRight(text.substr(6));
        // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are
        // accepted: "dword:1f" is 1 * 16 + 15 = 31.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t number = 0;
        bool good = true;
        for (const char c : digits) {
            const int digit = HexDigitValue(c);
            good = good && digit >= 0;
            number = number * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
        }
        if (!good)
            return std::nullopt;
        value.kind = Kind::Number;
        // Reuses the bit pattern as a signed number: ffffffff becomes -1, matching the unsigned
        // cast in WriteInt.
        value.number = static_cast<std::int32_t>(number);
    } else if (text.rfind("hex:", 0) == 0) {
        std::optional<std::vector<std::uint8_t>> bytes = ParseHexList(text.substr(4));
        if (!bytes)
            return std::nullopt;
        value.kind = Kind::Bytes;
        value.bytes = std::move(*bytes);
    } else if (text.rfind("hex(", 0) == 0) {
        const std::size_t close = text.find("):");
        // The bytes are parsed only to tell a well-formed value from a garbled one and are then
        // discarded; the type between the parentheses is not examined.
        if (close == std::string::npos || !ParseHexList(text.substr(close + 2)))
            return std::nullopt;
        value.kind = Kind::Other;
    } else {
        return std::nullopt; // a garbled line is not a value
    }
    return value;
}

// Works in two passes over the section, first the unreadable values and then the stray lines, so
// the messages are not sorted by line number. Only the section FindSection picks is examined.
std::vector<std::string> RegistryPreferenceStore::Problems() const {
    std::vector<std::string> problems;
    std::string error;
    struct stat info {};
    if (::stat(m_filePath.c_str(), &info) != 0)
        return problems; // no file yet: every preference reads as its default
    const std::optional<std::string> content = ReadWholeFile(m_filePath, kMaxFileBytes, error);
    if (!content) {
        problems.push_back(error);
        return problems;
    }
    const FileLines file = SplitLines(*content);
    if (!HasFileHeader(file)) {
        problems.push_back(std::string("the file does not start with ") + kFileHeader);
        return problems;
    }
    const KeySection section = FindSection(file, m_header);
    // Marks every physical line that belongs to a value. Without it the second pass would report
    // the continuation lines of a long hex value as stray.
    std::vector<bool> valueLines(file.lines.size(), false);
    for (const ValueLine& line : section.values) {
        for (std::size_t i = line.first; i <= line.last; ++i)
            valueLines[i] = true;
        if (!ParseValueText(line.valueText))
            problems.push_back("line " + std::to_string(line.first + 1) + ": \"" + line.name +
                               "\" has no value this program can read");
    }
    if (section.found) {
        for (std::size_t i = section.headerLine + 1; i < section.end; ++i) {
            const std::string line = TrimRight(TrimLeft(file.lines[i]));
            if (!valueLines[i] && !line.empty() && line.front() != ';')
                problems.push_back("line " + std::to_string(i + 1) + ": not a value line");
        }
    }
    return problems;
}

// An unreadable file, one without the header and an absent name all give the default Value, whose
// kind is Missing. Callers cannot tell these apart here; Problems can report the first two.
RegistryPreferenceStore::Value RegistryPreferenceStore::Find(const std::string& key) {
    Value found;
    std::string error;
    const std::optional<std::string> content = ReadWholeFile(m_filePath, kMaxFileBytes, error);
    if (!content)
        return found;
    const FileLines file = SplitLines(*content);
    if (!HasFileHeader(file))
        return found;
    // Importing a key file lets the last line of a name win; reading does the same.
    for (const ValueLine& line : FindSection(file, m_header).values) {
        if (!EqualsIgnoringAsciiCase(line.name, key))
            continue;
        std::optional<Value> value = ParseValueText(line.valueText);
        if (!value)
            continue; // a garbled line is not a value
        found = std::move(*value);
    }
    return found;
}

// `valueText` goes into the file as it is, so it must already be in a form ParseValueText accepts
// and contain no line break.
bool RegistryPreferenceStore::Store(const std::string& key, const std::string& valueText) {
    if (key.empty()) {
        m_lastError = "empty preference name";
        return false;
    }
    const auto slash = m_filePath.rfind('/');
    // "user.reg" gives ".", "/user.reg" gives "/", and "/a/user.reg" gives "/a".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : m_filePath.substr(0, slash));
    if (!MakeFolders(folder, m_lastError))
        return false;
    // Must be held from the read below until the file is replaced. Otherwise two writers could
    // start from the same content, and the later one would undo the earlier one's change.
    FolderLock lock(folder);

    std::string error;
    std::optional<std::string> content = ReadWholeFile(m_filePath, kMaxFileBytes, error);
    if (!content) {
        // Depends on errno from the failed read, so no other call may come in between. Only a file
        // that does not exist counts as new; continuing after another error would replace existing
        // content with a nearly empty file.
        if (errno != ENOENT) {
            m_lastError = error;
            return false;
        }
        content.emplace();
    }
    FileLines file = SplitLines(*content);
    if (!HasFileHeader(file)) {
        // Someone else's file, or a damaged one: never overwrite what we cannot read.
        m_lastError = "not a REGEDIT4 file";
        return false;
    }
    bool blank = true;
    for (const std::string& line : file.lines)
        blank = blank && TrimRight(TrimLeft(line)).empty();
    // HasFileHeader lets a blank file through, so the header has to be added here or the next read
    // would refuse the result.
    if (blank)
        file.lines = {kFileHeader, ""};

    const std::string newLine = QuoteText(key) + "=" + valueText;
    const KeySection section = FindSection(file, m_header);
    if (!section.found) {
        if (!file.lines.empty() && !TrimRight(file.lines.back()).empty())
            file.lines.push_back("");
        file.lines.push_back("[" + m_header + "]");
        file.lines.push_back(newLine);
    } else {
        // The pointers refer to `section`, which stays untouched while file.lines is edited. The
        // indices they lead to describe the list before the first edit.
        std::vector<const ValueLine*> matches;
        for (const ValueLine& value : section.values) {
            if (EqualsIgnoringAsciiCase(value.name, key))
                matches.push_back(&value);
        }
        if (matches.empty()) {
            std::size_t at = section.end;
            // Steps back over blank lines at the section's end, so the new value joins the others
            // and the gap before the next section survives. With the header at 2, a value at 3, a
            // blank at 4 and `end` at 5, it inserts at 4.
            while (at > section.headerLine + 1 && TrimRight(file.lines[at - 1]).empty())
                --at;
            // A line ending in a backslash may continue a hex value; a blank line ends it
            // before ours.
            if (!TrimRight(file.lines[at - 1]).ends_with('\\'))
                file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
            else
                file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(at),
                                  {std::string(), newLine});
        } else {
            // Later lines of the same name would win on reading: take them out.
            for (std::size_t m = matches.size(); m-- > 1;) {
                file.lines.erase(
                    file.lines.begin() + static_cast<std::ptrdiff_t>(matches[m]->first),
                    file.lines.begin() + static_cast<std::ptrdiff_t>(matches[m]->last + 1));
            }
            // Removes the old value with all its continuation lines and puts the single new line
            // in the same place. The name takes the spelling of `key`.
            file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(matches[0]->first),
                             file.lines.begin() +
                                 static_cast<std::ptrdiff_t>(matches[0]->last + 1));
            file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(matches[0]->first),
                              newLine);
        }
    }
    std::string bytes;
    const char* eol = file.crlf ? "\r\n" : "\n";
    // Every line gets an ending, the last one too, even if the file had none there.
    for (const std::string& line : file.lines)
        bytes += line + eol;
    const bool machine = m_header.rfind("HKEY_LOCAL_MACHINE", 0) == 0;
    // The machine file is readable by all users, the current user's file by its owner alone.
    return ReplaceFileAtomically(m_filePath, bytes, machine ? 0644 : 0600, m_lastError);
}

bool RegistryPreferenceStore::Exists(const std::string& key) {
    return Find(key).kind != Kind::Missing;
}

std::string RegistryPreferenceStore::ReadString(const std::string& key) {
    Value value = Find(key);
    return value.kind == Kind::Text ? std::move(value.text) : std::string();
}

bool RegistryPreferenceStore::WriteString(const std::string& key, const std::string& text) {
    return Store(key, QuoteText(text));
}

// A stored -1 looks the same as a missing or differently typed value; Exists or KindOf tells them
// apart.
std::int32_t RegistryPreferenceStore::ReadInt(const std::string& key) {
    const Value value = Find(key);
    return value.kind == Kind::Number ? value.number : -1;
}

bool RegistryPreferenceStore::WriteInt(const std::string& key, std::int32_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<std::uint32_t>(value));
    return Store(key, text);
}

// Writes one line however long the value is, with no continuation: bytes 1 and 255 give
// "hex:01,ff". With length 0 `bytes` is not read, so it may be null.
bool RegistryPreferenceStore::WriteBinary(const std::string& key, const std::uint8_t* bytes,
                                          std::size_t length) {
    std::string text = "hex:";
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += ',';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 15];
    }
    return Store(key, text);
}

bool RegistryPreferenceStore::ReadBinary(const std::string& key, std::uint8_t* buffer,
                                         std::size_t& length) {
    const Value value = Find(key);
    if (value.kind != Kind::Bytes) {
        length = 0;
        return false;
    }
    // `length` is the buffer's capacity on entry. A null buffer serves to ask for the size,
    // whatever `length` says; an empty value still succeeds with one.
    if (value.bytes.size() > length || (!buffer && !value.bytes.empty())) {
        length = value.bytes.size();
        return false;
    }
    // `buffer` may be null when the value is empty, and memcpy must not be given a null pointer.
    if (!value.bytes.empty())
        std::memcpy(buffer, value.bytes.data(), value.bytes.size());
    length = value.bytes.size();
    return true;
}

RegistryPreferenceStore::Kind RegistryPreferenceStore::KindOf(const std::string& key) {
    return Find(key).kind;
}

std::optional<std::vector<std::uint8_t>>
RegistryPreferenceStore::ReadBytes(const std::string& key) {
    Value value = Find(key);
    if (value.kind != Kind::Bytes)
        return std::nullopt;
    return std::move(value.bytes);
}

} // namespace kestrova

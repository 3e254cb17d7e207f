// kestrova-cli pref KEY [VALUE] [--int|--text]: reads or writes one preference of the
// store the desktop program would use (prefs.ini beside the program when it runs from
// removable media, else the current user's key file).

#include "app/ini_preference_store.h"
#include "app/program_medium.h"
#include "app/registry_preference_store.h"
#include "cli/commands.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <stdexcept>

namespace kestrova::cli {
namespace {

// Accepts an optional sign and digits that fill the whole text and fit in 32 bits. "12a" and " 12"
// give nullopt because parsing must start at the first character and stop at the end, and
// "2147483648" does because from_chars reports it out of range.
std::optional<std::int32_t> DecimalInt(const std::string& text) {
    std::int32_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so the plus is stepped over here. A lone "+" then
    // leaves an empty range, which the check below turns into nullopt.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // High half first, two digits per byte: 10 becomes "0a", so the text is always twice as
        // long as the data.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Prints the value in the form its stored kind calls for. A missing key prints nothing and is told
// apart by the exit code alone.
int ReadPreference(PreferenceStore& store, const std::string& key) {
    if (auto* registry = dynamic_cast<RegistryPreferenceStore*>(&store)) {
        switch (registry->KindOf(key)) {
        case RegistryPreferenceStore::Kind::Missing:
            return kExitFailure;
        case RegistryPreferenceStore::Kind::Text:
            std::cout << registry->ReadString(key) << "\n";
            return kExitOk;
        case RegistryPreferenceStore::Kind::Number:
            std::cout << registry->ReadInt(key) << "\n";
            return kExitOk;
        case RegistryPreferenceStore::Kind::Bytes:
            // If the read yields no bytes, an empty line is still printed and the command
            // succeeds.
            std::cout << HexText(registry->ReadBytes(key).value_or(std::vector<std::uint8_t>()))
                      << "\n";
            return kExitOk;
        case RegistryPreferenceStore::Kind::Other:
            throw std::runtime_error(registry->FilePath() + ": the preference \"" + key +
                                     "\" holds a kind of value this program does not use");
        }
    }
    // The INI file has no kinds: every value is its text.
    if (!store.Exists(key))
        return kExitFailure;
    std::cout << store.ReadString(key) << "\n";
    return kExitOk;
}

// Names the store in error messages. The path is asked of the concrete class, and a store of
// another class gets a general word.
std::string StoreFile(PreferenceStore& store) {
    if (auto* registry = dynamic_cast<RegistryPreferenceStore*>(&store))
        return registry->FilePath();
    if (auto* ini = dynamic_cast<IniPreferenceStore*>(&store))
        return ini->FilePath();
    return "preferences";
}

std::string StoreError(PreferenceStore& store) {
    if (auto* registry = dynamic_cast<RegistryPreferenceStore*>(&store))
        return registry->LastError();
    if (auto* ini = dynamic_cast<IniPreferenceStore*>(&store))
        return ini->LastError();
    return "write failed";
}

} // namespace

int RunPref(CliArgs& args) {
    const bool asInt = args.TakeFlag("--int");
    const bool asText = args.TakeFlag("--text");
    const std::vector<std::string> values = args.Positionals();
    if (values.empty() || values.size() > 2)
        throw UsageError("expected KEY or KEY VALUE");
    if (asInt && asText)
        throw UsageError("--int and --text cannot be used together");
    if (values.size() == 1 && (asInt || asText))
        throw UsageError("--int and --text only go with a VALUE");

    // Comes before the store is fetched, since which store applies depends on the medium the
    // program runs from. Usage errors above are thrown before either call.
    SettleProgramMedium();
    PreferenceStore& store = *ProcessPreferenceStore();
    const std::string& key = values[0];
    if (values.size() == 1)
        return ReadPreference(store, key);

    const std::string& value = values[1];
    const std::optional<std::int32_t> number = DecimalInt(value);
    if (asInt && !number)
        throw UsageError("\"" + value + "\" is not a 32-bit decimal integer");
    // Without a flag the text decides: "007" is stored as the number 7, "7a" as text, and --text
    // keeps "007" as typed. Dereferencing number is valid in both integer cases, because --int
    // without a number has already thrown.
    const bool ok = (asInt || (!asText && number)) ? store.WriteInt(key, *number)
                                                   : store.WriteString(key, value);
    if (!ok)
        throw std::runtime_error(StoreFile(store) + ": cannot write the preference \"" + key +
                                 "\": " + StoreError(store));
    return kExitOk;
}

} // namespace kestrova::cli

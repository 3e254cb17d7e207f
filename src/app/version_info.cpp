/*
 * Reads the program's compiled-in version values by path and composes the version text from them.
 * Lookup puts the StringFileInfo prefix before the name, scans the value list for that path and
 * keeps the answer in a cache shared by all callers. VersionText fetches three values this way and
 * takes the private build's wording from the string table.
 */
#include "app/version_info.h"

#include "app/string_table.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

const std::vector<std::pair<std::string_view, std::string_view>>& CompiledVersionValues();

namespace {

std::string RawValue(std::string_view path) {
    for (const auto& [key, value] : CompiledVersionValues()) {
        if (key == path)
            return std::string(value);
    }
    return {};
}

// "\StringFileInfo\%08lx\" with the first translation entry: language in the high half.
std::string StringFileInfoPrefix() {
    const std::string translation = RawValue("\\VarFileInfo\\Translation");
    unsigned language = 0;
    unsigned codePage = 0;
    // Both numbers are read as hexadecimal. If either is missing, the prefix is empty and Lookup
    // searches for the bare name.
    if (std::sscanf(translation.c_str(), "%x %x", &language, &codePage) != 2)
        return {};
    char prefix[40];
    // Translation "0409 04b0" gives 0x040904b0 and so "\StringFileInfo\040904b0\".
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%08lx\\",
                  static_cast<unsigned long>((language << 16) | (codePage & 0xffff)));
    return prefix;
}

} // namespace

std::string VersionInfo::Lookup(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    std::string value = RawValue(StringFileInfoPrefix() + name);
    // A missing name is cached too, as an empty value, so the list is scanned once per name.
    cache.emplace(name, value);
    return value;
}

std::string VersionInfo::VersionText() {
    return VersionText(Lookup("ProductVersion"), Lookup("SpecialBuild"), Lookup("PrivateBuild"));
}

std::string VersionInfo::VersionText(const std::string& productVersion,
                                     const std::string& specialBuild,
                                     const std::string& privateBuild) {
    // Numbers that sscanf does not reach stay 0: "3, 1" gives "3.1".
    int a = 0, b = 0, c = 0, d = 0;
    std::sscanf(productVersion.c_str(), "%d, %d, %d, %d", &a, &b, &c, &d);
    std::string text = std::to_string(a) + "." + std::to_string(b);
    if (c != 0)
        text += "." + std::to_string(c);
    text += specialBuild;
    if (!privateBuild.empty()) {
        // String 5103, " (%s Build %d)", with the private build's name and the fourth number.
        const std::string format = LoadString(5103);
        // This call only measures. The size leaves out the closing zero byte, hence the extra byte
        // in the buffer. The text must keep %s before %d, the order of the arguments.
        const int size = std::snprintf(nullptr, 0, format.c_str(), privateBuild.c_str(), d);
        if (size > 0) {
            std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
            std::snprintf(buffer.data(), buffer.size(), format.c_str(), privateBuild.c_str(), d);
            text.append(buffer.data(), static_cast<std::size_t>(size));
        }
    }
    return text;
}

} // namespace kestrova

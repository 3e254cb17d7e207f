/*
 * Works out the program's and the user's folders from the environment, with fallbacks. The lookups
 * build on each other: the home folder feeds the config and data folders, the config folder
 * locates user-dirs.dirs, and that file supplies user folders which the environment does not name.
 * Nothing is cached, so a changed variable takes effect at the next call.
 */
#include "platform/special_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : fallback;
}

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps "/" itself from becoming an empty text.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Reads `XDG_<KEY>_DIR="$HOME/…"` from user-dirs.dirs; empty when absent.
std::string UserDirsEntry(std::string_view key) {
    std::ifstream in(ConfigHomeFolder() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME" is five characters long, so with the home folder /home/u the value $HOME/Bilder
        // becomes /home/u + /Bilder.
        if (value.rfind("$HOME", 0) == 0)
            value = HomeFolder() + value.substr(5);
        // A relative entry or one naming the home folder itself means "not set".
        if (value.empty() || value.front() != '/' || WithoutTrailingSlash(value) == HomeFolder())
            return {};
        // The first line with the key decides; later ones are not looked at.
        return WithoutTrailingSlash(value);
    }
    return {};
}

std::string NamedUserFolder(const char* variable, std::string_view key) {
    const char* value = std::getenv(variable);
    if (value && *value)
        return WithoutTrailingSlash(value);
    return UserDirsEntry(key);
}

// The fallback is a name relative to the home folder and is used only when neither the variable
// nor the file names a folder.
std::string UserFolder(const char* variable, std::string_view key, const char* fallback) {
    std::string named = NamedUserFolder(variable, key);
    return named.empty() ? HomeFolder() + "/" + fallback : named;
}

} // namespace

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return ".";
    // readlink does not end its result with a null byte, so the text is built from the returned
    // length.
    std::string path(buffer.data(), static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // For a program directly in the root the slash is at 0, and cutting there would leave an empty
    // text.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return WithoutTrailingSlash(home);
    // The entry lives in storage the C library reuses, so the folder is copied out at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return WithoutTrailingSlash(entry->pw_dir);
    return "/";
}

std::string ConfigHomeFolder() {
    return WithoutTrailingSlash(EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config"));
}

std::string DataHomeFolder() {
    return WithoutTrailingSlash(EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share"));
}

std::string UserDataFolder() {
    return WithoutTrailingSlash(EnvOr("KESTROVA_HOME", DataHomeFolder() + "/Kestrova"));
}

std::string PicturesFolder() {
    return UserFolder("XDG_PICTURES_DIR", "PICTURES", "Pictures");
}
std::string NamedPicturesFolder() {
    return NamedUserFolder("XDG_PICTURES_DIR", "PICTURES");
}
std::string DocumentsFolder() {
    return UserFolder("XDG_DOCUMENTS_DIR", "DOCUMENTS", "Documents");
}
std::string DesktopFolder() {
    return UserFolder("XDG_DESKTOP_DIR", "DESKTOP", "Desktop");
}

} // namespace kestrova

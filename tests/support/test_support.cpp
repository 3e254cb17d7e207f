/*
 * Gives tests guards that change process-wide state (time zone, environment, locale, user) and
 * restore it in their destructors, together with temporary folders and file helpers. Each guard
 * saves the old state before it changes anything, so nested guards of one kind must end in reverse
 * order. A guard that takes a folder works on a tree its caller owns and does not remove it.
 */
#include "support/test_support.h"

#include "support/ci_and_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        // Copied at once, since setenv may invalidate the pointer from getenv. The flag keeps an
        // empty TZ, which means UTC, apart from an unset one, which means the system's zone.
        m_old = old;
        m_hadOld = true;
    }
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_hadOld)
        setenv("TZ", m_old.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read the restored TZ again.
    tzset();
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Runs before the increment that descends into this entry, so a closed folder is open by
        // the time its content is listed.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

ScopedUserEnvironment::ScopedUserEnvironment(const std::filesystem::path& root) {
    const std::pair<const char*, const char*> vars[] = {
        {"HOME", "home"},
        {"KESTROVA_HOME", "home/.local/share/Kestrova"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_PICTURES_DIR", "home/Pictures"},
        {"XDG_DOCUMENTS_DIR", "home/Documents"},
        {"XDG_DESKTOP_DIR", "home/Desktop"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [name, sub] : vars) {
        const char* old = std::getenv(name);
        // The flag records whether the variable existed, so that the destructor unsets a missing
        // one instead of leaving it empty.
        m_saved.push_back({name, {old != nullptr, old ? old : ""}});
        const auto path = root / sub;
        std::filesystem::create_directories(path);
        setenv(name, path.c_str(), 1);
    }
    // Replaces the mode with exactly 0700, which the XDG rules demand of the runtime folder.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
}

ScopedUserEnvironment::~ScopedUserEnvironment() {
    for (const auto& [name, old] : m_saved) {
        if (old.first)
            setenv(name.c_str(), old.second.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

ScopedGermanLocale::ScopedGermanLocale() {
    // A null locale only asks for the current one. The answer is copied because a later setlocale
    // may overwrite it.
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        m_saved = current;
    // On failure setlocale returns null and leaves the locale as it was.
    m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // ADD_FAILURE records the failure and goes on; FAIL contains a return statement that a
    // constructor does not allow.
    if (!m_active && std::getenv("CI"))
        ADD_FAILURE() << "the de_DE.UTF-8 locale is missing (package locales, then "
                         "localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
}

ScopedGermanLocale::~ScopedGermanLocale() {
    std::setlocale(LC_ALL, m_saved.empty() ? "C" : m_saved.c_str());
}

std::filesystem::path CorpusDir() {
    // This path and those of the four functions below are fixed at compile time by macros.
    return KESTROVA_CORPUS_DIR;
}
std::filesystem::path SourceDir() {
    return KESTROVA_SOURCE_DIR;
}
std::filesystem::path BinaryDir() {
    return KESTROVA_BINARY_DIR;
}

std::filesystem::path ClipsDir() {
    return KESTROVA_CLIPS_DIR;
}

std::filesystem::path FormatSamplesDir() {
    return KESTROVA_FORMATS_DIR;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    // An empty file inserts nothing and sets only the output stream's fail bit, so the result is
    // an empty string and no exception.
    out << in.rdbuf();
    return out.str();
}

bool AnyFileHolds(const std::filesystem::path& folder, const std::string& text) {
    // Looks at file contents, not names. A missing folder or an unreadable file throws, so neither
    // passes for "not found".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ReadFileBytes(entry.path()).find(text) != std::string::npos)
            return true;
    }
    return false;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both a file that could not be opened and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> FileNames(const std::filesystem::path& folder, bool hidden) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder yields an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (hidden || name[0] != '.')
            names.push_back(std::move(name));
    }
    // Directory order is unspecified. Names sort by bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

bool InContinuousIntegration() {
    const char* ci = std::getenv("CI");
    // A CI variable that is set but empty counts as not being in CI.
    return ci != nullptr && *ci != '\0';
}

ScopedUnprivilegedUser::ScopedUnprivilegedUser(const std::filesystem::path& tree) {
    // Without root nothing changes and m_switched stays false, so the destructor does nothing
    // either.
    if (geteuid() != 0)
        return;
    const auto give = [](const std::filesystem::path& path) {
        // lchown changes a symbolic link itself, not its target, which may lie outside the tree.
        if (lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to the unprivileged user");
    };
    // Only what exists now changes owner; files root adds to the tree later stay root's.
    give(tree);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
        give(entry.path());
    // Groups first: once the user is not root it may no longer change them.
    m_groups.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    // The first getgroups call only counts the groups, the second fills the list the destructor
    // restores from.
    if (getgroups(static_cast<int>(m_groups.size()), m_groups.data()) < 0 ||
        setgroups(0, nullptr) != 0)
        throw std::runtime_error("cannot leave the supplementary groups");
    // Only the effective ids change, and the group goes first because changing it needs root's
    // effective user id.
    if (setegid(kUnprivilegedId) != 0)
        throw std::runtime_error("cannot change to the unprivileged group");
    if (seteuid(kUnprivilegedId) != 0) {
        setegid(0);
        throw std::runtime_error("cannot change to the unprivileged user");
    }
    m_switched = true;
}

ScopedUnprivilegedUser::~ScopedUnprivilegedUser() {
    // The way back starts with the user, since the two group calls need root again. A failure
    // aborts, as later tests would otherwise run under the wrong identity.
    if (!m_switched)
        return;
    // The saved user id is still root's, so the way back is always open.
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(m_groups.size(), m_groups.data()) != 0)
        std::abort();
}

} // namespace kestrova::test

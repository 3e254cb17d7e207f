#pragma once
// Shared test fixtures: fresh temporary folders, the outside corpus, small file helpers.
// Tests never touch the real user's folders: TempDir also points HOME, KESTROVA_HOME and
// the XDG variables into itself for the lifetime of a ScopedUserEnvironment.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Points HOME, KESTROVA_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_PICTURES_DIR,
// XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR and XDG_RUNTIME_DIR at folders below `root`, and puts
// the old values back on destruction.
class ScopedUserEnvironment {
public:
    explicit ScopedUserEnvironment(const std::filesystem::path& root);
    ~ScopedUserEnvironment();
    ScopedUserEnvironment(const ScopedUserEnvironment&) = delete;
    ScopedUserEnvironment& operator=(const ScopedUserEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

// The outside corpus folder (photos, XMP packets, PAC cases).
std::filesystem::path CorpusDir();
// The repository's root folder and the build folder.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace kestrova::test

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

// Switches the C library's locale (LC_ALL) to a non-English one with a decimal comma, as Qt
// does from the environment, and puts the old one back on destruction. Active() is false
// when the locale is not installed here; in CI (CI set) that is a test failure. CI gets the
// locale from the "locales" package and `localedef -i de_DE -f UTF-8 de_DE.UTF-8`.
class ScopedGermanLocale {
public:
    ScopedGermanLocale();
    ~ScopedGermanLocale();
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;
    bool Active() const { return m_active; }

private:
    std::string m_saved;
    bool m_active = false;
};

// Sets TZ (and tzset) for the lifetime of the object and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string m_old;
    bool m_hadOld = false;
};

// The outside corpus folder (photos, XMP packets, PAC cases).
std::filesystem::path CorpusDir();
// The repository's root folder and the build folder.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// The small video clips the build makes with ffmpeg (tests/data/clips/make_clips.sh).
std::filesystem::path ClipsDir();
// The sample photos of every still format made by the test data build (photo.heic,
// photo.png, side.tif, photo.dng..., each upright sample with NAME.ref.ppm, its reference
// decoder's picture).
std::filesystem::path FormatSamplesDir();

std::string ReadFileBytes(const std::filesystem::path& path);
// Whether any file below `folder` holds `text` (a secret that must be written nowhere).
bool AnyFileHolds(const std::filesystem::path& folder, const std::string& text);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in `folder`, sorted; hidden ones (a leading ".") only when asked for. Empty for
// a missing folder.
std::vector<std::string> FileNames(const std::filesystem::path& folder, bool hidden = true);

} // namespace kestrova::test

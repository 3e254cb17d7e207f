#include "catalog/photo_rename.h"

#include "app/diagnostic_log.h"
#include "imaging/photo_companions.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova {

namespace {

bool IsForbidden(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

struct NameParts {
    std::string name;
    std::string extension; // with its dot, or empty
};

// A photo must keep a photo's extension: a dot followed by anything else ("v1.5") is part
// of the name, not a new extension that would hide the file from the program.
NameParts SplitTitle(const std::string& title) {
    const auto dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0 && IsPhotoFileName(std::string_view(title).substr(dot)))
        return {title.substr(0, dot), title.substr(dot)};
    return {title, {}};
}

NameParts SplitFileName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {fileName, {}};
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

// A name that is taken: anything but a folder, other than the photo file itself (on a
// file system that ignores letter case, the new spelling finds the photo).
bool IsTaken(const std::string& path, const struct stat& self) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return false;
    return !(info.st_dev == self.st_dev && info.st_ino == self.st_ino);
}

// Moves `from` to `to` without replacing anything that is there.
int MoveWithoutReplacing(const std::string& from, const std::string& to, bool sameFile) {
    if (sameFile)
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string CleanPhotoTitle(std::string_view title) {
    std::string cleaned(title);
    for (char& c : cleaned) {
        if (IsForbidden(static_cast<unsigned char>(c)))
            c = '_';
    }
    return cleaned;
}

std::string PhotoTitleRefusal(std::string_view title) {
    if (title.empty())
        return "The title is empty.";
    bool usable = false;
    bool blank = true;
    for (const char c : title) {
        const auto b = static_cast<unsigned char>(c);
        if (c != ' ' && c != '\t')
            blank = false;
        if (!IsForbidden(b) && c != ' ' && c != '\t' && c != '.')
            usable = true;
    }
    if (blank)
        return "The title is empty.";
    if (!usable)
        return "The title \"" + std::string(title) +
               "\" has no characters that a file name can hold.";
    return {};
}

std::string RenamedPhotoName(const std::string& folder, const std::string& currentName,
                             std::string_view title) {
    const NameParts current = SplitFileName(currentName);
    NameParts wanted = SplitTitle(CleanPhotoTitle(title));
    // A typed extension of another format would misname the file ("Beach.png" for a
    // JPEG): it is part of the name then.
    if (!wanted.extension.empty() &&
        PhotoFormatOfExtension(wanted.extension) != PhotoFormatOfExtension(current.extension)) {
        wanted.name += wanted.extension;
        wanted.extension.clear();
    }
    if (wanted.extension.empty())
        wanted.extension = current.extension;
    std::string name = wanted.name;
    // Exact comparison: on Linux "Photo" and "photo" are two names.
    if (wanted.name != current.name || wanted.extension != current.extension) {
        struct stat self {};
        ::lstat((folder + currentName).c_str(), &self);
        for (int n = 2; IsTaken(folder + name + wanted.extension, self); ++n)
            name = wanted.name + "-" + std::to_string(n);
    }
    return name + wanted.extension;
}

bool RenamePhoto(const AssetRef& photo, std::string_view title) {
    if (!photo.IsValid())
        return false;
    if (const std::string refusal = PhotoTitleRefusal(title); !refusal.empty())
        throw std::domain_error(refusal);
    const std::string folder = photo.FolderPath();
    const std::string currentName = photo.FileName();
    const std::string newName = RenamedPhotoName(folder, currentName, title);
    if (newName == currentName)
        return false;

    const std::string from = folder + currentName;
    const std::string to = folder + newName;
    const std::vector<std::string> companions = CompanionFilesOf(from);
    struct stat self {
    }, target{};
    const bool sameFile = ::lstat(from.c_str(), &self) == 0 && ::lstat(to.c_str(), &target) == 0 &&
                          self.st_dev == target.st_dev && self.st_ino == target.st_ino;
    if (const int error = MoveWithoutReplacing(from, to, sameFile))
        throw std::runtime_error(from + ": cannot rename to \"" + newName +
                                 "\": " + std::strerror(error));

    const std::string fromOriginal = from + ".orig";
    const bool hasOriginal = Exists(fromOriginal);
    if (hasOriginal) {
        if (const int error = MoveWithoutReplacing(fromOriginal, to + ".orig", sameFile)) {
            // The photo and its original copy stay together: undo the first move.
            std::rename(to.c_str(), from.c_str());
            throw std::runtime_error(fromOriginal + ": cannot rename to \"" + newName +
                                     ".orig\": " + std::strerror(error));
        }
    }
    // The companions move with it, each to the new name: NEW.EXT.xmp for its sidecar,
    // NEW.RAW and NEW.RAW.xmp for a RAW+JPEG pair's RAW and its sidecar. One that cannot
    // move keeps its old name (the log says so); the photo is renamed all the same.
    const std::string fromStem = from.substr(0, from.rfind('.'));
    const std::string toStem = to.substr(0, to.rfind('.'));
    for (const std::string& companion : companions) {
        const std::string target = companion.compare(0, from.size(), from) == 0
                                       ? to + companion.substr(from.size())
                                       : toStem + companion.substr(fromStem.size());
        if (const int error = MoveWithoutReplacing(companion, target, false))
            WriteLog("Cannot rename %s to %s: %s\n", companion.c_str(), target.c_str(),
                     std::strerror(error));
    }
    try {
        AssetRef row = photo;
        row.SetPath(to, photo.LocationType() == kLocationOnMedium);
    } catch (...) {
        if (hasOriginal)
            std::rename((to + ".orig").c_str(), fromOriginal.c_str());
        std::rename(to.c_str(), from.c_str());
        throw;
    }
    return true;
}

} // namespace kestrova

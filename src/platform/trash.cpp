/*
 * Moves a single file into the home trash folder, which keeps the file under files/ and a small
 * text with its old path and deletion time under info/. The info file is created first and
 * reserves the name; then the file is renamed into place, or copied and unlinked when the trash is
 * on another file system. If the move fails, the info file is taken back. Failures are reported as
 * false plus a text through the optional error pointer.
 */
#include "platform/trash.h"

#include "platform/special_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// write may take only part of the data or be interrupted by a signal, so the loop goes on from the
// bytes already written.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
}

// "NAME.EXT", "NAME.2.EXT", "NAME.3.EXT", ... so a trashed name keeps its extension.
std::string Candidate(const std::string& name, int attempt) {
    if (attempt == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string number = "." + std::to_string(attempt);
    // A dot at the start marks a hidden file, not an extension: on the second attempt ".profile"
    // becomes ".profile.2", while "a.jpg" becomes "a.2.jpg".
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

// Copies a file that cannot be renamed into the trash (another file system), then removes
// the original. The copy is removed again when any step fails.
bool CopyAcross(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code failure;
    if (!fs::copy_file(from, to, fs::copy_options::none, failure) || failure) {
        // The message must be taken before the clean-up, because fs::remove overwrites `failure`.
        SetError(error, to.string() + ": " + failure.message());
        fs::remove(to, failure);
        return false;
    }
    // The original goes only after the copy is complete. If it cannot be removed, the copy is
    // dropped instead, so the file does not end up in both places.
    if (::unlink(from.c_str()) != 0) {
        SetError(error, from.string() + ": " + std::strerror(errno));
        fs::remove(to, failure);
        return false;
    }
    return true;
}

} // namespace

std::string HomeTrashFolder() {
    return DataHomeFolder() + "/Trash";
}

// Percent-encodes byte by byte and leaves "/" readable as the separator. A blank (0x20) becomes
// "%20", and a UTF-8 "ü" (bytes C3 BC) becomes "%C3%BC".
std::string TrashInfoPathText(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, a byte above 127 would be negative and index outside kHex; the
        // unsigned value keeps both halves between 0 and 15.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~' || byte == '/') {
            text += c;
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    return text;
}

bool MoveToTrash(const std::string& path, std::string* error) {
    std::error_code failure;
    const fs::path source = fs::absolute(fs::path(path), failure);
    if (failure || path.empty()) {
        SetError(error, path + ": not a path");
        return false;
    }
    struct stat status {};
    // lstat looks at the link itself, so a link to a folder is not refused as a folder.
    if (::lstat(source.c_str(), &status) != 0) {
        SetError(error, source.string() + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        SetError(error, source.string() + ": a folder");
        return false;
    }
    const fs::path trash(HomeTrashFolder());
    const fs::path files = trash / "files";
    const fs::path info = trash / "info";
    // The order matters, as mkdir makes one level only and files/ and info/ need their parent. The
    // data home folder itself must already exist, otherwise the first mkdir fails and the move is
    // given up.
    for (const fs::path& folder : {trash, files, info}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            SetError(error, folder.string() + ": " + std::strerror(errno));
            return false;
        }
    }
    const std::string name = source.filename().string();
    const std::string infoText = "[Trash Info]\nPath=" + TrashInfoPathText(source.string()) +
                                 "\nDeletionDate=" + LocalTimeText() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string trashedName = Candidate(name, attempt);
        const fs::path infoFile = info / (trashedName + ".trashinfo");
        const fs::path target = files / trashedName;
        // O_EXCL makes the check for a free name and its reservation one step, so two programs
        // trashing the same name at once cannot both get it; the loser sees EEXIST and tries the
        // next number.
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            SetError(error, infoFile.string() + ": " + std::strerror(errno));
            return false;
        }
        const bool written = WriteAll(fd, infoText);
        // Some file systems report a failed write only at close, so its result counts too. The
        // descriptor is closed even when writing failed.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            SetError(error, infoFile.string() + ": cannot be written");
            ::unlink(infoFile.c_str());
            return false;
        }
        // A file left in files/ without its info (an earlier crash) keeps its name.
        if (::lstat(target.c_str(), &status) == 0) {
            ::unlink(infoFile.c_str());
            continue;
        }
        // rename would silently replace an existing file, which is why the target was checked just
        // before.
        if (::rename(source.c_str(), target.c_str()) == 0)
            return true;
        bool moved = false;
        // EXDEV means source and trash are on different file systems. errno is read straight after
        // the rename, before another call can change it.
        if (errno == EXDEV)
            moved = CopyAcross(source, target, error);
        else
            SetError(error, source.string() + ": " + std::strerror(errno));
        if (!moved)
            ::unlink(infoFile.c_str());
        return moved;
    }
    // Reached after 9999 names, up to the suffix ".9999", were all taken; the source is still in
    // its place.
    SetError(error, source.string() + ": no free name in the trash");
    return false;
}

} // namespace kestrova

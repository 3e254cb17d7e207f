/*
 * Finds the bundle's files on disk and copies them into a folder. LocateProgramBundle yields the
 * path list that CopyProgramBundle takes, and it throws at the first file it cannot find, so a
 * caller that runs it first copies nothing from an incomplete bundle. Each file to be copied is
 * read whole into memory, written through a DurableFile and read back before the commit.
 */
#include "output/program_bundle.h"

#include "app/file_opening.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a regular file counts; a directory, or a path that
// cannot be examined, gives false.
bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ReadAll(const std::string& path) {
    std::string why;
    const int fd = OpenFileToRead(path, &why);
    if (fd < 0)
        throw std::runtime_error("Cannot read " + path + ": " + why);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno before the message is built.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("Cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::vector<std::string> LocateProgramBundle(const std::string& programFolder,
                                             const std::vector<std::string>& fallbacks) {
    std::vector<std::string> files;
    for (const char* name : kBundlePrograms) {
        std::string found;
        if (const std::string beside = programFolder + "/" + name; IsFile(beside))
            found = beside;
        // The first match wins: once `found` is set, by the program folder or an earlier fallback,
        // the rest are passed over.
        for (const std::string& other : fallbacks) {
            if (found.empty() && BaseName(other) == name && IsFile(other))
                found = other;
        }
        if (found.empty())
            throw std::runtime_error("Cannot find " + programFolder + "/" + name +
                                     ": No such file or directory");
        files.push_back(found);
    }
    std::vector<std::string> pages = {programFolder + "/" + kQuickStartFileName};
    // Candidates stand in order of preference. A fallback "/b/cli/kestrova-cli" adds
    // "/b/cli/QuickStart.htm"; one without a slash adds nothing.
    for (const std::string& other : fallbacks) {
        if (const auto slash = other.rfind('/'); slash != std::string::npos)
            pages.push_back(other.substr(0, slash + 1) + kQuickStartFileName);
    }
    pages.push_back(programFolder + "/../share/kestrova/" + kQuickStartFileName);
    const auto page = std::find_if(pages.begin(), pages.end(), IsFile);
    if (page == pages.end())
        throw std::runtime_error("Cannot find " + pages.back() + ": No such file or directory");
    files.push_back(*page);
    return files;
}

void CopyProgramBundle(const std::vector<std::string>& files, const std::string& folder) {
    for (const std::string& source : files) {
        const std::string target = folder + "/" + BaseName(source);
        struct stat from {};
        struct stat to {};
        if (::stat(source.c_str(), &from) != 0)
            throw std::runtime_error("Cannot read " + source + ": " + std::strerror(errno));
        // Device and inode identify the file itself, so a source reached by another path or
        // through a link is recognised too. When the target does not exist, stat fails and the
        // copy goes ahead.
        if (::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev &&
            to.st_ino == from.st_ino)
            continue;
        const std::string bytes = ReadAll(source);
        try {
            DurableFile copy(target);
            copy.Write(bytes);
            // The mask drops the file type and the set-user-ID, set-group-ID and sticky bits.
            copy.SetMode(from.st_mode & 0777);
            copy.Flush();
            // Has to precede Commit: a mismatch throws while an older target is still in place.
            if (ReadAll(copy.TemporaryPath()) != bytes)
                throw DurableWriteError(DurableStep::Verify, target, 0,
                                        "the copy does not match the program");
            copy.Commit();
        } catch (const std::domain_error& e) {
            throw std::runtime_error(e.what());
        }
    }
}

} // namespace kestrova

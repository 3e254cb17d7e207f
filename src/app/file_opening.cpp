#include "app/file_opening.h"

#include "app/string_table.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

int OpenFileToRead(const std::string& path, std::string* why, struct stat* status) {
    // What is plainly no file is never opened at all (opening some devices acts on them).
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        if (why != nullptr)
            *why = WhyFileCannotBeRead(path, 0);
        errno = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (why != nullptr)
            *why = WhyFileCannotBeRead(path, error);
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : 0;
        ::close(fd);
        if (why != nullptr)
            *why = error != 0 ? std::string(std::strerror(error)) : WhyFileCannotBeRead(path, 0);
        errno = error != 0 ? error : EINVAL;
        return -1;
    }
    // Reads of a regular file never wait for a writer; the flag only keeps its meaning
    // for the reads a caller makes in a loop, which expect a blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (status != nullptr)
        *status = info;
    return fd;
}

std::string WhyFileCannotBeRead(const std::string& path, int error) {
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (error == ELOOP)
        return LoadString(kLinkLoopText);
    if (error == ENOENT && isLink)
        return LoadString(kDanglingLinkText);
    struct stat target {};
    if (error == 0 || error == EISDIR || error == ENXIO) {
        if (::stat(path.c_str(), &target) == 0) {
            if (S_ISDIR(target.st_mode))
                return LoadString(kFolderNotFileText);
            if (S_ISFIFO(target.st_mode))
                return LoadString(kPipeNotFileText);
            if (S_ISSOCK(target.st_mode))
                return LoadString(kSocketNotFileText);
            if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode))
                return LoadString(kDeviceNotFileText);
        }
    }
    return std::strerror(error != 0 ? error : EINVAL);
}

} // namespace kestrova

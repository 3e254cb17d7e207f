/*
 * Tells whether a file is read-only, testing the owner's mode bit separately because access()
 * alone would usually succeed for root.
 */
#include "platform/read_only_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

bool IsReadOnlyFile(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    if ((info.st_mode & S_IWUSR) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0;
}

} // namespace kestrova

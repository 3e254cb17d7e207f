#include "photo/information_home.h"

#include "app/string_table.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

InformationHome InformationHomeOf(const std::string& path) {
    return IsReadOnlyPhotoFile(path) ? InformationHome::kCatalogOnly : InformationHome::kPhotoFile;
}

bool IsReadOnlyPhotoFile(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    if ((info.st_mode & S_IWUSR) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0;
}

std::string CatalogOnlyReason() {
    return LoadString(kCatalogOnlyText);
}

} // namespace kestrova

/*
 * Turns command-line arguments into a catalogued photo or a checked file, throwing a message that
 * names the argument when that fails.
 */
#include "cli/photo_argument.h"

#include "app/file_opening.h"
#include "catalog/photo_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace kestrova::cli {

AssetRef FindPhotoArgument(PhotoCatalog& catalog, const std::string& argument) {
    // Nine digits at most, since 999999999 still fits an int and std::stoi cannot overflow. A
    // number that matches no AssetID is then tried as a path, so a photo file named "2024" can
    // still be found.
    const bool digits = !argument.empty() && argument.size() <= 9 &&
                        std::all_of(argument.begin(), argument.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c));
                        });
    if (digits) {
        AssetRef photo = catalog.FindAssetByID(std::stoi(argument));
        if (photo.IsValid())
            return photo;
    }
    std::error_code error;
    const std::string path = std::filesystem::absolute(argument, error).lexically_normal().string();
    AssetRef photo = error ? AssetRef() : catalog.FindAssetByPath(path);
    if (!photo.IsValid())
        throw std::runtime_error(argument + ": no such photo in the catalog");
    return photo;
}

void RequireFileToRead(const std::string& path) {
    std::string why;
    const int fd = OpenFileToRead(path, &why);
    if (fd < 0)
        throw std::runtime_error(path + ": " + why);
    ::close(fd);
}

} // namespace kestrova::cli

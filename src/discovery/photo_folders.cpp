/*
 * Finds the user's pictures folder once and keeps it behind a mutex, recognises the roots of
 * mounts, and fills message templates. A folder loses its trailing "/" before it is kept or
 * compared, so "/media/usb/" and "/media/usb" count as the same place. Nothing but the pictures
 * folder is kept between calls.
 */
#include "discovery/photo_folders.h"

#include "app/brand_text.h"
#include "platform/mounts.h"
#include "platform/special_folders.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace kestrova {
namespace {

// Guards g_pictures, where empty text means that no lookup has succeeded yet; a call that throws
// leaves it empty, so the next one looks again.
std::mutex g_picturesMutex;
std::string g_pictures;

} // namespace

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string MyPicturesFolder() {
    std::lock_guard lock(g_picturesMutex);
    if (!g_pictures.empty())
        return g_pictures;
    // A folder the user's settings name is taken as it is; only the fallback below the
    // home folder is made, and never on an Active Disk, which writes nothing to the
    // computer.
    const std::string named = NamedPicturesFolder();
    std::string folder = WithoutTrailingSlash(named.empty() ? PicturesFolder() : named);
    if (folder.empty() || folder.front() != '/')
        throw std::runtime_error("Could not access My Documents folder");
    if (named.empty() && !RemovableMediaMode()) {
        // A folder that cannot be made is no error here: its path is kept and returned all the
        // same.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    g_pictures = folder;
    return g_pictures;
}

void ResetMyPicturesFolderForTesting() {
    std::lock_guard lock(g_picturesMutex);
    g_pictures.clear();
}

bool IsDriveRoot(const std::string& folder) {
    if (folder.empty() || folder.front() != '/')
        return false;
    const std::string trimmed = WithoutTrailingSlash(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(trimmed, error))
        return false;
    return MountPointOf(trimmed) == trimmed;
}

std::string FillMessage(const std::string& templateText,
                        std::initializer_list<std::string> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        // A marker is replaced only while values are left: "%s of %d" with the single value "a"
        // gives "a of %d". Text put in is not scanned again.
        if (templateText[i] == '%' && i + 1 < templateText.size() &&
            (templateText[i + 1] == 'd' || templateText[i + 1] == 's') && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out.push_back(templateText[i]);
        }
    }
    return out;
}

} // namespace kestrova

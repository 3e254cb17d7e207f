/*
 * Finds the files that travel with a photo by building candidate names beside it and asking the
 * file system which exist. A path is cut into folder, stem and extension, and the stem is joined
 * to one known RAW or clip ending after another until a regular file turns up. CompanionFilesOf
 * gathers these results and adds the sidecars, while PairedRawNames works from a list of names and
 * does not look at the photos on disk.
 */
#include "imaging/photo_companions.h"

#include "app/preference_store.h"
#include "imaging/photo_format.h"
#include "imaging/sidecar_files.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace kestrova {
namespace {

constexpr std::string_view kRawExtensions[] = {".dng", ".cr2", ".cr3", ".nef", ".arw",
                                               ".orf", ".rw2", ".raf", ".pef", ".srw"};

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The name's stem and extension ("IMG_1", ".JPG"); no extension for a name without a dot.
std::pair<std::string_view, std::string_view> Split(std::string_view name) {
    const auto dot = name.rfind('.');
    // A dot in first place starts no extension: ".dng" is all stem, while "a.b.jpg" splits into
    // "a.b" and ".jpg".
    if (dot == std::string_view::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

bool PairsRawWithJpeg() {
    Preferences preferences;
    return preferences.ReadIntOrZero(kDontPairRawPreference) != 1;
}

std::optional<std::string> PairedRawOf(const std::string& jpegPath) {
    if (PhotoFormatOfPath(jpegPath) != PhotoFormat::Jpeg || !PairsRawWithJpeg())
        return std::nullopt;
    const auto slash = jpegPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : jpegPath.substr(0, slash + 1);
    const auto [stem, extension] = Split(std::string_view(jpegPath).substr(folder.size()));
    if (extension.empty())
        return std::nullopt;
    // The order decides when several exist: IMG_1.JPG beside IMG_1.DNG and IMG_1.cr2 gives
    // IMG_1.DNG, since both cases of one ending are tried before the next ending. A mixed-case
    // ending such as .Dng is not among the candidates.
    for (const std::string_view raw : kRawExtensions)
        for (const std::string& candidate : {folder + std::string(stem) + std::string(raw),
                                             folder + std::string(stem) + Upper(raw)})
            if (IsFile(candidate))
                return candidate;
    return std::nullopt;
}

std::vector<std::string> PairedRawNames(const std::vector<std::string>& names) {
    // The views point into `names`, which outlives the set. Stems are compared exactly, so
    // img_1.jpg does not pair with IMG_1.CR2.
    std::set<std::string_view> jpegStems;
    for (const std::string& name : names)
        if (PhotoFormatOfPath(name) == PhotoFormat::Jpeg)
            jpegStems.insert(Split(name).first);
    std::vector<std::string> paired;
    for (const std::string& name : names)
        if (PhotoFormatOfPath(name) == PhotoFormat::Raw && jpegStems.contains(Split(name).first))
            paired.push_back(name);
    // The preference is read from its file: only for a folder that holds a pair, not for
    // each of the many folders a re-scan walks that hold none.
    if (!paired.empty() && !PairsRawWithJpeg())
        return {};
    return paired;
}

std::optional<std::string> LivePhotoClipOf(const std::string& stillPath) {
    if (!PhotoFormatOfPath(stillPath))
        return std::nullopt;
    const auto slash = stillPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : stillPath.substr(0, slash + 1);
    const auto [stem, extension] = Split(std::string_view(stillPath).substr(folder.size()));
    if (extension.empty())
        return std::nullopt;
    for (const char* clip : {".MOV", ".mov", ".Mov"})
        if (std::string candidate = folder + std::string(stem) + clip; IsFile(candidate))
            return candidate;
    return std::nullopt;
}

std::vector<std::string> CompanionFilesOf(const std::string& photoPath) {
    std::vector<std::string> files;
    if (std::string sidecar = SidecarPathOf(photoPath); IsFile(sidecar))
        files.push_back(std::move(sidecar));
    // A photo that is itself a RAW gets no pair here, as PairedRawOf answers for JPEGs alone. The
    // RAW and the clip have already been found to be files, so just their sidecars still need the
    // test.
    if (std::optional<std::string> raw = PairedRawOf(photoPath)) {
        files.push_back(*raw);
        if (std::string sidecar = SidecarPathOf(*raw); IsFile(sidecar))
            files.push_back(std::move(sidecar));
    }
    if (std::optional<std::string> clip = LivePhotoClipOf(photoPath)) {
        files.push_back(*clip);
        if (std::string sidecar = SidecarPathOf(*clip); IsFile(sidecar))
            files.push_back(std::move(sidecar));
    }
    return files;
}

} // namespace kestrova

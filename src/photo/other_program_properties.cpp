#include "photo/other_program_properties.h"

#include "photo/exempi_document.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

constexpr const char* kLightroomNamespace = "http://ns.adobe.com/lightroom/1.0/";
constexpr const char* kDigikamNamespace = "http://www.digikam.org/ns/1.0/";
constexpr const char* kIptcCoreNamespace = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char* kPhotoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";
constexpr const char* kExifNamespace = "http://ns.adobe.com/exif/1.0/";

// The last level of each hierarchical keyword, each leaf once, in the packet's order.
std::vector<std::string> Leaves(const std::vector<std::string>& paths, char separator) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
        std::string leaf = path.substr(path.rfind(separator) + 1);
        const auto first = leaf.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        leaf = leaf.substr(first, leaf.find_last_not_of(" \t") - first + 1);
        if (std::find(leaves.begin(), leaves.end(), leaf) == leaves.end())
            leaves.push_back(std::move(leaf));
    }
    return leaves;
}

} // namespace

OtherPropertiesInPacket ReadOtherPrograms(XmpPtr x) {
    OtherPropertiesInPacket other;
    const std::string xmpRating = ReadText(x, kXapNamespace, "Rating");
    if (!xmpRating.empty())
        other.xmpRating =
            static_cast<int>(std::clamp<long>(ReadLong(xmpRating), 0, kHighestRating));
    for (const char* ns : {kMicrosoftPhotoNamespace, kMicrosoftPhotoNamespaceWithoutSlash}) {
        const std::string percent = ReadText(x, ns, "Rating");
        if (!percent.empty()) {
            other.microsoftRating = RatingOfMicrosoftPercent(ReadLong(percent));
            break;
        }
    }
    other.lightroomSubjects = Leaves(ReadItems(x, kLightroomNamespace, "hierarchicalSubject"), '|');
    other.digikamTags = Leaves(ReadItems(x, kDigikamNamespace, "TagsList"), '/');
    if (std::string place = ReadText(x, kIptcCoreNamespace, "Location"); !place.empty())
        other.places.push_back(std::move(place));
    for (const char* name : {"City", "State", "Country"}) {
        std::string place = ReadText(x, kPhotoshopNamespace, name);
        if (!place.empty() &&
            std::find(other.places.begin(), other.places.end(), place) == other.places.end())
            other.places.push_back(std::move(place));
    }
    other.dateTaken = ParsePacketDate(ReadText(x, kExifNamespace, "DateTimeOriginal"));
    if (other.dateTaken == 0)
        other.dateTaken = ParsePacketDate(ReadText(x, kPhotoshopNamespace, "DateCreated"));
    return other;
}

} // namespace kestrova

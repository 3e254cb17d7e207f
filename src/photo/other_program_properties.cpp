#include "photo/other_program_properties.h"

#include "photo/copy_rules.h"
#include "photo/exempi_document.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

constexpr const char* kMicrosoftNamespaces[] = {kMicrosoftPhotoNamespace,
                                                kMicrosoftPhotoNamespaceWithoutSlash};

// The last level of each hierarchical keyword, each leaf once, in the packet's order.
std::vector<std::string> Leaves(const std::vector<std::string>& paths, char separator) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
        std::string leaf = KeywordLeaf(path, separator);
        if (!leaf.empty() && std::find(leaves.begin(), leaves.end(), leaf) == leaves.end())
            leaves.push_back(std::move(leaf));
    }
    return leaves;
}

// One place copy of the packet: where it is and what it says.
struct PlaceSlot {
    const char* ns;
    std::string path;
    std::string value;
};

// The places the packet holds, in the order the import reads them: IPTC Core's location,
// Photoshop's city, state and country, then the fields of each location shown.
std::vector<PlaceSlot> PlaceSlots(XmpPtr x) {
    std::vector<PlaceSlot> slots;
    const auto add = [&](const char* ns, std::string path) {
        std::string value = ReadText(x, ns, path.c_str());
        if (!value.empty())
            slots.push_back({ns, std::move(path), std::move(value)});
    };
    add(kIptcCoreNamespace, "Location");
    for (const char* name : {"City", "State", "Country"})
        add(kPhotoshopNamespace, name);
    if (!KnownNamespace(kIptcExtensionNamespace))
        return slots;
    const int shown = CountItems(x, kIptcExtensionNamespace, "LocationShown");
    for (int i = 1; i <= shown; ++i) {
        for (const char* field : {"Sublocation", "City", "ProvinceState", "CountryName"}) {
            char path[96];
            std::snprintf(path, sizeof path, "LocationShown[%d]/Iptc4xmpExt:%s", i, field);
            add(kIptcExtensionNamespace, path);
        }
    }
    return slots;
}

} // namespace

OtherPropertiesInPacket ReadOtherPrograms(XmpPtr x) {
    OtherPropertiesInPacket other;
    const std::string xmpRating = ReadText(x, kXapNamespace, "Rating");
    if (!xmpRating.empty())
        other.xmpRating =
            static_cast<int>(std::clamp<long>(ReadLong(xmpRating), 0, kHighestRating));
    for (const char* ns : kMicrosoftNamespaces) {
        const std::string percent = ReadText(x, ns, "Rating");
        if (!percent.empty()) {
            other.microsoftRating = RatingOfMicrosoftPercent(ReadLong(percent));
            break;
        }
    }
    other.lightroomSubjects = Leaves(ReadItems(x, kLightroomNamespace, "hierarchicalSubject"), '|');
    other.digikamTags = Leaves(ReadItems(x, kDigikamNamespace, "TagsList"), '/');
    for (PlaceSlot& slot : PlaceSlots(x)) {
        if (slot.ns == kIptcCoreNamespace)
            other.location = slot.value;
        else if (slot.path == "City")
            other.city = slot.value;
        else if (slot.path == "State")
            other.state = slot.value;
        else if (slot.path == "Country")
            other.country = slot.value;
        else
            other.shownPlaces.push_back(slot.value);
        if (std::find(other.places.begin(), other.places.end(), slot.value) == other.places.end())
            other.places.push_back(std::move(slot.value));
    }
    other.dateTaken = ParsePacketDate(ReadText(x, kExifNamespace, "DateTimeOriginal"));
    if (other.dateTaken == 0)
        other.dateTaken = ParsePacketDate(ReadText(x, kPhotoshopNamespace, "DateCreated"));
    return other;
}

void AlignOtherPrograms(XmpPtr x, const EmbeddedInformation& info) {
    for (const char* ns : kMicrosoftNamespaces) {
        if (!KnownNamespace(ns))
            continue;
        if (const std::optional<std::string> percent = GetSimple(x, ns, "Rating");
            percent && RatingOfMicrosoftPercent(ReadLong(*percent)) != info.rating) {
            xmp_delete_property(x, ns, "Rating");
            if (info.rating != 0)
                SetSimple(x, ns, "Rating", std::to_string(MicrosoftRatingPercent(info.rating)));
        }
        // Windows keeps the keywords it last saw; a stale list would bring old ones back.
        if (xmp_has_property(x, ns, "LastKeywordXMP"))
            WriteItems(x, ns, "LastKeywordXMP", info.things);
    }
    for (const auto& [ns, name, separator, form] :
         {std::tuple{kLightroomNamespace, "hierarchicalSubject", '|', std::uint32_t{0}},
          std::tuple{kDigikamNamespace, "TagsList", '/',
                     std::uint32_t{XMP_PROP_ARRAY_IS_ORDERED}}}) {
        if (!KnownNamespace(ns) || !xmp_has_property(x, ns, name))
            continue;
        const std::vector<std::string> paths = ReadItems(x, ns, name);
        const std::vector<std::string> aligned = AlignKeywordPaths(paths, info.things, separator);
        if (aligned != paths)
            WriteArray(x, ns, name, aligned, form);
    }
    // Places: every copy keeps its place, takes the new name of a renamed one, or goes.
    const std::vector<PlaceSlot> slots = PlaceSlots(x);
    std::vector<std::string> values;
    for (const PlaceSlot& slot : slots)
        values.push_back(slot.value);
    const std::vector<std::optional<std::string>> aligned = AlignPlaceSlots(values, info.places);
    // From the last: removing a field never moves one still to come.
    for (std::size_t i = slots.size(); i-- > 0;) {
        if (aligned[i] == slots[i].value)
            continue;
        xmp_delete_property(x, slots[i].ns, slots[i].path.c_str());
        if (aligned[i])
            xmp_set_property(x, slots[i].ns, slots[i].path.c_str(), CleanText(*aligned[i]).c_str(),
                             0);
    }
    // A location shown that lost every field says nothing any more.
    if (KnownNamespace(kIptcExtensionNamespace)) {
        for (int i = CountItems(x, kIptcExtensionNamespace, "LocationShown"); i >= 1; --i) {
            const std::string item = "LocationShown[" + std::to_string(i) + "]";
            bool any = false;
            if (XmpIteratorPtr it = xmp_iterator_new(x, kIptcExtensionNamespace, item.c_str(),
                                                     XMP_ITER_JUSTCHILDREN)) {
                XmpText schema, path, value;
                std::uint32_t options = 0;
                // The item itself may come first; any other node is a field it still has.
                while (!any &&
                       xmp_iterator_next(it, schema.Get(), path.Get(), value.Get(), &options))
                    any = path.Str() != "Iptc4xmpExt:" + item;
                xmp_iterator_free(it);
            }
            if (!any)
                xmp_delete_property(x, kIptcExtensionNamespace, item.c_str());
        }
        if (xmp_has_property(x, kIptcExtensionNamespace, "LocationShown") &&
            CountItems(x, kIptcExtensionNamespace, "LocationShown") == 0)
            xmp_delete_property(x, kIptcExtensionNamespace, "LocationShown");
    }
    // exif:UserComment is a caption when a person wrote it.
    if (KnownNamespace(kExifNamespace) && xmp_has_property(x, kExifNamespace, "UserComment")) {
        const std::string comment = ReadText(x, kExifNamespace, "UserComment");
        if (!IsCameraFiller(comment) && comment != info.note) {
            xmp_delete_property(x, kExifNamespace, "UserComment");
            if (!info.note.empty())
                xmp_set_localized_text(x, kExifNamespace, "UserComment", "", "x-default",
                                       CleanText(info.note).c_str(), 0);
        }
    }
}

} // namespace kestrova

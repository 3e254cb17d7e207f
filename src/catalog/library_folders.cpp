/*
 * Gives a catalog's library folders their places on this machine. The names live in a StringList
 * inside the catalog, the places in this machine's preferences, and ReadLibraryFolders joins the
 * two by name. DefineLibraryFolder checks its input, stores both halves, hands the joined list to
 * the catalog and only then sets the paths of photos below the place again.
 */
#include "catalog/library_folders.h"

#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/shared_strings.h"
#include "catalog/string_list.h"

#include <stdexcept>
#include <sys/stat.h>

namespace kestrova {

namespace {

constexpr const char* kListName = "LibraryFolders";

// The catalog's list of names, in the order they were defined.
StringList Names(PhotoCatalog& catalog) {
    return StringList(catalog, kListName, 0, StringList::Order::ByKey, StringList::Match::Exactly);
}

// The catalog's GUID in the key keeps apart the places of two catalogs that use the same folder
// name.
std::string PreferenceKey(PhotoCatalog& catalog) {
    return kLibraryFoldersPreference + catalog.CatalogGuidText();
}

// "NAME<TAB>PLACE<TAB>NAME<TAB>PLACE": this machine's places, by name.
std::vector<std::pair<std::string, std::string>> ReadPlaces(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> places;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // `start` may equal the size, so a text ending in a tab still yields its last, empty field; an
    // empty text yields none.
    while (start <= text.size() && !text.empty()) {
        const std::size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // Fields go in pairs and a leftover name is dropped: "A<TAB>/x<TAB>B" gives only A with /x.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        places.emplace_back(fields[i], fields[i + 1]);
    return places;
}

} // namespace

// Returns the reason a name is refused, or an empty string for a usable one. The empty name goes
// first because front and back need a character.
std::string LibraryFolderNameProblem(std::string_view name) {
    if (name.empty())
        return "a library folder needs a name";
    if (name.size() > 100)
        return "a library folder's name has at most 100 bytes";
    if (name.front() == ' ' || name.back() == ' ')
        return "a library folder's name does not begin or end with a space";
    // A tab would split the name in two when ReadPlaces takes the stored text apart.
    for (const char c : name) {
        if (c == '/' || c == '\t' || c == '\n' || c == '\r' || c == '\0')
            return "a library folder's name holds no \"/\", tab, line break or zero byte";
    }
    return {};
}

std::vector<LibraryFolder> ReadLibraryFolders(PhotoCatalog& catalog) {
    std::vector<LibraryFolder> folders;
    // A catalog that never had one has not even the list's name (which making the list
    // would write, and a catalog that may only be read refuses).
    if (SharedStrings(catalog).FindExactString(0, kListName) < 0)
        return folders;
    StringList names = Names(catalog);
    Preferences preferences;
    const auto places = ReadPlaces(preferences.ReadString(PreferenceKey(catalog)));
    for (std::int32_t i = 0; i < names.Count(); ++i) {
        LibraryFolder folder{names.Item(i), {}};
        // A name without a place on this machine keeps an empty root; of repeated entries the last
        // one counts.
        for (const auto& [name, place] : places) {
            if (name == folder.name)
                folder.root = place;
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

int DefineLibraryFolder(PhotoCatalog& catalog, const std::string& name, const std::string& root) {
    if (const std::string problem = LibraryFolderNameProblem(name); !problem.empty())
        throw std::invalid_argument(problem + ": \"" + name + "\"");
    std::string place = root;
    // "/photos//" becomes "/photos", while a lone "/" stays and is refused below.
    while (place.size() > 1 && place.back() == '/')
        place.pop_back();
    struct stat info {};
    if (place.empty() || place[0] != '/' || place == "/" || place.find('\t') != std::string::npos ||
        ::stat(place.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::invalid_argument(root + ": a library folder's place is a folder, given "
                                           "from the root (and not the root itself)");
    StringList names = Names(catalog);
    if (!names.Contains(name))
        names.Add(name);
    Preferences preferences;
    auto places = ReadPlaces(preferences.ReadString(PreferenceKey(catalog)));
    std::string text;
    bool kept = false;
    // Writes the whole list anew, since one preference holds all places: a known name gets the new
    // place where it stands, a new one is appended.
    for (auto& [known, where] : places) {
        if (known == name) {
            where = place;
            kept = true;
        }
        text += (text.empty() ? "" : "\t") + known + "\t" + where;
    }
    if (!kept)
        text += (text.empty() ? "" : "\t") + name + "\t" + place;
    if (!preferences.WriteString(PreferenceKey(catalog), text))
        throw std::runtime_error("The place of the library folder \"" + name +
                                 "\" could not be kept in the preferences.");
    // Comes before the loop, so that the catalog already has the new place when SetPath runs.
    catalog.SetLibraryFolders(ReadLibraryFolders(catalog));

    // Photos this machine recorded below the place before: now relative to the name.
    int moved = 0;
    // AutoCommit is off while this lives; the new paths are committed together when it goes out of
    // scope.
    BulkCommit bulk(catalog);
    // With the slash added, "/photos/" is no prefix of "/photos2/a.jpg".
    for (const PhotoCatalog::IdentifiedAsset& row : catalog.AssetsUnder(place + "/")) {
        AssetRef photo = row.photo;
        if (photo.LocationType() == kLocationLibrary)
            continue;
        photo.SetPath(row.path, false);
        ++moved;
    }
    return moved;
}

} // namespace kestrova

// kestrova-cli list: the photos of a set, filtered and sorted as the filmstrip does, one
// tab-separated line per photo: AssetID, full path, rating, date (ISO 8601 local time,
// empty when the photo has none), roll as the user sees it (RollID + 1) and group key. A
// backslash, tab or line break in a path is written as "\\", "\t" or "\n".

#include "catalog/format_date.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"

#include <filesystem>
#include <iostream>
#include <map>

namespace kestrova::cli {

namespace {

std::int32_t KindOf(const std::string& name) {
    static const std::map<std::string, std::int32_t> kinds = {
        {"available", kSetAvailable}, {"all", kSetAll},       {"email", kSetToEmail},
        {"deleted", kSetDeleted},     {"print", kSetToPrint}, {"copy", kSetToCopy}};
    const auto it = kinds.find(name);
    if (it == kinds.end())
        throw UsageError("unknown set \"" + name + "\"");
    return it->second;
}

std::int32_t OrderOf(const std::string& name) {
    static const std::map<std::string, std::int32_t> orders = {{"date", kOrderDate},
                                                               {"folder", kOrderFolder},
                                                               {"rating", kOrderRating},
                                                               {"roll", kOrderRoll},
                                                               {"title", kOrderTitle}};
    const auto it = orders.find(name);
    if (it == orders.end())
        throw UsageError("unknown order \"" + name + "\"");
    return it->second;
}

// The "Rated" choice: its number (100-108) or a short name.
std::int32_t RatingChoiceOf(const std::string& text) {
    static const std::map<std::string, std::int32_t> names = {
        {"4", kRatedFour},           {"3", kRatedThreeOnly},    {"2", kRatedTwoOnly},
        {"1", kRatedOneOnly},        {"0", kRatedNone},         {"none", kRatedNone},
        {"3+", kRatedThreeOrBetter}, {"2+", kRatedTwoOrBetter}, {"1+", kRatedOneOrBetter},
        {"any", kRatedAny}};
    if (const auto it = names.find(text); it != names.end())
        return it->second;
    if (text.size() == 3 && text[0] == '1' && text[1] == '0' && text[2] >= '0' && text[2] <= '8')
        return 100 + (text[2] - '0');
    throw UsageError("unknown rating choice \"" + text + "\"");
}

// A roll number as the user sees it (from 1), or -1 for an open end.
std::int32_t UserRoll(const std::string& text, const std::string& whole) {
    if (text.empty())
        return -1;
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 1)
        throw UsageError("bad roll range \"" + whole + "\" (rolls are numbered from 1)");
    return value - 1;
}

} // namespace

int RunList(CliArgs& args) {
    const std::int32_t kind = KindOf(args.TakeOption("--set").value_or("available"));
    const auto sort = args.TakeOption("--sort");
    const auto rated = args.TakeOption("--rated");
    const auto find = args.TakeOption("--find");
    const auto folder = args.TakeOption("--folder");
    const auto roll = args.TakeOption("--roll");
    args.ExactPositionals(0);

    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    PhotoSet set(&catalog, kind);
    // As the filter bar starts: by roll, or by date while the catalog holds roll 0 only.
    set.SetOrder(sort ? OrderOf(*sort) : catalog.CurrentRollID() == 0 ? kOrderDate : kOrderRoll);
    if (rated)
        set.SetRatingFilter(RatingChoiceOf(*rated));
    if (find)
        set.SetTextFilter(*find);
    if (folder) {
        std::string path = std::filesystem::absolute(*folder).lexically_normal().string();
        set.SetFolderFilter(path);
    }
    if (roll) {
        const auto colon = roll->find(':');
        const std::int32_t from = UserRoll(roll->substr(0, colon), *roll);
        const std::int32_t to =
            colon == std::string::npos ? from : UserRoll(roll->substr(colon + 1), *roll);
        set.SetRollFilter(from, to);
    }
    set.Rebuild();

    // Every row under one read lock of the file, instead of a lock (and the journal's
    // probes) for each of the five fields of every photo.
    CatalogReading reading(catalog);
    for (std::int32_t i = 0; i < set.Count(); ++i) {
        const AssetRef photo = set.AssetAt(i);
        if (!photo.IsValid())
            continue;
        const std::int32_t date = photo.CachedDate();
        const std::uint32_t key = set.GroupKeyAt(i);
        std::cout << photo.AssetID() << '\t' << TabField(photo.FullPath()) << '\t'
                  << photo.CachedRating() << '\t'
                  << (date == 0 ? std::string() : FormatIsoLocalDate(date)) << '\t'
                  << (static_cast<std::int64_t>(photo.RollID()) + 1) << '\t';
        // The folder order's key is a CRC-32; the others are small numbers.
        if (set.Order() == kOrderFolder)
            std::cout << key;
        else
            std::cout << static_cast<std::int32_t>(key);
        std::cout << '\n';
    }
    return kExitOk;
}

} // namespace kestrova::cli

#include "catalog/photo_set.h"

#include "app/string_table.h"
#include "catalog/lower_case_text.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "platform/trim_text.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace kestrova {

namespace {

// Builds the usual CRC-32 table at compile time, one entry per byte value, so that FolderGroupKey
// needs one lookup per character instead of eight shifts.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The selection of each kind, as fixed SQL text.
const char* SelectionOf(std::int32_t kind) {
    switch (kind) {
    case kSetAll:
        return "1 = 1";
    case kSetToEmail:
        return "ToEmail = 1 AND Missing = 0";
    case kSetDeleted:
        return "Tossed = 1";
    case kSetToPrint:
        return "ToRemotePrint = 1 AND Missing = 0";
    case kSetToCopy:
        return "ToCopy = 1 AND Missing = 0";
    default:
        return "Tossed = 0 AND Missing = 0";
    }
}

// The sort keys of each order. rowid last: equal keys keep the view's order.
const char* OrderByOf(std::int32_t order) {
    switch (order) {
    case kOrderDate:
        return " ORDER BY CachedDate, CachedRating, rowid";
    case kOrderFolder:
        return " ORDER BY {nocase:Location}, CachedDate, rowid";
    case kOrderTitle:
        return " ORDER BY {fold:Filename}, CachedDate, rowid";
    case kOrderRating:
        return " ORDER BY CachedRating, CachedDate, rowid";
    case kOrderRoll:
        return " ORDER BY RollID, CachedDate, rowid";
    default:
        return " ORDER BY AssetID, rowid";
    }
}

std::string Trim(std::string_view text) {
    return std::string(TrimWhiteSpace(text));
}

} // namespace

// Arithmetic on the day number (proleptic Gregorian calendar): calling gmtime for every
// photo of a large set costs as much as the sort.
std::uint32_t DateGroupKey(std::int64_t t) {
    // Integer division rounds toward zero, so times before 1970 are shifted first to round down:
    // -1 second gives day -1, not day 0.
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    days += 719468; // days from 0000-03-01 to 1970-01-01
    // The calendar repeats every 400 years, or 146097 days. The same downward rounding keeps
    // dayOfEra between 0 and 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days passed so far out of the day count, so that dividing by 365 gives the
    // year. Years start in March here, which puts the leap day last, where it cannot shift a
    // month.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 1 ? 1 : 0);
    // Months since January 1900, with no time zone applied. For time 0, dayOfEra is 135080,
    // yearOfEra 369 and dayOfYear 306, so shiftedMonth is 10, which is January 1970, and the key
    // is 70 * 12 + 0 = 840.
    return static_cast<std::uint32_t>((year - 1900) * 12 + month);
}

namespace {

// The first character of a name in lower case, as a code point (a stray byte as itself).
std::uint32_t FirstCharacterKey(std::string_view name) {
    if (name.empty())
        return 0;
    // The first byte of a UTF-8 character tells how many bytes it has; a name cut off inside the
    // character falls back to that byte.
    const auto lead = static_cast<unsigned char>(name[0]);
    std::size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    if (length > name.size())
        return lead;
    const std::string lower = LowerCaseText(name.substr(0, length));
    if (length == 1)
        return static_cast<unsigned char>(lower[0]);
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For "é",
    // bytes C3 A9, this is 3, then 3 * 64 + 0x29 = 0xE9.
    std::uint32_t code = static_cast<unsigned char>(lower[0]) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(lower[i]);
        if ((b & 0xC0) != 0x80)
            return lead;
        code = (code << 6) | (b & 0x3Fu);
    }
    return code;
}

struct ResetOnExit {
    SqlStatement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

} // namespace

// The path's bytes count exactly, letter case included. The usual final inversion of CRC-32 is
// left out, so an empty path gives 0xFFFFFFFF; the key serves for comparison, not as a standard
// checksum.
std::uint32_t FolderGroupKey(std::string_view folderPath) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : folderPath)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Both ends are inclusive, as BETWEEN needs them. No value means no rating condition at all, which
// is also what an unknown choice gets, whereas kRatedNone asks for rating 0.
std::optional<std::pair<std::int32_t, std::int32_t>> RatingChoiceRange(std::int32_t choice) {
    switch (choice) {
    case kRatedFour:
        return std::pair{4, 4};
    case kRatedThreeOnly:
        return std::pair{3, 3};
    case kRatedTwoOnly:
        return std::pair{2, 2};
    case kRatedOneOnly:
        return std::pair{1, 1};
    case kRatedNone:
        return std::pair{0, 0};
    case kRatedThreeOrBetter:
        return std::pair{3, 4};
    case kRatedTwoOrBetter:
        return std::pair{2, 4};
    case kRatedOneOrBetter:
        return std::pair{1, 4};
    default:
        return std::nullopt;
    }
}

std::string RatingChoiceLabel(std::int32_t choice) {
    // A star is written as the byte 0x01. The counts below rely on the choices being numbered in
    // sequence: kRatedThreeOnly lies two before kRatedOneOnly, which gives 2 + 1 = 3 stars.
    const auto stars = [](int n) { return std::string(static_cast<std::size_t>(n), '\x01'); };
    switch (choice) {
    case kRatedFour:
        return stars(4);
    case kRatedThreeOnly:
    case kRatedTwoOnly:
    case kRatedOneOnly:
        return stars(kRatedOneOnly - choice + 1) + " only";
    case kRatedNone:
        return "No rating";
    case kRatedThreeOrBetter:
    case kRatedTwoOrBetter:
    case kRatedOneOrBetter:
        return stars(kRatedOneOrBetter - choice + 1) + " or better";
    case kRatedAny:
        return "Any rating";
    default:
        return {};
    }
}

PhotoSet::PhotoSet(PhotoCatalog* catalog, std::int32_t kind, std::string name)
    : m_name(std::move(name)) {
    Create(catalog, kind);
}

// Starts over with no filters, no extra photo and asset id order, then runs the query. The name is
// kept. Without a catalog the set becomes kSetInvalid whatever kind was asked for, and stays
// empty.
void PhotoSet::Create(PhotoCatalog* catalog, std::int32_t kind) {
    m_catalog = catalog;
    m_kind = catalog == nullptr ? kSetInvalid : kind;
    m_order = kOrderAssetId;
    m_extra = -1;
    m_folderFilter.clear();
    m_textFilter.clear();
    m_textWords.clear();
    m_ratingRange.reset();
    m_rollFrom = m_rollTo = -1;
    Rebuild();
}

std::int32_t PhotoSet::Count() const {
    return EntryCount() + (m_extra != -1 ? 1 : 0);
}

// The extra photo sits at index EntryCount(), just past the query's entries. Any other index
// outside them gives -1.
std::int32_t PhotoSet::AssetIdAt(std::int32_t i) const {
    if (i >= 0 && i < EntryCount())
        return m_ids[static_cast<std::size_t>(i)];
    if (m_extra != -1 && i == EntryCount())
        return m_extra;
    return -1;
}

// The extra photo has no key, so it gets 0 like an index out of range.
std::uint32_t PhotoSet::GroupKeyAt(std::int32_t i) const {
    return i >= 0 && i < EntryCount() ? m_keys[static_cast<std::size_t>(i)] : 0;
}

AssetRef PhotoSet::AssetAt(std::int32_t i) const {
    const std::int32_t id = AssetIdAt(i);
    if (id == -1 || m_catalog == nullptr)
        return {};
    return m_catalog->FindAssetByID(id);
}

// Searches from the front, so the cost grows with the set. A photo that is both an entry and the
// extra one is reported at its entry's place.
std::int32_t PhotoSet::IndexOf(std::int32_t assetId) const {
    const auto it = std::find(m_ids.begin(), m_ids.end(), assetId);
    if (it != m_ids.end())
        return static_cast<std::int32_t>(it - m_ids.begin());
    if (m_extra != -1 && assetId == m_extra)
        return EntryCount();
    return -1;
}

std::vector<std::string> PhotoSet::Paths() const {
    std::vector<std::string> paths;
    for (std::int32_t i = 0; i < Count(); ++i) {
        const AssetRef photo = AssetAt(i);
        // Photos that no longer resolve are skipped, so positions in this list need not match
        // positions in the set.
        if (photo.IsValid())
            paths.push_back(photo.FullPath());
    }
    return paths;
}

void PhotoSet::RemoveAt(std::int32_t i) {
    if (i >= 0 && i < EntryCount()) {
        // Ids and keys must be erased together, or all later entries would get their neighbour's
        // group. The catalog is untouched, and the next Rebuild brings the photo back if it still
        // matches.
        m_ids.erase(m_ids.begin() + i);
        m_keys.erase(m_keys.begin() + i);
    } else if (m_extra != -1 && i == EntryCount()) {
        m_extra = -1;
    }
}

void PhotoSet::SetExtra(std::int32_t assetId) {
    // Every negative id becomes -1, the single value that means no extra photo. Rebuild leaves it
    // in place.
    m_extra = assetId < 0 ? -1 : assetId;
}

void PhotoSet::SetOrder(std::int32_t order) {
    // An unknown order is ignored. The keys still belong to the old order until Rebuild, so groups
    // must not be asked for in between.
    if (order >= kOrderAssetId && order <= kOrderRoll)
        m_order = order;
}

std::string PhotoSet::Name() const {
    if (!m_name.empty())
        return m_name;
    switch (m_kind) {
    case kSetInvalid:
    case kSetAvailable:
    case kSetAll:
    case kSetToEmail:
    case kSetDeleted:
        // For these kinds the kind's number is also the number of its name string.
        return LoadString(m_kind);
    default:
        return LoadString(5037);
    }
}

void PhotoSet::SetFolderFilter(const std::string& folder) {
    m_folderFilter = folder;
    // The closing slash keeps "/a/Trip" from also matching "/a/Trips/". Folders below it still
    // match, as the filter compares the start of the path.
    if (!m_folderFilter.empty() && m_folderFilter.back() != '/')
        m_folderFilter += '/';
}

void PhotoSet::SetTextFilter(const std::string& text) {
    const std::string trimmed = Trim(text);
    if (trimmed == m_textFilter)
        return;
    m_textFilter = trimmed;
    m_textWords.clear();
    // The words are kept in lower case for the text index, while m_textFilter keeps the typed case
    // for the comparison above.
    const std::string lower = LowerCaseText(trimmed);
    if (lower.find(' ') == std::string::npos) {
        if (!lower.empty())
            m_textWords.push_back(lower);
        return;
    }
    // Runs of spaces would give empty words, which every text contains.
    std::size_t start = 0;
    while (start <= lower.size()) {
        // When no space is left, find gives npos and min turns it into the end of the text. "red
        // car" yields "red", an empty run at 4 that is skipped, and "car".
        const auto end = std::min(lower.find(' ', start), lower.size());
        if (end > start)
            m_textWords.push_back(lower.substr(start, end - start));
        start = end + 1;
    }
}

void PhotoSet::SetRatingFilter(std::int32_t choice) {
    m_ratingRange = RatingChoiceRange(choice);
}

void PhotoSet::SetRollFilter(std::int32_t from, std::int32_t to) {
    // A negative bound leaves that side open: from 5 to -1 selects roll 5 and all later ones.
    m_rollFrom = from < 0 ? -1 : from;
    m_rollTo = to < 0 ? -1 : to;
}

namespace {

// A photo's folder path (with its trailing "/") and file name from the Asset columns, the
// way AssetRef reads them.
void PhotoPlace(std::int32_t type, std::string_view location, std::string_view filename,
                const std::string& programDrive, std::string& folderPath, std::string_view& name) {
    name = filename;
    switch (type) {
    case kLocationWholePath: {
        const auto slash = location.rfind('/');
        // "/a/b.jpg" gives the folder "/a/" and the name "b.jpg". Without a slash the folder is
        // empty and the whole location is the name.
        folderPath.assign(location.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        name = slash == std::string_view::npos ? location : location.substr(slash + 1);
        break;
    }
    case kLocationFolder:
        folderPath.assign(location);
        break;
    case kLocationOnMedium:
        folderPath.assign(programDrive).append(location);
        break;
    default:
        folderPath.clear();
        name = {};
        break;
    }
}

// What the folder and text filters need while the query walks the Asset rows.
struct PathFilter {
    std::string folderPrefix; // empty: no folder filter
    bool textFilter = false;
    const std::vector<std::int32_t>* textMatches; // sorted AssetIDs passing the text filter
    std::string programDrive;
    std::string folderPath; // scratch

    bool Passes(std::int32_t id, std::int32_t type, std::string_view location,
                std::string_view filename) {
        // The folder test comes first and fills the path only when a folder is set. Rebuild passes
        // NULL paths otherwise, which is harmless because they are then not looked at.
        if (!folderPrefix.empty()) {
            std::string_view name;
            PhotoPlace(type, location, filename, programDrive, folderPath, name);
            // Paths compare exactly: Linux tells "Photos" from "photos".
            if (folderPath.compare(0, folderPrefix.size(), folderPrefix) != 0)
                return false;
        }
        // Looks the id up in the index's matches instead of searching text for each row;
        // binary_search depends on their being sorted.
        return !textFilter || std::binary_search(textMatches->begin(), textMatches->end(), id);
    }
};

// The folder or title order's group key of a photo from its Asset columns: computed
// before the sort (inside the query as kestrova_group_key where the backend can), so
// that the sort carries a number instead of the paths.
struct GroupKeyContext {
    std::int32_t order;
    std::string programDrive;
    std::string folderPath; // scratch

    std::uint32_t Of(std::int32_t type, std::string_view location, std::string_view filename) {
        std::string_view name;
        PhotoPlace(type, location, filename, programDrive, folderPath, name);
        return order == kOrderFolder ? FolderGroupKey(folderPath) : FirstCharacterKey(name);
    }
};

} // namespace

void PhotoSet::Rebuild() {
    m_ids.clear();
    m_keys.clear();
    if (m_kind == kSetInvalid || m_catalog == nullptr) {
        m_ids.shrink_to_fit();
        m_keys.shrink_to_fit();
        return;
    }
    const bool textFilter = !m_textWords.empty();
    const bool pathFilter = textFilter || !m_folderFilter.empty();
    const bool pathKeys = m_order == kOrderFolder || m_order == kOrderTitle;

    SqlConnection& db = m_catalog->Database();
    // File names, folder names and annotations: searched in the catalog's text index,
    // which walks the rows only when the catalog changed since it last did.
    std::vector<std::int32_t> textMatches;
    if (textFilter)
        textMatches = m_catalog->TextIndex().Match(db, m_textWords);
    PathFilter filter{m_folderFilter, textFilter, &textMatches, {}, {}};
    GroupKeyContext keys{m_order, {}, {}};
    if (pathFilter || pathKeys)
        filter.programDrive = keys.programDrive = m_catalog->ProgramDrive();
    // The functions are registered for this rebuild only: they read this rebuild's
    // filter, and nothing may call them once it is gone. A backend that cannot call them
    // inside the query hands the path columns over instead, and the rows are filtered and
    // keyed here as they arrive.
    struct Functions {
        SqlConnection& db;
        bool filter = false;
        bool keys = false;
        ~Functions() {
            try {
                if (filter)
                    db.SetFunction("kestrova_photo_passes", 4, {});
                if (keys)
                    db.SetFunction("kestrova_group_key", 3, {});
            } catch (const std::exception&) {
                // The connection closed under the set: its functions went with it.
            }
        }
    } functions{db};
    bool inQuery = true;
    if (pathFilter) {
        functions.filter = db.SetFunction(
            "kestrova_photo_passes", 4, [&filter](const SqlArguments& values) -> std::int64_t {
                return filter.Passes(static_cast<std::int32_t>(values.Int(0)),
                                     static_cast<std::int32_t>(values.Int(1)), values.Text(2),
                                     values.Text(3))
                           ? 1
                           : 0;
            });
        inQuery = functions.filter;
    }
    if (pathKeys && inQuery) {
        functions.keys = db.SetFunction("kestrova_group_key", 3,
                                        [&keys](const SqlArguments& values) -> std::int64_t {
                                            return keys.Of(static_cast<std::int32_t>(values.Int(0)),
                                                           values.Text(1), values.Text(2));
                                        });
        inQuery = functions.keys;
    }
    const bool onRows = !inQuery;

    // Fixed SQL text only: the filters' values are bound. Columns: AssetID, CachedDate and
    // the order's group key or the number it comes from; for the work done on the rows,
    // the path columns after them.
    std::string sql = "SELECT AssetID, CachedDate, ";
    // Duplicates: each photo's group is the first AssetID of the photos of its picture (the
    // same fingerprint) in the selection; unqualified names in the inner selection are the
    // inner rows'.
    const std::string sameFingerprint =
        std::string("FROM Asset AS d WHERE d.Fingerprint = Asset.Fingerprint AND ") +
        SelectionOf(m_kind);
    if (m_duplicatesOnly)
        sql += "(SELECT min(AssetID) " + sameFingerprint + ")";
    else
        sql += m_order == kOrderRating ? "CachedRating"
               : m_order == kOrderRoll ? "RollID"
               : pathKeys && !onRows   ? "kestrova_group_key(LocationType, Location, Filename)"
                                       : "0";
    if (onRows)
        sql += ", LocationType, Location, Filename";
    sql += " FROM Asset WHERE ";
    sql += SelectionOf(m_kind);
    if (m_duplicatesOnly)
        sql += " AND length(Fingerprint) > 0 AND (SELECT count(*) " + sameFingerprint + ") > 1";
    if (m_ratingRange)
        sql += " AND CachedRating BETWEEN ?1 AND ?2";
    if (m_rollFrom != -1)
        sql += " AND RollID >= ?3";
    if (m_rollTo != -1)
        sql += " AND RollID <= ?4";
    // Without a folder filter the path columns are not needed, so not read.
    if (!onRows) {
        if (!m_folderFilter.empty())
            sql += " AND kestrova_photo_passes(AssetID, LocationType, Location, Filename)";
        else if (textFilter)
            sql += " AND kestrova_photo_passes(AssetID, 0, NULL, NULL)";
    }
    // Side by side: the photos of one picture together, the groups by their first photo.
    sql += m_duplicatesOnly ? " ORDER BY 3, CachedDate, rowid" : OrderByOf(m_order);

    // Prepared afresh when it calls the functions of this rebuild.
    const bool fresh = (pathFilter || pathKeys) && !onRows;
    const std::unique_ptr<SqlStatement> query = fresh ? db.Prepare(sql) : nullptr;
    SqlStatement& run = fresh ? *query : db.Cached(sql);
    ResetOnExit reset{run};
    if (m_ratingRange)
        run.Bind(1, m_ratingRange->first).Bind(2, m_ratingRange->second);
    if (m_rollFrom != -1)
        run.Bind(3, m_rollFrom);
    if (m_rollTo != -1)
        run.Bind(4, m_rollTo);

    while (run.Step()) {
        const std::int32_t id = run.ColumnInt(0);
        if (onRows && pathFilter &&
            !filter.Passes(id, run.ColumnInt(3), run.ColumnTextView(4), run.ColumnTextView(5)))
            continue;
        std::uint32_t key = 0;
        switch (m_duplicatesOnly ? kOrderRoll : m_order) {
        case kOrderDate:
            key = DateGroupKey(run.ColumnInt(1));
            break;
        case kOrderRating:
        case kOrderRoll:
            key = static_cast<std::uint32_t>(run.ColumnInt(2));
            break;
        case kOrderFolder:
        case kOrderTitle:
            key = onRows ? keys.Of(run.ColumnInt(3), run.ColumnTextView(4), run.ColumnTextView(5))
                         : static_cast<std::uint32_t>(run.ColumnInt64(2));
            break;
        default:
            break;
        }
        m_ids.push_back(id);
        m_keys.push_back(key);
    }
    m_ids.shrink_to_fit();
    m_keys.shrink_to_fit();
}

// With keys 840, 840, 841, groups start at 0 and 2. Asset id order has no groups, and the extra
// photo never starts one after existing entries.
bool PhotoSet::StartsGroup(std::int32_t i) const {
    if (m_order == kOrderAssetId)
        return false;
    if (i < 1)
        return true;
    if (i >= EntryCount())
        return false;
    return m_keys[static_cast<std::size_t>(i)] != m_keys[static_cast<std::size_t>(i - 1)];
}

bool PhotoSet::EndsGroup(std::int32_t i) const {
    if (m_order == kOrderAssetId || i < 0)
        return false;
    // The last entry closes its group, having no neighbour to compare with; the extra photo after
    // it counts as an end too.
    if (i >= EntryCount() - 1)
        return true;
    return m_keys[static_cast<std::size_t>(i)] != m_keys[static_cast<std::size_t>(i + 1)];
}

std::int32_t PhotoSet::NextGroup(std::int32_t i) const {
    const std::int32_t n = EntryCount();
    if (m_order == kOrderAssetId || n == 0)
        return -1;
    if (i < 0)
        return 0;
    // From the last two entries the answer is the last entry either way. This also catches indexes
    // past the end, so m_keys is not read out of range.
    if (i >= n - 2)
        return n - 1;
    const std::uint32_t key = m_keys[static_cast<std::size_t>(i)];
    for (std::int32_t j = i + 1; j < n; ++j) {
        if (m_keys[static_cast<std::size_t>(j)] != key)
            return j;
    }
    // Within the last group there is no next one, so the last entry is returned rather than -1.
    return n - 1;
}

std::int32_t PhotoSet::PreviousGroup(std::int32_t i) const {
    const std::int32_t n = EntryCount();
    if (m_order == kOrderAssetId || n == 0)
        return -1;
    if (i < 1)
        return 0;
    // Moves to the start of the current group, or of the one before when already at a start. With
    // keys 7, 7, 8, 8, index 3 gives 2 and index 2 gives 0. The extra photo is treated as the last
    // entry.
    std::int32_t start = std::min(i, n - 1);
    if (StartsGroup(start))
        start = start - 1;
    while (start > 0 && !StartsGroup(start))
        --start;
    return start;
}

std::size_t PhotoSet::MemoryUsage() const {
    // Counts capacity, not size, since that is what the vectors and strings occupy. The set object
    // itself and its name are not included.
    std::size_t bytes = m_ids.capacity() * sizeof(std::int32_t) +
                        m_keys.capacity() * sizeof(std::uint32_t) + m_folderFilter.capacity() +
                        m_textFilter.capacity();
    for (const std::string& word : m_textWords)
        bytes += word.capacity() + sizeof(std::string);
    return bytes;
}

PhotoSet RollPhotoSet(PhotoCatalog& catalog, std::int32_t rollId) {
    PhotoSet set(&catalog, kSetAvailable);
    set.SetRollFilter(rollId, rollId);
    set.SetOrder(kOrderRoll);
    // The constructor has already run the query without these settings, so a second run is needed
    // to apply the roll and the order.
    set.Rebuild();
    return set;
}

} // namespace kestrova

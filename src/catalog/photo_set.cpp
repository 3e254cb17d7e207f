#include "catalog/photo_set.h"

#include "app/string_table.h"
#include "catalog/lower_case_text.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "platform/trim_text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <sqlite3.h>

namespace kestrova {

namespace {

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
        return "1";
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
        return " ORDER BY Location COLLATE NOCASE, CachedDate, rowid";
    case kOrderTitle:
        return " ORDER BY Filename COLLATE FOLDCASE, CachedDate, rowid";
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
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    days += 719468; // days from 0000-03-01 to 1970-01-01
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 1 ? 1 : 0);
    return static_cast<std::uint32_t>((year - 1900) * 12 + month);
}

namespace {

// The first character of a name in lower case, as a code point (a stray byte as itself).
std::uint32_t FirstCharacterKey(std::string_view name) {
    if (name.empty())
        return 0;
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
    SqliteStatement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

} // namespace

std::uint32_t FolderGroupKey(std::string_view folderPath) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : folderPath)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}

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

std::int32_t PhotoSet::AssetIdAt(std::int32_t i) const {
    if (i >= 0 && i < EntryCount())
        return m_ids[static_cast<std::size_t>(i)];
    if (m_extra != -1 && i == EntryCount())
        return m_extra;
    return -1;
}

std::uint32_t PhotoSet::GroupKeyAt(std::int32_t i) const {
    return i >= 0 && i < EntryCount() ? m_keys[static_cast<std::size_t>(i)] : 0;
}

AssetRef PhotoSet::AssetAt(std::int32_t i) const {
    const std::int32_t id = AssetIdAt(i);
    if (id == -1 || m_catalog == nullptr)
        return {};
    return m_catalog->FindAssetByID(id);
}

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
        if (photo.IsValid())
            paths.push_back(photo.FullPath());
    }
    return paths;
}

void PhotoSet::RemoveAt(std::int32_t i) {
    if (i >= 0 && i < EntryCount()) {
        m_ids.erase(m_ids.begin() + i);
        m_keys.erase(m_keys.begin() + i);
    } else if (m_extra != -1 && i == EntryCount()) {
        m_extra = -1;
    }
}

void PhotoSet::SetExtra(std::int32_t assetId) {
    m_extra = assetId < 0 ? -1 : assetId;
}

void PhotoSet::SetOrder(std::int32_t order) {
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
        return LoadString(m_kind);
    default:
        return LoadString(5037);
    }
}

void PhotoSet::SetFolderFilter(const std::string& folder) {
    m_folderFilter = folder;
    if (!m_folderFilter.empty() && m_folderFilter.back() != '/')
        m_folderFilter += '/';
}

void PhotoSet::SetTextFilter(const std::string& text) {
    const std::string trimmed = Trim(text);
    if (trimmed == m_textFilter)
        return;
    m_textFilter = trimmed;
    m_textWords.clear();
    const std::string lower = LowerCaseText(trimmed);
    if (lower.find(' ') == std::string::npos) {
        if (!lower.empty())
            m_textWords.push_back(lower);
        return;
    }
    // Runs of spaces would give empty words, which every text contains.
    std::size_t start = 0;
    while (start <= lower.size()) {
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
    m_rollFrom = from < 0 ? -1 : from;
    m_rollTo = to < 0 ? -1 : to;
}

namespace {

std::string_view ColumnView(sqlite3_value* value) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                 : std::string_view();
}

// A photo's folder path (with its trailing "/") and file name from the Asset columns, the
// way AssetRef reads them.
void PhotoPlace(std::int32_t type, std::string_view location, std::string_view filename,
                const std::string& programDrive, std::string& folderPath, std::string_view& name) {
    name = filename;
    switch (type) {
    case kLocationWholePath: {
        const auto slash = location.rfind('/');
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

// What the folder and text filters need while SQLite walks the Asset rows.
struct PathFilter {
    std::string folderPrefix; // empty: no folder filter
    bool textFilter = false;
    const std::vector<std::int32_t>* textMatches; // sorted AssetIDs passing the text filter
    std::string programDrive;
    std::string folderPath; // scratch

    bool Passes(std::int32_t id, std::int32_t type, std::string_view location,
                std::string_view filename) {
        if (!folderPrefix.empty()) {
            std::string_view name;
            PhotoPlace(type, location, filename, programDrive, folderPath, name);
            // Paths compare exactly: Linux tells "Photos" from "photos".
            if (folderPath.compare(0, folderPrefix.size(), folderPrefix) != 0)
                return false;
        }
        return !textFilter || std::binary_search(textMatches->begin(), textMatches->end(), id);
    }
};

// kestrova_group_key(LocationType, Location, Filename): the folder or title order's group
// key, computed before the sort so that the sort carries a number instead of the paths.
struct GroupKeyContext {
    std::int32_t order;
    std::string programDrive;
    std::string folderPath; // scratch
};

void GroupKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    auto* keys = static_cast<GroupKeyContext*>(sqlite3_user_data(context));
    try {
        std::string_view name;
        PhotoPlace(sqlite3_value_int(values[0]), ColumnView(values[1]), ColumnView(values[2]),
                   keys->programDrive, keys->folderPath, name);
        const std::uint32_t key = keys->order == kOrderFolder ? FolderGroupKey(keys->folderPath)
                                                              : FirstCharacterKey(name);
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(key));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// kestrova_photo_passes(AssetID, LocationType, Location, Filename): the folder and text
// filters, run inside the query so that only passing rows reach the sort.
void PhotoPassesFunction(sqlite3_context* context, int, sqlite3_value** values) {
    auto* filter = static_cast<PathFilter*>(sqlite3_user_data(context));
    try {
        sqlite3_result_int(context, filter->Passes(sqlite3_value_int(values[0]),
                                                   sqlite3_value_int(values[1]),
                                                   ColumnView(values[2]), ColumnView(values[3]))
                                        ? 1
                                        : 0);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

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

    SqliteDatabase& db = m_catalog->Database();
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
    // filter, and nothing may call them once it is gone.
    struct Functions {
        sqlite3* handle;
        bool filter;
        bool keys;
        ~Functions() {
            if (filter)
                sqlite3_create_function_v2(handle, "kestrova_photo_passes", 4, SQLITE_UTF8, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
            if (keys)
                sqlite3_create_function_v2(handle, "kestrova_group_key", 3, SQLITE_UTF8, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
        }
    } functions{db.Handle(), false, false};
    if (pathFilter) {
        const int rc =
            sqlite3_create_function_v2(db.Handle(), "kestrova_photo_passes", 4, SQLITE_UTF8,
                                       &filter, PhotoPassesFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            db.Fail(rc);
        functions.filter = true;
    }
    if (pathKeys) {
        const int rc =
            sqlite3_create_function_v2(db.Handle(), "kestrova_group_key", 3, SQLITE_UTF8, &keys,
                                       GroupKeyFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            db.Fail(rc);
        functions.keys = true;
    }

    // Fixed SQL text only: the filters' values are bound. Columns: AssetID, CachedDate and
    // the order's group key or the number it comes from.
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
               : pathKeys              ? "kestrova_group_key(LocationType, Location, Filename)"
                                       : "0";
    sql += " FROM Asset WHERE ";
    sql += SelectionOf(m_kind);
    if (m_duplicatesOnly)
        sql += " AND Fingerprint <> x'' AND (SELECT count(*) " + sameFingerprint + ") > 1";
    if (m_ratingRange)
        sql += " AND CachedRating BETWEEN ?1 AND ?2";
    if (m_rollFrom != -1)
        sql += " AND RollID >= ?3";
    if (m_rollTo != -1)
        sql += " AND RollID <= ?4";
    // Without a folder filter the path columns are not needed, so not read.
    if (!m_folderFilter.empty())
        sql += " AND kestrova_photo_passes(AssetID, LocationType, Location, Filename)";
    else if (textFilter)
        sql += " AND kestrova_photo_passes(AssetID, 0, NULL, NULL)";
    // Side by side: the photos of one picture together, the groups by their first photo.
    sql += m_duplicatesOnly ? " ORDER BY 3, CachedDate, rowid" : OrderByOf(m_order);

    // Prepared afresh when it calls the functions of this rebuild.
    const bool fresh = pathFilter || pathKeys;
    SqliteStatement query = fresh ? db.Prepare(sql) : SqliteStatement();
    SqliteStatement& run = fresh ? query : db.Cached(sql);
    ResetOnExit reset{run};
    if (m_ratingRange)
        run.Bind(1, m_ratingRange->first).Bind(2, m_ratingRange->second);
    if (m_rollFrom != -1)
        run.Bind(3, m_rollFrom);
    if (m_rollTo != -1)
        run.Bind(4, m_rollTo);

    sqlite3_stmt* handle = run.Handle();
    while (run.Step()) {
        const std::int32_t id = sqlite3_column_int(handle, 0);
        std::uint32_t key = 0;
        switch (m_duplicatesOnly ? kOrderRoll : m_order) {
        case kOrderDate:
            key = DateGroupKey(sqlite3_column_int(handle, 1));
            break;
        case kOrderRating:
        case kOrderRoll:
            key = static_cast<std::uint32_t>(sqlite3_column_int(handle, 2));
            break;
        case kOrderFolder:
        case kOrderTitle:
            key = static_cast<std::uint32_t>(sqlite3_column_int64(handle, 2));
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
    if (i >= n - 2)
        return n - 1;
    const std::uint32_t key = m_keys[static_cast<std::size_t>(i)];
    for (std::int32_t j = i + 1; j < n; ++j) {
        if (m_keys[static_cast<std::size_t>(j)] != key)
            return j;
    }
    return n - 1;
}

std::int32_t PhotoSet::PreviousGroup(std::int32_t i) const {
    const std::int32_t n = EntryCount();
    if (m_order == kOrderAssetId || n == 0)
        return -1;
    if (i < 1)
        return 0;
    std::int32_t start = std::min(i, n - 1);
    if (StartsGroup(start))
        start = start - 1;
    while (start > 0 && !StartsGroup(start))
        --start;
    return start;
}

std::size_t PhotoSet::MemoryUsage() const {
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
    set.Rebuild();
    return set;
}

} // namespace kestrova

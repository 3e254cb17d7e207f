/*
 * Reads and edits the typed stamps (texts, shared texts, numbers, dates) attached to a photo. A
 * stamp's meaning depends on the format of its type: SortedString holds a sortable text, and
 * IndexInt holds the number, the shared string's key or the date's source. PhotoStamps loads one
 * photo's stamps in a single query, PhotoStampsWalk loads the whole catalog once and hands out
 * photo after photo, and StampList queries and changes the stamps of one type on one photo. The
 * edits run inside a CatalogChange that ends with Done, and they keep the shared strings'
 * references and the rating and date cached on the photo in step with the stamps.
 */
#include "catalog/stamp_list.h"

#include "catalog/format_date.h"
#include "catalog/lower_case_text.h"
#include "catalog/photo_catalog.h"
#include "catalog/shared_strings.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace kestrova {

namespace {

// Cached statements are shared by later calls, so each use must end with a reset, also when a bind
// or a step throws. Declared after the query and before the first Bind; a value in a return
// expression is read before the destructor runs.
struct ResetOnExit {
    SqlStatement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

// Eight hex digits with leading zeros, so that texts sort as the numbers do: 9 gives "00000009"
// and 10 gives "0000000a". Negative numbers sort after the positive ones, as -1 gives "ffffffff".
std::string NumberText(std::int32_t n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(n));
    return buffer;
}

// Asset.CachedDate is a 32-bit column; a date outside it is pinned to the nearest end.
std::int32_t CachedDateOf(std::int64_t t) {
    if (t < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    // For example 2147483648, one past the highest value, becomes 2147483647; a plain cast would
    // turn it into a date far in the past.
    if (t > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

} // namespace

StampTypeInfo LookupStampType(PhotoCatalog& catalog, std::int32_t type) {
    // Should a type have several rows, the one with the lowest rowid counts. PhotoStamps and
    // PhotoStampsWalk follow the same rule, so all three must change together.
    auto& query = catalog.Database().Cached(
        "SELECT StampName, Sortable, StampStyle, StampFormat FROM StampStruct "
        "WHERE StampType = ?1 ORDER BY rowid LIMIT 1");
    ResetOnExit reset{query};
    query.Bind(1, type);
    // Stays as default-constructed when the type has no row; StampList's constructor tests this
    // with IsValid.
    StampTypeInfo info;
    if (query.Step()) {
        info.type = type;
        info.name = query.ColumnText(0);
        info.sortable = query.ColumnInt(1) != 0;
        info.style = query.ColumnInt(2);
        info.format = query.ColumnInt(3);
    }
    return info;
}

bool StampValue::IsDate() const {
    return m_type.format == kFormatDate || m_type.format == kFormatDateWithSource;
}
bool StampValue::IsNumber() const {
    return m_type.format == kFormatNumber;
}
bool StampValue::IsText() const {
    return m_type.format == kFormatText || m_type.format == kFormatSharedText;
}

std::int64_t StampValue::Date() const {
    // The date lives in SortedString as text and is parsed on each call. 0 stands for no date,
    // which Text turns into an empty string.
    return IsDate() ? ParseStampDateText(m_sortedString) : 0;
}

std::int32_t StampValue::DateSource() const {
    return IsDate() ? m_indexInt : 0;
}

std::int32_t StampValue::Number() const {
    // Read from IndexInt; the hex text in SortedString serves only for sorting.
    return IsNumber() ? m_indexInt : 0;
}

std::string StampValue::Text() const {
    switch (m_type.format) {
    case kFormatText:
        return m_sortedString;
    case kFormatSharedText:
        // A value loaded together with its shared string answers from memory, and a key without a
        // string gives an empty text. Other values look the key up in the catalog on each call, so
        // the catalog must still exist then.
        if (m_sharedRead)
            return m_shared.value_or(std::string());
        if (m_catalog == nullptr)
            return {};
        return SharedStrings(*m_catalog).GetString(m_indexInt).value_or(std::string());
    case kFormatDate:
    case kFormatDateWithSource: {
        const std::int64_t t = Date();
        return t == 0 ? std::string() : FormatDate(t, true);
    }
    case kFormatNumber:
        return std::to_string(m_indexInt);
    default:
        return {};
    }
}

PhotoStamps::PhotoStamps(PhotoCatalog& catalog, const AssetRef& photo) : m_photo(photo) {
    if (!photo.IsValid())
        return;
    // The type of each stamp as LookupStampType reads it (its first StampStruct row) and
    // a shared text's string as SharedStrings::GetString does (the first row of its key).
    auto& query = catalog.Database().Cached(
        "SELECT a.AssetID, a.ID, a.LocationType, a.Location, a.Filename, s.StampType, "
        "s.SortedString, s.IndexInt, t.StampName, t.Sortable, t.StampStyle, t.StampFormat, "
        "CASE WHEN t.StampFormat = 3 THEN (SELECT String FROM String WHERE Key = s.IndexInt "
        "ORDER BY rowid LIMIT 1) END "
        "FROM Asset a LEFT JOIN Stamp s ON s.AssetID = a.AssetID "
        "LEFT JOIN StampStruct t ON t.rowid = "
        "(SELECT MIN(rowid) FROM StampStruct WHERE StampType = s.StampType) "
        "WHERE a.rowid = ?1 ORDER BY s.rowid");
    // The query returns one row a stamp, with the photo's own columns repeated in each. The left
    // joins keep a photo without stamps as a single row, so it becomes valid with an empty list,
    // while a rowid that is gone gives no row and leaves the object invalid. The column numbers
    // below follow the order of the SELECT.
    ResetOnExit reset{query};
    query.Bind(1, photo.Row());
    while (query.Step()) {
        // The photo's columns are the same in each row, so the first one is enough.
        if (!m_valid) {
            m_valid = true;
            m_assetId = query.ColumnInt(0);
            m_identifier = GuidFromBlob(query.ColumnBlob(1));
            m_path = {query.ColumnInt(2), query.ColumnText(3), query.ColumnText(4)};
        }
        if (query.ColumnIsNull(5) || query.ColumnIsNull(11))
            continue; // no stamps, or a type the catalog does not know
        StampTypeInfo type;
        type.type = query.ColumnInt(5);
        type.name = query.ColumnText(8);
        type.sortable = query.ColumnInt(9) != 0;
        type.style = query.ColumnInt(10);
        type.format = query.ColumnInt(11);
        std::optional<std::string> shared; // String is never NULL: NULL is no row
        if (!query.ColumnIsNull(12))
            shared = query.ColumnText(12);
        m_stamps.emplace_back(std::move(type), query.ColumnText(6), query.ColumnInt(7),
                              std::move(shared));
    }
}

namespace {

// The positions of `rows` in the order of `key`, equal keys in the order read; none when
// the rows are in that order already, as a catalog filled photo by photo mostly is. Only
// positions are sorted: the rows, with their texts, stay where they were read.
template <typename Row, typename Key>
std::vector<std::uint32_t> StableOrder(const std::vector<Row>& rows, Key key) {
    // An empty result means "as read", also for no rows at all; At relies on this.
    if (std::is_sorted(rows.begin(), rows.end(),
                       [&](const Row& a, const Row& b) { return key(a) < key(b); }))
        return {};
    std::vector<std::pair<decltype(key(rows.front())), std::uint32_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(key(rows[i]), static_cast<std::uint32_t>(i));
    // Keys 5, 2, 5 become the pairs (2,1), (5,0), (5,2), so the order returned is 1, 0, 2.
    std::sort(keys.begin(), keys.end()); // the position breaks ties: stable
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& entry : keys)
        order.push_back(entry.second);
    return order;
}

std::size_t At(const std::vector<std::uint32_t>& order, std::size_t i) {
    // Turns the i-th place in sorted order into a position in the rows.
    return order.empty() ? i : order[i];
}

} // namespace

// Reads types, strings, stamps and photos in that order, since each stamp is matched against the
// types already read. After this, Next needs the database only for a NULL or repeated AssetID.
PhotoStampsWalk::PhotoStampsWalk(PhotoCatalog& catalog) : m_catalog(catalog) {
    SqlConnection& db = catalog.Database();
    // The few types and the shared texts' strings (one a distinct text) are read once
    // here instead of once a stamp.
    {
        const auto types = db.Prepare(
            "SELECT StampType, StampName, Sortable, StampStyle, StampFormat FROM StampStruct "
            "ORDER BY rowid");
        std::vector<std::int32_t> seen;
        while (types->Step()) {
            const std::int32_t type = types->ColumnInt(0);
            if (types->ColumnIsNull(0) || std::find(seen.begin(), seen.end(), type) != seen.end())
                continue;
            // Noted before the format is tested, so that a first row with a NULL format still
            // hides later rows of the same type. The type then counts as unknown, as it does in
            // PhotoStamps.
            seen.push_back(type);
            if (types->ColumnIsNull(4))
                continue;
            StampTypeInfo info;
            info.type = type;
            info.name = types->ColumnText(1);
            info.sortable = types->ColumnInt(2) != 0;
            info.style = types->ColumnInt(3);
            info.format = types->ColumnInt(4);
            m_types.push_back(std::move(info));
        }
    }
    // As SharedStrings::GetString reads a key: its first row (String is never NULL in a
    // row that is there; a NULL one reads as no string).
    std::unordered_map<std::int64_t, std::optional<std::string>> strings;
    {
        const auto rows = db.Prepare("SELECT Key, String FROM String ORDER BY rowid");
        while (rows->Step()) {
            if (rows->ColumnIsNull(0))
                continue;
            // Only a key's first row is added. With rows (7, "Rome") and (7, "Oslo"), key 7 keeps
            // "Rome"; if the first String is NULL, the key stays without a value and the later row
            // does not fill it.
            auto [at, added] = strings.try_emplace(rows->ColumnInt64(0));
            if (added && !rows->ColumnIsNull(1))
                at->second = rows->ColumnText(1);
        }
    }
    {
        const auto rows = db.Prepare(
            "SELECT AssetID, StampType, SortedString, IndexInt FROM Stamp ORDER BY rowid");
        while (rows->Step()) {
            if (rows->ColumnIsNull(0) || rows->ColumnIsNull(1))
                continue;
            const std::int32_t type = rows->ColumnInt(1);
            const auto known = std::find_if(m_types.begin(), m_types.end(),
                                            [&](const StampTypeInfo& t) { return t.type == type; });
            if (known == m_types.end())
                continue; // a type the catalog does not know
            // Stores the type's index in m_types, which gets no more entries from here on, instead
            // of a copy of its name and settings for each stamp.
            m_stampRows.push_back({rows->ColumnInt64(0),
                                   static_cast<std::size_t>(known - m_types.begin()),
                                   rows->ColumnText(2), rows->ColumnInt(3)});
        }
        // Stamps of one photo keep their rowid order, which is the order PhotoStamps and StampList
        // number them in.
        m_stampOrder = StableOrder(m_stampRows, [](const StampRow& row) { return row.assetId; });
    }
    m_strings = std::move(strings);
    {
        const auto rows = db.Prepare(
            "SELECT rowid, AssetID, ID, LocationType, Location, Filename, Missing FROM Asset "
            "ORDER BY rowid");
        while (rows->Step()) {
            AssetRow asset{rows->ColumnInt64(0),
                           rows->ColumnIsNull(1)
                               ? std::nullopt
                               : std::optional<std::int64_t>(rows->ColumnInt64(1)),
                           GuidFromBlob(rows->ColumnBlobView(2)),
                           rows->ColumnInt(3),
                           rows->ColumnText(4),
                           rows->ColumnText(5),
                           rows->ColumnInt(6)};
            m_assets.push_back(std::move(asset));
        }
        // The set's order: AssetID (NULL first), then rowid.
        m_assetOrder = StableOrder(m_assets, [](const AssetRow& row) {
            // The flag comes first in the pair, so NULL, as (false, 0), sorts before even a
            // negative AssetID such as -4, as (true, -4).
            return std::pair(row.assetId.has_value(), row.assetId.value_or(0));
        });
    }
}

// Merges two sequences sorted by AssetID, photos and stamps, with one cursor in each. Neither
// cursor ever goes back, so a walk is a single pass, and each call replaces the current stamps and
// the missing state.
bool PhotoStampsWalk::Next() {
    if (m_nextAsset >= m_assets.size())
        return false;
    AssetRow& asset = m_assets[At(m_assetOrder, m_nextAsset++)];
    // A repeated AssetID cannot be served from the loaded rows: the first photo with it has
    // already moved the stamp texts out and left the cursor behind them. This case therefore
    // queries the database again.
    if (!asset.assetId || m_lastAssetId == asset.assetId) {
        // The set holds this AssetID (NULL as 0) once more: its photo is the one
        // FindAssetByID finds.
        const AssetRef photo =
            m_catalog.FindAssetByID(static_cast<std::int32_t>(asset.assetId.value_or(0)));
        m_stamps = PhotoStamps(m_catalog, photo);
        m_missing = m_stamps.IsValid() ? photo.Missing() : 0;
        return true;
    }
    const std::int64_t assetId = *asset.assetId;
    m_lastAssetId = assetId;
    m_stamps = PhotoStamps();
    m_stamps.m_photo = AssetRef(&m_catalog, asset.row);
    m_stamps.m_valid = true;
    m_stamps.m_assetId = static_cast<std::int32_t>(assetId);
    m_stamps.m_identifier = asset.identifier;
    // The texts are moved out of the loaded row, which must not be read again afterwards.
    m_stamps.m_path = {asset.locationType, std::move(asset.location), std::move(asset.filename)};
    m_missing = asset.missing;
    // The stamps are in AssetID order too: those of AssetIDs without a row are passed by.
    const auto stampAt = [&](std::size_t i) -> StampRow& {
        return m_stampRows[At(m_stampOrder, i)];
    };
    // With stamps of AssetIDs 3, 5, 5, 9 and photo 5, this loop passes 3, the next one takes both
    // 5s, and the cursor rests on 9 for a later photo.
    while (m_nextStamp < m_stampRows.size() && stampAt(m_nextStamp).assetId < assetId)
        ++m_nextStamp;
    for (; m_nextStamp < m_stampRows.size() && stampAt(m_nextStamp).assetId == assetId;
         ++m_nextStamp) {
        StampRow& stamp = stampAt(m_nextStamp);
        const StampTypeInfo& type = m_types[stamp.type];
        std::optional<std::string> shared; // no value: the key has no string
        if (type.format == kFormatSharedText) {
            if (const auto found = m_strings.find(stamp.indexInt); found != m_strings.end())
                shared = found->second;
        }
        m_stamps.m_stamps.emplace_back(type, std::move(stamp.sortedString), stamp.indexInt,
                                       std::move(shared));
    }
    return true;
}

std::int32_t PhotoStamps::Count(std::int32_t type) const {
    return static_cast<std::int32_t>(
        std::count_if(m_stamps.begin(), m_stamps.end(),
                      [type](const StampValue& value) { return value.Type().type == type; }));
}

const StampValue& PhotoStamps::Value(std::int32_t type, std::int32_t i) const {
    // Static, so that the reference returned for a missing stamp stays valid after the call.
    static const StampValue kEmpty;
    for (const StampValue& value : m_stamps) {
        // The type is tested first, so i counts down only on stamps of that type: with types 4, 7,
        // 4, asking for type 4 and i = 1 gives the third stamp. A negative i never meets 0 and
        // ends at the empty value.
        if (value.Type().type == type && i-- == 0)
            return value;
    }
    return kEmpty;
}

StampList::StampList(PhotoCatalog& catalog, const AssetRef& photo, std::int32_t type)
    : m_catalog(catalog), m_photo(photo) {
    // The list is valid only when the photo is valid and the type is known. Otherwise reads give
    // nothing and edits return false without touching the catalog.
    m_type = LookupStampType(catalog, type);
    if (photo.IsValid()) {
        m_assetId = photo.AssetID();
        m_valid = m_type.IsValid();
    }
}

std::int32_t StampList::Count() {
    if (!m_valid)
        return 0;
    auto& query = m_catalog.Database().Cached(
        "SELECT COUNT(*) FROM Stamp WHERE AssetID = ?1 AND StampType = ?2");
    ResetOnExit reset{query};
    query.Bind(1, m_assetId).Bind(2, m_type.type);
    return query.Step() ? query.ColumnInt(0) : 0;
}

std::optional<std::int64_t> StampList::RowAt(std::int32_t i) {
    // SQLite takes a negative OFFSET as 0, so without this test -1 would name the first stamp, and
    // an edit would change it.
    if (!m_valid || i < 0)
        return std::nullopt;
    // Positions count in rowid order from 0. Value must use the same filter and order, because the
    // edits take the row from here and the old key from Value(i) and expect one and the same
    // stamp.
    auto& query = m_catalog.Database().Cached(
        "SELECT rowid FROM Stamp WHERE AssetID = ?1 AND StampType = ?2 ORDER BY rowid "
        "LIMIT 1 OFFSET ?3");
    ResetOnExit reset{query};
    query.Bind(1, m_assetId).Bind(2, m_type.type).Bind(3, i);
    if (!query.Step())
        return std::nullopt;
    return query.ColumnInt64(0);
}

StampValue StampList::Value(std::int32_t i) {
    if (!m_valid || i < 0)
        return {};
    auto& query = m_catalog.Database().Cached(
        "SELECT SortedString, IndexInt FROM Stamp WHERE AssetID = ?1 AND StampType = ?2 "
        "ORDER BY rowid LIMIT 1 OFFSET ?3");
    ResetOnExit reset{query};
    query.Bind(1, m_assetId).Bind(2, m_type.type).Bind(3, i);
    if (!query.Step())
        return {};
    // The catalog goes along so that Text can look up a shared string later.
    return StampValue(&m_catalog, m_type, query.ColumnText(0), query.ColumnInt(1));
}

void StampList::InsertRow(const std::string& sortedString, std::int32_t indexInt) {
    // Does not check the format: the caller passes the two columns as the type's format needs
    // them, and holds the CatalogChange that this insert and its notice belong to.
    m_catalog.Database()
        .Cached("INSERT INTO Stamp (StampType, SortedString, AssetID, IndexInt, PersonID) "
                "VALUES (?1, ?2, ?3, ?4, 0)")
        .Bind(1, m_type.type)
        .Bind(2, sortedString)
        .Bind(3, m_assetId)
        .Bind(4, indexInt)
        .Run();
    m_catalog.NoteChange(CatalogEventKind::InformationChanged, m_assetId);
}

void StampList::UpdateRow(std::int64_t row, const std::string& sortedString,
                          std::int32_t indexInt) {
    // Changes the row in place, so the stamp keeps its rowid and with it its position in the list.
    m_catalog.Database()
        .Cached("UPDATE Stamp SET SortedString = ?2, IndexInt = ?3 WHERE rowid = ?1")
        .Bind(1, row)
        .Bind(2, sortedString)
        .Bind(3, indexInt)
        .Run();
    m_catalog.NoteChange(CatalogEventKind::InformationChanged, m_assetId);
}

bool StampList::AddText(std::string_view text) {
    if (!m_valid || (m_type.format != kFormatText && m_type.format != kFormatSharedText))
        return false;
    CatalogChange change(m_catalog);
    if (m_type.format == kFormatText) {
        InsertRow(std::string(text), 0);
    } else {
        // The stamp holds one reference to the shared string. SetText and RemoveAt give it back
        // with ReleaseString, so each stamp added here must leave through one of them.
        const std::int32_t key = SharedStrings(m_catalog).AddStringRef(m_type.type, text);
        // SortedString keeps the lower-case form for sorting, while the spelling shown comes from
        // the shared string under the key.
        InsertRow(LowerCaseText(text), key);
        m_choices.reset();
    }
    change.Done();
    return true;
}

bool StampList::SetText(std::string_view text, std::int32_t i) {
    if (!m_valid || (m_type.format != kFormatText && m_type.format != kFormatSharedText))
        return false;
    // Setting position 0 of an empty list adds the first stamp. Any other position must exist
    // already: with two stamps, i = 2 returns false.
    if (i == 0 && Count() == 0)
        return AddText(text);
    const auto row = RowAt(i);
    if (!row)
        return false;
    CatalogChange change(m_catalog);
    if (m_type.format == kFormatText) {
        UpdateRow(*row, std::string(text), 0);
    } else {
        SharedStrings strings(m_catalog);
        // The old key and text are read while the stamp still holds its reference; the spelling
        // test below needs the old text after the release.
        const std::int32_t oldKey = Value(i).IndexInt();
        const std::string oldText = strings.GetString(oldKey).value_or(std::string());
        strings.ReleaseString(oldKey);
        const std::int32_t key = strings.AddStringRef(m_type.type, text);
        // Only the case differs, as from "rome" to "Rome": the new spelling is written to the
        // shared string itself, since the stamp's lower-case text is the same for both. An
        // unchanged text or a different word skips this.
        if (oldText != text && EqualIgnoringCase(oldText, text))
            strings.SetString(key, text, true);
        UpdateRow(*row, LowerCaseText(text), key);
        m_choices.reset();
    }
    change.Done();
    return true;
}

bool StampList::SetTexts(const std::vector<std::string>& texts) {
    if (!m_valid)
        return false;
    CatalogChange change(m_catalog);
    // RemoveAll and AddText open a CatalogChange of their own inside this one, so CatalogChange
    // has to allow nesting. An empty `texts` leaves the photo without stamps of this type and
    // returns true.
    RemoveAll();
    bool ok = true;
    for (const std::string& text : texts) {
        if (!AddText(text)) {
            ok = false;
            break;
        }
    }
    change.Done();
    return ok;
}

bool StampList::SetNumber(std::int32_t n, std::int32_t i) {
    if (!m_valid || m_type.format != kFormatNumber)
        return false;
    std::optional<std::int64_t> row;
    // After this block an empty `row` means "insert", which happens only for position 0 of an
    // empty list; a position past the end has already returned false.
    if (!(i == 0 && Count() == 0)) {
        row = RowAt(i);
        if (!row)
            return false;
    }
    CatalogChange change(m_catalog);
    if (row)
        UpdateRow(*row, NumberText(n), n);
    else
        InsertRow(NumberText(n), n);
    // The photo carries a copy of its first rating. It is written within the same change, so that
    // copy and stamp do not drift apart.
    if (m_type.type == kStampRating && i == 0)
        m_photo.SetCachedRating(n);
    change.Done();
    return true;
}

bool StampList::SetDate(std::int64_t t, std::int32_t i, std::int32_t source) {
    if (!m_valid || (m_type.format != kFormatDate && m_type.format != kFormatDateWithSource))
        return false;
    const std::string text = StampDateText(t);
    // An empty text means that the date has no stamp form; it is refused before a change is
    // opened.
    if (text.empty())
        return false;
    CatalogChange change(m_catalog);
    if (i == 0 && Count() == 0) {
        InsertRow(text, source);
    } else {
        const auto row = RowAt(i);
        if (!row)
            return false;
        UpdateRow(*row, text, source);
        // A date that names another type as its source is also written to the first stamp of that
        // type. The inner call passes source 0, so it goes no further; if that type is not a date,
        // it returns false and the result is ignored.
        if (source != 0 && source != m_type.type)
            StampList(m_catalog, m_photo, source).SetDate(t, 0, 0);
    }
    // The copy on the photo follows the first stamp only and is pinned to 32 bits; the stamp's
    // text is made from the unpinned date.
    if (m_type.type == kStampDate && i == 0)
        m_photo.SetCachedDate(CachedDateOf(t));
    change.Done();
    return true;
}

bool StampList::RemoveAt(std::int32_t i) {
    // RowAt also turns away an invalid list, a negative position and one past the end.
    const auto row = RowAt(i);
    if (!row)
        return false;
    CatalogChange change(m_catalog);
    if (m_type.format == kFormatSharedText) {
        // Must come before the DELETE: afterwards position i names the next stamp, and the wrong
        // string would be released.
        SharedStrings(m_catalog).ReleaseString(Value(i).IndexInt());
        m_choices.reset();
    }
    m_catalog.Database().Cached("DELETE FROM Stamp WHERE rowid = ?1").Bind(1, *row).Run();
    m_catalog.NoteChange(CatalogEventKind::InformationChanged, m_assetId);
    if (m_type.type == kStampRating)
        m_photo.SetCachedRating(0);
    change.Done();
    return true;
}

void StampList::RemoveAll() {
    if (!m_valid)
        return;
    CatalogChange change(m_catalog);
    // After each removal the next stamp moves to position 0, so three stamps take three calls and
    // the fourth returns false. Going through RemoveAt releases each shared string, which a single
    // DELETE over all rows would not do.
    while (RemoveAt(0)) {
    }
    change.Done();
}

const std::vector<std::string>& StampList::Choices() {
    // Read on first use and kept until this list changes a shared text. An engaged but empty
    // vector means "read, no choices", as for types that are not shared text. The reference
    // returned must not be kept across an edit, which may drop the vector.
    if (!m_choices) {
        m_choices.emplace();
        if (m_valid && m_type.format == kFormatSharedText)
            *m_choices = SharedStrings(m_catalog).StringsOfCategory(m_type.type, true);
    }
    return *m_choices;
}

} // namespace kestrova

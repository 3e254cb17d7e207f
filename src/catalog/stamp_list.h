#pragma once
// Annotations of photos: the stamps of one photo and one stamp type, and one stamp's value.
//
// A stamp is a row of the catalog's Stamp view. Its value is encoded by the type's
// StampFormat: 0 text (SortedString = the text), 1 date (14-digit local time), 2 person
// (never written; reads as empty), 3 shared text (SortedString = the text in lower case,
// IndexInt = the text's key in the string table, category = the stamp type), 4 number
// ("%08x" and the number), 5 date with source (as 1, IndexInt = the stamp type the date
// came from: 7, 9 or 11). A photo's stamps of one type are kept in the order they were
// added. Writing the first Rating also writes Asset.CachedRating, the first Date
// Asset.CachedDate.
//
// A StampList reads the catalog on every call (nothing is cached but the type and the
// pick-list choices), so two lists of the same photo and type always agree. Every change
// commits under the catalog's AutoCommit policy and blocks on the catalog file; errors of
// the file throw (see sqlite_database.h). Texts may hold any bytes.

#include "catalog/asset_ref.h"
#include "catalog/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

class PhotoCatalog;

// The built-in stamp types (there is no type 8).
enum StampTypeId : std::int32_t {
    kStampRating = 1,
    kStampNote = 2,
    kStampPerson = 3,
    kStampThing = 4,
    kStampEvent = 5,
    kStampDate = 6,
    kStampFileCreateDate = 7,
    kStampCameraDate = 9,
    kStampPersonalPlace = 10,
    kStampUserDate = 11,
    kStampMask = 12,
};

enum StampFormatId : std::int32_t {
    kFormatText = 0,
    kFormatDate = 1,
    kFormatPerson = 2,
    kFormatSharedText = 3,
    kFormatNumber = 4,
    kFormatDateWithSource = 5,
};

// A StampStruct row. A type without a row reads as (-1, "Invalid Type", 0, -1, -1).
struct StampTypeInfo {
    std::int32_t type = -1;
    std::string name = "Invalid Type";
    bool sortable = false;
    std::int32_t style = -1;
    std::int32_t format = -1;

    bool IsValid() const { return type != -1; }
};

// The StampStruct row of `type`.
StampTypeInfo LookupStampType(PhotoCatalog& catalog, std::int32_t type);

// One stamp together with its type. An empty value has type -1.
class StampValue {
public:
    StampValue() = default;
    StampValue(PhotoCatalog* catalog, StampTypeInfo type, std::string sortedString,
               std::int32_t indexInt)
        : m_catalog(catalog), m_type(std::move(type)), m_sortedString(std::move(sortedString)),
          m_indexInt(indexInt) {}
    // A shared text whose string was read together with the stamp: Text() gives `shared`
    // (no value: the key has no string) without asking the catalog again.
    StampValue(StampTypeInfo type, std::string sortedString, std::int32_t indexInt,
               std::optional<std::string> shared)
        : m_type(std::move(type)), m_sortedString(std::move(sortedString)), m_indexInt(indexInt),
          m_shared(std::move(shared)), m_sharedRead(true) {}

    const StampTypeInfo& Type() const { return m_type; }
    const std::string& SortedString() const { return m_sortedString; }
    std::int32_t IndexInt() const { return m_indexInt; }

    bool IsDate() const;
    bool IsNumber() const;
    bool IsText() const;
    // Seconds since 1970 read from the 14-digit text; 0 when not a date.
    std::int64_t Date() const;
    // The stamp type the date came from (IndexInt); 0 when not a date.
    std::int32_t DateSource() const;
    // The number of a format-4 stamp, else 0.
    std::int32_t Number() const;
    // Format 0: the text; format 3: the shared text with its stored letter case; dates:
    // FormatDate with the weekday; numbers: decimal digits; otherwise empty.
    std::string Text() const;

private:
    PhotoCatalog* m_catalog = nullptr;
    StampTypeInfo m_type;
    std::string m_sortedString;
    std::int32_t m_indexInt = 0;
    std::optional<std::string> m_shared;
    bool m_sharedRead = false;
};

// One photo's Asset row and every stamp of it, read in one query: what a pass over many
// photos needs of each (a StampList asks the catalog at every call). Count and Value
// answer as StampList's do for each type: values in the order they were added, none for a
// type StampStruct does not know. A snapshot: later changes are not seen.
class PhotoStamps {
public:
    // Invalid (no stamps, empty path) when the reference is invalid or its row is gone.
    PhotoStamps(PhotoCatalog& catalog, const AssetRef& photo);

    bool IsValid() const { return m_valid; }
    const AssetRef& Photo() const { return m_photo; }
    std::int32_t AssetID() const { return m_assetId; }
    const Guid& Identifier() const { return m_identifier; }
    const StoredAssetPath& Path() const { return m_path; }

    std::int32_t Count(std::int32_t type) const;
    // The i-th stamp of the type, or an empty value when i is out of range.
    const StampValue& Value(std::int32_t type, std::int32_t i) const;

private:
    friend class PhotoStampsWalk;
    PhotoStamps() = default;

    AssetRef m_photo;
    bool m_valid = false;
    std::int32_t m_assetId = -1;
    Guid m_identifier{};
    StoredAssetPath m_path;
    std::vector<StampValue> m_stamps; // in the order they were added, all types
};

// Every photo's row and stamps in the order of PhotoSet kSetAll (AssetID, then rowid), as
// PhotoStamps reads them, from one read of each table in storage order instead of one
// query a photo: for a pass over the whole catalog. Holds every row and stamp in memory
// (some 150 bytes a photo) for the pass. A row whose AssetID is NULL or an earlier row's
// is read the way the set's photo is found (FindAssetByID), so the pass sees what a pass
// over PhotoSet(kSetAll) with PhotoStamps sees. Blocks on the catalog file; meant for one
// CatalogReading. Main thread only, like the catalog.
class PhotoStampsWalk {
public:
    explicit PhotoStampsWalk(PhotoCatalog& catalog);
    PhotoStampsWalk(const PhotoStampsWalk&) = delete;
    PhotoStampsWalk& operator=(const PhotoStampsWalk&) = delete;

    // Moves to the next photo; false after the last.
    bool Next();
    // The photo's stamps; not valid when its row could not be found.
    const PhotoStamps& Stamps() const { return m_stamps; }
    // The same, handed over: what Stamps() gives afterwards is undefined until Next.
    PhotoStamps TakeStamps() { return std::move(m_stamps); }
    // The photo row's Missing column.
    std::int32_t Missing() const { return m_missing; }

private:
    struct AssetRow {
        std::int64_t row;
        std::optional<std::int64_t> assetId;
        Guid identifier;
        std::int32_t locationType;
        std::string location;
        std::string filename;
        std::int32_t missing;
    };
    struct StampRow {
        std::int64_t assetId;
        std::size_t type; // into m_types
        std::string sortedString;
        std::int32_t indexInt;
    };

    PhotoCatalog& m_catalog;
    // As read, in rowid order; the orders give the set's (AssetID, then rowid) and the
    // stamps' (by AssetID, then rowid), empty when it is the order read.
    std::vector<AssetRow> m_assets;
    std::vector<std::uint32_t> m_assetOrder;
    std::vector<StampRow> m_stampRows;
    std::vector<std::uint32_t> m_stampOrder;
    // Each stamp type as LookupStampType reads it (its first StampStruct row); a type
    // whose row has no format is left out, like a type the catalog does not know.
    std::vector<StampTypeInfo> m_types;
    // The shared texts' strings by key.
    std::unordered_map<std::int64_t, std::optional<std::string>> m_strings;
    std::size_t m_nextAsset = 0;
    std::size_t m_nextStamp = 0;
    std::optional<std::int64_t> m_lastAssetId;
    PhotoStamps m_stamps;
    std::int32_t m_missing = 0;
};

class StampList {
public:
    StampList(PhotoCatalog& catalog, const AssetRef& photo, std::int32_t type);

    // The photo is valid and the type known.
    bool IsValid() const { return m_valid; }
    const StampTypeInfo& Type() const { return m_type; }
    const AssetRef& Photo() const { return m_photo; }

    std::int32_t Count();
    // The i-th stamp, or an empty value when i is out of range.
    StampValue Value(std::int32_t i);

    // Formats 0 and 3 only; false otherwise (and for an invalid list).
    bool AddText(std::string_view text);
    // i = 0 on an empty list adds; i within the list replaces; else false.
    bool SetText(std::string_view text, std::int32_t i);
    // Replaces all stamps with the texts in order; false at the first that cannot be added.
    bool SetTexts(const std::vector<std::string>& texts);
    // Format 4 only. Rating position 0 also writes CachedRating.
    bool SetNumber(std::int32_t n, std::int32_t i);
    // Formats 1 and 5 only. Replacing a value with a source other than 0 also sets the
    // first value of the source's type to `t`. Date position 0 also writes CachedDate.
    bool SetDate(std::int64_t t, std::int32_t i, std::int32_t source);
    // False when i is out of range. A shared text gives back its reference; removing a
    // Rating writes CachedRating 0.
    bool RemoveAt(std::int32_t i);
    void RemoveAll();
    // Format 3: every text of the type's category ordered by text ignoring case, read
    // once; empty for other formats.
    const std::vector<std::string>& Choices();

private:
    // rowid of the i-th stamp, or no value.
    std::optional<std::int64_t> RowAt(std::int32_t i);
    void InsertRow(const std::string& sortedString, std::int32_t indexInt);
    void UpdateRow(std::int64_t row, const std::string& sortedString, std::int32_t indexInt);

    PhotoCatalog& m_catalog;
    AssetRef m_photo;
    std::int32_t m_assetId = -1;
    StampTypeInfo m_type;
    bool m_valid = false;
    std::optional<std::vector<std::string>> m_choices;
};

} // namespace kestrova

#pragma once
// PhotoSet: a selection of photos by their flags, narrowed by filters, put in one of six
// orders and cut into groups — every list of photos the program shows or walks.
//
// The selection, the rating and roll filters and the order are one SQLite query over the
// Asset view (ORDER BY the order's keys, then rowid, so equal keys keep view order); the
// folder and text filters are applied to each row as it arrives. The text filter's walk
// over the Stamp view runs once per Rebuild. The set keeps only (AssetID, group key) pairs
// in two compact arrays: 8 bytes per photo.
//
// A set is a value: nothing changes until Rebuild, which blocks on the catalog file and
// throws what the catalog's SQLite layer throws. Texts that people read (title, folder
// sort, text filter) ignore letter case; paths (the folder filter) compare exactly.

#include "catalog/asset_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class PhotoCatalog;

// Kinds of set: the resource string that names the selection.
enum PhotoSetKind : std::int32_t {
    kSetInvalid = 5025,   // always empty
    kSetAvailable = 5027, // Tossed = 0 and Missing = 0
    kSetAll = 5028,       // every row
    kSetToEmail = 5034,   // ToEmail = 1 and Missing = 0
    kSetDeleted = 5036,   // Tossed = 1
    kSetToPrint = 5038,   // ToRemotePrint = 1 and Missing = 0
    kSetToCopy = 5168,    // ToCopy = 1 and Missing = 0
};

// Orders: 0 AssetID (the walks over all photos), 1 date, 2 folder, 3 title, 4 rating,
// 5 roll.
enum PhotoSetOrder : std::int32_t {
    kOrderAssetId = 0,
    kOrderDate = 1,
    kOrderFolder = 2,
    kOrderTitle = 3,
    kOrderRating = 4,
    kOrderRoll = 5,
};

// Rating filter choices 100 to 108 ("Any rating" = no filter).
enum RatingChoice : std::int32_t {
    kRatedFour = 100,
    kRatedThreeOnly = 101,
    kRatedTwoOnly = 102,
    kRatedOneOnly = 103,
    kRatedNone = 104,
    kRatedThreeOrBetter = 105,
    kRatedTwoOrBetter = 106,
    kRatedOneOrBetter = 107,
    kRatedAny = 108,
};

// The lowest and highest rating a choice lets through; no value for 108 and unknown choices.
std::optional<std::pair<std::int32_t, std::int32_t>> RatingChoiceRange(std::int32_t choice);
// The choice's label; the character with code 1 stands for one star.
std::string RatingChoiceLabel(std::int32_t choice);

// The folder order's group key: CRC-32 (reflected standard table, start value all ones, no
// final inversion) of the bytes of a folder path.
std::uint32_t FolderGroupKey(std::string_view folderPath);

// The date order's group key: year x 12 + month (0 to 11) of the time in coordinated
// universal time, years counted from 1900.
std::uint32_t DateGroupKey(std::int64_t t);

class PhotoSet {
public:
    // An invalid set (kind 5025, no catalog).
    PhotoSet() = default;
    // Create: kind 5025 when no catalog is given; builds the entries in order 0.
    PhotoSet(PhotoCatalog* catalog, std::int32_t kind, std::string name = {});

    void Create(PhotoCatalog* catalog, std::int32_t kind);
    bool IsValid() const { return m_valid; }
    std::int32_t Kind() const { return m_kind; }
    std::int32_t Order() const { return m_order; }

    // Entries plus one when `extra` is set.
    std::int32_t Count() const;
    // Entry i; the last index answers `extra` when it is set; -1 out of range.
    std::int32_t AssetIdAt(std::int32_t i) const;
    // The entry's group key (0 for `extra` and out of range).
    std::uint32_t GroupKeyAt(std::int32_t i) const;
    AssetRef AssetAt(std::int32_t i) const;
    std::int32_t IndexOf(std::int32_t assetId) const;
    // The FullPath of every valid photo, in order.
    std::vector<std::string> Paths() const;
    void RemoveAt(std::int32_t i);
    void SetExtra(std::int32_t assetId);
    std::int32_t Extra() const { return m_extra; }
    // 0 to 5; takes effect at the next Rebuild. Other values are ignored.
    void SetOrder(std::int32_t order);
    void Rebuild();
    std::string Name() const;
    void SetName(std::string name) { m_name = std::move(name); }

    // Filters: each replaces or removes the previous one and takes effect at Rebuild.
    // Empty folder / text, choice 108 or an unknown choice, and (-1, -1) remove a filter.
    void SetFolderFilter(const std::string& folder);
    void SetTextFilter(const std::string& text);
    void SetRatingFilter(std::int32_t choice);
    void SetRollFilter(std::int32_t from, std::int32_t to);
    // Only photos whose picture another photo of the selection has too (the same content
    // fingerprint), the photos of one picture side by side and forming one group, the
    // groups in the order of their first AssetID (whatever SetOrder says, except that
    // order 0 still has no groups). Takes effect at the next Rebuild.
    void SetDuplicatesOnly(bool on) { m_duplicatesOnly = on; }
    bool DuplicatesOnly() const { return m_duplicatesOnly; }
    const std::string& FolderFilter() const { return m_folderFilter; }
    const std::string& TextFilter() const { return m_textFilter; }

    // Group navigation over the entries (never `extra`); -1 / false in order 0.
    std::int32_t NextGroup(std::int32_t i) const;
    std::int32_t PreviousGroup(std::int32_t i) const;
    bool StartsGroup(std::int32_t i) const;
    bool EndsGroup(std::int32_t i) const;

    // Bytes the set holds beyond SQLite's page cache (its arrays and filter texts).
    std::size_t MemoryUsage() const;

private:
    std::int32_t EntryCount() const { return static_cast<std::int32_t>(m_ids.size()); }

    PhotoCatalog* m_catalog = nullptr;
    std::int32_t m_kind = kSetInvalid;
    std::string m_name;
    std::int32_t m_order = kOrderAssetId;
    std::vector<std::int32_t> m_ids;
    std::vector<std::uint32_t> m_keys;
    std::int32_t m_extra = -1;
    bool m_duplicatesOnly = false;
    std::string m_folderFilter;           // ends in "/" when set
    std::string m_textFilter;             // trimmed, as given
    std::vector<std::string> m_textWords; // lower case
    std::optional<std::pair<std::int32_t, std::int32_t>> m_ratingRange;
    std::int32_t m_rollFrom = -1;
    std::int32_t m_rollTo = -1;
    bool m_valid = true;
};

// The photos of one roll: "Available photos" with the roll filter (roll, roll) in order 5.
// Users see roll r as number r + 1.
PhotoSet RollPhotoSet(PhotoCatalog& catalog, std::int32_t rollId);

} // namespace kestrova

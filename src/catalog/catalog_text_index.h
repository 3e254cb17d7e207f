#pragma once
// The texts a photo set's text filter searches, read from the catalog once and kept in
// lower case until the catalog changes: every file name, every folder name (the last
// component of Location) and the annotations people write (notes, persons, subjects,
// events and places). Typing in the filter bar then searches memory instead of walking
// every annotation row again for each rebuild.
//
// The index notices every change: writes made through the catalog's own connection (any
// row of any table) and commits by any other connection or process. While the catalog's
// connection has a transaction open it is rebuilt for every search, since a rollback
// leaves no trace it could check. PhotoCatalog owns it and drops it when the file closes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace kestrova {

class SqliteDatabase;

class CatalogTextIndex {
public:
    // The sorted, distinct AssetIDs of the photos with a text in which one of the
    // lower-case `words` occurs as a plain substring. Brings the index up to date with
    // `db` first (one walk of Asset and Stamp when anything changed since the last call).
    std::vector<std::int32_t> Match(SqliteDatabase& db, const std::vector<std::string>& words);

    // Forgets the texts (the next Match reads them again).
    void Clear();
    // Whether the next Match can answer from memory.
    bool IsCurrent(SqliteDatabase& db);
    std::size_t MemoryUsage() const;

private:
    // Texts end to end with where each ends and whose it is.
    struct Texts {
        std::string bytes;
        std::vector<std::uint32_t> ends;
        std::vector<std::int32_t> owners;
        void Add(std::int32_t owner, const std::string& lowerText);
    };
    struct Stamp {
        sqlite3* handle = nullptr;
        std::int64_t ownChanges = -1;
        std::int64_t otherCommits = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    Stamp StampOf(SqliteDatabase& db);
    void Build(SqliteDatabase& db);
    static void Search(const Texts& texts, const std::string& word,
                       std::vector<std::int32_t>& owners);

    Texts m_texts;
    Stamp m_builtAt;
    bool m_built = false;
};

} // namespace kestrova

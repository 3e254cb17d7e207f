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

#include "catalog/sql_connection.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class SqlConnection;

class CatalogTextIndex {
public:
    // The sorted, distinct AssetIDs of the photos with a text in which one of the
    // lower-case `words` occurs as a plain substring. Brings the index up to date with
    // `db` first (one walk of Asset and Stamp when anything changed since the last call).
    std::vector<std::int32_t> Match(SqlConnection& db, const std::vector<std::string>& words);

    // Forgets the texts (the next Match reads them again).
    void Clear();
    // Whether the next Match can answer from memory.
    bool IsCurrent(SqlConnection& db);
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
        const SqlConnection* connection = nullptr;
        SqlChangeStamp changes;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    Stamp StampOf(SqlConnection& db);
    void Build(SqlConnection& db);
    static void Search(const Texts& texts, const std::string& word,
                       std::vector<std::int32_t>& owners);

    Texts m_texts;
    Stamp m_builtAt;
    bool m_built = false;
};

} // namespace kestrova

/*
 * Answers word searches from one long lower-case string that holds the texts end to end, with
 * parallel arrays for where each text ends and which photo owns it. Match compares the current
 * change counters with those of the last build, rebuilds when they differ, and scans the string
 * once per word. A photo owns several texts, so its AssetID can be found repeatedly before Match
 * merges the results.
 */
#include "catalog/catalog_text_index.h"

#include "catalog/lower_case_text.h"
#include "catalog/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kestrova {

namespace {

// The view points into SQLite's memory and is valid only until the statement steps again, so
// callers lower-case it into their own buffer at once. A NULL column gives an empty view.
std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return bytes ? std::string_view(
                       bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string_view();
}

// The folder's name: the last component of Location, a trailing separator ignored.
std::string_view FolderName(std::string_view location) {
    // "/photos/2004/" and "/photos/2004" both give "2004".
    if (!location.empty() && location.back() == '/')
        location.remove_suffix(1);
    const auto slash = location.rfind('/');
    return slash == std::string_view::npos ? location : location.substr(slash + 1);
}

} // namespace

// Text i runs from ends[i - 1] (0 for the first) up to, but not including, ends[i]: adding "ab"
// and then "cde" gives ends 2 and 5. Entry i of owners belongs to the same text, so both arrays
// must grow together.
void CatalogTextIndex::Texts::Add(std::int32_t owner, const std::string& lowerText) {
    bytes += lowerText;
    // Offsets are 32-bit to keep the index small; no real catalog comes near 4 GiB of text.
    if (bytes.size() > UINT32_MAX)
        throw std::length_error("The catalog's texts are too large to search.");
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
    owners.push_back(owner);
}

CatalogTextIndex::Stamp CatalogTextIndex::StampOf(SqliteDatabase& db) {
    Stamp stamp;
    stamp.handle = db.Handle();
    // Counts the rows changed through this connection, which data_version does not show; the two
    // numbers together cover both kinds of writer.
    stamp.ownChanges = sqlite3_total_changes64(db.Handle());
    // Changes only when another connection commits.
    SqliteStatement& version = db.Cached("PRAGMA data_version");
    if (version.Step())
        stamp.otherCommits = version.ColumnInt64(0);
    version.Reset();
    return stamp;
}

bool CatalogTextIndex::IsCurrent(SqliteDatabase& db) {
    return m_built && StampOf(db) == m_builtAt;
}

void CatalogTextIndex::Clear() {
    m_texts = Texts{};
    m_built = false;
}

void CatalogTextIndex::Build(SqliteDatabase& db) {
    Clear();
    // Taken before the reads: a commit that slips in between costs one needless rebuild, whereas a
    // stamp taken afterwards could pass old texts off as current.
    const Stamp before = StampOf(db);
    Texts texts;
    std::string lower;
    // One read transaction for both walks, so that no commit lands between them.
    SqliteStatement begin(db, "SAVEPOINT kestrova_text_index");
    begin.Run();
    // Ends the savepoint on an exception too. The destructor swallows errors because one escaping
    // from it would end the program.
    struct Release {
        SqliteDatabase& db;
        ~Release() {
            try {
                db.Execute("RELEASE kestrova_text_index");
            } catch (...) {
            }
        }
    } release{db};
    {
        SqliteStatement names(db, "SELECT AssetID, Location, Filename FROM Asset");
        sqlite3_stmt* handle = names.Handle();
        while (names.Step()) {
            const std::int32_t id = sqlite3_column_int(handle, 0);
            LowerCaseTextInto(ColumnText(handle, 2), lower);
            texts.Add(id, lower);
            LowerCaseTextInto(FolderName(ColumnText(handle, 1)), lower);
            texts.Add(id, lower);
        }
    }
    {
        SqliteStatement stamps(
            db, "SELECT AssetID, SortedString FROM Stamp WHERE StampType IN (2, 3, 4, 5, 10)");
        sqlite3_stmt* handle = stamps.Handle();
        while (stamps.Step()) {
            LowerCaseTextInto(ColumnText(handle, 1), lower);
            texts.Add(sqlite3_column_int(handle, 0), lower);
        }
    }
    // Replaced only after both walks succeed; if one throws, the index stays empty and marked as
    // not built.
    m_texts = std::move(texts);
    m_builtAt = before;
    m_built = true;
}

void CatalogTextIndex::Search(const Texts& texts, const std::string& word,
                              std::vector<std::int32_t>& owners) {
    // An empty word occurs in every text, so every owner matches.
    if (word.empty()) {
        owners.insert(owners.end(), texts.owners.begin(), texts.owners.end());
        return;
    }
    const char* const base = texts.bytes.data();
    const std::size_t size = texts.bytes.size();
    std::size_t from = 0;
    while (from + word.size() <= size) {
        const void* hit = ::memmem(base + from, size - from, word.data(), word.size());
        if (hit == nullptr)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        // The text the hit starts in; a hit running on into the next text is no match.
        const auto text = static_cast<std::size_t>(
            std::upper_bound(texts.ends.begin(), texts.ends.end(), at) - texts.ends.begin());
        // With "ab" and "cd" stored as "abcd" (ends 2 and 4), "bc" hits at 1, inside text 0, but
        // would end at 3, past 2. It is rejected and the search goes on from 2.
        if (at + word.size() <= texts.ends[text]) {
            owners.push_back(texts.owners[text]);
            from = texts.ends[text]; // one match per text is enough
        } else {
            from = at + 1;
        }
    }
}

std::vector<std::int32_t> CatalogTextIndex::Match(SqliteDatabase& db,
                                                  const std::vector<std::string>& words) {
    // Inside an open transaction the texts may yet be rolled back, which no counter
    // shows: such an index serves this call only.
    const bool transaction = sqlite3_get_autocommit(db.Handle()) == 0;
    if (transaction || !IsCurrent(db))
        Build(db);
    std::vector<std::int32_t> owners;
    // The words are alternatives: a photo matching any one of them is included, and an empty list
    // finds nothing.
    for (const std::string& word : words)
        Search(m_texts, word, owners);
    if (transaction)
        m_built = false;
    // Sorting comes first because std::unique drops only neighbouring duplicates.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

// Counts capacity rather than size, since that is what the buffers really occupy.
std::size_t CatalogTextIndex::MemoryUsage() const {
    return m_texts.bytes.capacity() + m_texts.ends.capacity() * sizeof(std::uint32_t) +
           m_texts.owners.capacity() * sizeof(std::int32_t);
}

} // namespace kestrova

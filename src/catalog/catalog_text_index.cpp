#include "catalog/catalog_text_index.h"

#include "catalog/lower_case_text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kestrova {

namespace {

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

CatalogTextIndex::Stamp CatalogTextIndex::StampOf(SqlConnection& db) {
    return Stamp{&db, db.CurrentChangeStamp()};
}

bool CatalogTextIndex::IsCurrent(SqlConnection& db) {
    return m_built && StampOf(db) == m_builtAt;
}

void CatalogTextIndex::Clear() {
    m_texts = Texts{};
    m_built = false;
}

void CatalogTextIndex::Build(SqlConnection& db) {
    Clear();
    const Stamp before = StampOf(db);
    Texts texts;
    std::string lower;
    // One read transaction for both walks, so that no commit lands between them.
    struct Reading {
        SqlConnection& db;
        bool began;
        ~Reading() {
            if (began && db.InTransaction()) {
                try {
                    db.CommitTransaction();
                } catch (...) {
                }
            }
        }
    } reading{db, !db.InTransaction()};
    if (reading.began)
        db.Begin();
    {
        const auto names = db.Prepare("SELECT AssetID, Location, Filename FROM Asset");
        while (names->Step()) {
            const std::int32_t id = names->ColumnInt(0);
            LowerCaseTextInto(names->ColumnTextView(2), lower);
            texts.Add(id, lower);
            LowerCaseTextInto(FolderName(names->ColumnTextView(1)), lower);
            texts.Add(id, lower);
        }
    }
    {
        const auto stamps = db.Prepare(
            "SELECT AssetID, SortedString FROM Stamp WHERE StampType IN (2, 3, 4, 5, 10)");
        while (stamps->Step()) {
            LowerCaseTextInto(stamps->ColumnTextView(1), lower);
            texts.Add(stamps->ColumnInt(0), lower);
        }
    }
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

std::vector<std::int32_t> CatalogTextIndex::Match(SqlConnection& db,
                                                  const std::vector<std::string>& words) {
    // Inside an open transaction the texts may yet be rolled back, which no counter
    // shows: such an index serves this call only.
    const bool transaction = db.InTransaction();
    if (transaction || !IsCurrent(db))
        Build(db);
    std::vector<std::int32_t> owners;
    for (const std::string& word : words)
        Search(m_texts, word, owners);
    if (transaction)
        m_built = false;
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

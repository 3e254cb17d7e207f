#pragma once
// The catalog's table of shared, reference-counted texts (the String view): the texts of
// subjects, events and places that many photos share, and the items of the persisted
// lists (StringList). Category 0 names the categories: its row with Key k names category
// k. Keys are unique over all categories and come from the catalog's NextStringKey.
//
// Texts are compared, sorted and grouped ignoring letter case one way everywhere (the
// FOLDCASE collation, as LowerCaseText folds), and stored with the letter case last given. Any
// bytes may be stored; SQL only binds them. Every changing call commits under the catalog's
// AutoCommit policy and blocks on the catalog file; errors of the file throw (see
// sqlite_database.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class PhotoCatalog;

class SharedStrings {
public:
    explicit SharedStrings(PhotoCatalog& catalog) : m_catalog(catalog) {}

    // The key of the text in the category (ignoring case), or -1.
    std::int32_t FindString(std::int32_t category, std::string_view text);
    // The key of the text in the category compared byte for byte (paths), or -1.
    std::int32_t FindExactString(std::int32_t category, std::string_view text);
    // Adds a reference to the text: a new row (RefCount 1, the next key) when missing;
    // otherwise RefCount + 1, and the stored text takes the given letter case. With
    // `exact`, a text that differs in letter case only is another text (paths).
    std::int32_t AddStringRef(std::int32_t category, std::string_view text, bool exact = false);
    // FindString, or AddStringRef when missing; a found text gets no extra reference.
    std::int32_t GetOrAddString(std::int32_t category, std::string_view text);
    // Drops one reference; the last one removes the row. Nothing for an unknown key.
    void ReleaseString(std::int32_t key);
    // Replaces the text of `key`. False when no row has the key, or, without `force`,
    // when other references share the text (RefCount above 1).
    bool SetString(std::int32_t key, std::string_view text, bool force);
    // The text of `key`, or no value.
    std::optional<std::string> GetString(std::int32_t key);
    // The RefCount of `key`, 0 when there is no such row.
    std::int32_t RefCount(std::int32_t key);

    // The category's texts ordered by text (ignoring case, then by key) or by key.
    std::vector<std::string> StringsOfCategory(std::int32_t category, bool byText);
    std::int32_t KeyAt(std::int32_t category, std::int32_t index, bool byText);
    std::int32_t IndexOfKey(std::int32_t category, std::int32_t key, bool byText);
    std::int32_t CountCategory(std::int32_t category);

private:
    std::vector<std::int32_t> KeysOfCategory(std::int32_t category, bool byText);

    PhotoCatalog& m_catalog;
};

} // namespace kestrova

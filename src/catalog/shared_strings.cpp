/*
 * Keeps shared texts as rows with a key, a category and a reference count, and finds, adds,
 * rewrites and releases them through the catalog's cached statements. Reads bind a statement, step
 * it and reset it on leaving, and answer -1, 0 or no value for a missing row. Changes open a
 * CatalogChange, write, note TextsChanged when the category's texts may differ, and call Done
 * last. AddStringRef and ReleaseString are a pair: one raises the count, the other lowers it. The
 * list reads share one order for a given `byText`, so a position from one fits the others.
 */
#include "catalog/shared_strings.h"

#include "catalog/photo_catalog.h"

namespace kestrova {

namespace {

// Leaves a cached statement reset on every way out, so no read stays open behind a change.
struct ResetOnExit {
    SqlStatement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

} // namespace

// Both sides are folded, so "paris" finds "Paris". If several rows of the category fold alike, the
// one added first wins, which keeps the answer stable from call to call.
std::int32_t SharedStrings::FindString(std::int32_t category, std::string_view text) {
    auto& query = m_catalog.Database().Cached(
        "SELECT Key FROM String WHERE Category = ?1 AND {fold:String} = {fold:?2} "
        "ORDER BY rowid LIMIT 1");
    ResetOnExit reset{query};
    query.Bind(1, category).Bind(2, text);
    // The result is read before the destructor of `reset` runs, so the row is still current here.
    return query.Step() ? query.ColumnInt(0) : -1;
}

std::int32_t SharedStrings::FindExactString(std::int32_t category, std::string_view text) {
    auto& query = m_catalog.Database().Cached(
        "SELECT Key FROM String WHERE Category = ?1 AND String = {exact:?2} "
        "ORDER BY rowid LIMIT 1");
    ResetOnExit reset{query};
    query.Bind(1, category).Bind(2, text);
    return query.Step() ? query.ColumnInt(0) : -1;
}

std::int32_t SharedStrings::AddStringRef(std::int32_t category, std::string_view text, bool exact) {
    CatalogChange change(m_catalog);
    std::int32_t key = exact ? FindExactString(category, text) : FindString(category, text);
    // Whether the stored text changes (its letter case): pick lists show it.
    const bool sameText = key >= 0 && GetString(key).value_or(std::string()) == text;
    // The new row starts at RefCount 1, which is already the reference this call adds.
    if (key < 0) {
        key = m_catalog.NextStringKey();
        m_catalog.Database()
            .Cached("INSERT INTO String (Category, Key, String, RefCount) VALUES (?1, ?2, ?3, 1)")
            .Bind(1, category)
            .Bind(2, key)
            .Bind(3, text)
            .Run();
        m_catalog.NoteChange(CatalogEventKind::TextsChanged, -1, category);
    } else {
        // The text takes the letter case it was given last.
        auto& update = m_catalog.Database().Cached(
            "UPDATE String SET RefCount = RefCount + 1, String = ?2 WHERE Key = ?1");
        // Runs even when the text is the same, because the count must still go up. With "Paris"
        // stored at RefCount 1, adding "PARIS" leaves "PARIS" at 2 and notes the event; adding
        // "PARIS" again makes it 3 without one.
        update.Bind(1, key).Bind(2, text).Run();
        if (!sameText)
            m_catalog.NoteChange(CatalogEventKind::TextsChanged, -1, category);
    }
    change.Done();
    return key;
}

std::int32_t SharedStrings::GetOrAddString(std::int32_t category, std::string_view text) {
    const std::int32_t key = FindString(category, text);
    // AddStringRef searches again inside its own change, so a row found by that second search
    // gains a reference instead of a duplicate.
    return key >= 0 ? key : AddStringRef(category, text);
}

void SharedStrings::ReleaseString(std::int32_t key) {
    CatalogChange change(m_catalog);
    std::int32_t count = 0;
    // Stays -1 when no row was read; with the count at 0 too, neither branch below runs.
    std::int32_t category = -1;
    {
        auto& query = m_catalog.Database().Cached(
            "SELECT RefCount, Category FROM String WHERE Key = ?1 ORDER BY rowid");
        ResetOnExit reset{query};
        query.Bind(1, key);
        if (query.Step()) {
            count = query.ColumnInt(0);
            category = query.ColumnInt(1);
        }
    }
    // A count of 2 drops to 1 and the text stays, so no event is noted. A count of 1 or less
    // deletes the row.
    if (count > 1) {
        m_catalog.Database()
            .Cached("UPDATE String SET RefCount = RefCount - 1 WHERE Key = ?1")
            .Bind(1, key)
            .Run();
    } else if (category >= 0) {
        m_catalog.Database().Cached("DELETE FROM String WHERE Key = ?1").Bind(1, key).Run();
        m_catalog.NoteChange(CatalogEventKind::TextsChanged, -1, category);
    }
    change.Done();
}

// The text changes in place, so every holder of the key sees the new one; key, category and
// RefCount stay as they are.
bool SharedStrings::SetString(std::int32_t key, std::string_view text, bool force) {
    auto& query =
        m_catalog.Database().Cached("SELECT RefCount, Category FROM String WHERE Key = ?1");
    std::int32_t count = 0;
    std::int32_t category = -1;
    {
        ResetOnExit reset{query};
        query.Bind(1, key);
        if (!query.Step())
            return false;
        count = query.ColumnInt(0);
        category = query.ColumnInt(1);
    }
    // Checked before the change is opened, so a refusal writes and notes nothing. Without `force`
    // only a count of exactly 1 passes.
    if (!force && count != 1)
        return false;
    CatalogChange change(m_catalog);
    m_catalog.Database()
        .Cached("UPDATE String SET String = ?2 WHERE Key = ?1")
        .Bind(1, key)
        .Bind(2, text)
        .Run();
    m_catalog.NoteChange(CatalogEventKind::TextsChanged, -1, category);
    change.Done();
    return true;
}

std::optional<std::string> SharedStrings::GetString(std::int32_t key) {
    auto& query =
        m_catalog.Database().Cached("SELECT String FROM String WHERE Key = ?1 ORDER BY rowid");
    ResetOnExit reset{query};
    query.Bind(1, key);
    if (!query.Step())
        return std::nullopt;
    // ColumnText copies the value while the row is current; a view would end with the reset.
    return query.ColumnText(0);
}

std::int32_t SharedStrings::RefCount(std::int32_t key) {
    auto& query =
        m_catalog.Database().Cached("SELECT RefCount FROM String WHERE Key = ?1 ORDER BY rowid");
    ResetOnExit reset{query};
    query.Bind(1, key);
    return query.Step() ? query.ColumnInt(0) : 0;
}

// `byText` picks one of two fixed statements, since an ORDER BY column cannot be bound. Key
// settles ties between texts that fold alike, and KeysOfCategory orders the same way, so entry i
// of both lists is the same row.
std::vector<std::string> SharedStrings::StringsOfCategory(std::int32_t category, bool byText) {
    auto& query = m_catalog.Database().Cached(
        byText ? "SELECT String FROM String WHERE Category = ?1 "
                 "ORDER BY {fold:String}, Key"
               : "SELECT String FROM String WHERE Category = ?1 ORDER BY Key");
    ResetOnExit reset{query};
    query.Bind(1, category);
    std::vector<std::string> texts;
    while (query.Step())
        texts.push_back(query.ColumnText(0));
    return texts;
}

std::vector<std::int32_t> SharedStrings::KeysOfCategory(std::int32_t category, bool byText) {
    auto& query = m_catalog.Database().Cached(
        byText ? "SELECT Key FROM String WHERE Category = ?1 ORDER BY {fold:String}, Key"
               : "SELECT Key FROM String WHERE Category = ?1 ORDER BY Key");
    ResetOnExit reset{query};
    query.Bind(1, category);
    std::vector<std::int32_t> keys;
    while (query.Step())
        keys.push_back(query.ColumnInt(0));
    return keys;
}

std::int32_t SharedStrings::KeyAt(std::int32_t category, std::int32_t index, bool byText) {
    // SQLite takes a negative OFFSET as 0, which would answer index -1 with the first key.
    if (index < 0)
        return -1;
    auto& query = m_catalog.Database().Cached(
        byText ? "SELECT Key FROM String WHERE Category = ?1 "
                 "ORDER BY {fold:String}, Key LIMIT 1 OFFSET ?2"
               : "SELECT Key FROM String WHERE Category = ?1 ORDER BY Key LIMIT 1 OFFSET ?2");
    ResetOnExit reset{query};
    query.Bind(1, category).Bind(2, index);
    // With keys 4, 9 and 12 in key order, index 1 skips one row and returns 9; index 3 finds no
    // row and returns -1.
    return query.Step() ? query.ColumnInt(0) : -1;
}

// The inverse of KeyAt for the same `byText`: of keys 4, 9 and 12, key 9 gives 1. It reads the
// category's whole key list, so its cost grows with the category.
std::int32_t SharedStrings::IndexOfKey(std::int32_t category, std::int32_t key, bool byText) {
    const std::vector<std::int32_t> keys = KeysOfCategory(category, byText);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t SharedStrings::CountCategory(std::int32_t category) {
    auto& query = m_catalog.Database().Cached("SELECT COUNT(*) FROM String WHERE Category = ?1");
    ResetOnExit reset{query};
    query.Bind(1, category);
    // COUNT(*) yields a row even for an empty category, so that 0 comes from the count itself.
    return query.Step() ? query.ColumnInt(0) : 0;
}

} // namespace kestrova

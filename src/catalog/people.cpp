/*
 * Reads, changes and adds People rows through the catalog's cached statements. A Person holds just
 * the catalog pointer and a number, so each getter queries the database afresh and each setter
 * runs in its own CatalogChange.
 */
#include "catalog/people.h"

#include "catalog/photo_catalog.h"

namespace kestrova {

std::string Person::ReadText(const char* sql) const {
    if (!IsValid())
        return {};
    auto& query = m_catalog->Database().Cached(sql);
    query.Bind(1, m_id);
    std::string text = query.Step() ? query.ColumnText(0) : std::string();
    // The cached statement is shared between calls, so it is reset once the text is copied out;
    // otherwise its read would stay open.
    query.Reset();
    return text;
}

void Person::WriteText(const char* sql, const std::string& text) {
    if (!IsValid())
        return;
    // If the update throws, Done is not reached and the destructor abandons the change.
    CatalogChange change(*m_catalog);
    m_catalog->Database().Cached(sql).Bind(1, m_id).Bind(2, text).Run();
    change.Done();
}

std::string Person::Fullname() const {
    return ReadText("SELECT Fullname FROM People WHERE PersonID = ?1 ORDER BY rowid LIMIT 1");
}

std::string Person::Email() const {
    return ReadText("SELECT Email FROM People WHERE PersonID = ?1 ORDER BY rowid LIMIT 1");
}

void Person::SetFullname(const std::string& name) {
    WriteText("UPDATE People SET Fullname = ?2 WHERE PersonID = ?1", name);
}

void Person::SetEmail(const std::string& email) {
    WriteText("UPDATE People SET Email = ?2 WHERE PersonID = ?1", email);
}

Person AddPerson(PhotoCatalog& catalog, const std::string& fullname, const std::string& email) {
    // Opened before the number is taken, so that under AutoCommit the advanced counter and the new
    // row commit together or not at all.
    CatalogChange change(catalog);
    const std::int32_t id = catalog.NextPersonID();
    const auto guid = NewGuid();
    catalog.Database()
        .Cached("INSERT INTO People (PersonID, ID, Fullname, Email) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, id)
        .BindBlob(2, guid)
        .Bind(3, fullname)
        .Bind(4, email)
        .Run();
    change.Done();
    return GetPerson(catalog, id);
}

Person GetPerson(PhotoCatalog& catalog, std::int32_t personId) {
    if (personId == -1)
        personId = catalog.CurrentPersonID();
    auto& query = catalog.Database().Cached("SELECT 1 FROM People WHERE PersonID = ?1 LIMIT 1");
    query.Bind(1, personId);
    const bool found = query.Step();
    query.Reset();
    return found ? Person(&catalog, personId) : Person();
}

} // namespace kestrova

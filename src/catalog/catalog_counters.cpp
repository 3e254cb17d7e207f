// PhotoCatalog: the Singletons row, its counters and the current roll and folder.

#include "catalog/photo_catalog.h"

#include <stdexcept>

namespace kestrova {

// Fills m_singletons from the first row by rowid and keeps that rowid, which the updates in the
// other methods use to find the row. The column numbers below follow the order of the SELECT list,
// so the two must change together.
void PhotoCatalog::LoadSingletons() {
    const auto query = m_db->Prepare("SELECT rowid, NextAssetID, NextPersonID, CurrentPersonID, "
                                     "NextStringKey, DBVersion, CurrentRollID, DBGUID, "
                                     "CurrentPhotoFolder FROM Singletons ORDER BY rowid LIMIT 1");
    if (!query->Step())
        throw std::domain_error(m_path + ": the catalog has no Singletons row");
    m_singletonsRow = query->ColumnInt64(0);
    m_singletons.nextAssetID = query->ColumnInt(1);
    m_singletons.nextPersonID = query->ColumnInt(2);
    m_singletons.currentPersonID = query->ColumnInt(3);
    m_singletons.nextStringKey = query->ColumnInt(4);
    m_singletons.dbVersion = query->ColumnInt(5);
    m_singletons.currentRollID = query->ColumnInt(6);
    m_singletons.dbGuid = GuidFromBlob(query->ColumnBlob(7));
    m_singletons.currentPhotoFolder = query->ColumnText(8);
}

// Writes the row only: m_singletons is not updated here and no CatalogChange is opened. The column
// name is part of the statement's text, so each column has a cached statement of its own.
void PhotoCatalog::WriteSingletonInt(const char* column, std::int32_t value) {
    // `column` is one of this file's own column names, never outside text.
    m_db->Cached("UPDATE Singletons SET " + QuoteIdentifier(column) + " = ?1 WHERE rowid = ?2")
        .Bind(1, value)
        .Bind(2, m_singletonsRow)
        .Run();
}

// Hands out the stored value and leaves the next one in the row. RETURNING sees the row after the
// update, hence the - 1: with 41 stored, the row becomes 42, the caller gets 41 and `cached`
// becomes 42.
std::int32_t PhotoCatalog::TakeCounter(const char* column, std::int32_t& cached) {
    CatalogChange change(*this);
    // Read and advanced in one statement inside the write lock: never a value this
    // program read earlier and another program has handed out since.
    const std::string name = QuoteIdentifier(column);
    SqlStatement& take = m_db->Cached("UPDATE Singletons SET " + name + " = " + name +
                                      " + 1 WHERE rowid = ?1 RETURNING " + name + " - 1");
    take.Bind(1, m_singletonsRow);
    if (!take.Step())
        throw std::domain_error(m_path + ": the catalog has no Singletons row");
    const std::int32_t value = take.ColumnInt(0);
    // A cached statement outlives this call, so it is reset here, before the change is closed, and
    // not left standing on its row.
    take.Reset();
    cached = value + 1;
    change.Done();
    return value;
}

std::int32_t PhotoCatalog::NextAssetID() {
    return TakeCounter("NextAssetID", m_singletons.nextAssetID);
}
std::int32_t PhotoCatalog::NextPersonID() {
    return TakeCounter("NextPersonID", m_singletons.nextPersonID);
}
std::int32_t PhotoCatalog::NextStringKey() {
    return TakeCounter("NextStringKey", m_singletons.nextStringKey);
}
// Asks the database and not m_singletons, so it also sees numbers that another program has taken.
// The cached counter is the answer only when there is no row, and it is not refreshed here.
std::int32_t PhotoCatalog::StoredNextAssetID() {
    SqlStatement& query = m_db->Cached("SELECT NextAssetID FROM Singletons ORDER BY rowid LIMIT 1");
    const std::int32_t next = query.Step() ? query.ColumnInt(0) : m_singletons.nextAssetID;
    query.Reset();
    return next;
}

// This and the getters below answer from m_singletons without a query, unlike StoredNextAssetID.
std::int32_t PhotoCatalog::CurrentPersonID() const {
    return m_singletons.currentPersonID;
}
std::int32_t PhotoCatalog::CurrentRollID() const {
    return m_singletons.currentRollID;
}
std::int32_t PhotoCatalog::DBVersion() const {
    return m_singletons.dbVersion;
}
Guid PhotoCatalog::CatalogGuid() const {
    return m_singletons.dbGuid;
}
std::string PhotoCatalog::CurrentPhotoFolder() const {
    return m_singletons.currentPhotoFolder;
}

// The addition happens in the database, so it builds on the stored roll even if the cached one is
// behind; RETURNING then brings the cached value up to date.
void PhotoCatalog::AdvanceRoll() {
    CatalogChange change(*this);
    SqlStatement& advance =
        m_db->Cached("UPDATE Singletons SET CurrentRollID = CurrentRollID + 1 WHERE rowid = ?1 "
                     "RETURNING CurrentRollID");
    advance.Bind(1, m_singletonsRow);
    if (advance.Step())
        m_singletons.currentRollID = advance.ColumnInt(0);
    advance.Reset();
    // The -1 stands for no photo: the event says only that the roll changed.
    NoteChange(CatalogEventKind::RollChanged, -1);
    change.Done();
}

// The row is written before the cached folder is replaced, so an update that throws leaves the old
// folder in m_singletons.
void PhotoCatalog::SetCurrentPhotoFolder(const std::string& folder) {
    CatalogChange change(*this);
    m_db->Cached("UPDATE Singletons SET CurrentPhotoFolder = ?1 WHERE rowid = ?2")
        .Bind(1, folder)
        .Bind(2, m_singletonsRow)
        .Run();
    m_singletons.currentPhotoFolder = folder;
    NoteChange(CatalogEventKind::PhotoFolderChanged, -1);
    change.Done();
}

} // namespace kestrova

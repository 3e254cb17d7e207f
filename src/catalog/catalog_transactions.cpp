// PhotoCatalog: the commit policy, changes and readings as transactions, and the damage check
// before the first write.

#include "catalog/photo_catalog.h"

#include "app/diagnostic_log.h"

#include <stdexcept>

namespace kestrova {

void PhotoCatalog::Commit() {
    if (m_db->InTransaction()) {
        if (!m_verified && m_db->TransactionHasWrites()) {
            // A transaction that began without the check (the steps of Open) wrote: look
            // at the file before it is changed for good.
            try {
                VerifyBeforeWriting();
            } catch (...) {
                m_db->Rollback();
                throw;
            }
        }
        m_db->CommitTransaction();
    }
    m_events.Committed();
}

void PhotoCatalog::BeginChange(ChangeLock lock) {
    if (!IsOpen())
        throw std::logic_error("change to a closed catalog");
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!m_db->InTransaction()) {
        if (lock == ChangeLock::Deferred) {
            m_db->Begin();
        } else {
            m_db->BeginImmediate();
            try {
                VerifyBeforeWriting();
                // Another program may have written since this one last looked.
                if (m_singletonsRow >= 0)
                    LoadSingletons();
            } catch (...) {
                m_db->Rollback();
                throw;
            }
        }
    }
    ++m_changeDepth;
}

std::string PhotoCatalog::FindDamage() {
    SqliteDatabase* file = m_db->Sqlite();
    if (file == nullptr)
        return {}; // a server looks after its own storage
    std::string problems;
    try {
        SqliteStatement check(*file, "PRAGMA quick_check(3)");
        while (check.Step()) {
            const std::string line = check.ColumnText(0);
            if (line == "ok")
                return {};
            problems += (problems.empty() ? "" : "; ") + line;
        }
    } catch (const std::domain_error& e) {
        // SQLite gave up reading a page: the message names the file and the damage.
        return e.what();
    }
    return m_path + ": the catalog is damaged and is left as it is: " + problems;
}

void PhotoCatalog::VerifyBeforeWriting() {
    if (m_verified)
        return;
    std::string damage = FindDamage();
    if (!damage.empty()) {
        WriteLog("%s\n", damage.c_str());
        m_damage = std::move(damage);
        throw std::domain_error(m_damage);
    }
    m_verified = true;
    m_checkedAt = m_db->CurrentChangeStamp();
}

void PhotoCatalog::CheckIntegrity() {
    if (!IsOpen())
        throw std::logic_error("check of a closed catalog");
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (m_checkedAt && *m_checkedAt == m_db->CurrentChangeStamp())
        return;
    m_verified = false;
    VerifyBeforeWriting();
}

void PhotoCatalog::EndChange() {
    if (m_changeDepth > 0)
        --m_changeDepth;
    if (m_changeDepth == 0 && m_autoCommit)
        Commit();
}

void PhotoCatalog::AbandonChange() noexcept {
    if (m_changeDepth > 0)
        --m_changeDepth;
    if (m_changeDepth == 0 && m_autoCommit && m_db->InTransaction()) {
        m_db->Rollback();
        try {
            LoadSingletons(); // counters taken in the rolled-back change come back
        } catch (const std::exception& e) {
            WriteLog("Rereading the catalog counters: %s\n", e.what());
        }
    }
}

CatalogChange::~CatalogChange() {
    if (!m_done)
        m_catalog.AbandonChange();
}

void CatalogChange::Done() {
    m_done = true;
    m_catalog.EndChange();
}

CatalogReading::CatalogReading(PhotoCatalog& catalog) : m_catalog(catalog) {
    SqlConnection& db = *catalog.m_db;
    if (db.IsOpen() && !db.InTransaction()) {
        // Deferred: the first read takes the shared lock, and nothing here writes.
        db.Begin();
        m_began = true;
    }
}

CatalogReading::~CatalogReading() {
    SqlConnection& db = *m_catalog.m_db;
    if (!m_began || !db.IsOpen() || !db.InTransaction() || m_catalog.m_changeDepth > 0)
        return;
    // With AutoCommit off, a change made meanwhile waits for the owner's Commit.
    if (!m_catalog.m_autoCommit && db.TransactionHasWrites())
        return;
    try {
        // Through the catalog's commit, so that what a change inside the read wrote is
        // checked and its change set delivered.
        m_catalog.Commit();
    } catch (const std::exception& e) {
        WriteLog("Ending a read of the catalog: %s\n", e.what());
    }
}

BulkCommit::BulkCommit(PhotoCatalog& catalog) : m_catalog(catalog), m_was(catalog.AutoCommit()) {
    m_catalog.SetAutoCommit(false);
}

BulkCommit::~BulkCommit() {
    try {
        m_catalog.Commit();
    } catch (const std::exception& error) {
        WriteLog("Committing a bulk change failed: %s\n", error.what());
    }
    m_catalog.SetAutoCommit(m_was);
}

} // namespace kestrova

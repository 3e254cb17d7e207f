// PhotoCatalog: the commit policy, changes and readings as transactions, and the damage check
// before the first write.

#include "catalog/photo_catalog.h"

#include "app/diagnostic_log.h"
#include "catalog/postgres_database.h"

#include <ctime>
#include <stdexcept>

namespace kestrova {

void PhotoCatalog::Commit() {
    if (m_db->InTransaction()) {
        if (m_db->TransactionHasWrites()) {
            try {
                SettleBeforeWritingCommit();
            } catch (...) {
                m_db->Rollback();
                throw;
            }
            // The other programs on a server's catalog learn of the change with its commit.
            if (PostgresDatabase* server = m_db->Postgres()) {
                for (std::string& message : ChangeSetMessages(m_events.Pending()))
                    server->TellOthersAtCommit(std::move(message));
            }
            m_db->CommitTransaction();
            RecordOwnCommit();
        } else {
            m_db->CommitTransaction();
        }
    }
    m_events.Committed();
}

void PhotoCatalog::BeginChange(ChangeLock lock) {
    if (!IsOpen())
        throw std::logic_error("change to a closed catalog");
    HarvestWholeCheck(false);
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    // A server that went away is asked again before the change is refused.
    if (m_db->Postgres() != nullptr && !m_db->InTransaction() && !IsConnectedToServer())
        KeepServerConnection();
    if (!m_readOnlyReason.empty())
        throw std::runtime_error(m_readOnlyReason);
    if (!m_db->InTransaction()) {
        if (lock == ChangeLock::Deferred) {
            m_db->Begin();
        } else {
            m_db->BeginImmediate();
            try {
                // Under the write lock: the state read now is the one this change builds on.
                // (A server keeps its own storage sound: no file of ours to check.)
                if (!OnFile()) {
                } else if (!KnownSound(ReadCatalogFileState(File()))) {
                    if (!m_check)
                        StartWholeCheck(true);
                    m_checkHoldsWrites = true;
                } else if (!m_check && WholeCheckDue()) {
                    StartWholeCheck(false);
                }
                // Another program may have written since this one last looked.
                if (m_singletonsRow >= 0)
                    LoadSingletons();
            } catch (...) {
                m_db->Rollback();
                throw;
            }
        }
    } else if (lock == ChangeLock::Immediate && m_db->TakeWriteLock()) {
        // A server's transaction that began reading takes the write lock now; what it read
        // before may have changed since.
        try {
            if (m_singletonsRow >= 0)
                LoadSingletons();
        } catch (...) {
            m_db->Rollback();
            throw;
        }
    }
    ++m_changeDepth;
}

namespace {

std::time_t Now() {
    return std::time(nullptr);
}

} // namespace

void PhotoCatalog::LearnFileAtOpen(bool hadData, bool journalLeft) {
    SqliteTransaction reading(File());
    File().Cached("PRAGMA schema_version").Run(); // the read lock, for what follows
    if (std::string damage = FindFreeListDamage(File()); !damage.empty())
        throw std::domain_error(damage);
    const CatalogFileState state = ReadCatalogFileState(File());
    reading.Commit();
    m_sound.reset();
    m_lastWholeCheck = 0;
    m_journalSeen = journalLeft;
    if (!hadData) {
        // A new catalog: nothing in it to check.
        m_sound = state;
        m_lastWholeCheck = Now();
        return;
    }
    const std::optional<CatalogCheckRecord> record = ReadCheckRecord(m_path);
    if (record && record->state == state && !journalLeft) {
        m_sound = state;
        m_lastWholeCheck = record->checkedAt;
    } else {
        WriteLog("%s is not as this program left it (%s): its whole file is checked before "
                 "the first write\n",
                 m_path.c_str(),
                 journalLeft ? "a run ended half-way through a change"
                 : record    ? "changed since"
                             : "no record of a check");
    }
}

CatalogFileState PhotoCatalog::CurrentFileState() {
    if (m_db->InTransaction())
        return ReadCatalogFileState(File());
    SqliteTransaction reading(File());
    File().Cached("PRAGMA schema_version").Run();
    const CatalogFileState state = ReadCatalogFileState(File());
    reading.Commit();
    return state;
}

bool PhotoCatalog::KnownSound(const CatalogFileState& state) {
    if (m_sound && *m_sound == state)
        return true;
    // Another program of ours may have committed since: it left its record. (Not after a
    // run that ended half-way: its record may describe the file as that run left it.)
    if (m_journalSeen)
        return false;
    const std::optional<CatalogCheckRecord> record = ReadCheckRecord(m_path);
    if (record && record->state == state) {
        m_sound = state;
        m_lastWholeCheck = record->checkedAt;
        return true;
    }
    return false;
}

bool PhotoCatalog::WholeCheckDue() const {
    const std::time_t now = Now();
    if (m_dailyCheckStoppedAt != 0 && now - m_dailyCheckStoppedAt < 60)
        return false;
    // A check stamped ahead of the clock says nothing about the time since.
    return now - m_lastWholeCheck >= kWholeCheckInterval || m_lastWholeCheck > now + 60;
}

void PhotoCatalog::StartWholeCheck(bool holdsWrites) {
    m_check = std::make_unique<WholeFileCheck>(m_path, m_busyTimeoutMs, Now());
    m_checkHoldsWrites = holdsWrites;
    ++m_wholeChecksStarted;
}

void PhotoCatalog::HarvestWholeCheck(bool wait) {
    if (!m_check || (!wait && !m_check->Finished()))
        return;
    const WholeFileCheck::Verdict verdict = m_check->Wait();
    m_check.reset();
    m_checkHoldsWrites = false;
    switch (verdict.outcome) {
    case WholeFileCheck::Outcome::Sound:
        m_lastWholeCheck = verdict.at;
        m_journalSeen = false;
        if (!m_sound || *m_sound == verdict.state) {
            m_sound = verdict.state;
            WriteCheckRecord(m_path, {verdict.state, verdict.at});
        }
        break;
    case WholeFileCheck::Outcome::Damaged:
        WriteLog("%s\n", verdict.damage.c_str());
        m_damage = verdict.damage;
        break;
    case WholeFileCheck::Outcome::NotChecked:
        WriteLog("The whole check of %s did not run: %s\n", m_path.c_str(),
                 verdict.notChecked.c_str());
        break;
    }
}

void PhotoCatalog::SettleBeforeWritingCommit() {
    HarvestWholeCheck(false);
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!OnFile())
        return;
    // This change holds the write lock: the file is still as the change found it.
    const CatalogFileState start = ReadCatalogFileState(File());
    if (KnownSound(start)) {
        if (m_check) {
            // A daily check holds a read lock that the commit must wait for: it stops, and
            // runs again a while later.
            m_check->Interrupt();
            m_check.reset();
            m_checkHoldsWrites = false;
            m_dailyCheckStoppedAt = Now();
        }
        return;
    }
    if (m_check) {
        HarvestWholeCheck(true);
        if (!m_damage.empty())
            throw std::domain_error(m_damage);
        if (m_sound && *m_sound == start)
            return;
    }
    // No verdict on this state (it changed while it was checked, or no check ran): check
    // it here, inside this change.
    VerifyBeforeWriting();
}

void PhotoCatalog::RecordOwnCommit() noexcept {
    if (!m_sound || !OnFile())
        return;
    try {
        // A write of ours on a sound file leaves a sound file.
        m_sound = CurrentFileState();
        WriteCheckRecord(m_path, {*m_sound, m_lastWholeCheck});
    } catch (const std::exception& e) {
        WriteLog("Reading the state of %s after a commit: %s\n", m_path.c_str(), e.what());
        m_sound.reset();
    }
}

std::string PhotoCatalog::FindDamage() {
    if (!OnFile())
        return {};
    std::string problems = FindFreeListDamage(File());
    if (!problems.empty())
        return problems;
    try {
        SqliteStatement check(File(), "PRAGMA quick_check(3)");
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
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!OnFile())
        return;
    const CatalogFileState state = ReadCatalogFileState(File());
    if (KnownSound(state))
        return;
    ++m_wholeChecksStarted;
    std::string damage = FindDamage();
    if (!damage.empty()) {
        WriteLog("%s\n", damage.c_str());
        m_damage = std::move(damage);
        throw std::domain_error(m_damage);
    }
    m_sound = state;
    m_lastWholeCheck = Now();
    m_journalSeen = false;
}

void PhotoCatalog::CheckIntegrity() {
    if (!IsOpen())
        throw std::logic_error("check of a closed catalog");
    HarvestWholeCheck(false);
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!OnFile() || !m_sharedFile.empty())
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A check under way has its verdict waited for, the daily one too: what is copied
        // out of the catalog next should not be what it finds damaged.
        HarvestWholeCheck(true);
        if (!m_damage.empty())
            throw std::domain_error(m_damage);
        if (KnownSound(CurrentFileState())) {
            if (!WholeCheckDue())
                return;
            StartWholeCheck(false);
        } else {
            StartWholeCheck(true);
        }
    }
    HarvestWholeCheck(true);
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (KnownSound(CurrentFileState()))
        return;
    // The file changed again while it was checked: check it here, under a read lock.
    SqliteTransaction reading(File());
    File().Cached("PRAGMA schema_version").Run();
    VerifyBeforeWriting();
    reading.Commit();
}

void PhotoCatalog::StartIntegrityCheck() {
    if (!IsOpen())
        throw std::logic_error("check of a closed catalog");
    HarvestWholeCheck(false);
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!OnFile() || !m_sharedFile.empty())
        return;
    if (m_check)
        return;
    if (!KnownSound(CurrentFileState()))
        StartWholeCheck(true);
    else if (WholeCheckDue())
        StartWholeCheck(false);
}

PhotoCatalog::WholeCheckStatus PhotoCatalog::WholeCheck() const {
    return {m_wholeChecksStarted, m_check != nullptr, m_check != nullptr && m_checkHoldsWrites};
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

namespace kestrova {

int PhotoCatalog::ChangesFromOthersSocket() const {
    PostgresDatabase* server = m_db->Postgres();
    return server ? server->NotificationSocket() : -1;
}

bool PhotoCatalog::IsConnectedToServer() const {
    PostgresDatabase* server = m_db->Postgres();
    return server == nullptr || (server->IsConnected() && !m_serverAway);
}

bool PhotoCatalog::KeepServerConnection() {
    PostgresDatabase* server = m_db->Postgres();
    if (server == nullptr)
        return true;
    if (server->Probe() && !m_serverAway)
        return true;
    if (!m_serverAway) {
        m_serverAway = true;
        m_readOnlyReason = m_path +
                           ": the catalog's server cannot be reached; the photos can still be "
                           "looked at, but every change is refused until it is back (nothing "
                           "half-made was kept)";
        m_events.Discard();
        m_changeDepth = 0;
        WriteLog("%s\n", m_readOnlyReason.c_str());
    }
    if (!server->Reconnect())
        return false;
    m_serverAway = false;
    m_readOnlyReason.clear();
    try {
        if (!server->MayWrite())
            m_readOnlyReason = m_path + ": this server role may read the catalog but not "
                                        "change it; ask whoever keeps the server for a role "
                                        "that may";
        LoadSingletons();
    } catch (const std::exception& e) {
        WriteLog("Back on %s: %s\n", m_path.c_str(), e.what());
    }
    m_textIndex.Clear();
    WriteLog("%s: the catalog's server is back\n", m_path.c_str());
    return true;
}

int PhotoCatalog::ReceiveChangesFromOthers(std::vector<CatalogChangeSet>* received) {
    PostgresDatabase* server = m_db->Postgres();
    if (server == nullptr || !server->IsConnected())
        return 0;
    const std::vector<std::string> messages = server->TakeMessagesFromOthers();
    if (messages.empty())
        return 0;
    // The counters and the current roll or folder may be among what changed.
    if (!m_db->InTransaction() && m_singletonsRow >= 0) {
        try {
            LoadSingletons();
        } catch (const std::exception& e) {
            WriteLog("Reading the catalog's counters after another program's change: %s\n",
                     e.what());
        }
    }
    int delivered = 0;
    for (const std::string& message : messages) {
        std::optional<CatalogChangeSet> set = ReadChangeSetMessage(message);
        if (!set) {
            WriteLog("A change message from another program did not read: %zu bytes\n",
                     message.size());
            continue;
        }
        if (received)
            received->push_back(*set);
        m_events.DeliverFromOthers(std::move(*set));
        ++delivered;
    }
    return delivered;
}

} // namespace kestrova

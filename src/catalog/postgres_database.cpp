/*
 * Runs a catalog on a PostgreSQL server through libpq: one connection per object, with SQL passed
 * through ToServerSql before Execute sends it. Writers take turns by an advisory lock that lasts
 * as long as the transaction, and a commit that wrote raises a counter and sends the queued
 * messages in that same transaction. Failed statements mostly end in Fail, which rolls back, notes
 * a lost connection and turns the server's state code into an exception. The flags for the lock,
 * the writes and the queued messages describe the open transaction only, so begin, commit and
 * rollback reset them together. Reconnect starts a new server session, so SettleSession has to set
 * everything up again.
 */
#include "catalog/postgres_database.h"

#include "catalog/postgres_sql.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kestrova {

namespace {

using postgres::MadeIfMissing;
using postgres::ReadBigEndian;
using postgres::ToServerSql;
using postgres::WritesData;

// The catalog's write lock: one per database, which is one catalog.
constexpr const char* kWriteLockKey = "4932003";
// The channel change messages travel on.
constexpr const char* kChannel = "kestrova_catalog";
// The commit counter, a table of the server's own beside the catalog's views.
constexpr const char* kCommitsTable = "kestrova_commits";

// Notices ("relation already exists, skipping") are not the user's business.
void IgnoreNotice(void*, const char*) {}

// Used for table and index names before they are compared with the system tables, where names
// written without quotes are stored in lower case.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// 1000 gives "1 second", 2500 gives "2.5 seconds".
std::string SecondsText(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g second%s", milliseconds / 1000.0,
                  milliseconds == 1000 ? "" : "s");
    return text;
}

// Clears the result on every way out of a scope. Fail clears the result it is given too, so a
// result that may still go to Fail must not be in a holder yet.
struct ResultHolder {
    PGresult* result;
    ~ResultHolder() { PQclear(result); }
};

} // namespace

// ---- PostgresDatabase ---------------------------------------------------------------

PostgresDatabase::PostgresDatabase(const std::string& location, SqlOpenMode mode, int busyTimeoutMs,
                                   const std::string& password)
    : m_location(location), m_password(password), m_display(DisplayLocation(location)),
      m_mode(mode), m_busyTimeoutMs(busyTimeoutMs) {
    // When this throws, the destructor does not run, so Connect has to release the connection
    // itself.
    Connect();
}

PostgresDatabase::~PostgresDatabase() {
    Close();
}

// Opens the connection and settles the session. m_connection is set only once the server has
// accepted the connection, and goes back to null if SettleSession throws.
void PostgresDatabase::Connect() {
    const std::string connectTimeout = "10";
    // The whole address goes in as "dbname", which libpq expands because the last argument of
    // PQconnectdbParams is 1. Entries after it override what the address says, so the timeout of
    // 10 seconds and a separately given password win over those in the address.
    std::vector<const char*> keywords = {"dbname", "application_name", "client_encoding",
                                         "connect_timeout"};
    std::vector<const char*> values = {m_location.c_str(), "kestrova", "UTF8",
                                       connectTimeout.c_str()};
    if (!m_password.empty()) {
        keywords.push_back("password");
        values.push_back(m_password.c_str());
    }
    // libpq finds the end of both arrays by the null entry.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection == nullptr)
        throw std::runtime_error(m_display + ": cannot connect: out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string reason = PQerrorMessage(connection);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        // Asked before PQfinish, which frees the connection. The separate exception type lets a
        // caller ask for a password and try again, which a plain connection failure would not call
        // for.
        const bool needsPassword = PQconnectionNeedsPassword(connection) != 0;
        PQfinish(connection);
        if (needsPassword)
            throw ServerPasswordNeeded(m_display + ": the server asks for a password");
        throw std::runtime_error(m_display + ": cannot connect to the catalog's server: " + reason);
    }
    m_connection = connection;
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
    try {
        SettleSession();
    } catch (...) {
        PQfinish(m_connection);
        m_connection = nullptr;
        throw;
    }
}

// Sets up what lives in the server session and is lost with it; both Connect and Reconnect call
// it.
void PostgresDatabase::SettleSession() {
    Run("SET client_min_messages = warning");
    if (m_mode == SqlOpenMode::ReadOnly) {
        // Becomes the default of every later transaction in this session, so the server itself
        // refuses writes with state 25006, which Fail words for the user.
        Run("SET default_transaction_read_only = on");
    } else {
        // The commit counter that tells every program when the catalog changed.
        PGresult* exists = PQexec(m_connection, "SELECT to_regclass('kestrova_commits')");
        // to_regclass answers null for a table that does not exist, so only then is the counter
        // made. The advisory lock in that batch is the catalog's write lock: two programs that
        // start together make the table one after the other, and the second finds the row already
        // there.
        ResultHolder holder{exists};
        if (PQresultStatus(exists) == PGRES_TUPLES_OK && PQntuples(exists) == 1 &&
            PQgetisnull(exists, 0, 0)) {
            PGresult* made =
                PQexec(m_connection, "BEGIN; SELECT pg_advisory_xact_lock(4932003); "
                                     "CREATE TABLE IF NOT EXISTS kestrova_commits (n bigint NOT "
                                     "NULL); INSERT INTO kestrova_commits SELECT 0 WHERE NOT "
                                     "EXISTS (SELECT 1 FROM kestrova_commits); COMMIT");
            // For a text of several commands PQexec returns the last result, or the first error,
            // so this one status covers the whole batch.
            const bool failed = PQresultStatus(made) != PGRES_COMMAND_OK;
            PQclear(made);
            if (failed) {
                // A role that may not create tables: it may still read (and write the
                // photos' rows when granted); the counter is then left out.
                PQclear(PQexec(m_connection, "ROLLBACK"));
            }
        }
    }
    PGresult* counter =
        PQexec(m_connection, "SELECT to_regclass('kestrova_commits') IS NOT NULL AND "
                             "has_table_privilege('kestrova_commits', 'UPDATE')");
    // False when the table is absent, when this role may not update it, or when the query itself
    // fails. CommitTransaction then leaves the counter alone, so a missing grant does not make
    // each commit fail.
    m_counter = PQresultStatus(counter) == PGRES_TUPLES_OK && PQntuples(counter) == 1 &&
                std::string_view(PQgetvalue(counter, 0, 0)) == "t";
    PQclear(counter);
    // A LISTEN belongs to the server session, so after Reconnect it must be issued again.
    if (m_listening)
        Run("LISTEN kestrova_catalog");
}

void PostgresDatabase::Close() noexcept {
    // Goes first, while the connection the cached statements belong to still exists.
    DropCachedStatements();
    if (m_connection) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_forgotten.clear();
    m_outgoing.clear();
    // Moves on whenever a server session ends or is replaced, since statement names prepared in
    // the old session mean nothing in a new one.
    ++m_generation;
}

bool PostgresDatabase::IsConnected() const {
    return m_connection != nullptr && !m_lost && PQstatus(m_connection) == CONNECTION_OK;
}

// Looks for a broken connection without sending a query: PQconsumeInput reads what has arrived and
// fails when the socket was closed. Done only while idle, so it does not interfere with an open
// transaction. Once m_lost is set, only Reconnect clears it.
bool PostgresDatabase::Probe() {
    if (m_connection == nullptr)
        return false;
    if (IsConnected() && PQtransactionStatus(m_connection) == PQTRANS_IDLE &&
        PQconsumeInput(m_connection) == 0)
        m_lost = true;
    return IsConnected();
}

// Opens a new session with the parameters of the first one. Answers false instead of throwing when
// the server is still away, so it can be tried again; after Close there is nothing to reset and
// the answer is false too.
bool PostgresDatabase::Reconnect() {
    if (m_connection == nullptr)
        return false;
    PQreset(m_connection);
    ++m_generation;
    m_lost = false;
    // The old session took its prepared statements with it, so there is nothing left to
    // deallocate.
    m_forgotten.clear();
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    if (PQstatus(m_connection) != CONNECTION_OK)
        return false;
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
    try {
        SettleSession();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Turns a failed result into an exception and never returns. It takes over the result and clears
// it, so callers must not touch it afterwards. An open transaction is rolled back first, which is
// why Execute needs no cleanup of its own when a statement fails inside the transaction it began.
void PostgresDatabase::Fail(pg_result* result, std::string_view what) {
    std::string state;
    std::string reason;
    if (result != nullptr) {
        // Copied into strings because the fields point into the result, which is cleared below,
        // and because a later ROLLBACK replaces the connection's own message.
        if (const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = code;
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            reason = primary;
    }
    if (reason.empty() && m_connection != nullptr)
        reason = PQerrorMessage(m_connection);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    PQclear(result);
    (void)what;
    // An error libpq made itself (no state from the server), a connection exception or a
    // server shutting down: the connection is gone, whatever libpq's status still says.
    const bool lost = state.empty() || state.starts_with("08") || state == "57P01" ||
                      state == "57P02" || state == "57P03";
    if (lost)
        m_lost = true;
    if (m_connection == nullptr || PQstatus(m_connection) != CONNECTION_OK || lost) {
        // No ROLLBACK can reach the server any more; the server drops the unfinished transaction
        // with the session. The local state is reset by hand and the listener told, as Rollback
        // would do.
        m_transactionWrote = false;
        m_holdsWriteLock = false;
        m_outgoing.clear();
        if (m_rollbackListener)
            m_rollbackListener();
        throw std::runtime_error(m_display + ": the connection to the catalog's server was lost (" +
                                 reason + "); nothing of the change in progress was kept");
    }
    // After an error the server refuses everything but the end of the transaction, so the whole
    // transaction goes, not just the failed statement.
    if (PQtransactionStatus(m_connection) == PQTRANS_INERROR)
        Rollback();
    const std::string where = m_display + ": ";
    // 55P03 is what an expired lock_timeout gives, the wait that TakeWriteLockNow sets; 57014 is a
    // cancelled statement.
    if (state == "55P03" || state == "57014")
        throw std::runtime_error(where + reason +
                                 ": another program is changing this catalog, and it was still "
                                 "busy after waiting " +
                                 SecondsText(m_busyTimeoutMs));
    if (state == "42501")
        throw std::runtime_error(where + reason +
                                 " (this server role may read the catalog but not change it)");
    if (state == "25006")
        throw std::runtime_error(where + "the catalog is open for reading only: " + reason);
    // Classes 22 and 23 are bad values and broken constraints, such as 23505 for a duplicate key.
    // They get domain_error, so a caller can tell a refused value from a failing server.
    if (state.size() == 5 && (state.compare(0, 2, "22") == 0 || state.compare(0, 2, "23") == 0))
        throw std::domain_error(where + reason);
    throw std::runtime_error(where + reason);
}

void PostgresDatabase::Run(const char* sql) {
    if (m_connection == nullptr)
        throw std::logic_error("statement on a closed database");
    PGresult* result = PQexec(m_connection, sql);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result, sql);
    PQclear(result);
}

// Judges by the command tag whether a statement wrote, and counts it. m_changes must already hold
// this statement's row count: "INSERT 0 3" adds 3, while CREATE TABLE, which has no row count,
// still adds 1 so that the change stamp moves.
void PostgresDatabase::AfterStatement(const char* commandTag) {
    const std::string_view tag = commandTag ? commandTag : "";
    const bool wrote = tag.starts_with("INSERT") || tag.starts_with("UPDATE") ||
                       tag.starts_with("DELETE") || tag.starts_with("CREATE") ||
                       tag.starts_with("ALTER") || tag.starts_with("DROP");
    if (wrote) {
        m_ownChanges += std::max(1, m_changes);
        if (InTransaction())
            m_transactionWrote = true;
    }
}

// Runs SQL without parameters. A write outside a transaction gets one of its own with the write
// lock, so that the change, the counter and the messages are committed together; a write inside
// one takes the lock if the transaction does not hold it yet.
void PostgresDatabase::Execute(std::string_view sql) {
    if (m_connection == nullptr)
        throw std::logic_error("Execute on a closed database");
    int parameters = 0;
    std::vector<bool> used;
    const std::string text = ToServerSql(sql, parameters, used);
    // "IF NOT EXISTS" asks only for what is missing, which a role that may not change the
    // schema may still ask: what exists is left alone without asking the server to make it.
    if (const std::string made = MadeIfMissing(text); !made.empty()) {
        // The lookup has no test of the relation's kind, so it finds indexes as well as tables. A
        // lookup that fails counts as not found, and the statement is then sent.
        const char* values[] = {made.c_str()};
        PGresult* found = PQexecParams(
            m_connection,
            "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
            "c.relnamespace WHERE n.nspname = current_schema() AND c.relname = lower($1)",
            1, nullptr, values, nullptr, nullptr, 0);
        const bool exists = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) > 0;
        PQclear(found);
        if (exists)
            return;
    }
    const bool writes = WritesData(text);
    const bool ownTransaction = writes && !InTransaction();
    if (ownTransaction)
        BeginImmediate();
    else if (writes && !m_holdsWriteLock)
        TakeWriteLockNow();
    PGresult* result = PQexec(m_connection, text.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result, text);
    // The row count is empty for commands that have none, and atoi turns that into 0. The tag and
    // the count both belong to the result, so PQclear comes after them.
    m_changes = std::atoi(PQcmdTuples(result));
    AfterStatement(PQcmdStatus(result));
    // AfterStatement sees only the tag of the last command, so a text that writes and ends with
    // another command is marked here. Must come before CommitTransaction, which touches the
    // counter only when the mark is set.
    if (writes && InTransaction())
        m_transactionWrote = true;
    PQclear(result);
    if (ownTransaction)
        CommitTransaction();
}

std::unique_ptr<SqlStatement> PostgresDatabase::Prepare(std::string_view sql) {
    return std::make_unique<PostgresStatement>(*this, sql);
}

// Asks for the value the session's last used sequence gave out, which is the rowid of an insert
// that let the server choose it. When no sequence has been used in this session the server reports
// an error and Fail throws.
std::int64_t PostgresDatabase::LastInsertRowId() {
    PGresult* result =
        PQexecParams(m_connection, "SELECT lastval()", 0, nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        Fail(result, "SELECT lastval()");
    // The holder starts only here because Fail above clears the result itself.
    ResultHolder holder{result};
    if (PQntuples(result) != 1 || PQgetlength(result, 0, 0) != 8)
        return -1;
    // The last argument of the query asked for binary form: a bigint is then 8 bytes, highest
    // first.
    return static_cast<std::int64_t>(ReadBigEndian(PQgetvalue(result, 0, 0), 8));
}

bool PostgresDatabase::InTransaction() const {
    if (m_connection == nullptr)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_connection);
    // A failed transaction counts as open too, since it still needs its ROLLBACK.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// Starts a transaction without the write lock, so readers do not wait for a writer; the first
// write takes the lock. Transactions do not nest: a second Begin throws.
void PostgresDatabase::Begin() {
    if (InTransaction())
        throw std::logic_error(m_display + ": a transaction is open already");
    Run("BEGIN");
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_outgoing.clear();
}

// The timeout goes first, because it limits the wait for the lock in the next line. Both last
// until the transaction ends, so there is no unlock, and calling this outside a transaction would
// hold nothing. The lock stops only those who ask for the same key, not plain readers.
void PostgresDatabase::TakeWriteLockNow() {
    const std::string wait = "SET LOCAL lock_timeout = " + std::to_string(m_busyTimeoutMs);
    Run(wait.c_str());
    Run((std::string("SELECT pg_advisory_xact_lock(") + kWriteLockKey + ")").c_str());
    m_holdsWriteLock = true;
}

void PostgresDatabase::BeginImmediate() {
    Begin();
    TakeWriteLockNow();
}

// True when this call took the lock, false when the transaction held it already.
bool PostgresDatabase::TakeWriteLock() {
    if (!InTransaction())
        throw std::logic_error(m_display + ": the write lock is taken inside a transaction");
    if (m_holdsWriteLock)
        return false;
    TakeWriteLockNow();
    return true;
}

// Does nothing without an open transaction. The counter and the messages go out before COMMIT and
// within the transaction, so other programs see them only together with the change, and never for
// one that was rolled back. Queued messages are dropped if nothing was written.
void PostgresDatabase::CommitTransaction() {
    if (!InTransaction())
        return;
    try {
        if (m_transactionWrote) {
            if (m_counter)
                Run((std::string("UPDATE ") + kCommitsTable + " SET n = n + 1").c_str());
            for (const std::string& message : m_outgoing) {
                const char* values[] = {kChannel, message.c_str()};
                PGresult* sent = PQexecParams(m_connection, "SELECT pg_notify($1, $2)", 2, nullptr,
                                              values, nullptr, nullptr, 0);
                if (PQresultStatus(sent) != PGRES_TUPLES_OK)
                    Fail(sent, "pg_notify");
                PQclear(sent);
            }
        }
        Run("COMMIT");
    } catch (...) {
        // Fail has usually rolled back by now; Rollback then finds nothing open and does not call
        // the listener a second time.
        Rollback();
        throw;
    }
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_outgoing.clear();
}

void PostgresDatabase::Rollback() noexcept {
    // Noted before the ROLLBACK, after which InTransaction answers false. The listener hears only
    // of a transaction that was really open, and only after the local state has been reset.
    const bool open = InTransaction();
    if (open)
        PQclear(PQexec(m_connection, "ROLLBACK"));
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_outgoing.clear();
    if (open && m_rollbackListener)
        m_rollbackListener();
}

void PostgresDatabase::SetRollbackListener(std::function<void()> listener) {
    m_rollbackListener = std::move(listener);
}

// Looks in the current schema only, for ordinary and partitioned tables; a view or an index of
// that name does not count.
bool PostgresDatabase::TableExists(std::string_view table) {
    SqlStatement& query =
        Cached("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
               "c.relnamespace WHERE n.nspname = current_schema() AND c.relname = ?1 AND c.relkind "
               "IN ('r', 'p')");
    query.Bind(1, Lower(table));
    const bool found = query.Step();
    query.Reset();
    return found;
}

// Names in the order of definition, without the server's system columns (attnum below 1), dropped
// columns, which stay listed in pg_attribute, and rowid, which RowidDefinition adds by itself.
std::vector<std::string> PostgresDatabase::Columns(std::string_view table) {
    SqlStatement& query =
        Cached("SELECT a.attname::text FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c "
               "ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
               "WHERE n.nspname = current_schema() AND c.relname = ?1 AND a.attnum > 0 AND NOT "
               "a.attisdropped AND a.attname <> 'rowid' ORDER BY a.attnum");
    query.Bind(1, Lower(table));
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.ColumnText(0));
    query.Reset();
    return names;
}

// Leaves out the commit counter, which is the server's own and not part of the catalog's data.
std::vector<std::string> PostgresDatabase::Tables() {
    SqlStatement& query = Cached(
        "SELECT c.relname::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
        "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') "
        "AND c.relname <> 'kestrova_commits' ORDER BY c.oid");
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.ColumnText(0));
    query.Reset();
    return names;
}

// Rows inserted with a rowid of their own do not move the sequence, so later inserts would run
// into numbers already in use. With a highest rowid of 41 the next one is 42; in an empty table it
// is 1, because false makes the given value itself the next.
void PostgresDatabase::ContinueRowidsAfterCopy(std::string_view table) {
    const std::string name = Lower(table);
    const auto query = Prepare("SELECT setval(pg_get_serial_sequence(?1, 'rowid'), "
                               "coalesce((SELECT max(rowid) FROM " +
                               QuoteIdentifier(name) + "), 0) + 1, false)");
    query->Bind(1, name);
    query->Step();
}

bool PostgresDatabase::HasUniqueIndex(std::string_view table, std::string_view index) {
    SqlStatement& query = Cached(
        "SELECT i.indisunique FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON ic.oid "
        "= i.indexrelid JOIN pg_catalog.pg_class tc ON tc.oid = i.indrelid JOIN "
        "pg_catalog.pg_namespace n ON n.oid = tc.relnamespace WHERE n.nspname = current_schema() "
        "AND tc.relname = ?1 AND ic.relname = ?2");
    query.Bind(1, Lower(table)).Bind(2, Lower(index));
    // An index that does not exist gives no row and so the same answer as one that is not unique.
    const bool unique = query.Step() && query.ColumnInt(0) != 0;
    query.Reset();
    return unique;
}

// Combines this object's own writes with the commit counter in the database, which moves with the
// commits of every program that can update it.
SqlChangeStamp PostgresDatabase::CurrentChangeStamp() {
    SqlChangeStamp stamp;
    stamp.ownChanges = m_ownChanges;
    PGresult* result = PQexecParams(m_connection, "SELECT n FROM kestrova_commits LIMIT 1", 0,
                                    nullptr, nullptr, nullptr, nullptr, 1);
    ResultHolder holder{result};
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
        PQgetlength(result, 0, 0) == 8) {
        stamp.otherCommits = static_cast<std::int64_t>(ReadBigEndian(PQgetvalue(result, 0, 0), 8));
    } else {
        // A failed query inside a transaction leaves it unusable, so it is rolled back, the
        // caller's earlier changes in it included.
        if (PQtransactionStatus(m_connection) == PQTRANS_INERROR)
            Rollback();
        // Without the counter nothing tells a commit from none: every stamp differs.
        static std::int64_t unknown = 0;
        // Runs -1, -2 and on, shared by all connections of the program. The real counter starts at
        // 0 and only grows, so the two cannot be mistaken for each other.
        stamp.otherCommits = --unknown;
    }
    return stamp;
}

// Queues a message for the next commit that writes. Begin empties the queue, so this belongs after
// it.
void PostgresDatabase::TellOthersAtCommit(std::string message) {
    // The server takes notification texts of less than 8000 bytes by default; a longer one would
    // make the commit fail, so "*" is sent in its place.
    if (message.size() > 7900)
        message = "*";
    m_outgoing.push_back(std::move(message));
}

void PostgresDatabase::ListenToOthers() {
    if (!m_listening) {
        Run("LISTEN kestrova_catalog");
        m_listening = true;
    }
}

// For waiting until messages arrive. Reconnect opens a new socket, so the number must be asked for
// again after it.
int PostgresDatabase::NotificationSocket() const {
    return m_connection ? PQsocket(m_connection) : -1;
}

std::vector<std::string> PostgresDatabase::TakeMessagesFromOthers() {
    std::vector<std::string> messages;
    if (m_connection == nullptr)
        return messages;
    // Reads what has arrived without waiting; PQnotifies by itself only hands out what was already
    // read.
    PQconsumeInput(m_connection);
    const int self = PQbackendPID(m_connection);
    while (PGnotify* notify = PQnotifies(m_connection)) {
        // The server also delivers a session's own notifications to it, so those with this
        // connection's process number are skipped.
        if (notify->be_pid != self && std::strcmp(notify->relname, kChannel) == 0)
            messages.emplace_back(notify->extra ? notify->extra : "");
        PQfreemem(notify);
    }
    return messages;
}

// Needs all three: the right to update the asset table, a session not set to read-only by
// SettleSession, and a server that is not a standby. An error, such as a missing table, answers
// false.
bool PostgresDatabase::MayWrite() {
    PGresult* result =
        PQexec(m_connection, "SELECT has_table_privilege('asset', 'UPDATE') AND "
                             "current_setting('default_transaction_read_only') = 'off' AND NOT "
                             "pg_is_in_recovery()");
    ResultHolder holder{result};
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1)
        return false;
    return std::string_view(PQgetvalue(result, 0, 0)) == "t";
}

std::string PostgresDatabase::NextStatementName() {
    // Gives k1, k2 and so on. The number does not start again after Reconnect, so a name from an
    // old session is not given out twice.
    return "k" + std::to_string(++m_statementNumber);
}

// Only notes the name, which saves a trip to the server for each statement. After Close there is
// no session left to hold it.
void PostgresDatabase::ForgetStatement(std::string name) {
    if (m_connection != nullptr)
        m_forgotten.push_back(std::move(name));
}

void PostgresDatabase::DropForgottenStatements() {
    // Dropped in a batch when enough have gathered, and never inside a failed transaction.
    if (m_forgotten.size() < 32 || m_connection == nullptr ||
        PQtransactionStatus(m_connection) == PQTRANS_INERROR)
        return;
    std::string sql;
    for (const std::string& name : m_forgotten)
        sql += "DEALLOCATE " + name + ";";
    // Cleared whether or not the batch succeeds, so a name that cannot be dropped is not tried
    // again.
    m_forgotten.clear();
    PQclear(PQexec(m_connection, sql.c_str()));
}

std::string PostgresDatabase::ColumnDefinition(const ViewProperty& property, bool) const {
    std::string definition = QuoteIdentifier(property.name);
    switch (property.type) {
    case 'I':
        definition += " bigint NOT NULL DEFAULT 0";
        break;
    case 'S':
        definition += " text COLLATE \"C\" NOT NULL DEFAULT ''";
        break;
    default:
        definition += " bytea NOT NULL DEFAULT '\\x'";
        break;
    }
    return definition;
}

// BY DEFAULT lets an insert bring its own rowid, as copying a catalog needs;
// ContinueRowidsAfterCopy then moves the sequence on. The text ends in a comma, so a column
// definition must follow.
std::string PostgresDatabase::RowidDefinition() const {
    return "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, ";
}

} // namespace kestrova

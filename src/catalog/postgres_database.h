#pragma once
// The PostgreSQL backend of the storage seam (sql_connection.h): a catalog that lives in a
// database on a server, shared by several programs and machines, through libpq.
//
// Where a catalog is: a connection address as libpq reads it ("postgresql://anna@nas/photos",
// with any of libpq's parameters, sslmode among them, which is honoured as libpq honours
// it). The password is never part of what the program stores or shows: libpq finds it in
// ~/.pgpass or PGPASSFILE, or the caller hands it to the constructor (a prompt, the
// desktop's secret store) and it is kept in memory only. Path() names the server without it.
//
// What SQLite gives on its own is built here the same way for every statement:
//   - parameters ?N become $N, and the {nocase:}, {fold:} and {exact:} marks become
//     translate() over the characters LowerCaseText folds, compared in byte order (every
//     text column is in the "C" collation);
//   - every table has a bigint identity column named rowid;
//   - a change takes the catalog's write lock (a transaction-scoped advisory lock) when it
//     begins, as SQLite's BEGIN IMMEDIATE takes the file's, waiting up to the busy time-out;
//     writers are one at a time and readers never wait;
//   - texts that are not valid UTF-8 or hold a zero byte travel as server_text.h says, so
//     every text comes back byte for byte;
//   - a statement that fails inside a transaction ends the transaction (the server allows
//     nothing more in it): it is rolled back at once and the rollback listener told.
//
// Change events between programs: a commit that wrote sends the messages queued with
// TellOthersAtCommit to every other connection that listens (NOTIFY, delivered only if the
// commit lands); ListenToOthers() subscribes, and TakeMessagesFromOthers() hands over what
// has arrived, read from the socket when it is readable (NotificationSocket()).
//
// A server that goes away: every call then fails with std::runtime_error saying so
// (IsConnected() turns false); Reconnect() tries again.
//
// One connection, one thread. Every call blocks on the server.

#include "catalog/sql_connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kestrova {

class PostgresDatabase;

// The server asked for a password that neither the address, ~/.pgpass (PGPASSFILE) nor the
// caller gave: ask the user and connect again with it.
class ServerPasswordNeeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PostgresStatement final : public SqlStatement {
public:
    PostgresStatement(PostgresDatabase& database, std::string_view sql);
    ~PostgresStatement() override;
    PostgresStatement(const PostgresStatement&) = delete;
    PostgresStatement& operator=(const PostgresStatement&) = delete;

    using SqlStatement::Bind;
    SqlStatement& Bind(int index, std::int64_t value) override;
    SqlStatement& Bind(int index, std::string_view text) override;
    SqlStatement& BindBlob(int index, std::span<const std::uint8_t> bytes) override;
    SqlStatement& BindNull(int index) override;

    bool Step() override;
    void Reset() override;

    int ColumnCount() const override;
    bool ColumnIsNull(int column) const override;
    SqlValueType ColumnType(int column) const override;
    std::int64_t ColumnInt64(int column) const override;
    std::string_view ColumnTextView(int column) const override;
    std::span<const std::uint8_t> ColumnBlobView(int column) const override;

    // The SQL as the server is given it.
    const std::string& ServerSql() const { return m_sql; }

private:
    friend class PostgresDatabase;
    struct Parameter {
        unsigned type = 0; // the server's type (0 while unbound)
        bool null = true;
        std::string bytes; // in the server's binary form
    };
    Parameter& ParameterAt(int index);
    void Execute();

    PostgresDatabase* m_database;
    std::string m_sql;
    int m_parameterCount = 0;
    std::vector<Parameter> m_parameters;
    std::string m_name;                 // prepared on the server under this name, or empty
    std::vector<unsigned> m_preparedAs; // the parameter types it was prepared with
    int m_runs = 0;
    pg_result* m_result = nullptr;
    int m_row = -1;
    int m_rows = 0;
    // Texts that had to be turned back into the program's bytes, or numbers written out,
    // for the current row.
    mutable std::vector<std::string> m_scratch;
    std::uint64_t m_generation = 0; // the connection's, when it was prepared
};

class PostgresDatabase final : public SqlConnection {
public:
    PostgresDatabase() = default;
    // Connects to `location` and settles the session (UTF-8, the time zone, read-only for
    // SqlOpenMode::ReadOnly). `password`, when not empty, is handed to libpq for this
    // connection only. Throws std::runtime_error naming the server and libpq's reason,
    // ServerPasswordNeeded when the server wants a password it was not given.
    PostgresDatabase(const std::string& location, SqlOpenMode mode, int busyTimeoutMs,
                     const std::string& password = {});
    ~PostgresDatabase() override;

    SqlBackend Backend() const override { return SqlBackend::Postgres; }
    bool IsOpen() const override { return m_connection != nullptr; }
    const std::string& Path() const override { return m_display; }
    void Close() noexcept override;

    void Execute(std::string_view sql) override;
    std::unique_ptr<SqlStatement> Prepare(std::string_view sql) override;

    int Changes() const override { return m_changes; }
    std::int64_t LastInsertRowId() override;

    bool InTransaction() const override;
    bool TransactionHasWrites() const override { return InTransaction() && m_transactionWrote; }
    void Begin() override;
    void BeginImmediate() override;
    bool TakeWriteLock() override;
    void CommitTransaction() override;
    void Rollback() noexcept override;
    void SetRollbackListener(std::function<void()> listener) override;

    bool TableExists(std::string_view table) override;
    std::vector<std::string> Columns(std::string_view table) override;
    bool HasUniqueIndex(std::string_view table, std::string_view index) override;
    std::vector<std::string> Tables() override;
    void ContinueRowidsAfterCopy(std::string_view table) override;

    // Rows this connection changed, and the catalog's commit counter, which every commit
    // that writes advances.
    SqlChangeStamp CurrentChangeStamp() override;
    bool SetFunction(const std::string&, int, SqlFunction) override { return false; }
    PostgresDatabase* Postgres() override { return this; }

    // ---- between programs ----
    // Sent with the open transaction's commit (only if it wrote); at most 7,900 bytes each.
    void TellOthersAtCommit(std::string message);
    void ListenToOthers();
    // The socket to watch for messages from others; -1 when closed.
    int NotificationSocket() const;
    // What other connections sent since the last call, in the order they committed.
    // Reads what the socket holds without waiting.
    std::vector<std::string> TakeMessagesFromOthers();

    // ---- the connection ----
    bool IsConnected() const;
    // Reads what the socket holds (outside a transaction) and so learns of a server that
    // closed the connection; then IsConnected(). Never waits.
    bool Probe();
    // Opens the connection again after the server went away; false (and still not
    // connected) when it is still away.
    bool Reconnect();
    // Whether this role may change the catalog's photos (not a read-only role).
    bool MayWrite();
    // "postgresql://user@host:port/database" without a password, for messages.
    static std::string DisplayLocation(const std::string& location);
    // `location` with every parameter it gives except the password, as an address to keep
    // (a preference): "postgresql://user@host:port/database?sslmode=require". Throws
    // std::invalid_argument for an address libpq cannot read.
    static std::string AddressWithoutPassword(const std::string& location);
    // Whether `location` holds a password itself (which a kept address never does).
    static bool AddressHasPassword(const std::string& location);

    // Raises the error of a failed result (and rolls back a transaction it ended).
    [[noreturn]] void Fail(pg_result* result, std::string_view what);
    pg_conn* Handle() const { return m_connection; }

protected:
    std::string ColumnDefinition(const ViewProperty& property, bool exactText) const override;
    std::string RowidDefinition() const override;

private:
    friend class PostgresStatement;
    void Connect();
    void SettleSession();
    // Runs fixed text and throws for a failure.
    void Run(const char* sql);
    // What happened after a statement ran: the transaction's writes, an aborted
    // transaction rolled back.
    void AfterStatement(const char* commandTag);
    void TakeWriteLockNow();
    std::string NextStatementName();
    void ForgetStatement(std::string name);
    void DropForgottenStatements();

    pg_conn* m_connection = nullptr;
    std::string m_location;
    std::string m_password;
    std::string m_display;
    SqlOpenMode m_mode = SqlOpenMode::ReadOnly;
    int m_busyTimeoutMs = 2000;
    int m_changes = 0;
    std::int64_t m_ownChanges = 0;
    bool m_transactionWrote = false;
    bool m_holdsWriteLock = false;
    bool m_listening = false;
    // A failure said the connection is gone (libpq may not have noticed yet).
    bool m_lost = false;
    // Whether this role advances the commit counter (it may not where it only reads).
    bool m_counter = false;
    std::uint64_t m_statementNumber = 0;
    // Advances with every new session: statements prepared in an earlier one are gone.
    std::uint64_t m_generation = 1;
    std::vector<std::string> m_forgotten;
    std::vector<std::string> m_outgoing;
    std::function<void()> m_rollbackListener;
};

} // namespace kestrova

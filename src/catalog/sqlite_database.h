#pragma once
// The SQLite backend of the storage seam (sql_connection.h): the catalog file
// "tarnwell.db" and the thumbnail cache "tarnwell.thumbs".
//
// Every statement is prepared once and takes its values through bound parameters; no
// outside text is ever pasted into SQL. Errors raise std::domain_error when the file's
// data is at fault (not a database, damaged, truncated, a constraint) and
// std::runtime_error otherwise (cannot open, locked, disk full, read-only); the message is
// "<file path>: <reason>" so that the user learns which file failed and why.
//
// One SqliteDatabase is one connection, used by one thread: the catalog and the thumbnail
// cache are changed on the main thread only, and every other thread that reads them opens
// a connection of its own (read_connection.h). So connections are opened without SQLite's
// lock around each call: two threads must never use one at the same time.
//
// A writable connection keeps a change's pages in memory until its commit (up to
// kSpillThresholdPages), so that readers on their own connections are not locked out while a
// bulk change is open.

#include "catalog/sql_connection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova {

class SqliteDatabase;

// The collation every connection has for texts that people read and search: equal and
// ordered as LowerCaseText folds them (Latin-1, Latin Extended-A, Greek and Cyrillic
// capitals as well as ASCII), where SQLite's NOCASE folds ASCII letters only. Statements
// ask for it with the {fold:X} mark (sql_connection.h).
inline constexpr const char* kFoldCaseCollation = "FOLDCASE";

// One prepared statement.
class SqliteStatement final : public SqlStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteDatabase& database, std::string_view sql); // throws
    ~SqliteStatement() override;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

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

    sqlite3_stmt* Handle() const { return m_statement; }

private:
    [[noreturn]] void Fail(int code);

    SqliteDatabase* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteDatabase final : public SqlConnection {
public:
    using Mode = SqlOpenMode;

    SqliteDatabase() = default;
    // Opens `path` and reads its schema at once, so that a file that is not a database, is
    // damaged or is locked by another connection is refused here, before anything is
    // written to it. A file shorter than the pages its header counts, or one that ends in
    // a partial page (a truncated copy), is refused as damaged (std::domain_error). Waits
    // up to `busyTimeoutMs` for another connection's lock; past it, the error says that
    // another program holds the file and how long this one waited. Throws.
    SqliteDatabase(const std::string& path, Mode mode, int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    static constexpr int kDefaultBusyTimeoutMs = 2000;
    // How many changed pages (4 KiB each by default) a writable connection holds in
    // memory before it may write them into the file ahead of the commit.
    static constexpr int kSpillThresholdPages = 16384;

    SqlBackend Backend() const override { return SqlBackend::Sqlite; }
    bool IsOpen() const override { return m_db != nullptr; }
    const std::string& Path() const override { return m_path; }
    sqlite3* Handle() const { return m_db; }
    void Close() noexcept override;

    void Execute(std::string_view sql) override;
    std::unique_ptr<SqlStatement> Prepare(std::string_view sql) override;

    std::int64_t LastInsertRowId() override;
    int Changes() const override;

    bool InTransaction() const override;
    bool TransactionHasWrites() const override;
    // A deferred transaction: the file is locked by its first read or write.
    void Begin() override;
    void BeginImmediate() override;
    // SQLite takes the write lock at the first write, and no other connection can commit
    // while this one's transaction has read: nothing to do, nothing to read again.
    bool TakeWriteLock() override { return false; }
    void CommitTransaction() override;
    void Rollback() noexcept override;
    void SetRollbackListener(std::function<void()> listener) override;

    bool TableExists(std::string_view table) override;
    std::vector<std::string> Columns(std::string_view table) override;
    bool HasUniqueIndex(std::string_view table, std::string_view index) override;
    std::vector<std::string> Tables() override;
    // SQLite gives the next row the rowid after the highest: nothing to do.
    void ContinueRowidsAfterCopy(std::string_view) override {}

    // This connection's total changes and SQLite's data version, which changes when
    // another connection commits.
    SqlChangeStamp CurrentChangeStamp() override;
    bool SetFunction(const std::string& name, int arguments, SqlFunction function) override;
    SqliteDatabase* Sqlite() override { return this; }

    // Raises the error for SQLite result `code` on this connection.
    [[noreturn]] void Fail(int code) const;
    [[noreturn]] void Fail(int code, const std::string& reason) const;

protected:
    std::string ColumnDefinition(const ViewProperty& property, bool exactText) const override;

private:
    void RefuseTruncatedFile();
    static void OnRollback(void* database);

    sqlite3* m_db = nullptr;
    std::string m_path;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    // Heap-held, so that SQLite's pointers to them stay put when the connection moves.
    std::unique_ptr<std::function<void()>> m_rollbackListener;
    std::map<std::string, std::unique_ptr<SqlFunction>, std::less<>> m_functions;
};

// Ends an open transaction on every way out (see SqlTransaction).
using SqliteTransaction = SqlTransaction;

} // namespace kestrova

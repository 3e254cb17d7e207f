#pragma once
// A thin RAII layer over SQLite for the catalog and the thumbnail cache.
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

#include <cstdint>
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
// capitals as well as ASCII), where SQLite's NOCASE folds ASCII letters only. Use it as
// "COLLATE FOLDCASE" wherever a lookup, a sort and a group key must agree.
inline constexpr const char* kFoldCaseCollation = "FOLDCASE";

// One prepared statement. Parameters are numbered from 1, columns from 0. Text and blob
// values are copied by SQLite when bound, so the caller's buffers may go away at once.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteDatabase& database, std::string_view sql); // throws
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, int value) { return Bind(index, std::int64_t{value}); }
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& Bind(int index, const char* text) {
        return Bind(index, std::string_view(text));
    }
    SqliteStatement& Bind(int index, const std::string& text) {
        return Bind(index, std::string_view(text));
    }
    SqliteStatement& BindBlob(int index, std::span<const std::uint8_t> bytes);
    SqliteStatement& BindNull(int index);

    // Runs the statement one step: true while a row is available, false when done.
    // Throws on failure (and resets the statement, so it can be used again).
    bool Step();
    // Steps to the end, for statements that return no rows.
    void Run();
    // Makes the statement ready to run again; bindings are kept until rebound.
    void Reset();

    int ColumnCount() const;
    bool ColumnIsNull(int column) const;
    std::int64_t ColumnInt64(int column) const;
    // The value as a 32-bit integer, the way the catalog's "I" properties read.
    std::int32_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;
    std::vector<std::uint8_t> ColumnBlob(int column) const;
    // The same without a copy: valid until the statement steps, resets or goes away.
    std::span<const std::uint8_t> ColumnBlobView(int column) const;

    sqlite3_stmt* Handle() const { return m_statement; }

private:
    [[noreturn]] void Fail(int code);

    SqliteDatabase* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteDatabase {
public:
    enum class Mode {
        ReadOnly,        // never writes, never creates; a missing file is an error
        ReadWrite,       // a missing file is an error
        ReadWriteCreate, // a missing file becomes an empty database
    };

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

    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }
    sqlite3* Handle() const { return m_db; }

    // Closes the connection (rolling back an open transaction). Never throws.
    void Close() noexcept;

    // Runs fixed SQL text (one or more statements) that takes no parameters. Never pass it
    // text that came from outside.
    void Execute(std::string_view sql);
    SqliteStatement Prepare(std::string_view sql);
    // A statement prepared once per connection and kept for reuse, reset and ready to
    // bind. The reference stays valid until the connection closes. `sql` must be fixed text.
    SqliteStatement& Cached(std::string_view sql);

    std::int64_t LastInsertRowId() const;
    int Changes() const;

    // Transactions. Begin when one is open is an error (SQLite has no nesting).
    bool InTransaction() const;
    // Whether the open transaction has written anything yet.
    bool TransactionHasWrites() const;
    // A deferred transaction: the file is locked by its first read or write.
    void Begin();
    // A writing transaction: takes the file's write lock now, waiting up to the busy
    // timeout for another writer, so that what it reads stays true until it commits.
    void BeginImmediate();
    void CommitTransaction();
    // Never throws; does nothing without an open transaction.
    void Rollback() noexcept;

    bool TableExists(std::string_view table);
    // Column names of `table` in order; empty when the table does not exist.
    std::vector<std::string> Columns(std::string_view table);

    // Makes sure a table exists for a view description string such as
    // "Asset[AssetID:I,Location:S,ID:B]": creates it with one column per property (I =
    // INTEGER, S = TEXT, B = BLOB, each NOT NULL with the empty value as default) and adds
    // the properties an existing table lacks. Text columns compare ignoring case (ASCII)
    // except those named in `exactTextColumns`. Throws std::invalid_argument for a
    // malformed description.
    void EnsureView(std::string_view description,
                    const std::set<std::string, std::less<>>& exactTextColumns = {});

    // Raises the error for SQLite result `code` on this connection.
    [[noreturn]] void Fail(int code) const;
    [[noreturn]] void Fail(int code, const std::string& reason) const;

private:
    void RefuseTruncatedFile();

    sqlite3* m_db = nullptr;
    std::string m_path;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> m_cache;
};

// Ends an open transaction on every way out: Commit() commits it, leaving the scope without
// Commit() rolls it back.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit();

private:
    SqliteDatabase& m_database;
    bool m_done = false;
};

// One property of a view description string.
struct ViewProperty {
    std::string name;
    char type = 'I'; // 'I', 'S' or 'B'
};
struct ViewDescription {
    std::string name;
    std::vector<ViewProperty> properties;
};
// Parses "Name[Prop:T,...]". Throws std::invalid_argument when malformed.
ViewDescription ParseViewDescription(std::string_view description);

// Quotes an identifier for SQL ("Asset" → "\"Asset\""). Only for the program's own names.
std::string QuoteIdentifier(std::string_view name);

} // namespace kestrova

#pragma once
// The catalog's storage seam: every statement of the catalog goes through one SqlConnection,
// whose backend is SQLite (the embedded catalog file, sqlite_database.h) or a PostgreSQL
// server (postgres_database.h). The thumbnail cache stays a local SQLite file.
//
// A connection and its statements are used by one thread. Every call blocks on the file or
// the server. Errors raise std::domain_error when the data is at fault (not a catalog,
// damaged, a constraint) and std::runtime_error otherwise (cannot open, locked, read-only,
// the server gone); the message is "<where>: <reason>", <where> being the file's path or
// the server's address without its password.
//
// How to add a statement so that it runs on both backends:
//   - Parameters are numbered, ?1, ?2, ...; bind every one before the first Step. A value
//     bound as an integer, a text or a blob keeps that type on both backends.
//   - Every catalog table has a `rowid`: SQLite's own, on the server a bigint identity
//     column of that name. "ORDER BY rowid" is the order rows were added in; a new row's
//     rowid is LastInsertRowId() (RETURNING costs SQLite a fifth of a bulk insert).
//   - Integers are 64-bit; ColumnInt reads the low 32 bits, as a catalog "I" property.
//   - On SQLite the catalog's text columns other than paths are declared NOCASE, so a bare
//     comparison or order on them folds ASCII letters; on the server every text compares
//     byte for byte. So say what each operand of a text comparison or order needs:
//     {nocase:X} (ASCII letters folded), {fold:X} (folded as LowerCaseText folds:
//     Latin-1, Latin Extended-A, Greek and Cyrillic too) or {exact:X} (bytes), where X is
//     a column, optionally with its table ("s.SortedString"), or a parameter ("?2"). The
//     server folds each operand it is told to, so mark both sides of a comparison that
//     ignores case ("{fold:String} = {fold:?2}"); an exact comparison needs one mark
//     ("Location = {exact:?1}"). A mark may also name an index column.
//   - Use only what both speak: SELECT / INSERT / UPDATE / DELETE with joins, subqueries,
//     CASE, LIMIT and OFFSET, RETURNING, the aggregates count, min, max and sum, and
//     CREATE (UNIQUE) INDEX IF NOT EXISTS / DROP INDEX IF EXISTS. No PRAGMA, no
//     sqlite_schema, no VACUUM, no SQLite function: ask the connection (TableExists,
//     Columns, HasUniqueIndex), and the catalog (Defragment, CheckIntegrity).
//   - Identifiers are the program's own, unquoted or through QuoteIdentifier; the server
//     folds them to lower case, so two names must never differ in letter case alone.
//   - Tables are made from view descriptions (EnsureView): a new column is a new property
//     in the description, which both backends add to an existing catalog.
//   - The catalog tests run on both backends (catalog_tests and pg.catalog_tests).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class PostgresDatabase;
class SqlConnection;
class SqliteDatabase;

// What a column of the current row holds.
enum class SqlValueType { Null, Integer, Text, Blob, Real };

// One prepared statement of a connection. Parameters are numbered from 1, columns from 0.
// Text and blob values are copied when bound, so the caller's buffers may go away at once.
// What a Column call returns as a view stays valid until the statement steps, resets or
// goes away.
class SqlStatement {
public:
    virtual ~SqlStatement() = default;

    virtual SqlStatement& Bind(int index, std::int64_t value) = 0;
    SqlStatement& Bind(int index, int value) { return Bind(index, std::int64_t{value}); }
    virtual SqlStatement& Bind(int index, std::string_view text) = 0;
    SqlStatement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    SqlStatement& Bind(int index, const std::string& text) {
        return Bind(index, std::string_view(text));
    }
    virtual SqlStatement& BindBlob(int index, std::span<const std::uint8_t> bytes) = 0;
    virtual SqlStatement& BindNull(int index) = 0;

    // Runs the statement one step: true while a row is available, false when done.
    // Throws on failure (and resets the statement, so it can be used again).
    virtual bool Step() = 0;
    // Steps to the end, for statements that return no rows.
    void Run();
    // Makes the statement ready to run again; bindings are kept until rebound.
    virtual void Reset() = 0;

    // The number of columns; known once Step has run.
    virtual int ColumnCount() const = 0;
    virtual bool ColumnIsNull(int column) const = 0;
    // The kind of value the column holds in the current row (SQLite keeps any kind in any
    // column; the server's column has one).
    virtual SqlValueType ColumnType(int column) const = 0;
    virtual std::int64_t ColumnInt64(int column) const = 0;
    // The value as a 32-bit integer, the way the catalog's "I" properties read: a wider
    // stored value keeps its low 32 bits, as Metakit's fixed-width column would have.
    std::int32_t ColumnInt(int column) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ColumnInt64(column)));
    }
    virtual std::string_view ColumnTextView(int column) const = 0;
    std::string ColumnText(int column) const { return std::string(ColumnTextView(column)); }
    virtual std::span<const std::uint8_t> ColumnBlobView(int column) const = 0;
    std::vector<std::uint8_t> ColumnBlob(int column) const;
};

// The arguments of a call of a SqlFunction, as the query passes them.
class SqlArguments {
public:
    virtual ~SqlArguments() = default;
    virtual std::int64_t Int(int index) const = 0;
    // Empty for NULL.
    virtual std::string_view Text(int index) const = 0;
};
// A function that queries call by name. Returns the result, or throws to fail the query.
using SqlFunction = std::function<std::int64_t(const SqlArguments&)>;

// What tells the connection's view of the data from another: own writes counted, and the
// commits of other connections seen.
struct SqlChangeStamp {
    std::int64_t ownChanges = -1;
    std::int64_t otherCommits = -1;
    friend bool operator==(const SqlChangeStamp&, const SqlChangeStamp&) = default;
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

enum class SqlBackend { Sqlite, Postgres };

enum class SqlOpenMode {
    ReadOnly,        // never writes, never creates; a missing catalog is an error
    ReadWrite,       // a missing catalog is an error
    ReadWriteCreate, // a missing catalog file becomes an empty database
};

// Whether `location` names a catalog on a server ("postgresql://…" or "postgres://…")
// rather than a catalog file.
bool IsServerLocation(std::string_view location);
// What messages name for `location`: a file's path as it is, a server's address without
// its password.
std::string DisplayLocation(const std::string& location);

// A connection to the catalog at `location`: a file path, or a server address (with
// `password` when one is needed and not in ~/.pgpass). Waits up to `busyTimeoutMs` for
// another connection's write lock. Throws what opening throws.
std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, SqlOpenMode mode,
                                                 int busyTimeoutMs,
                                                 const std::string& password = {});

// `sql` with its {nocase:X}, {fold:X} and {exact:X} marks written out for `backend` (see
// the header comment). Throws std::logic_error for a mark that is not closed or whose
// operand is not a column or a parameter: statements are the program's own text.
std::string ExpandTextMarks(std::string_view sql, SqlBackend backend);

class SqlConnection {
public:
    SqlConnection() = default;
    virtual ~SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    virtual SqlBackend Backend() const = 0;
    virtual bool IsOpen() const = 0;
    // The file's path, or the server's address without its password: what messages name.
    virtual const std::string& Path() const = 0;
    // Closes the connection (rolling back an open transaction). Never throws.
    virtual void Close() noexcept = 0;

    // Runs fixed SQL text (one or more statements) that takes no parameters. Never pass it
    // text that came from outside.
    virtual void Execute(std::string_view sql) = 0;
    virtual std::unique_ptr<SqlStatement> Prepare(std::string_view sql) = 0;
    // A statement prepared once per connection and kept for reuse, reset and ready to
    // bind. The reference stays valid until the connection closes. `sql` must be fixed text.
    SqlStatement& Cached(std::string_view sql);

    // Rows changed by the last statement that wrote.
    virtual int Changes() const = 0;
    // The rowid of the row this connection inserted last.
    virtual std::int64_t LastInsertRowId() = 0;

    // Transactions. Begin when one is open is an error (there is no nesting).
    virtual bool InTransaction() const = 0;
    // Whether the open transaction has written anything yet.
    virtual bool TransactionHasWrites() const = 0;
    // A transaction that locks nothing until it first writes.
    virtual void Begin() = 0;
    // A writing transaction: takes the catalog's write lock now, waiting up to the busy
    // timeout for another writer, so that what it reads stays true until it commits.
    virtual void BeginImmediate() = 0;
    // Inside a transaction begun with Begin(): takes the write lock that BeginImmediate
    // takes, before the first write. True when the data may have changed since the
    // transaction began (what was read from it must be read again).
    virtual bool TakeWriteLock() = 0;
    virtual void CommitTransaction() = 0;
    // Never throws; does nothing without an open transaction.
    virtual void Rollback() noexcept = 0;
    // Called whenever an open transaction ends without its commit (a rollback, asked for
    // or not). Nothing in it may use the connection.
    virtual void SetRollbackListener(std::function<void()> listener) = 0;

    virtual bool TableExists(std::string_view table) = 0;
    // Column names of `table` in order; empty when the table does not exist.
    virtual std::vector<std::string> Columns(std::string_view table) = 0;
    // The names of the catalog's tables (not the backend's own bookkeeping).
    virtual std::vector<std::string> Tables() = 0;
    // After rows were written with their rowids given (a copy): the next row added gets a
    // rowid past every one in `table`.
    virtual void ContinueRowidsAfterCopy(std::string_view table) = 0;
    // Whether `table` has an index named `index` that is enforced as unique.
    virtual bool HasUniqueIndex(std::string_view table, std::string_view index) = 0;

    // Makes sure a table exists for a view description string such as
    // "Asset[AssetID:I,Location:S,ID:B]": creates it with one column per property (I =
    // INTEGER, S = TEXT, B = BLOB, each NOT NULL with the empty value as default) and adds
    // the properties an existing table lacks. On SQLite, text columns compare ignoring case
    // (ASCII) except those named in `exactTextColumns`. Throws std::invalid_argument for a
    // malformed description.
    void EnsureView(std::string_view description,
                    const std::set<std::string, std::less<>>& exactTextColumns = {});

    // Changes whenever the data changes: by this connection or by a commit of another.
    virtual SqlChangeStamp CurrentChangeStamp() = 0;

    // Makes `function` callable as `name` with `arguments` arguments in this connection's
    // queries (an empty function removes it). False when the backend cannot call the
    // program's functions inside a query (the server): the caller then does the work on
    // the rows it reads.
    virtual bool SetFunction(const std::string& name, int arguments, SqlFunction function) = 0;

    // The SQLite connection, for what only a catalog file has (its damage checks, copies
    // of the file); nullptr on the server.
    virtual SqliteDatabase* Sqlite() { return nullptr; }
    // The server's connection, for what only a server has (change messages between
    // programs, its roles, reconnecting); nullptr for a file.
    virtual PostgresDatabase* Postgres() { return nullptr; }

protected:
    // The definition of one column for EnsureView, and what a new table has before its
    // properties (the server's rowid column; nothing on SQLite, whose rowid is its own).
    virtual std::string ColumnDefinition(const ViewProperty& property, bool exactText) const = 0;
    virtual std::string RowidDefinition() const { return {}; }
    // Drops the cached statements; before the connection closes.
    void DropCachedStatements() noexcept { m_cache.clear(); }

private:
    std::map<std::string, std::unique_ptr<SqlStatement>, std::less<>> m_cache;
};

// Ends an open transaction on every way out: Commit() commits it, leaving the scope without
// Commit() rolls it back.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& database);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void Commit();

private:
    SqlConnection& m_database;
    bool m_done = false;
};

} // namespace kestrova

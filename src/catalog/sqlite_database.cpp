#include "catalog/sqlite_database.h"

#include "catalog/lower_case_text.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrova {
namespace {

// The data of the file is at fault: the user's file, not the program or the system.
bool IsDataError(int code) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Raise(const std::string& path, int code, const std::string& reason) {
    const std::string message = path + ": " + reason;
    if (IsDataError(code))
        throw std::domain_error(message);
    throw std::runtime_error(message);
}

std::string ReasonOf(sqlite3* db, int code) {
    // The connection's message is more precise ("no such table: X") when it belongs to
    // this code; otherwise the generic text of the code.
    if (db && (sqlite3_extended_errcode(db) == code || sqlite3_errcode(db) == code))
        return sqlite3_errmsg(db);
    return sqlite3_errstr(code);
}

bool IsBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY;
}

// "2 seconds", "0.02 seconds".
std::string SecondsText(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g second%s", milliseconds / 1000.0,
                  milliseconds == 1000 ? "" : "s");
    return text;
}

// The FOLDCASE collation: texts compared after LowerCaseText, then byte for byte.
int CompareFolded(void*, int leftLength, const void* left, int rightLength, const void* right) {
    // A fold keeps the byte length, so the folded texts compare like the originals do.
    thread_local std::string a;
    thread_local std::string b;
    LowerCaseTextInto(
        std::string_view(static_cast<const char*>(left), static_cast<std::size_t>(leftLength)), a);
    LowerCaseTextInto(
        std::string_view(static_cast<const char*>(right), static_cast<std::size_t>(rightLength)),
        b);
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

// ---- SqliteStatement ----------------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteDatabase& database, std::string_view sql)
    : m_database(&database) {
    if (!database.IsOpen())
        throw std::logic_error("statement on a closed database");
    const std::string text = ExpandTextMarks(sql, SqlBackend::Sqlite);
    const int rc = sqlite3_prepare_v3(database.Handle(), text.data(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        database.Fail(rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_database = std::exchange(other.m_database, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void SqliteStatement::Fail(int code) {
    const std::string reason = ReasonOf(m_database->Handle(), code);
    sqlite3_reset(m_statement);
    m_database->Fail(code, reason);
}

SqlStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqlStatement& SqliteStatement::Bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqlStatement& SqliteStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    // An empty span may have no data pointer; SQLite would then store NULL, not x''.
    static const std::uint8_t kEmpty = 0;
    const int rc = sqlite3_bind_blob64(m_statement, index, bytes.empty() ? &kEmpty : bytes.data(),
                                       bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqlStatement& SqliteStatement::BindNull(int index) {
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(rc);
}

void SqliteStatement::Reset() {
    // The result of reset repeats the last step's error, which Step already raised.
    sqlite3_reset(m_statement);
}

int SqliteStatement::ColumnCount() const {
    return sqlite3_column_count(m_statement);
}

bool SqliteStatement::ColumnIsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SqlValueType SqliteStatement::ColumnType(int column) const {
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return SqlValueType::Integer;
    case SQLITE_TEXT:
        return SqlValueType::Text;
    case SQLITE_BLOB:
        return SqlValueType::Blob;
    case SQLITE_FLOAT:
        return SqlValueType::Real;
    default:
        return SqlValueType::Null;
    }
}

std::int64_t SqliteStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string_view SqliteStatement::ColumnTextView(int column) const {
    const auto* text = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!text)
        return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> SqliteStatement::ColumnBlobView(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size <= 0)
        return {};
    return {data, static_cast<std::size_t>(size)};
}

// ---- SqliteDatabase -----------------------------------------------------------------

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode, int busyTimeoutMs)
    : m_path(path) {
    // A connection is used by one thread (see the header), so it needs no lock of its own
    // around every call: in a pass over a whole catalog that lock cost a fifth of the time.
    int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    // Nothing reads SQLite's memory statistics, and keeping them takes a lock that every
    // connection's threads share on each allocation. Only possible before the library's
    // first use; later it is refused and changes nothing.
    static const int statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)statistics;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason =
            rc == SQLITE_CANTOPEN ? std::string("cannot open the file") : ReasonOf(db, rc);
        sqlite3_close_v2(db);
        Raise(path, rc, reason);
    }
    m_db = db;
    m_busyTimeoutMs = busyTimeoutMs;
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_create_collation_v2(m_db, kFoldCaseCollation, SQLITE_UTF8, nullptr, CompareFolded,
                                nullptr);
    try {
        // Reading the schema makes SQLite look at the file now: a file that is not a
        // database, one shorter than its header says (truncated), or one locked by another
        // writer fails here and nothing is written. The size is compared inside the same
        // read, while no other program can change the file.
        Execute("BEGIN");
        Execute("SELECT count(*) FROM sqlite_schema");
        RefuseTruncatedFile();
        Execute("COMMIT");
        if (mode != Mode::ReadOnly) {
            // A writer that spills a change into the file before its commit holds the
            // file's exclusive lock until the commit, so a bulk change (an import) would
            // shut out every reading thread for its whole length. Changed pages stay in
            // memory instead, up to a bound past which a very large change may spill.
            Execute("PRAGMA cache_spill = " + std::to_string(kSpillThresholdPages));
        }
    } catch (...) {
        Close();
        throw;
    }
}

void SqliteDatabase::RefuseTruncatedFile() {
    // SQLite rounds a short last page up and only notices the loss when it reads there,
    // so a file cut by a few bytes opens as if whole. Compare the file's size with the
    // pages its header counts. A write-ahead log holds pages beyond the file's end, so
    // that mode is left to SQLite.
    {
        SqliteStatement mode(*this, "PRAGMA journal_mode");
        if (mode.Step() && mode.ColumnText(0) == "wal")
            return;
    }
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return;
    sqlite3_int64 size = 0;
    const int rc = file->pMethods->xFileSize(file, &size);
    if (rc != SQLITE_OK)
        Fail(rc);
    SqliteStatement pageSize(*this, "PRAGMA page_size");
    SqliteStatement pageCount(*this, "PRAGMA page_count");
    if (!pageSize.Step() || !pageCount.Step())
        return;
    const std::int64_t bytesPerPage = pageSize.ColumnInt64(0);
    const std::int64_t pages = pageCount.ColumnInt64(0);
    if (size == 0 || bytesPerPage <= 0)
        return; // an empty file is an empty database
    if (size < pages * bytesPerPage || size % bytesPerPage != 0) {
        Raise(m_path, SQLITE_CORRUPT,
              "the file is damaged: it is " + std::to_string(size) +
                  " bytes long, but its header counts " + std::to_string(pages) + " pages of " +
                  std::to_string(bytesPerPage) + " bytes");
    }
}

SqliteDatabase::~SqliteDatabase() {
    Close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept {
    // Cached statements point at the object that made them: they are made again on use.
    other.DropCachedStatements();
    m_db = std::exchange(other.m_db, nullptr);
    m_path = std::move(other.m_path);
    m_busyTimeoutMs = other.m_busyTimeoutMs;
    m_rollbackListener = std::move(other.m_rollbackListener);
    m_functions = std::move(other.m_functions);
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        Close();
        other.DropCachedStatements();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_busyTimeoutMs = other.m_busyTimeoutMs;
        m_rollbackListener = std::move(other.m_rollbackListener);
        m_functions = std::move(other.m_functions);
    }
    return *this;
}

void SqliteDatabase::Close() noexcept {
    DropCachedStatements(); // finalize before closing
    if (m_db) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_functions.clear();
}

void SqliteDatabase::Fail(int code) const {
    Fail(code, ReasonOf(m_db, code));
}

void SqliteDatabase::Fail(int code, const std::string& reason) const {
    if (IsBusy(code)) {
        // SQLite's "database is locked" alone leaves the user guessing who holds it.
        Raise(m_path, code,
              reason +
                  ": another program is changing this file, and it was still busy after "
                  "waiting " +
                  SecondsText(m_busyTimeoutMs));
    }
    if ((code & 0xff) == SQLITE_CORRUPT)
        Raise(m_path, code, reason + " (the file is damaged)");
    Raise(m_path, code, reason);
}

void SqliteDatabase::Execute(std::string_view sql) {
    if (!m_db)
        throw std::logic_error("Execute on a closed database");
    const std::string text = ExpandTextMarks(sql, SqlBackend::Sqlite);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
}

std::unique_ptr<SqlStatement> SqliteDatabase::Prepare(std::string_view sql) {
    return std::make_unique<SqliteStatement>(*this, sql);
}

std::int64_t SqliteDatabase::LastInsertRowId() {
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::Changes() const {
    return sqlite3_changes(m_db);
}

bool SqliteDatabase::InTransaction() const {
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool SqliteDatabase::TransactionHasWrites() const {
    return m_db && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE;
}

void SqliteDatabase::Begin() {
    Cached("BEGIN").Run();
}

void SqliteDatabase::BeginImmediate() {
    Cached("BEGIN IMMEDIATE").Run();
}

void SqliteDatabase::CommitTransaction() {
    try {
        Cached("COMMIT").Run();
    } catch (...) {
        // A failed commit (disk full, I/O error) may leave the transaction open; end it
        // so that the file stays as it was and later work starts clean.
        Rollback();
        throw;
    }
}

void SqliteDatabase::Rollback() noexcept {
    if (InTransaction())
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::OnRollback(void* listener) {
    auto* call = static_cast<std::function<void()>*>(listener);
    if (call && *call)
        (*call)();
}

void SqliteDatabase::SetRollbackListener(std::function<void()> listener) {
    if (!m_rollbackListener)
        m_rollbackListener = std::make_unique<std::function<void()>>();
    *m_rollbackListener = std::move(listener);
    if (m_db)
        sqlite3_rollback_hook(m_db, &SqliteDatabase::OnRollback, m_rollbackListener.get());
}

bool SqliteDatabase::TableExists(std::string_view table) {
    SqlStatement& query = Cached("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    query.Bind(1, table);
    const bool found = query.Step();
    query.Reset();
    return found;
}

std::vector<std::string> SqliteDatabase::Columns(std::string_view table) {
    SqliteStatement query(*this, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    query.Bind(1, table);
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.ColumnText(0));
    return names;
}

std::vector<std::string> SqliteDatabase::Tables() {
    SqliteStatement query(*this, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name "
                                 "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.ColumnText(0));
    return names;
}

bool SqliteDatabase::HasUniqueIndex(std::string_view table, std::string_view index) {
    SqliteStatement query(*this, "SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2");
    query.Bind(1, table).Bind(2, index);
    return query.Step() && query.ColumnInt(0) != 0;
}

SqlChangeStamp SqliteDatabase::CurrentChangeStamp() {
    SqlChangeStamp stamp;
    stamp.ownChanges = sqlite3_total_changes64(m_db);
    // Changes only when another connection commits.
    SqlStatement& version = Cached("PRAGMA data_version");
    if (version.Step())
        stamp.otherCommits = version.ColumnInt64(0);
    version.Reset();
    return stamp;
}

namespace {

class SqliteArguments final : public SqlArguments {
public:
    SqliteArguments(int count, sqlite3_value** values) : m_count(count), m_values(values) {}
    std::int64_t Int(int index) const override {
        return index < m_count ? sqlite3_value_int64(m_values[index]) : 0;
    }
    std::string_view Text(int index) const override {
        if (index >= m_count)
            return {};
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(m_values[index]));
        return bytes ? std::string_view(
                           bytes, static_cast<std::size_t>(sqlite3_value_bytes(m_values[index])))
                     : std::string_view();
    }

private:
    int m_count;
    sqlite3_value** m_values;
};

void CallFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    const auto* function = static_cast<const SqlFunction*>(sqlite3_user_data(context));
    try {
        sqlite3_result_int64(context, (*function)(SqliteArguments(count, values)));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

} // namespace

bool SqliteDatabase::SetFunction(const std::string& name, int arguments, SqlFunction function) {
    if (!m_db)
        throw std::logic_error("SetFunction on a closed database");
    if (!function) {
        sqlite3_create_function_v2(m_db, name.c_str(), arguments, SQLITE_UTF8, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        m_functions.erase(name);
        return true;
    }
    auto held = std::make_unique<SqlFunction>(std::move(function));
    const int rc = sqlite3_create_function_v2(m_db, name.c_str(), arguments, SQLITE_UTF8,
                                              held.get(), CallFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
    m_functions[name] = std::move(held);
    return true;
}

std::string SqliteDatabase::ColumnDefinition(const ViewProperty& property, bool exactText) const {
    std::string definition = QuoteIdentifier(property.name);
    switch (property.type) {
    case 'I':
        definition += " INTEGER NOT NULL DEFAULT 0";
        break;
    case 'S':
        definition += " TEXT NOT NULL DEFAULT ''";
        if (!exactText)
            definition += " COLLATE NOCASE";
        break;
    default:
        definition += " BLOB NOT NULL DEFAULT x''";
        break;
    }
    return definition;
}

} // namespace kestrova

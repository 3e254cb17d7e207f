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

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

// ---- SqliteStatement ----------------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteDatabase& database, std::string_view sql)
    : m_database(&database) {
    if (!database.IsOpen())
        throw std::logic_error("statement on a closed database");
    const int rc = sqlite3_prepare_v3(database.Handle(), sql.data(), static_cast<int>(sql.size()),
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

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    // An empty span may have no data pointer; SQLite would then store NULL, not x''.
    static const std::uint8_t kEmpty = 0;
    const int rc = sqlite3_bind_blob64(m_statement, index, bytes.empty() ? &kEmpty : bytes.data(),
                                       bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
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

void SqliteStatement::Run() {
    while (Step()) {
    }
    Reset();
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

std::int64_t SqliteStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::int32_t SqliteStatement::ColumnInt(int column) const {
    // "I" properties are 32-bit; a wider stored value keeps its low 32 bits as Metakit's
    // fixed-width column would have.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(sqlite3_column_int64(m_statement, column)));
}

std::string SqliteStatement::ColumnText(int column) const {
    const auto* text = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> SqliteStatement::ColumnBlob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size <= 0)
        return {};
    return std::vector<std::uint8_t>(data, data + size);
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
    other.m_cache.clear();
    m_db = std::exchange(other.m_db, nullptr);
    m_path = std::move(other.m_path);
    m_busyTimeoutMs = other.m_busyTimeoutMs;
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        Close();
        other.m_cache.clear();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_busyTimeoutMs = other.m_busyTimeoutMs;
    }
    return *this;
}

void SqliteDatabase::Close() noexcept {
    m_cache.clear(); // finalize before closing
    if (m_db) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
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
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql) {
    return SqliteStatement(*this, sql);
}

SqliteStatement& SqliteDatabase::Cached(std::string_view sql) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto statement = std::make_unique<SqliteStatement>(*this, sql);
        it = m_cache.emplace(std::string(sql), std::move(statement)).first;
    }
    it->second->Reset();
    return *it->second;
}

std::int64_t SqliteDatabase::LastInsertRowId() const {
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

bool SqliteDatabase::TableExists(std::string_view table) {
    SqliteStatement& query =
        Cached("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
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

void SqliteDatabase::EnsureView(std::string_view description,
                                const std::set<std::string, std::less<>>& exactTextColumns) {
    const ViewDescription view = ParseViewDescription(description);
    auto columnDefinition = [&](const ViewProperty& property) {
        std::string definition = QuoteIdentifier(property.name);
        switch (property.type) {
        case 'I':
            definition += " INTEGER NOT NULL DEFAULT 0";
            break;
        case 'S':
            definition += " TEXT NOT NULL DEFAULT ''";
            if (!exactTextColumns.contains(property.name))
                definition += " COLLATE NOCASE";
            break;
        default:
            definition += " BLOB NOT NULL DEFAULT x''";
            break;
        }
        return definition;
    };
    const std::vector<std::string> existing = Columns(view.name);
    if (existing.empty()) {
        std::string sql = "CREATE TABLE " + QuoteIdentifier(view.name) + " (";
        for (std::size_t i = 0; i < view.properties.size(); ++i)
            sql += (i ? ", " : "") + columnDefinition(view.properties[i]);
        Execute(sql + ")");
        return;
    }
    // An older file lacks properties added later: add them, as opening a Metakit view by
    // its description did. Column names compare ignoring case in SQLite.
    auto has = [&](const std::string& name) {
        for (const std::string& column : existing) {
            if (sqlite3_stricmp(column.c_str(), name.c_str()) == 0)
                return true;
        }
        return false;
    };
    for (const ViewProperty& property : view.properties) {
        if (!has(property.name))
            Execute("ALTER TABLE " + QuoteIdentifier(view.name) + " ADD COLUMN " +
                    columnDefinition(property));
    }
}

// ---- SqliteTransaction --------------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : m_database(database) {
    database.Begin();
}

SqliteTransaction::~SqliteTransaction() {
    if (!m_done)
        m_database.Rollback();
}

void SqliteTransaction::Commit() {
    m_done = true;
    m_database.CommitTransaction();
}

// ---- descriptions -------------------------------------------------------------------

ViewDescription ParseViewDescription(std::string_view description) {
    auto bad = [&](const char* why) {
        return std::invalid_argument("bad view description \"" + std::string(description) +
                                     "\": " + why);
    };
    const std::size_t open = description.find('[');
    if (open == std::string_view::npos || open == 0 || description.back() != ']')
        throw bad("expected Name[...]");
    ViewDescription view;
    view.name = std::string(description.substr(0, open));
    for (char c : view.name) {
        if (!IsIdentifierChar(c))
            throw bad("bad view name");
    }
    std::string_view body = description.substr(open + 1, description.size() - open - 2);
    while (!body.empty()) {
        const std::size_t comma = body.find(',');
        const std::string_view item = body.substr(0, comma);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 2 != item.size())
            throw bad("expected Name:T");
        ViewProperty property{std::string(item.substr(0, colon)), item[colon + 1]};
        for (char c : property.name) {
            if (!IsIdentifierChar(c))
                throw bad("bad property name");
        }
        if (property.type != 'I' && property.type != 'S' && property.type != 'B')
            throw bad("unknown property type");
        view.properties.push_back(std::move(property));
        if (comma == std::string_view::npos)
            break;
        body.remove_prefix(comma + 1);
        if (body.empty())
            throw bad("trailing comma");
    }
    if (view.properties.empty())
        throw bad("no properties");
    return view;
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace kestrova

#include "catalog/postgres_database.h"

#include "catalog/server_text.h"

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

// The server's type numbers (pg_type.oid) of the values the catalog reads and writes.
constexpr unsigned kBool = 16;
constexpr unsigned kBytea = 17;
constexpr unsigned kChar = 18;
constexpr unsigned kName = 19;
constexpr unsigned kInt8 = 20;
constexpr unsigned kInt2 = 21;
constexpr unsigned kInt4 = 23;
constexpr unsigned kText = 25;
constexpr unsigned kOid = 26;
constexpr unsigned kFloat4 = 700;
constexpr unsigned kFloat8 = 701;
constexpr unsigned kUnknown = 705;
constexpr unsigned kBpchar = 1042;
constexpr unsigned kVarchar = 1043;
constexpr unsigned kNumeric = 1700;

// The catalog's write lock: one per database, which is one catalog.
constexpr const char* kWriteLockKey = "4932003";
// The channel change messages travel on.
constexpr const char* kChannel = "kestrova_catalog";
// The commit counter, a table of the server's own beside the catalog's views.
constexpr const char* kCommitsTable = "kestrova_commits";

bool IsTextType(unsigned type) {
    return type == kText || type == kVarchar || type == kBpchar || type == kName ||
           type == kUnknown || type == kChar;
}

std::uint64_t ReadBigEndian(const char* bytes, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string BigEndian(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

// The integer part of a numeric in the server's binary form (sum() of bigints is one):
// digits of base 10000 after a header of four 16-bit numbers. 0 for anything malformed.
std::int64_t NumericValue(const char* bytes, int length) {
    if (length < 8)
        return 0;
    const int digits = static_cast<std::int16_t>(ReadBigEndian(bytes, 2));
    const int weight = static_cast<std::int16_t>(ReadBigEndian(bytes + 2, 2));
    const unsigned sign = static_cast<unsigned>(ReadBigEndian(bytes + 4, 2));
    if (digits < 0 || length < 8 + 2 * digits || sign == 0xC000)
        return 0;
    std::int64_t value = 0;
    for (int i = 0; i <= weight && i < 20; ++i) {
        const std::int64_t digit =
            i < digits ? static_cast<std::int64_t>(ReadBigEndian(bytes + 8 + 2 * i, 2)) : 0;
        value = value * 10000 + digit;
    }
    return sign == 0x4000 ? -value : value;
}

// Notices ("relation already exists, skipping") are not the user's business.
void IgnoreNotice(void*, const char*) {}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string UpperWord(std::string_view sql, std::size_t at) {
    std::string word;
    while (at < sql.size() && IsWordChar(sql[at]))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
    return word;
}

// Whether `sql` changes data or schema: what takes the write lock first.
bool WritesData(std::string_view sql) {
    std::size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
        ++at;
    const std::string first = UpperWord(sql, at);
    static const char* const kWrites[] = {"INSERT", "UPDATE", "DELETE",  "CREATE",
                                          "ALTER",  "DROP",   "TRUNCATE"};
    for (const char* word : kWrites) {
        if (first == word)
            return true;
    }
    if (first != "WITH")
        return false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (i > 0 && IsWordChar(sql[i - 1]))
            continue;
        const std::string word = UpperWord(sql, i);
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE")
            return true;
    }
    return false;
}

// The statement as the server reads it: marks written out, ?N as $N (a bare ? takes the
// next number), quoted identifiers in lower case as the server keeps unquoted ones.
// `parameters` receives the highest number used, `used` which numbers appear.
std::string ToServerSql(std::string_view sql, int& parameters, std::vector<bool>& used) {
    const std::string marked = ExpandTextMarks(sql, SqlBackend::Postgres);
    std::string out;
    out.reserve(marked.size() + 8);
    parameters = 0;
    int bare = 0;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        const char c = marked[i];
        if (c == '\'') {
            const std::size_t end = marked.find('\'', i + 1);
            const std::size_t stop = end == std::string::npos ? marked.size() : end + 1;
            out.append(marked, i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == '"') {
            const std::size_t end = marked.find('"', i + 1);
            const std::size_t stop = end == std::string::npos ? marked.size() : end + 1;
            // The byte-order collation keeps its name: "C" is no identifier of ours.
            const bool collation = marked.compare(i, stop - i, "\"C\"") == 0;
            for (std::size_t j = i; j < stop; ++j)
                out += collation
                           ? marked[j]
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(marked[j])));
            i = stop - 1;
            continue;
        }
        if (c == '?') {
            std::size_t j = i + 1;
            int number = 0;
            while (j < marked.size() && std::isdigit(static_cast<unsigned char>(marked[j])) &&
                   number < 100000)
                number = number * 10 + (marked[j++] - '0');
            if (j == i + 1)
                number = ++bare;
            parameters = std::max(parameters, number);
            if (used.size() < static_cast<std::size_t>(number) + 1)
                used.resize(static_cast<std::size_t>(number) + 1);
            used[static_cast<std::size_t>(number)] = true;
            out += '$' + std::to_string(number);
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// The name of the index or table a "CREATE [UNIQUE] INDEX|TABLE IF NOT EXISTS name ..."
// statement makes; empty for any other statement.
std::string MadeIfMissing(std::string_view sql) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < 7 && at < sql.size()) {
        while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
            ++at;
        std::size_t end = at;
        if (end < sql.size() && sql[end] == '"') {
            end = sql.find('"', end + 1);
            end = end == std::string_view::npos ? sql.size() : end + 1;
        } else {
            while (end < sql.size() && IsWordChar(sql[end]))
                ++end;
        }
        if (end == at)
            break;
        words.emplace_back(sql.substr(at, end - at));
        at = end;
    }
    std::size_t i = 0;
    auto is = [&](const char* word) {
        if (i < words.size() && UpperWord(words[i], 0) == word) {
            ++i;
            return true;
        }
        return false;
    };
    if (!is("CREATE"))
        return {};
    is("UNIQUE");
    if (!is("INDEX") && !is("TABLE"))
        return {};
    if (!is("IF") || !is("NOT") || !is("EXISTS") || i >= words.size())
        return {};
    std::string name = words[i];
    if (name.size() > 1 && name.front() == '"')
        name = name.substr(1, name.size() - 2);
    return name;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string SecondsText(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g second%s", milliseconds / 1000.0,
                  milliseconds == 1000 ? "" : "s");
    return text;
}

struct ResultHolder {
    PGresult* result;
    ~ResultHolder() { PQclear(result); }
};

} // namespace

// ---- PostgresStatement --------------------------------------------------------------

PostgresStatement::PostgresStatement(PostgresDatabase& database, std::string_view sql)
    : m_database(&database) {
    if (!database.IsOpen())
        throw std::logic_error("statement on a closed database");
    std::vector<bool> used;
    m_sql = ToServerSql(sql, m_parameterCount, used);
    m_parameters.resize(static_cast<std::size_t>(m_parameterCount));
    // A number the statement does not use still needs a type the server accepts.
    for (int i = 1; i <= m_parameterCount; ++i) {
        if (static_cast<std::size_t>(i) >= used.size() || !used[static_cast<std::size_t>(i)])
            m_parameters[static_cast<std::size_t>(i - 1)].type = kText;
    }
}

PostgresStatement::~PostgresStatement() {
    PQclear(m_result);
    if (!m_name.empty() && m_generation == m_database->m_generation)
        m_database->ForgetStatement(std::move(m_name));
}

PostgresStatement::Parameter& PostgresStatement::ParameterAt(int index) {
    if (index < 1 || index > m_parameterCount)
        throw std::out_of_range(m_database->Path() + ": parameter " + std::to_string(index) +
                                " is not in the statement");
    return m_parameters[static_cast<std::size_t>(index - 1)];
}

SqlStatement& PostgresStatement::Bind(int index, std::int64_t value) {
    Parameter& p = ParameterAt(index);
    p.type = kInt8;
    p.null = false;
    p.bytes = BigEndian(static_cast<std::uint64_t>(value));
    return *this;
}

SqlStatement& PostgresStatement::Bind(int index, std::string_view text) {
    Parameter& p = ParameterAt(index);
    p.type = kText;
    p.null = false;
    p.bytes = IsServerTextAsIs(text) ? std::string(text) : ToServerText(text);
    return *this;
}

SqlStatement& PostgresStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    Parameter& p = ParameterAt(index);
    p.type = kBytea;
    p.null = false;
    p.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return *this;
}

SqlStatement& PostgresStatement::BindNull(int index) {
    Parameter& p = ParameterAt(index);
    p.null = true;
    p.bytes.clear();
    if (p.type != kText)
        p.type = 0;
    return *this;
}

void PostgresStatement::Execute() {
    PostgresDatabase& db = *m_database;
    if (!db.IsOpen())
        throw std::logic_error("statement on a closed database");
    const bool writes = WritesData(m_sql);
    // A write outside a transaction is a change of its own, as every change is.
    const bool ownTransaction = writes && !db.InTransaction();
    if (ownTransaction)
        db.BeginImmediate();
    else if (writes && !db.m_holdsWriteLock)
        db.TakeWriteLockNow();
    db.DropForgottenStatements();
    std::vector<unsigned> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats(m_parameters.size(), 1);
    for (const Parameter& p : m_parameters) {
        types.push_back(p.type);
        values.push_back(p.null ? nullptr : p.bytes.data());
        lengths.push_back(static_cast<int>(p.bytes.size()));
    }
    const int count = static_cast<int>(m_parameters.size());
    PGresult* result = nullptr;
    if (m_runs == 0 && m_name.empty()) {
        // Run once, it costs one trip; a statement that runs again is prepared then.
        result = PQexecParams(db.m_connection, m_sql.c_str(), count, types.data(), values.data(),
                              lengths.data(), formats.data(), 1);
    } else {
        if (m_name.empty() || m_preparedAs != types || m_generation != db.m_generation) {
            if (!m_name.empty() && m_generation == db.m_generation)
                db.ForgetStatement(std::move(m_name));
            m_name = db.NextStatementName();
            PGresult* prepared =
                PQprepare(db.m_connection, m_name.c_str(), m_sql.c_str(), count, types.data());
            if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
                m_name.clear();
                db.Fail(prepared, m_sql);
            }
            PQclear(prepared);
            m_preparedAs = types;
            m_generation = db.m_generation;
        }
        result = PQexecPrepared(db.m_connection, m_name.c_str(), count, values.data(),
                                lengths.data(), formats.data(), 1);
    }
    ++m_runs;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        db.Fail(result, m_sql);
    db.m_changes = std::atoi(PQcmdTuples(result));
    db.AfterStatement(PQcmdStatus(result));
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
    m_scratch.assign(static_cast<std::size_t>(PQnfields(result)), std::string());
    if (ownTransaction)
        db.CommitTransaction();
}

bool PostgresStatement::Step() {
    if (m_result == nullptr)
        Execute();
    if (m_row < m_rows)
        ++m_row;
    return m_row < m_rows;
}

void PostgresStatement::Reset() {
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

int PostgresStatement::ColumnCount() const {
    return m_result ? PQnfields(m_result) : 0;
}

bool PostgresStatement::ColumnIsNull(int column) const {
    if (m_result == nullptr || m_row < 0 || m_row >= m_rows || column < 0 ||
        column >= PQnfields(m_result))
        return true;
    return PQgetisnull(m_result, m_row, column) != 0;
}

SqlValueType PostgresStatement::ColumnType(int column) const {
    if (ColumnIsNull(column))
        return SqlValueType::Null;
    const unsigned type = PQftype(m_result, column);
    if (type == kBytea)
        return SqlValueType::Blob;
    if (IsTextType(type))
        return SqlValueType::Text;
    if (type == kFloat4 || type == kFloat8)
        return SqlValueType::Real;
    return SqlValueType::Integer;
}

std::int64_t PostgresStatement::ColumnInt64(int column) const {
    if (ColumnIsNull(column))
        return 0;
    const char* bytes = PQgetvalue(m_result, m_row, column);
    const int length = PQgetlength(m_result, m_row, column);
    const unsigned type = PQftype(m_result, column);
    switch (type) {
    case kInt8:
        return length == 8 ? static_cast<std::int64_t>(ReadBigEndian(bytes, 8)) : 0;
    case kInt4:
        return length == 4 ? static_cast<std::int32_t>(ReadBigEndian(bytes, 4)) : 0;
    case kInt2:
        return length == 2 ? static_cast<std::int16_t>(ReadBigEndian(bytes, 2)) : 0;
    case kOid:
        return length == 4 ? static_cast<std::int64_t>(ReadBigEndian(bytes, 4)) : 0;
    case kBool:
        return length == 1 && bytes[0] != 0 ? 1 : 0;
    case kNumeric:
        return NumericValue(bytes, length);
    case kFloat8:
        if (length == 8) {
            const std::uint64_t raw = ReadBigEndian(bytes, 8);
            double value;
            std::memcpy(&value, &raw, sizeof value);
            return static_cast<std::int64_t>(value);
        }
        return 0;
    case kFloat4:
        if (length == 4) {
            const auto raw = static_cast<std::uint32_t>(ReadBigEndian(bytes, 4));
            float value;
            std::memcpy(&value, &raw, sizeof value);
            return static_cast<std::int64_t>(value);
        }
        return 0;
    default:
        if (IsTextType(type)) {
            // As SQLite reads a text as a number: its leading integer.
            const std::string text(bytes, static_cast<std::size_t>(length));
            return std::strtoll(text.c_str(), nullptr, 10);
        }
        return 0;
    }
}

std::string_view PostgresStatement::ColumnTextView(int column) const {
    if (ColumnIsNull(column))
        return {};
    const char* bytes = PQgetvalue(m_result, m_row, column);
    const auto length = static_cast<std::size_t>(PQgetlength(m_result, m_row, column));
    const unsigned type = PQftype(m_result, column);
    const std::string_view raw(bytes, length);
    std::string& scratch = m_scratch[static_cast<std::size_t>(column)];
    if (IsTextType(type)) {
        if (!HasServerStandIns(raw))
            return raw;
        scratch = FromServerText(raw);
        return scratch;
    }
    if (type == kBytea)
        return raw;
    // A number read as text, as SQLite writes it.
    scratch = std::to_string(ColumnInt64(column));
    return scratch;
}

std::span<const std::uint8_t> PostgresStatement::ColumnBlobView(int column) const {
    if (ColumnIsNull(column))
        return {};
    const unsigned type = PQftype(m_result, column);
    if (type == kBytea) {
        const auto* bytes =
            reinterpret_cast<const std::uint8_t*>(PQgetvalue(m_result, m_row, column));
        return {bytes, static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    const std::string_view text = ColumnTextView(column);
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- PostgresDatabase ---------------------------------------------------------------

PostgresDatabase::PostgresDatabase(const std::string& location, SqlOpenMode mode, int busyTimeoutMs,
                                   const std::string& password)
    : m_location(location), m_password(password), m_display(DisplayLocation(location)),
      m_mode(mode), m_busyTimeoutMs(busyTimeoutMs) {
    Connect();
}

PostgresDatabase::~PostgresDatabase() {
    Close();
}

std::string PostgresDatabase::DisplayLocation(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return "postgresql://(an address that does not read)";
    }
    std::string user, host, port, database;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        const std::string keyword = option->keyword;
        if (keyword == "user")
            user = option->val;
        else if (keyword == "host")
            host = option->val;
        else if (keyword == "port")
            port = option->val;
        else if (keyword == "dbname")
            database = option->val;
    }
    PQconninfoFree(options);
    std::string text = "postgresql://";
    const bool socketFolder = !host.empty() && host[0] == '/';
    if (!user.empty())
        text += user + "@";
    if (!socketFolder)
        text += host;
    if (!port.empty())
        text += ":" + port;
    text += "/" + database;
    if (socketFolder)
        text += "?host=" + host;
    return text;
}

namespace {

std::string PercentEncoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

} // namespace

std::string PostgresDatabase::AddressWithoutPassword(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        std::string reason = error ? error : "cannot be read";
        PQfreemem(error);
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        throw std::invalid_argument("The server address cannot be read: " + reason);
    }
    std::string user, host, port, database, rest;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        const std::string keyword = option->keyword;
        const std::string value = option->val;
        if (keyword == "password")
            continue;
        if (keyword == "user")
            user = value;
        else if (keyword == "host")
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            database = value;
        else
            rest += (rest.empty() ? "?" : "&") + keyword + "=" + PercentEncoded(value);
    }
    PQconninfoFree(options);
    std::string address = "postgresql://";
    if (!user.empty())
        address += PercentEncoded(user) + "@";
    const bool socketFolder = !host.empty() && host[0] == '/';
    if (!socketFolder)
        address += PercentEncoded(host);
    if (!port.empty())
        address += ":" + PercentEncoded(port);
    address += "/" + PercentEncoded(database);
    if (socketFolder)
        rest += (rest.empty() ? "?" : "&") + std::string("host=") + PercentEncoded(host);
    return address + rest;
}

bool PostgresDatabase::AddressHasPassword(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return false;
    }
    bool has = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        has = has || (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
                      option->val[0] != '\0');
    PQconninfoFree(options);
    return has;
}

void PostgresDatabase::Connect() {
    const std::string connectTimeout = "10";
    std::vector<const char*> keywords = {"dbname", "application_name", "client_encoding",
                                         "connect_timeout"};
    std::vector<const char*> values = {m_location.c_str(), "kestrova", "UTF8",
                                       connectTimeout.c_str()};
    if (!m_password.empty()) {
        keywords.push_back("password");
        values.push_back(m_password.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection == nullptr)
        throw std::runtime_error(m_display + ": cannot connect: out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string reason = PQerrorMessage(connection);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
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

void PostgresDatabase::SettleSession() {
    Run("SET client_min_messages = warning");
    if (m_mode == SqlOpenMode::ReadOnly) {
        Run("SET default_transaction_read_only = on");
    } else {
        // The commit counter that tells every program when the catalog changed.
        PGresult* exists = PQexec(m_connection, "SELECT to_regclass('kestrova_commits')");
        ResultHolder holder{exists};
        if (PQresultStatus(exists) == PGRES_TUPLES_OK && PQntuples(exists) == 1 &&
            PQgetisnull(exists, 0, 0)) {
            PGresult* made =
                PQexec(m_connection, "BEGIN; SELECT pg_advisory_xact_lock(4932003); "
                                     "CREATE TABLE IF NOT EXISTS kestrova_commits (n bigint NOT "
                                     "NULL); INSERT INTO kestrova_commits SELECT 0 WHERE NOT "
                                     "EXISTS (SELECT 1 FROM kestrova_commits); COMMIT");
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
    m_counter = PQresultStatus(counter) == PGRES_TUPLES_OK && PQntuples(counter) == 1 &&
                std::string_view(PQgetvalue(counter, 0, 0)) == "t";
    PQclear(counter);
    if (m_listening)
        Run("LISTEN kestrova_catalog");
}

void PostgresDatabase::Close() noexcept {
    DropCachedStatements();
    if (m_connection) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_forgotten.clear();
    m_outgoing.clear();
    ++m_generation;
}

bool PostgresDatabase::IsConnected() const {
    return m_connection != nullptr && !m_lost && PQstatus(m_connection) == CONNECTION_OK;
}

bool PostgresDatabase::Probe() {
    if (m_connection == nullptr)
        return false;
    if (IsConnected() && PQtransactionStatus(m_connection) == PQTRANS_IDLE &&
        PQconsumeInput(m_connection) == 0)
        m_lost = true;
    return IsConnected();
}

bool PostgresDatabase::Reconnect() {
    if (m_connection == nullptr)
        return false;
    PQreset(m_connection);
    ++m_generation;
    m_lost = false;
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

void PostgresDatabase::Fail(pg_result* result, std::string_view what) {
    std::string state;
    std::string reason;
    if (result != nullptr) {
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
        m_transactionWrote = false;
        m_holdsWriteLock = false;
        m_outgoing.clear();
        if (m_rollbackListener)
            m_rollbackListener();
        throw std::runtime_error(m_display + ": the connection to the catalog's server was lost (" +
                                 reason + "); nothing of the change in progress was kept");
    }
    if (PQtransactionStatus(m_connection) == PQTRANS_INERROR)
        Rollback();
    const std::string where = m_display + ": ";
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

void PostgresDatabase::Execute(std::string_view sql) {
    if (m_connection == nullptr)
        throw std::logic_error("Execute on a closed database");
    int parameters = 0;
    std::vector<bool> used;
    const std::string text = ToServerSql(sql, parameters, used);
    // "IF NOT EXISTS" asks only for what is missing, which a role that may not change the
    // schema may still ask: what exists is left alone without asking the server to make it.
    if (const std::string made = MadeIfMissing(text); !made.empty()) {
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
    m_changes = std::atoi(PQcmdTuples(result));
    AfterStatement(PQcmdStatus(result));
    if (writes && InTransaction())
        m_transactionWrote = true;
    PQclear(result);
    if (ownTransaction)
        CommitTransaction();
}

std::unique_ptr<SqlStatement> PostgresDatabase::Prepare(std::string_view sql) {
    return std::make_unique<PostgresStatement>(*this, sql);
}

std::int64_t PostgresDatabase::LastInsertRowId() {
    PGresult* result =
        PQexecParams(m_connection, "SELECT lastval()", 0, nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        Fail(result, "SELECT lastval()");
    ResultHolder holder{result};
    if (PQntuples(result) != 1 || PQgetlength(result, 0, 0) != 8)
        return -1;
    return static_cast<std::int64_t>(ReadBigEndian(PQgetvalue(result, 0, 0), 8));
}

bool PostgresDatabase::InTransaction() const {
    if (m_connection == nullptr)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PostgresDatabase::Begin() {
    if (InTransaction())
        throw std::logic_error(m_display + ": a transaction is open already");
    Run("BEGIN");
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_outgoing.clear();
}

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

bool PostgresDatabase::TakeWriteLock() {
    if (!InTransaction())
        throw std::logic_error(m_display + ": the write lock is taken inside a transaction");
    if (m_holdsWriteLock)
        return false;
    TakeWriteLockNow();
    return true;
}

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
        Rollback();
        throw;
    }
    m_transactionWrote = false;
    m_holdsWriteLock = false;
    m_outgoing.clear();
}

void PostgresDatabase::Rollback() noexcept {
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
    const bool unique = query.Step() && query.ColumnInt(0) != 0;
    query.Reset();
    return unique;
}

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
        if (PQtransactionStatus(m_connection) == PQTRANS_INERROR)
            Rollback();
        // Without the counter nothing tells a commit from none: every stamp differs.
        static std::int64_t unknown = 0;
        stamp.otherCommits = --unknown;
    }
    return stamp;
}

void PostgresDatabase::TellOthersAtCommit(std::string message) {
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

int PostgresDatabase::NotificationSocket() const {
    return m_connection ? PQsocket(m_connection) : -1;
}

std::vector<std::string> PostgresDatabase::TakeMessagesFromOthers() {
    std::vector<std::string> messages;
    if (m_connection == nullptr)
        return messages;
    PQconsumeInput(m_connection);
    const int self = PQbackendPID(m_connection);
    while (PGnotify* notify = PQnotifies(m_connection)) {
        if (notify->be_pid != self && std::strcmp(notify->relname, kChannel) == 0)
            messages.emplace_back(notify->extra ? notify->extra : "");
        PQfreemem(notify);
    }
    return messages;
}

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
    return "k" + std::to_string(++m_statementNumber);
}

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

std::string PostgresDatabase::RowidDefinition() const {
    return "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, ";
}

} // namespace kestrova

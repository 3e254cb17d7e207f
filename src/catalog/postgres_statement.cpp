// The PostgreSQL backend's statements (postgres_database.h): binding in the server's
// binary form, running as a prepared or a one-off statement, and reading the values back.

#include "catalog/postgres_database.h"

#include "catalog/postgres_sql.h"
#include "catalog/server_text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kestrova {

namespace {

using postgres::ReadBigEndian;
using postgres::ToServerSql;
using postgres::WritesData;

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

// In the binary form these types are the characters themselves, so their bytes can be read without
// decoding.
bool IsTextType(unsigned type) {
    return type == kText || type == kVarchar || type == kBpchar || type == kName ||
           type == kUnknown || type == kChar;
}

// Eight bytes, highest first, as a bigint travels: 258 becomes six zero bytes, then 01 02.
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
    // The header holds the digit count, the weight (the power of 10000 of the first digit), the
    // sign and the display scale, which isn't needed here. The digits start at byte 8.
    const int digits = static_cast<std::int16_t>(ReadBigEndian(bytes, 2));
    const int weight = static_cast<std::int16_t>(ReadBigEndian(bytes + 2, 2));
    const unsigned sign = static_cast<unsigned>(ReadBigEndian(bytes + 4, 2));
    // 0xC000 marks NaN, which has no integer part.
    if (digits < 0 || length < 8 + 2 * digits || sign == 0xC000)
        return 0;
    std::int64_t value = 0;
    // Digits past the weight are the fraction and are left out. The server drops trailing zero
    // digits, so missing ones count as 0: 12345678 is the digits 1234 and 5678 with weight 1,
    // while 10000 is the single digit 1 with weight 1. A negative weight, as in 0.5, gives 0.
    for (int i = 0; i <= weight && i < 20; ++i) {
        const std::int64_t digit =
            i < digits ? static_cast<std::int64_t>(ReadBigEndian(bytes + 8 + 2 * i, 2)) : 0;
        value = value * 10000 + digit;
    }
    return sign == 0x4000 ? -value : value;
}

} // namespace

// ---- PostgresStatement --------------------------------------------------------------

PostgresStatement::PostgresStatement(PostgresDatabase& database, std::string_view sql)
    : m_database(&database) {
    if (!database.IsOpen())
        throw std::logic_error("statement on a closed database");
    std::vector<bool> used;
    m_sql = ToServerSql(sql, m_parameterCount, used);
    // One slot for each number up to the highest: a statement with ?1 and ?3 gets three, and the
    // second is typed as text below, since the server could not infer a type for it.
    m_parameters.resize(static_cast<std::size_t>(m_parameterCount));
    // A number the statement does not use still needs a type the server accepts.
    for (int i = 1; i <= m_parameterCount; ++i) {
        if (static_cast<std::size_t>(i) >= used.size() || !used[static_cast<std::size_t>(i)])
            m_parameters[static_cast<std::size_t>(i - 1)].type = kText;
    }
}

// The database object must outlive its statements, since the name is given back to it here. A name
// from an earlier session is not, because that session's prepared statements ended with it.
PostgresStatement::~PostgresStatement() {
    PQclear(m_result);
    if (!m_name.empty() && m_generation == m_database->m_generation)
        m_database->ForgetStatement(std::move(m_name));
}

// Parameters are numbered from 1, the slots from 0.
PostgresStatement::Parameter& PostgresStatement::ParameterAt(int index) {
    if (index < 1 || index > m_parameterCount)
        throw std::out_of_range(m_database->Path() + ": parameter " + std::to_string(index) +
                                " is not in the statement");
    return m_parameters[static_cast<std::size_t>(index - 1)];
}

// Binding changes only the stored parameter. After a run, Reset() must come before the next Step()
// for new values to be sent, because Step() keeps to the result it has.
SqlStatement& PostgresStatement::Bind(int index, std::int64_t value) {
    Parameter& p = ParameterAt(index);
    p.type = kInt8;
    p.null = false;
    p.bytes = BigEndian(static_cast<std::uint64_t>(value));
    return *this;
}

// The bytes are copied, so the caller's text may go away before Step().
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
    // Type 0 lets the server infer the type from the statement. A text slot keeps its type, which
    // also preserves the one the constructor gave to numbers the statement doesn't use.
    if (p.type != kText)
        p.type = 0;
    return *this;
}

// The order matters: the write lock comes before the statement, and a transaction opened here is
// committed only after the result has been checked and stored.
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
    // Format 1 is binary, for each parameter and, as the last argument of the calls below, for the
    // result. The column readers depend on it.
    std::vector<int> formats(m_parameters.size(), 1);
    for (const Parameter& p : m_parameters) {
        types.push_back(p.type);
        // libpq takes a null pointer as NULL. An empty string's data() is not null, so an empty
        // text or blob stays empty instead of becoming NULL.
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
        // A plan is tied to its parameter types and its session. A slot bound first as an integer
        // and then as NULL goes from type 20 to 0, so the statement is prepared again under a new
        // name.
        if (m_name.empty() || m_preparedAs != types || m_generation != db.m_generation) {
            if (!m_name.empty() && m_generation == db.m_generation)
                db.ForgetStatement(std::move(m_name));
            m_name = db.NextStatementName();
            PGresult* prepared =
                PQprepare(db.m_connection, m_name.c_str(), m_sql.c_str(), count, types.data());
            if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
                // Cleared before Fail() throws, so that the destructor doesn't give back a name
                // that was never prepared.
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
    // Counted before the check, so the attempt after a failed first run is a prepared one.
    ++m_runs;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        db.Fail(result, m_sql);
    // The count comes as text: "3" after an UPDATE of three rows, empty after a CREATE TABLE,
    // which atoi reads as 0.
    db.m_changes = std::atoi(PQcmdTuples(result));
    db.AfterStatement(PQcmdStatus(result));
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
    // One string per column, so that views of two columns of the same row don't overwrite each
    // other.
    m_scratch.assign(static_cast<std::size_t>(PQnfields(result)), std::string());
    // libpq has already collected the whole result, so rows from a RETURNING clause can still be
    // read after the commit.
    if (ownTransaction)
        db.CommitTransaction();
}

// The first call runs the statement. With two rows, m_row goes from -1 to 0, 1 and then 2, where
// it stays: further calls return false and run nothing until Reset().
bool PostgresStatement::Step() {
    if (m_result == nullptr)
        Execute();
    if (m_row < m_rows)
        ++m_row;
    return m_row < m_rows;
}

// Bound values and the prepared name are kept for the next run. Views into the result end here.
void PostgresStatement::Reset() {
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

int PostgresStatement::ColumnCount() const {
    return m_result ? PQnfields(m_result) : 0;
}

// A column out of range, or a row before the first Step() or past the last, counts as null. The
// value readers ask this first, so they never index outside the result.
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
    // Booleans, oids and numerics are reported as integers too, matching what ColumnInt64 can
    // read.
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
        // The cast to the column's own width restores the sign: FF FF FF FE is -2 here, while the
        // same bytes in an oid stay 4294967294.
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
            // The bits are copied into a double, and the cast then cuts the fraction: 2.9 gives 2
            // and -2.9 gives -2.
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
            // "12abc" gives 12, and a text without leading digits gives 0.
            return std::strtoll(text.c_str(), nullptr, 10);
        }
        return 0;
    }
}

// The view points into the result or into the column's scratch string, so it holds at most until
// Reset() or until the same column is read again.
std::string_view PostgresStatement::ColumnTextView(int column) const {
    if (ColumnIsNull(column))
        return {};
    const char* bytes = PQgetvalue(m_result, m_row, column);
    const auto length = static_cast<std::size_t>(PQgetlength(m_result, m_row, column));
    const unsigned type = PQftype(m_result, column);
    const std::string_view raw(bytes, length);
    std::string& scratch = m_scratch[static_cast<std::size_t>(column)];
    if (IsTextType(type)) {
        if (!HasServerByteCharacters(raw))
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

} // namespace kestrova

/*
 * Holds what both backends share: writing text marks out as SQL, reusing prepared statements,
 * building tables from view descriptions and guarding transactions. ExpandTextMarks checks each
 * mark and has WriteMark spell it, as a collation on SQLite or, where letters are folded on the
 * server, as a translate() call with lists built from LowerCaseText. Cached keeps a connection's
 * statements by their text and hands them out reset. EnsureView parses a description, compares it
 * with the table's columns and creates or extends the table through the backend's own calls.
 * Malformed marks and descriptions throw before any SQL made from them runs.
 */
#include "catalog/sql_connection.h"

#include "catalog/lower_case_text.h"

#include <cctype>
#include <stdexcept>

namespace kestrova {

namespace {

bool IsIdentifierChar(char c) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A column ("Name", "t.Name", "\"Name\"") or a parameter ("?3").
bool IsMarkOperand(std::string_view operand) {
    if (operand.empty())
        return false;
    if (operand[0] == '?') {
        if (operand.size() < 2)
            return false;
        for (char c : operand.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    }
    // Each turn takes one name and the dot after it. "t.Name" loses "t", the dot and then "Name",
    // which counts 2 parts; "a.b.c" counts 3 and fails at the end. An expression such as "a || b"
    // fails at its first space, so only a plain name is copied into the SQL.
    std::size_t parts = 0;
    while (!operand.empty()) {
        std::size_t length = 0;
        if (operand[0] == '"') {
            const std::size_t close = operand.find('"', 1);
            // A close at 1 is the empty name "", which names no column.
            if (close == std::string_view::npos || close == 1)
                return false;
            length = close + 1;
        } else {
            while (length < operand.size() && IsIdentifierChar(operand[length]))
                ++length;
            if (length == 0 || std::isdigit(static_cast<unsigned char>(operand[0])))
                return false;
        }
        operand.remove_prefix(length);
        ++parts;
        if (!operand.empty()) {
            // A trailing dot has to be refused here: with it removed, the loop would end on the
            // empty rest and accept "t.".
            if (operand[0] != '.' || operand.size() == 1)
                return false;
            operand.remove_prefix(1);
        }
    }
    return parts <= 2;
}

// Correct only below 0x800, where two bytes are enough. 0xC4 becomes 0xC3 0x84: shifted right by
// six it gives 3, and its low six bits are 4.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The server's translate() arguments that fold as LowerCaseText does: every character
// LowerCaseText changes (all of them within two UTF-8 bytes) and what it becomes.
struct FoldTables {
    // Each field holds both quoted lists with the comma between them, ready to follow the first
    // argument of translate().
    std::string ascii;
    std::string all;
};

const FoldTables& Folds() {
    static const FoldTables tables = [] {
        std::string asciiFrom, asciiTo, from, to;
        // 0x7FF is the last character that fits in two UTF-8 bytes, the most AppendUtf8 writes.
        for (std::uint32_t c = 0x20; c < 0x800; ++c) {
            if (c >= 0x7F && c < 0xA0)
                continue;
            std::string text;
            AppendUtf8(text, c);
            const std::string lower = LowerCaseText(text);
            if (lower == text)
                continue;
            // The two lists grow together because translate() pairs characters by position: the
            // "A" in one becomes the "a" at the same place in the other. A character left without
            // a partner would be deleted from the text.
            from += text;
            to += lower;
            if (c < 0x80) {
                asciiFrom += text;
                asciiTo += lower;
            }
        }
        return FoldTables{"'" + asciiFrom + "', '" + asciiTo + "'", "'" + from + "', '" + to + "'"};
    }();
    return tables;
}

// Expects a kind that ExpandTextMarks has accepted: whatever is neither nocase nor fold is written
// as exact.
std::string WriteMark(std::string_view kind, std::string_view operand, SqlBackend backend) {
    const std::string x(operand);
    if (backend == SqlBackend::Sqlite) {
        if (kind == "nocase")
            return x + " COLLATE NOCASE";
        if (kind == "fold")
            return x + " COLLATE FOLDCASE";
        return x + " COLLATE BINARY";
    }
    // The server folds first and then compares bytes under "C", so the result does not depend on
    // the database's locale. {exact:?2} needs no folding and becomes ?2 COLLATE "C".
    if (kind == "nocase")
        return "translate(" + x + ", " + Folds().ascii + ") COLLATE \"C\"";
    if (kind == "fold")
        return "translate(" + x + ", " + Folds().all + ") COLLATE \"C\"";
    return x + " COLLATE \"C\"";
}

} // namespace

// ---- SqlStatement -------------------------------------------------------------------

void SqlStatement::Run() {
    while (Step()) {
    }
    // Needed for the normal end only; a Step that throws has already reset the statement.
    Reset();
}

std::vector<std::uint8_t> SqlStatement::ColumnBlob(int column) const {
    // The view ends with the next Step or Reset, so the bytes are copied for callers that keep
    // them.
    const std::span<const std::uint8_t> bytes = ColumnBlobView(column);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// ---- marks --------------------------------------------------------------------------

std::string ExpandTextMarks(std::string_view sql, SqlBackend backend) {
    if (sql.find('{') == std::string_view::npos)
        return std::string(sql);
    std::string out;
    out.reserve(sql.size() + 64);
    std::size_t at = 0;
    while (at < sql.size()) {
        const std::size_t open = sql.find('{', at);
        if (open == std::string_view::npos) {
            out.append(sql.substr(at));
            break;
        }
        out.append(sql.substr(at, open - at));
        // In "a = {exact:?1}" open is 4, colon 10 and close 13, which gives the kind "exact" and
        // the operand "?1". Quotes are not considered, so a brace inside a quoted SQL text is read
        // as a mark too.
        const std::size_t colon = sql.find(':', open);
        const std::size_t close = sql.find('}', open);
        // A colon past the closing brace belongs to something later, so "{x} {fold:y}" is refused
        // at its first brace.
        if (colon == std::string_view::npos || close == std::string_view::npos || close < colon)
            throw std::logic_error("unclosed text mark in: " + std::string(sql));
        const std::string_view kind = sql.substr(open + 1, colon - open - 1);
        const std::string_view operand = sql.substr(colon + 1, close - colon - 1);
        if ((kind != "nocase" && kind != "fold" && kind != "exact") || !IsMarkOperand(operand))
            throw std::logic_error("bad text mark {" + std::string(kind) + ":" +
                                   std::string(operand) + "} in: " + std::string(sql));
        out += WriteMark(kind, operand, backend);
        at = close + 1;
    }
    return out;
}

// ---- SqlConnection ------------------------------------------------------------------

SqlStatement& SqlConnection::Cached(std::string_view sql) {
    // The key is the text as given, marks included. Each distinct text keeps its own statement
    // until the cache is dropped, so SQL with values written into it would make the map grow
    // without end.
    auto it = m_cache.find(sql);
    if (it == m_cache.end())
        it = m_cache.emplace(std::string(sql), Prepare(sql)).first;
    // Callers with the same text share one statement, so asking for it again ends a read still in
    // progress. Old bindings remain, which is why each use must bind all its parameters.
    it->second->Reset();
    return *it->second;
}

void SqlConnection::EnsureView(std::string_view description,
                               const std::set<std::string, std::less<>>& exactTextColumns) {
    const ViewDescription view = ParseViewDescription(description);
    const std::vector<std::string> existing = Columns(view.name);
    auto definition = [&](const ViewProperty& property) {
        // This lookup minds letter case, so `exactTextColumns` must spell a name just as the
        // description does.
        return ColumnDefinition(property, exactTextColumns.contains(property.name));
    };
    if (existing.empty()) {
        std::string sql = "CREATE TABLE " + QuoteIdentifier(view.name) + " (" + RowidDefinition();
        // No comma goes before the first property, so a RowidDefinition that is not empty has to
        // end with its own.
        for (std::size_t i = 0; i < view.properties.size(); ++i)
            sql += (i ? ", " : "") + definition(view.properties[i]);
        Execute(sql + ")");
        return;
    }
    // An older file lacks properties added later: add them, as opening a Metakit view by
    // its description did. Column names compare ignoring case on both backends.
    auto has = [&](const std::string& name) {
        for (const std::string& column : existing) {
            if (EqualIgnoringAsciiCase(column, name))
                return true;
        }
        return false;
    };
    // Columns are only added: one that the description no longer names, or names with another
    // type, stays as it is. When nothing is missing, nothing is executed.
    for (const ViewProperty& property : view.properties) {
        if (!has(property.name))
            Execute("ALTER TABLE " + QuoteIdentifier(view.name) + " ADD COLUMN " +
                    definition(property));
    }
}

// ---- SqlTransaction -----------------------------------------------------------------

SqlTransaction::SqlTransaction(SqlConnection& database) : m_database(database) {
    // If Begin throws, as it does when a transaction is already open, this object never comes to
    // exist and its destructor does not run, so the outer transaction is not rolled back from
    // here.
    database.Begin();
}

SqlTransaction::~SqlTransaction() {
    // Rollback is noexcept, so it can run while an exception is unwinding the scope.
    if (!m_done)
        m_database.Rollback();
}

void SqlTransaction::Commit() {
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
    // Finding '[' proves the text is not empty before back() is read. The final ']' then lies
    // after it, so the length of the body cannot go below zero: "A[]" gives 3 - 1 - 2 = 0.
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
        // The type must be exactly one character after the colon: "Location:S" has its colon at 8
        // and a size of 10.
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
        // Without a comma, substr has taken the whole rest, so this was the last item.
        if (comma == std::string_view::npos)
            break;
        body.remove_prefix(comma + 1);
        // The loop would end quietly on an empty rest, so "A[B:I,]" has to be refused here.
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
        // A quote inside the name is doubled, as SQL requires, so that it does not end the
        // identifier early.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace kestrova

/*
 * Copies an open catalog into a new file or a server database, then reads both sides again and
 * compares them. CopyCatalog lets PhotoCatalog create the target's schema, matches the source's
 * names to it, runs CopyRows for the tables inside one transaction and CheckRows after the commit.
 * SelectAll and InsertRows share one column layout, rowid first, on which both the batches and the
 * comparison rest. A file is built under a temporary name and renamed last, and an exception
 * during the work goes through one undo step. Thumbnails are copied by a separate function that
 * reports failure instead of throwing.
 */
#include "catalog/catalog_copy.h"

#include "app/diagnostic_log.h"
#include "catalog/catalog_check.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// Rows written by one statement: far fewer trips to a server, and SQLite's limit of
// parameters (32,766) stays far away.
constexpr int kRowsPerInsert = 64;

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b. The casts keep negative char values out of std::tolower, where they are undefined.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One value as read, kept until its batch of rows is written.
struct Value {
    // Says which member counts: number for Integer, bytes for Text and Blob, neither for Null.
    SqlValueType type = SqlValueType::Null;
    std::int64_t number = 0;
    std::string bytes;
};

// Column 0 is the rowid in the layout of SelectAll. A Real value throws, since Value has no member
// to carry it; `where` names the catalog, table and row in that message.
Value ReadValue(const SqlStatement& row, int column, const std::string& where) {
    Value value;
    value.type = row.ColumnType(column);
    switch (value.type) {
    case SqlValueType::Null:
        break;
    case SqlValueType::Integer:
        value.number = row.ColumnInt64(column);
        break;
    case SqlValueType::Text:
        // Copied out of the statement, because the batch outlives the row: up to 64 steps pass
        // before it is written.
        value.bytes = std::string(row.ColumnTextView(column));
        break;
    case SqlValueType::Blob: {
        const auto bytes = row.ColumnBlobView(column);
        value.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        break;
    }
    case SqlValueType::Real:
        throw std::domain_error(where + ": a number with a fraction, which no catalog column "
                                        "holds; the catalog is not copied");
    }
    return value;
}

// Parameters count from 1. Null reaches the default branch; Real never gets this far because
// ReadValue throws on it.
void BindValue(SqlStatement& insert, int parameter, const Value& value) {
    switch (value.type) {
    case SqlValueType::Integer:
        insert.Bind(parameter, value.number);
        break;
    case SqlValueType::Text:
        insert.Bind(parameter, std::string_view(value.bytes));
        break;
    case SqlValueType::Blob:
        insert.BindBlob(parameter,
                        std::span(reinterpret_cast<const std::uint8_t*>(value.bytes.data()),
                                  value.bytes.size()));
        break;
    default:
        insert.BindNull(parameter);
        break;
    }
}

// Types must match before values do, so the integer 1 and the text "1" differ, while two nulls are
// the same.
bool SameValue(const SqlStatement& a, const SqlStatement& b, int column) {
    const SqlValueType type = a.ColumnType(column);
    if (type != b.ColumnType(column))
        return false;
    switch (type) {
    case SqlValueType::Null:
        return true;
    case SqlValueType::Integer:
        return a.ColumnInt64(column) == b.ColumnInt64(column);
    case SqlValueType::Text:
        return a.ColumnTextView(column) == b.ColumnTextView(column);
    default: {
        const auto x = a.ColumnBlobView(column);
        const auto y = b.ColumnBlobView(column);
        // The form with four iterators also compares lengths, so a blob that is only the beginning
        // of the other is a difference.
        return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    }
}

// Both names are in the target's spelling, and one list serves the SQL of both sides, so a column
// has the same index in either result.
struct Table {
    std::string name;
    std::vector<std::string> columns; // the source's, all of which the target has
};

// The rowid is result column 0 and columns[i] is result column i + 1. The order by rowid is what
// lets CheckRows step the two sides in pairs.
std::string SelectAll(const Table& table) {
    std::string sql = "SELECT rowid";
    for (const std::string& column : table.columns)
        sql += ", " + QuoteIdentifier(column);
    return sql + " FROM " + QuoteIdentifier(table.name) + " ORDER BY rowid";
}

// Numbers the parameters straight through all rows, so value i of a batch belongs to parameter i +
// 1. For columns A and B and two rows the list is (rowid, A, B) and the values are (?1, ?2, ?3),
// (?4, ?5, ?6).
std::string InsertRows(const Table& table, int rows) {
    std::string sql = "INSERT INTO " + QuoteIdentifier(table.name) + " (rowid";
    for (const std::string& column : table.columns)
        sql += ", " + QuoteIdentifier(column);
    sql += ") VALUES ";
    const int width = static_cast<int>(table.columns.size()) + 1;
    int parameter = 1;
    for (int row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        for (int column = 0; column < width; ++column)
            sql += (column ? ", ?" : "?") + std::to_string(parameter++);
        sql += ")";
    }
    return sql;
}

// Copies one table's rows; returns how many.
std::int64_t CopyRows(SqlConnection& from, SqlConnection& to, const Table& table,
                      const std::function<bool(std::int64_t)>& progress, std::int64_t& done) {
    // Rows put here when the target was created could otherwise clash with the copied ones on
    // their rowids.
    to.Execute("DELETE FROM " + QuoteIdentifier(table.name));
    const int width = static_cast<int>(table.columns.size()) + 1;
    const auto rows = from.Prepare(SelectAll(table));
    // Prepared once and run again for each full batch; a shorter last batch needs a statement of
    // its own.
    const auto full = to.Prepare(InsertRows(table, kRowsPerInsert));
    std::vector<Value> batch;
    auto write = [&](SqlStatement& insert) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            BindValue(insert, static_cast<int>(i) + 1, batch[i]);
        // The batch is cleared only after the run, so the bytes bound as views still exist while
        // the statement executes.
        insert.Run();
        batch.clear();
    };
    std::int64_t copied = 0;
    while (rows->Step()) {
        const std::string where =
            from.Path() + ": table " + table.name + ", row " + std::to_string(rows->ColumnInt64(0));
        for (int column = 0; column < width; ++column)
            batch.push_back(ReadValue(*rows, column, where));
        // The batch counts values, not rows: with three columns the width is 4, and a full batch
        // holds 64 * 4 = 256 values.
        if (batch.size() == static_cast<std::size_t>(kRowsPerInsert * width))
            write(*full);
        ++copied;
        // `done` runs on across tables, so the callback hears every 1000th row of the whole copy,
        // not of one table. The exception leaves the transaction uncommitted and leads to the undo
        // step in CopyCatalog.
        if (progress && ++done % 1000 == 0 && !progress(done))
            throw std::runtime_error(to.Path() + ": the copy was stopped; nothing was kept");
    }
    // Of 150 rows, two full batches take 128 and this one takes the other 22. An empty table, or a
    // count that 64 divides, leaves nothing to write here.
    if (!batch.empty()) {
        const auto rest = to.Prepare(InsertRows(table, static_cast<int>(batch.size()) / width));
        write(*rest);
    }
    // Has to follow the last insert, since up to there the rowids are given explicitly.
    to.ContinueRowidsAfterCopy(table.name);
    return copied;
}

// Reads both sides again, row by row and value by value.
void CheckRows(SqlConnection& from, SqlConnection& to, const Table& table) {
    const auto a = from.Prepare(SelectAll(table));
    const auto b = to.Prepare(SelectAll(table));
    const int width = static_cast<int>(table.columns.size()) + 1;
    for (;;) {
        const bool moreA = a->Step();
        const bool moreB = b->Step();
        // One side ended before the other, so the row counts differ. A row missing in the middle
        // shows up earlier, as a rowid that differs.
        if (moreA != moreB)
            throw std::domain_error(to.Path() + ": table " + table.name +
                                    " does not hold the rows it was given");
        if (!moreA)
            return;
        for (int column = 0; column < width; ++column) {
            if (!SameValue(*a, *b, column)) {
                throw std::domain_error(
                    to.Path() + ": table " + table.name + ", row " +
                    std::to_string(a->ColumnInt64(0)) + ", " +
                    (column == 0 ? std::string("rowid")
                                 : table.columns[static_cast<std::size_t>(column - 1)]) +
                    " differs from the catalog it was copied from");
            }
        }
    }
}

} // namespace

// Everything before the try block only refuses or prepares, so a target that is refused because it
// already holds something is never touched by undo. Inside the block the order is create, match
// names, copy, commit, compare, and for a file flush and rename.
CatalogCopyReport CopyCatalog(PhotoCatalog& source, const std::string& target,
                              const std::string& password,
                              const std::function<bool(std::int64_t)>& progress) {
    if (!source.IsOpen())
        throw std::logic_error("copy of a closed catalog");
    const bool toServer = IsServerLocation(target);
    const std::string shown = DisplayLocation(target);
    if (source.Location() == target)
        throw std::runtime_error(shown + ": the catalog cannot be copied onto itself");
    std::string working = target;
    if (!toServer) {
        struct stat info {};
        // lstat does not follow links, so even a symbolic link that leads nowhere counts as
        // something already there.
        if (::lstat(target.c_str(), &info) == 0)
            throw std::runtime_error(target +
                                     ": a file is there already; the copy goes to a new place");
        working = target + ".copying";
        // Leftovers of a copy that ended half-way are cleared; that there are none is the normal
        // case, hence the ignored error.
        std::error_code ignored;
        fs::remove(working, ignored);
        fs::remove(working + "-journal", ignored);
    } else {
        const auto probe = OpenSqlConnection(target, SqlOpenMode::ReadOnly,
                                             SqliteDatabase::kDefaultBusyTimeoutMs, password);
        if (probe->TableExists("Asset"))
            throw std::runtime_error(shown + ": this database holds a catalog already; the copy "
                                             "goes to an empty one");
    }
    // Changes still pending in the source are committed first, so that they are part of what is
    // copied.
    source.Commit();
    CatalogCopyReport report;
    report.target = shown;
    std::unique_ptr<SqlConnection> to;
    // Closes the target connection before removing anything. A file target loses its temporary
    // file, journal and check record; a server target has its tables dropped over a new
    // connection.
    auto undo = [&] {
        if (to)
            to->Close();
        if (!toServer) {
            std::error_code ignored;
            fs::remove(working, ignored);
            fs::remove(working + "-journal", ignored);
            fs::remove(CheckRecordPath(working), ignored);
            return;
        }
        // A failure here is logged and not thrown, so that the caller still gets the exception
        // that stopped the copy.
        try {
            const auto again = OpenSqlConnection(target, SqlOpenMode::ReadWrite,
                                                 SqliteDatabase::kDefaultBusyTimeoutMs, password);
            for (const std::string& table : again->Tables())
                again->Execute("DROP TABLE " + QuoteIdentifier(table));
        } catch (const std::exception& e) {
            WriteLog("Emptying %s after a failed copy: %s\n", shown.c_str(), e.what());
        }
    };
    try {
        // The tables and indexes as the program makes them (with the first rows of a new
        // catalog, which the copied rows replace).
        {
            // The inner scope ends this catalog object before the copy opens its own connection to
            // the same place.
            PhotoCatalog made;
            made.SetServerPassword(password);
            made.Open(working);
        }
        to = OpenSqlConnection(working, SqlOpenMode::ReadWrite,
                               SqliteDatabase::kDefaultBusyTimeoutMs, password);
        SqlConnection& from = source.Database();
        // Names as the target spells them (a server keeps them in lower case): both
        // backends read them so.
        std::vector<Table> tables;
        const std::vector<std::string> targetTables = to->Tables();
        for (const std::string& name : from.Tables()) {
            const auto same = std::find_if(targetTables.begin(), targetTables.end(),
                                           [&](const std::string& t) { return SameName(t, name); });
            // An unknown table or column stops the copy before the first row is written, rather
            // than being left out silently.
            if (same == targetTables.end()) {
                throw std::domain_error(source.Path() + ": table " + name +
                                        " is not one of the catalog's; the catalog is not copied");
            }
            Table table{*same, {}};
            const std::vector<std::string> theirs = to->Columns(*same);
            for (const std::string& column : from.Columns(name)) {
                const auto match =
                    std::find_if(theirs.begin(), theirs.end(),
                                 [&](const std::string& c) { return SameName(c, column); });
                if (match == theirs.end())
                    throw std::domain_error(source.Path() + ": column " + name + "." + column +
                                            " is not one of the catalog's; the catalog is "
                                            "not copied");
                table.columns.push_back(*match);
            }
            tables.push_back(std::move(table));
        }
        // Lives to the end of the try block, so it spans both the copying and the comparison.
        CatalogReading reading(source);
        // One transaction covers all tables, so a stop in a later table does not leave the earlier
        // ones committed.
        to->BeginImmediate();
        std::int64_t done = 0;
        for (const Table& table : tables)
            report.rows += CopyRows(from, *to, table, progress, done);
        to->CommitTransaction();
        // The server plans its queries from what it knows of the tables, which a copy
        // made whole leaves empty (as after pg_restore): it learns them now.
        if (toServer)
            to->Execute("ANALYZE");
        // The comparison reads rows that are already committed, which is why a difference on a
        // server has to be undone by dropping tables and not by a rollback.
        for (const Table& table : tables)
            CheckRows(from, *to, table);
        report.tables = static_cast<std::int64_t>(tables.size());
        to->Close();
        to.reset();
        if (!toServer) {
            std::error_code ignored;
            // This record belongs to the temporary name and would stay behind after the rename.
            fs::remove(CheckRecordPath(working), ignored);
            // The contents go to disk before the final name does, so that the name does not come
            // to stand for a file that is only partly written.
            FlushFileToDisk(working);
            struct stat info {};
            // Asked again because the copy may have taken long since the first look.
            if (::lstat(target.c_str(), &info) == 0)
                throw std::runtime_error(target + ": a file appeared there during the copy");
            RenameDurably(working, target);
        }
    } catch (...) {
        undo();
        throw;
    }
    return report;
}

} // namespace kestrova

namespace kestrova {

// Returns false without a log line when there is no source or the target exists; exceptions are
// logged and also give false.
bool CopyThumbnailsAlong(const std::string& from, const std::string& to) noexcept {
    try {
        struct stat info {};
        if (from.empty() || ::stat(from.c_str(), &info) != 0 || ::lstat(to.c_str(), &info) == 0)
            return false;
        fs::create_directories(fs::path(to).parent_path());
        DurableFile out(to);
        const std::string bytes = [&] {
            std::string all;
            FILE* in = std::fopen(from.c_str(), "rb");
            if (!in)
                throw std::runtime_error(from + ": cannot be read");
            char buffer[1 << 16];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, in))
                all.append(buffer, n);
            // fread returns 0 both at the end and on an error, so only ferror tells a complete
            // read from a broken one. It must be asked before fclose.
            const bool failed = std::ferror(in) != 0;
            std::fclose(in);
            if (failed)
                throw std::runtime_error(from + ": cannot be read");
            return all;
        }();
        out.Write(std::string_view(bytes));
        return out.CommitWithoutReplacing();
    } catch (const std::exception& e) {
        WriteLog("The thumbnails were not copied along: %s\n", e.what());
        return false;
    }
}

} // namespace kestrova

// Which backend a catalog location names.

#include "catalog/postgres_database.h"
#include "catalog/sql_connection.h"
#include "catalog/sqlite_database.h"

namespace kestrova {

bool IsServerLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string DisplayLocation(const std::string& location) {
    return IsServerLocation(location) ? PostgresDatabase::DisplayLocation(location) : location;
}

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, SqlOpenMode mode,
                                                 int busyTimeoutMs, const std::string& password) {
    if (IsServerLocation(location))
        return std::make_unique<PostgresDatabase>(location, mode, busyTimeoutMs, password);
    // SQLite takes no password, so one given with a file location is ignored.
    return std::make_unique<SqliteDatabase>(location, mode, busyTimeoutMs);
}

} // namespace kestrova

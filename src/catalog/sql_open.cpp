// Which backend a catalog location names.

#include "catalog/sql_connection.h"
#include "catalog/sqlite_database.h"

namespace kestrova {

bool IsServerLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, SqlOpenMode mode,
                                                 int busyTimeoutMs) {
    return std::make_unique<SqliteDatabase>(location, mode, busyTimeoutMs);
}

} // namespace kestrova

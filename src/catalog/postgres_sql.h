#pragma once
// What the PostgreSQL backend (postgres_database.h) reads from the catalog's statements and
// from the server's binary values, shared by its statements and its connection: pure
// functions of the text and bytes given, no server asked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::postgres {

// Whether `sql` changes data or schema: what takes the write lock first.
bool WritesData(std::string_view sql);

// The statement as the server reads it: marks written out, ?N as $N (a bare ? takes the
// next number), quoted identifiers in lower case as the server keeps unquoted ones.
// `parameters` receives the highest number used, `used` which numbers appear.
std::string ToServerSql(std::string_view sql, int& parameters, std::vector<bool>& used);

// The name of the index or table a "CREATE [UNIQUE] INDEX|TABLE IF NOT EXISTS name ..."
// statement makes; empty for any other statement.
std::string MadeIfMissing(std::string_view sql);

// An unsigned number of `length` bytes in the server's (network) byte order.
std::uint64_t ReadBigEndian(const char* bytes, int length);

} // namespace kestrova::postgres

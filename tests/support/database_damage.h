#pragma once
// Damage planted in a database file the way a failing disk or a stray write leaves it: the
// file still opens, but one page no longer agrees with the rest.

#include "catalog/sqlite_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrova::test {

// Overwrites keys at the end of the page before the root page that `rootQuery` names (a
// query answering one page number, such as "SELECT rootpage FROM sqlite_schema WHERE
// name = 'Stamp'"). Call with ASSERT_NO_FATAL_FAILURE.
inline void DamageThePageBefore(const std::string& path, const char* rootQuery) {
    std::int64_t root = 0, pageSize = 0;
    {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement page(db, rootQuery);
        ASSERT_TRUE(page.Step());
        root = page.ColumnInt64(0);
        SqliteStatement size(db, "PRAGMA page_size");
        ASSERT_TRUE(size.Step());
        pageSize = size.ColumnInt64(0);
    }
    ASSERT_GE(root, 2);
    std::string bytes = ReadFileBytes(path);
    const std::size_t end = static_cast<std::size_t>(root * pageSize);
    for (std::size_t i = end - 400; i < end; i += 3)
        bytes[i] = 'Z';
    WriteFileBytes(path, bytes);
}

// Adds a page at the end of the file that no table, index or free-page list owns, and
// counts it in the header: every read of the file goes on working, and only a check of the
// whole file finds it ("never used").
inline void AddAPageNothingOwns(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 100u);
    std::size_t pageSize =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    if (pageSize == 1)
        pageSize = 65536;
    ASSERT_EQ(bytes.size() % pageSize, 0u);
    const std::uint32_t pages = static_cast<std::uint32_t>(bytes.size() / pageSize) + 1;
    for (int i = 0; i < 4; ++i)
        bytes[28 + i] = static_cast<char>(pages >> (24 - 8 * i));
    bytes.append(pageSize, '\0');
    WriteFileBytes(path, bytes);
}

} // namespace kestrova::test

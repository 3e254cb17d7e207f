#pragma once
// Shared pieces of the annotation, photo set and card tests: a catalog in a fresh user
// environment, photos added through the catalog API, and a fixed time zone.

#include "catalog/photo_catalog.h"
#include "catalog/sqlite_database.h"
#include "catalog/stamp_list.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kestrova::test {

// Seconds since 1970 of a local time in the current zone.
inline std::int64_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0,
                              int second = 0) {
    return static_cast<std::int64_t>(test::Local(year, month, day, hour, minute, second));
}

class AnnotationTest : public ::testing::Test {
protected:
    AnnotationTest() : m_environment(m_temp.Path()), m_zone("UTC") {
        m_catalog.Open(TestCatalogLocation(m_temp.Path().string()));
        // Every change commits; the tests need no flush to the disk after each one.
        if (SqliteDatabase* file = m_catalog.Database().Sqlite())
            file->Execute("PRAGMA synchronous = OFF");
    }

    PhotoCatalog& Catalog() { return m_catalog; }
    const TempDir& Temp() const { return m_temp; }

    // A photo row for `path` (no file is made).
    AssetRef AddPhoto(const std::string& path) { return m_catalog.AddAsset(path, false); }

    // A photo row and a small file for it in the temporary folder's `folder`.
    AssetRef AddPhotoFile(const std::string& folder, const std::string& name,
                          const std::string& bytes = "not really a jpeg") {
        const auto dir = m_temp.Path() / folder;
        std::filesystem::create_directories(dir);
        WriteFileBytes(dir / name, bytes);
        return AddPhoto((dir / name).string());
    }

    std::int64_t Scalar(const std::string& sql) {
        const auto query = m_catalog.Database().Prepare(sql);
        return query->Step() ? query->ColumnInt64(0) : -1;
    }

private:
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedTimeZone m_zone;
    PhotoCatalog m_catalog;
};

} // namespace kestrova::test

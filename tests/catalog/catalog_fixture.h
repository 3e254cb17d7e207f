#pragma once
// Shared pieces of the catalog tests: a fresh user environment with a catalog path in it,
// a raw second connection, and a builder of catalogs as earlier versions left them.

#include "catalog/photo_catalog.h"
#include "catalog/sqlite_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace kestrova::test {

class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() : m_environment(m_temp.Path()) {}

    std::string CatalogPath() const { return m_temp.File("tarnwell.db"); }
    const TempDir& Temp() const { return m_temp; }

    // A scalar read through a connection of its own, as another program would see it.
    static std::int64_t Scalar(const std::string& path, const std::string& sql) {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly, 50);
        SqliteStatement query(db, sql);
        return query.Step() ? query.ColumnInt64(0) : -1;
    }

private:
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
};

// What an older catalog held. Older files lack some properties (they are added on open),
// lack the newer stamp types and may hold duplicate photo rows.
struct OldCatalog {
    int version = 10;
    bool withSingletonsRow = true;
    // Free pages left behind by deleted data, so that defragmenting shows.
    bool withFreePages = true;
};

// The fixed identifier the builder writes into DBGUID.
inline const Guid kOldGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Writes a catalog as version `old.version` of the program would have left it, with raw
// SQL. Photo rows (in this order):
//   1 "/p/a.jpg" type 1     2 "/p/A.jpg" type 1 (differs only in case)
//   3 "/p/a.jpg" type 1 (duplicate of 1)
//   4 "/p/b.jpg" type 0     5 "/p/" + "b.jpg" type 1 (duplicate of 4 by Location+Filename)
// and one Stamp row for photo 3.
inline void WriteOldCatalog(const std::string& path, const OldCatalog& old) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate);
    SqliteTransaction transaction(db);
    db.Execute(
        // No ToCopy column: added on open.
        "CREATE TABLE Asset (AssetID INTEGER, LocationType INTEGER, Location TEXT, "
        "Filename TEXT, RollID INTEGER, ID BLOB, CachedRating INTEGER, CachedDate INTEGER, "
        "Missing INTEGER, Tossed INTEGER, ToEmail INTEGER, ToRemotePrint INTEGER);"
        "CREATE TABLE Stamp (StampType INTEGER, SortedString TEXT, AssetID INTEGER, "
        "IndexInt INTEGER, PersonID INTEGER);"
        "CREATE TABLE People (PersonID INTEGER, ID BLOB, Fullname TEXT, Email TEXT);"
        "CREATE TABLE String (Category INTEGER, Key INTEGER, String TEXT, RefCount INTEGER);"
        // No CurrentPhotoFolder column: added on open.
        "CREATE TABLE Singletons (NextAssetID INTEGER, NextPersonID INTEGER, "
        "CurrentPersonID INTEGER, NextStringKey INTEGER, DBVersion INTEGER, "
        "CurrentRollID INTEGER, DBGUID BLOB);"
        "CREATE TABLE StampStruct (StampType INTEGER, StampName TEXT, Sortable INTEGER, "
        "StampStyle INTEGER, StampFormat INTEGER);"
        "INSERT INTO People VALUES (1, x'00', 'Tarnwell User', '');"
        "INSERT INTO StampStruct VALUES (1,'Rating',1,1,4), (2,'Note',0,0,0), "
        "(3,'Person',1,2,2), (4,'Thing',1,2,3), (5,'Event',1,2,3), (6,'Date',1,0,5), "
        "(7,'FileCreateDate',1,0,1), (9,'CameraDate',1,0,1), (10,'PersonalPlace',1,2,3);"
        "INSERT INTO Asset VALUES (1,1,'/p/','a.jpg',0,x'',0,0,0,0,0,0),"
        "(2,1,'/p/','A.jpg',0,x'',0,0,0,0,0,0), (3,1,'/p/','a.jpg',0,x'',0,0,0,0,0,0),"
        "(4,0,'/p/b.jpg','',0,x'',0,0,0,0,0,0), (5,1,'/p/','b.jpg',0,x'',0,0,0,0,0,0);"
        "INSERT INTO Stamp VALUES (2, 'kept', 3, 0, 0);");
    if (old.version > 4)
        db.Execute("INSERT INTO StampStruct VALUES (11,'UserDate',1,0,1)");
    if (old.version >= 10)
        db.Execute("INSERT INTO StampStruct VALUES (12,'Mask',0,2,0)");
    std::string strings = "INSERT INTO String VALUES (0,0,'Category',1)";
    const char* names[] = {"Rating", "Note",           "Person",  "Thing",      "Event",
                           "Date",   "FileCreateDate", "<dummy>", "CameraDate", "PersonalPlace"};
    for (int key = 1; key <= 10; ++key)
        strings += ",(0," + std::to_string(key) + ",'" + names[key - 1] + "',1)";
    db.Execute(strings);
    if (old.withSingletonsRow) {
        db.Prepare("INSERT INTO Singletons VALUES (6, 2, 1, 11, ?1, 3, ?2)")
            ->Bind(1, old.version)
            .BindBlob(2, kOldGuid)
            .Run();
    }
    if (old.withFreePages) {
        db.Execute("CREATE TABLE Filler (x BLOB);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
                   "INSERT INTO Filler SELECT zeroblob(4000) FROM n;"
                   "DROP TABLE Filler;");
    }
    transaction.Commit();
}

inline std::vector<int> AssetIds(const std::string& path) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly, 50);
    SqliteStatement query(db, "SELECT AssetID FROM Asset ORDER BY rowid");
    std::vector<int> ids;
    while (query.Step())
        ids.push_back(query.ColumnInt(0));
    return ids;
}

} // namespace kestrova::test

#pragma once
// Shared pieces of the catalog tests: a fresh user environment with a catalog path in it,
// a raw second connection, and a builder of catalogs as earlier versions left them.

#include "catalog/photo_catalog.h"
#include "catalog/sqlite_database.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace kestrova::test {

class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() : CatalogTest(false) {}
    // `onFile`: the catalog is a file whatever the run's backend (CatalogFileTest).
    explicit CatalogTest(bool onFile)
        : m_environment(m_temp.Path()),
          m_location(onFile ? m_temp.File("tarnwell.db")
                            : TestCatalogLocation(m_temp.Path().string())) {}

    // The test's catalog: a file in the temporary folder, or a fresh database on the test
    // server (test_server.h).
    std::string CatalogPath() const { return m_location; }
    const TempDir& Temp() const { return m_temp; }

    // A scalar read through a connection of its own, as another program would see it.
    static std::int64_t Scalar(const std::string& path, const std::string& sql) {
        const auto db = OpenSqlConnection(path, SqlOpenMode::ReadOnly, 50);
        const auto query = db->Prepare(sql);
        return query->Step() ? query->ColumnInt64(0) : -1;
    }

private:
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    std::string m_location;
};

// The tests of what only a catalog file has (its pages, journal, copies, older versions):
// their catalog is a file on every run, and their suites' names begin with "CatalogFile",
// which the run on the server leaves out.
class CatalogFileTest : public CatalogTest {
protected:
    CatalogFileTest() : CatalogTest(true) {}
};

// While it lives, every insert into `table` fails as a full disk would fail it (a
// constraint error: std::domain_error), on either backend.
class RefusedInserts {
public:
    RefusedInserts(SqlConnection& db, const std::string& table) : m_db(db), m_table(table) {
        if (db.Backend() == SqlBackend::Sqlite) {
            db.Execute("CREATE TRIGGER Refuse BEFORE INSERT ON " + table +
                       " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        } else {
            db.Execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "RAISE EXCEPTION 'disk is full' USING ERRCODE = '23000'; END $$");
            db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON " + table +
                       " FOR EACH ROW EXECUTE FUNCTION refuse()");
        }
    }
    ~RefusedInserts() {
        if (m_db.Backend() == SqlBackend::Sqlite) {
            m_db.Execute("DROP TRIGGER Refuse");
        } else {
            m_db.Execute("DROP TRIGGER refuse ON " + m_table);
            m_db.Execute("DROP FUNCTION refuse()");
        }
    }
    RefusedInserts(const RefusedInserts&) = delete;
    RefusedInserts& operator=(const RefusedInserts&) = delete;

private:
    SqlConnection& m_db;
    std::string m_table;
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

// Every row of the six views, rowid first, in rowid order: what tells two states of a
// catalog apart on either backend.
inline std::string CatalogRows(const std::string& path) {
    const auto db = OpenSqlConnection(path, SqlOpenMode::ReadOnly, 50);
    std::string rows;
    for (std::string_view view : kCatalogViewNames) {
        const auto query =
            db->Prepare("SELECT rowid, * FROM " + QuoteIdentifier(view) + " ORDER BY rowid");
        while (query->Step()) {
            rows += view;
            for (int column = 0; column < query->ColumnCount(); ++column) {
                const auto bytes = query->ColumnBlobView(column);
                rows += '|';
                rows.append(bytes.begin(), bytes.end());
            }
            rows += '\n';
        }
    }
    return rows;
}

inline std::vector<int> AssetIds(const std::string& path) {
    const auto db = OpenSqlConnection(path, SqlOpenMode::ReadOnly, 50);
    const auto query = db->Prepare("SELECT AssetID FROM Asset ORDER BY rowid");
    std::vector<int> ids;
    while (query->Step())
        ids.push_back(query->ColumnInt(0));
    return ids;
}

} // namespace kestrova::test

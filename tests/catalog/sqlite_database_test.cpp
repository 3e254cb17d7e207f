// The SQLite layer: description strings, bound values of any bytes, and the errors a bad
// or busy file gives.

#include "catalog/sqlite_database.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace kestrova {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One row of the table below. `name` becomes the last part of the test's name, so it has to be
// unique within the table and keep to letters, digits and underscores, as GoogleTest demands.
struct DescriptionCase {
    const char* name;
    const char* text;
    bool valid;
};

class ViewDescriptionParse : public ::testing::TestWithParam<DescriptionCase> {};

// Runs once per table row. A refusal has to be std::invalid_argument exactly or a type derived
// from it; another exception type fails the case just as acceptance does.
TEST_P(ViewDescriptionParse, AcceptsOnlyWellFormedDescriptions) {
    const DescriptionCase& c = GetParam();
    if (c.valid)
        EXPECT_NO_THROW(ParseViewDescription(c.text));
    else
        EXPECT_THROW(ParseViewDescription(c.text), std::invalid_argument);
}

// Most refused rows are one change away from a valid one, so a failure points at a single rule.
// "T[A:II]" starts with a known type letter and fails on the second one; "T[A:I,]" is a good
// property followed by an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewDescriptionParse,
    ::testing::Values(DescriptionCase{"one_property", "Singletons[ForeignDBGUID:B]", true},
                      DescriptionCase{"three_types", "T[A:I,B:S,C:B]", true},
                      DescriptionCase{"no_brackets", "Asset", false},
                      DescriptionCase{"no_name", "[A:I]", false},
                      DescriptionCase{"empty_body", "T[]", false},
                      DescriptionCase{"unknown_type", "T[A:X]", false},
                      DescriptionCase{"long_type", "T[A:II]", false},
                      DescriptionCase{"trailing_comma", "T[A:I,]", false},
                      DescriptionCase{"quote_in_name", "T[A\":I]", false},
                      DescriptionCase{"injection_in_view", "T;DROP TABLE x[A:I]", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The size is asserted, not just expected, because indexing properties[1] in a shorter vector
// would be undefined behaviour. ASSERT leaves the test before that happens.
TEST(ViewDescription, ReadsNamesAndTypesInOrder) {
    const ViewDescription view = ParseViewDescription("Cache[ID:I,Thumbnail:B,TimeStamp:B]");
    EXPECT_EQ(view.name, "Cache");
    ASSERT_EQ(view.properties.size(), 3u);
    EXPECT_EQ(view.properties[1].name, "Thumbnail");
    EXPECT_EQ(view.properties[1].type, 'B');
}

// The second EnsureView call names the two old columns and two new ones while the table already
// holds a row. The row must keep 7 and "x", and the new columns must come after the old ones in
// the order described.
TEST(SqliteDatabaseTest, EnsureViewCreatesAndAddsMissingColumnsKeepingRows) {
    TempDir temp;
    SqliteDatabase db(temp.File("v.db"), SqliteDatabase::Mode::ReadWriteCreate);
    db.EnsureView("T[A:I,B:S]");
    db.Prepare("INSERT INTO T (A, B) VALUES (?1, ?2)")->Bind(1, 7).Bind(2, "x").Run();
    db.EnsureView("T[A:I,B:S,C:B,D:I]");
    EXPECT_THAT(db.Columns("T"), ElementsAre("A", "B", "C", "D"));
    SqliteStatement row(db, "SELECT A, B, length(C), D FROM T");
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.ColumnInt(0), 7);
    EXPECT_EQ(row.ColumnText(1), "x");
    // Added properties read as the empty value, as Metakit's did.
    EXPECT_EQ(row.ColumnInt(2), 0);
    // In SQLite length(NULL) is NULL, whereas length of an empty blob is 0. This check therefore
    // shows that C was filled with an empty value and not left NULL, which the 0 above might not
    // tell apart.
    EXPECT_FALSE(row.ColumnIsNull(2));
    EXPECT_EQ(row.ColumnInt(3), 0);
}

TEST(SqliteDatabaseTest, TextColumnsIgnoreCaseUnlessNamedExact) {
    TempDir temp;
    SqliteDatabase db(temp.File("v.db"), SqliteDatabase::Mode::ReadWriteCreate);
    // The second argument lists the columns that compare exactly. Both columns get the same
    // 'Beach', so the differing counts for 'BEACH' can come only from how the columns were
    // declared.
    db.EnsureView("T[Loose:S,Exact:S]", {"Exact"});
    db.Execute("INSERT INTO T VALUES ('Beach', 'Beach')");
    SqliteStatement loose(db, "SELECT count(*) FROM T WHERE Loose = 'BEACH'");
    SqliteStatement exact(db, "SELECT count(*) FROM T WHERE Exact = 'BEACH'");
    // A count(*) query without GROUP BY yields one row even when nothing matches, so the result of
    // Step needs no check here.
    loose.Step();
    exact.Step();
    EXPECT_EQ(loose.ColumnInt(0), 1);
    EXPECT_EQ(exact.ColumnInt(0), 0);
}

TEST(SqliteDatabaseTest, BoundTextKeepsEveryByte) {
    TempDir temp;
    SqliteDatabase db(temp.File("v.db"), SqliteDatabase::Mode::ReadWriteCreate);
    // S is named exact so that the search below compares bytes as they are, with no folding of
    // letter case.
    db.EnsureView("T[S:S]", {"S"});
    std::string every;
    // Builds the 255 bytes 1 to 255, leaving out zero. The run from 0x80 up is not valid UTF-8, so
    // any conversion on the way in or out would change it. The counter is an int because an
    // unsigned char could not reach 256 and the loop would not end.
    for (int c = 1; c < 256; ++c)
        every += static_cast<char>(c);
    db.Prepare("INSERT INTO T VALUES (?1)")->Bind(1, every).Run();
    SqliteStatement find(db, "SELECT count(*) FROM T WHERE S = ?1");
    find.Bind(1, every);
    find.Step();
    EXPECT_EQ(find.ColumnInt(0), 1);
    SqliteStatement read(db, "SELECT S FROM T");
    read.Step();
    EXPECT_EQ(read.ColumnText(0), every);
}

TEST(SqliteDatabaseTest, TransactionRollsBackWhenLeftWithoutCommit) {
    TempDir temp;
    SqliteDatabase db(temp.File("v.db"), SqliteDatabase::Mode::ReadWriteCreate);
    db.EnsureView("T[A:I]");
    {
        // The inner scope is the point of the test: the transaction object is destroyed at its
        // closing brace with no commit, and that must both undo the insert and end the
        // transaction.
        SqliteTransaction transaction(db);
        db.Execute("INSERT INTO T VALUES (1)");
    }
    EXPECT_FALSE(db.InTransaction());
    SqliteStatement count(db, "SELECT count(*) FROM T");
    count.Step();
    EXPECT_EQ(count.ColumnInt(0), 0);
}

TEST(SqliteDatabaseTest, ErrorsNameTheFileAndTheReason) {
    TempDir temp;
    const std::string path = temp.File("v.db");
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate);
    // A try block takes the place of EXPECT_THROW because the message is examined too. FAIL()
    // records the failure and returns from the test if nothing is thrown.
    try {
        // SQLite looks up table names while compiling a statement, so the error is due here,
        // before any step.
        db.Prepare("SELECT * FROM Nowhere");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr("no such table: Nowhere"));
    }
}

TEST(SqliteDatabaseTest, MissingFileIsRefusedWithoutCreateAndNotCreated) {
    TempDir temp;
    const std::string path = temp.File("missing.db");
    for (auto mode : {SqliteDatabase::Mode::ReadOnly, SqliteDatabase::Mode::ReadWrite}) {
        try {
            SqliteDatabase db(path, mode);
            FAIL() << "opened a missing file";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(path));
        }
        // Checked inside the loop, so that a file left behind by the first mode is reported for
        // that mode and cannot let the second one open it.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(SqliteDatabaseTest, GarbageFileIsADomainErrorAndStaysUntouched) {
    TempDir temp;
    const std::string path = temp.File("garbage.db");
    // An SQLite file starts with a fixed 16-byte header text, which a run of 'g' does not match.
    const std::string garbage(5000, 'g');
    test::WriteFileBytes(path, garbage);
    try {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate);
        FAIL() << "opened garbage";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr("not a database"));
    }
    // Even in the mode that may create and write, the refused file must come back byte for byte.
    EXPECT_EQ(test::ReadFileBytes(path), garbage);
}

} // namespace
} // namespace kestrova

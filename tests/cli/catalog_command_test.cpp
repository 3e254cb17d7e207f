// kestrova-cli catalog, run as the built program on a fresh folder.

#include "catalog/sqlite_database.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <unistd.h>

namespace kestrova {
namespace {

using test::ProgramResult;
using test::TempDir;
using ::testing::HasSubstr;

// Runs kestrova-cli with `args` (no shell) and collects what it printed.
ProgramResult RunCli(const std::vector<std::string>& args) {
    return test::RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
}

// Cuts the program's output into (name, value) pairs at the first tab of each line, keeping the
// printed order. "path\t/x/tarnwell.db\nAsset\t0\n" gives {"path", "/x/tarnwell.db"} and {"Asset",
// "0"}. A line without a tab becomes a name with an empty value, and empty text gives no pairs.
std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a last newline `end` is npos; `end - start` is then still larger than what
        // remains, and substr stops at the end of the text.
        const std::string line = text.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        lines.emplace_back(line.substr(0, tab),
                           tab == std::string::npos ? "" : line.substr(tab + 1));
        // After a final newline `start` equals the text's size, so the loop ends without adding an
        // empty pair.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class CatalogCommand : public ::testing::Test {
protected:
    CatalogCommand() : m_environment(m_temp.Path()) {}
    // Only names the folder. The program has to create it itself, except in tests that plant a
    // file there first.
    std::string Folder() const { return m_temp.File("data"); }

    // Must stay declared before m_environment, which is constructed from its path and destroyed
    // before it.
    TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(CatalogCommand, CreatesACatalogAndPrintsItsValuesAndViews) {
    const ProgramResult first = RunCli({"catalog", "--catalog", Folder()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const auto lines = Lines(first.out);
    // The names are checked as a list because their order counts too; the map below sorts them and
    // would hide a repeated name.
    std::vector<std::string> names;
    for (const auto& [name, value] : lines)
        names.push_back(name);
    EXPECT_THAT(names,
                ::testing::ElementsAre("path", "DBVersion", "DBGUID", "NextAssetID",
                                       "CurrentRollID", "CurrentPhotoFolder", "Asset", "Stamp",
                                       "People", "String", "Singletons", "StampStruct"));
    // Looking up a missing name here yields "", so the empty CurrentPhotoFolder below means
    // something only together with the check of the names above.
    std::map<std::string, std::string> values(lines.begin(), lines.end());
    EXPECT_EQ(values["path"], Folder() + "/tarnwell.db");
    EXPECT_EQ(values["DBVersion"], "10");
    // The identifier differs from catalog to catalog, so only its form is checked: a lower-case
    // version 4 UUID, with 4 opening the third group and 8, 9, a or b the fourth.
    EXPECT_TRUE(std::regex_match(
        values["DBGUID"], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                     "[0-9a-f]{12}")))
        << values["DBGUID"];
    EXPECT_EQ(values["NextAssetID"], "1");
    EXPECT_EQ(values["CurrentRollID"], "-1");
    EXPECT_EQ(values["CurrentPhotoFolder"], "");
    EXPECT_EQ(values["Asset"], "0");
    EXPECT_EQ(values["People"], "1");
    EXPECT_EQ(values["String"], "12");
    EXPECT_EQ(values["Singletons"], "1");
    EXPECT_EQ(values["StampStruct"], "11");

    // The second run opens the same catalog: same identifier, nothing added.
    const ProgramResult second = RunCli({"catalog", "--catalog", Folder()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
}

TEST_F(CatalogCommand, ABadCatalogFailsWithOneLineNamingTheFile) {
    std::filesystem::create_directories(Folder());
    const std::string path = Folder() + "/tarnwell.db";
    // The text lacks the header every SQLite file starts with, which leads to SQLite's own message
    // expected below.
    test::WriteFileBytes(path, "not a catalog at all, just some text of some length\n");
    const ProgramResult result = RunCli({"catalog", "--catalog", Folder()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kestrova-cli catalog: " + path + ": file is not a database\n");
    EXPECT_EQ(test::ReadFileBytes(path), "not a catalog at all, just some text of some length\n");
}

TEST_F(CatalogCommand, ANewerCatalogIsRefusedAndKept) {
    std::filesystem::create_directories(Folder());
    const std::string path = Folder() + "/tarnwell.db";
    {
        // The inner scope destroys the database object before the file's bytes are read for the
        // later comparison. Version 12 is above the 10 that a new catalog reports.
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate);
        db.Execute("CREATE TABLE Singletons (DBVersion INTEGER); "
                   "INSERT INTO Singletons VALUES (12)");
    }
    const std::string before = test::ReadFileBytes(path);
    const ProgramResult result = RunCli({"catalog", "--catalog", Folder()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(path + ": "));
    EXPECT_THAT(result.err, HasSubstr("cannot read your photo information"));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(test::ReadFileBytes(path), before);
}

// The data folder may be chosen before the command as well as after it; when given in both
// places the one after the command counts.
TEST_F(CatalogCommand, TheCatalogFolderMayComeBeforeTheCommand) {
    const std::string chosen = Folder();
    const std::string other = m_temp.File("other");
    // The first three orders name one folder in different places and spellings; the last names
    // two, and `chosen` must win. The runs share `chosen`, so those after the first open an
    // existing catalog.
    const std::vector<std::vector<std::string>> orders = {
        {"catalog", "--catalog", chosen},
        {"--catalog", chosen, "catalog"},
        {"--catalog=" + chosen, "catalog"},
        {"--catalog", other, "catalog", "--catalog", chosen},
    };
    for (const std::vector<std::string>& order : orders) {
        const ProgramResult result = RunCli(order);
        // Has to stop the test on failure, since front() below needs at least one printed line.
        ASSERT_EQ(result.exitCode, 0) << order[0] << " " << order[1] << ": " << result.err;
        EXPECT_EQ(Lines(result.out).front(),
                  (std::pair<std::string, std::string>{"path", chosen + "/tarnwell.db"}))
            << order[0] << " " << order[1];
    }
    // The overridden folder must not even receive a new catalog.
    EXPECT_FALSE(std::filesystem::exists(other + "/tarnwell.db"));
    // First the option lacks its value, then the value is there but no command follows. Both are
    // usage errors with status 2, unlike the 1 of a catalog that cannot be opened.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--catalog"}, {"--catalog", chosen}}) {
        const ProgramResult result = RunCli(bad);
        EXPECT_EQ(result.exitCode, 2) << bad.size();
        EXPECT_THAT(result.err, HasSubstr("Usage: kestrova-cli"));
    }
}

TEST_F(CatalogCommand, ExtraArgumentsAreBadUsage) {
    const ProgramResult result = RunCli({"catalog", "--catalog", Folder(), "extra"});
    EXPECT_EQ(result.exitCode, 2);
    // Once the command is known, the usage text is the command's own, not just the program's.
    EXPECT_THAT(result.err, HasSubstr("Usage: kestrova-cli catalog"));
}

} // namespace
} // namespace kestrova

// kestrova-cli on a catalog on a PostgreSQL server (--catalog postgresql://...): the
// commands, the password (asked, from ~/.pgpass, never shown or kept), a role that may
// only read, run as the built program against the test program's own server.

#include "catalog/sqlite_database.h"
#include "support/child_process.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;

std::map<std::string, std::string> Values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Whether any file below `folder` holds `secret`.
bool AnyFileHolds(const fs::path& folder, const std::string& secret) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        if (test::ReadFileBytes(entry.path()).find(secret) != std::string::npos)
            return true;
    }
    return false;
}

// Every row of every table of a catalog file with the kind of each value: what a copy
// must give back exactly.
std::string FileRows(const std::string& path) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    std::string rows;
    for (const std::string& table : db.Tables()) {
        const auto query =
            db.Prepare("SELECT rowid, * FROM " + QuoteIdentifier(table) + " ORDER BY rowid");
        while (query->Step()) {
            rows += table;
            for (int column = 0; column < query->ColumnCount(); ++column) {
                const auto bytes = query->ColumnBlobView(column);
                rows += "|" + std::to_string(static_cast<int>(query->ColumnType(column))) + ":";
                rows.append(bytes.begin(), bytes.end());
            }
            rows += "\n";
        }
    }
    return rows;
}

class ServerCatalogCommands : public ::testing::Test {
protected:
    ServerCatalogCommands()
        : m_environment(m_temp.Path()), m_address(TestServer::Get().NewDatabase()),
          m_database(TestServer::DatabaseOf(m_address)) {
        setenv("KESTROVA_ACTIVE_DISK", "0", 1);
    }
    ~ServerCatalogCommands() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    ProgramResult Cli(std::vector<std::string> args, const std::string& address,
                      const std::string* input = nullptr) {
        args.insert(args.begin() + 1, {"--catalog", address});
        return test::RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args, input);
    }
    std::string PhotoFolder() {
        const fs::path folder = m_temp.Path() / "photos";
        fs::create_directories(folder);
        for (const char* name : {"a.jpg", "b.jpg"}) {
            fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg", folder / name,
                          fs::copy_options::overwrite_existing);
        }
        return folder.string();
    }
    // A login role of this test's own (roles belong to the whole server).
    std::string Role(const std::string& what) const { return what + "_" + m_database; }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
    std::string m_address;
    std::string m_database;
};

TEST_F(ServerCatalogCommands, EveryCommandWorksOnTheServersCatalog) {
    const std::string folder = PhotoFolder();
    const ProgramResult import = Cli({"import", folder}, m_address);
    ASSERT_EQ(import.exitCode, 0) << import.err;
    const ProgramResult list = Cli({"list"}, m_address);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(CountLines(list.out), 2) << list.out;
    EXPECT_THAT(list.out, HasSubstr(folder + "/a.jpg"));

    ASSERT_EQ(Cli({"set", folder + "/b.jpg", "--rating", "3", "--caption", "Harbour"}, m_address)
                  .exitCode,
              0);
    ASSERT_EQ(Cli({"flag", folder + "/b.jpg", "print", "on"}, m_address).exitCode, 0);
    const ProgramResult info = Cli({"info", folder + "/b.jpg"}, m_address);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("Harbour"));
    EXPECT_EQ(CountLines(Cli({"list", "--set", "print"}, m_address).out), 1);
    EXPECT_EQ(CountLines(Cli({"list", "--rated", "105"}, m_address).out), 1);

    const ProgramResult catalog = Cli({"catalog"}, m_address);
    ASSERT_EQ(catalog.exitCode, 0) << catalog.err;
    const auto values = Values(catalog.out);
    EXPECT_EQ(values.at("path"),
              "postgresql://kestrova@/" + m_database + "?host=" + TestServer::Get().SocketFolder());
    EXPECT_EQ(values.at("Asset"), "2");
    // The catalog is on the server; this machine keeps only its thumbnails, by the
    // catalog's identity.
    const fs::path data = m_temp.Path() / "home/.local/share/Kestrova";
    EXPECT_FALSE(fs::exists(data / "tarnwell.db"));
    EXPECT_TRUE(fs::exists(data / "libraries" / values.at("DBGUID") / "tarnwell.thumbs"));
}

TEST_F(ServerCatalogCommands, ACopyToTheServerAndBackGivesEveryRowExactly) {
    // A file name that is not UTF-8 (Latin-1 from an old disk) and texts the server keeps
    // only with their stand-ins.
    const std::string folder = PhotoFolder();
    const std::string latin = folder + "/\xe9t\xe9.jpg";
    fs::copy_file(fs::path(folder) / "a.jpg", latin);
    const std::string first = m_temp.File("first");
    const std::string back = m_temp.File("back");
    auto onFile = [&](std::vector<std::string> args, const std::string& where) {
        return Cli(std::move(args), where);
    };
    ASSERT_EQ(onFile({"import", folder}, first).exitCode, 0);
    ASSERT_EQ(onFile({"set", latin, "--caption", "caf\xe9 \xF4\x8F\xBF\xBD", "--subjects",
                      "Sea; \xC3\x89t\xC3\xA9"},
                     first)
                  .exitCode,
              0);
    ASSERT_EQ(onFile({"flag", folder + "/b.jpg", "copy", "on"}, first).exitCode, 0);

    const ProgramResult there = onFile({"catalog", "copy", "--to", m_address}, first);
    ASSERT_EQ(there.exitCode, 0) << there.err;
    EXPECT_THAT(there.out, HasSubstr("every row checked"));
    const ProgramResult list = Cli({"list"}, m_address);
    EXPECT_EQ(CountLines(list.out), 3) << list.out;
    const ProgramResult info = Cli({"info", latin}, m_address);
    EXPECT_THAT(info.out, HasSubstr("caf\xe9 \xF4\x8F\xBF\xBD"));

    const ProgramResult home = Cli({"catalog", "copy", "--to", back}, m_address);
    ASSERT_EQ(home.exitCode, 0) << home.err;
    EXPECT_EQ(FileRows(back + "/tarnwell.db"), FileRows(first + "/tarnwell.db"));
    // The machine's thumbnails went along: same catalog, same identity.
    const std::string thumbnails = Values(there.out)["thumbnails"];
    EXPECT_THAT(thumbnails, HasSubstr("/libraries/"));
    EXPECT_TRUE(fs::exists(thumbnails)) << thumbnails;

    // A copy never goes onto a catalog.
    const ProgramResult again = onFile({"catalog", "copy", "--to", m_address}, first);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("holds a catalog already"));
    const ProgramResult onto = onFile({"catalog", "copy", "--to", back}, first);
    EXPECT_EQ(onto.exitCode, 1);
    EXPECT_THAT(onto.err, HasSubstr("a file is there already"));
}

TEST_F(ServerCatalogCommands, APasswordIsAskedOrReadFromPgpassAndNeverShownOrKept) {
    const std::string secret = "Harbour-Light-7731";
    const std::string role = Role("anna");
    TestServer::Get().Run("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + secret + "'");
    TestServer::Get().Run("postgres", "ALTER DATABASE " + m_database + " OWNER TO " + role);
    const std::string address = TestServer::Get().Address(m_database, role);
    ASSERT_EQ(Cli({"pref", "EnableLogging", "1"}, m_address).exitCode, 0);

    // No password anywhere: refused, saying so, after an empty answer.
    const ProgramResult none = Cli({"catalog"}, address);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("asks for a password"));

    // Asked (stdin is no terminal: its first line).
    const std::string typed = secret + "\n";
    const ProgramResult asked = Cli({"catalog"}, address, &typed);
    ASSERT_EQ(asked.exitCode, 0) << asked.err;

    // From the password file, without a question.
    const fs::path passFile = m_temp.Path() / "pgpass";
    {
        std::ofstream out(passFile);
        out << "*:*:" << m_database << ":" << role << ":" << secret << "\n";
    }
    fs::permissions(passFile, fs::perms::owner_read | fs::perms::owner_write);
    setenv("PGPASSFILE", passFile.c_str(), 1);
    const ProgramResult fromFile = Cli({"import", PhotoFolder()}, address);
    unsetenv("PGPASSFILE");
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_THAT(fromFile.err, Not(HasSubstr("Password")));

    for (const ProgramResult& run : {none, asked, fromFile}) {
        EXPECT_THAT(run.out, Not(HasSubstr(secret)));
        EXPECT_THAT(run.err, Not(HasSubstr(secret)));
    }
    fs::remove(passFile);
    EXPECT_FALSE(AnyFileHolds(m_temp.Path(), secret))
        << "the password was written into a file (preferences, log, thumbnails)";
}

TEST_F(ServerCatalogCommands, ARoleThatMayOnlyReadListsButIsRefusedChanges) {
    const std::string folder = PhotoFolder();
    ASSERT_EQ(Cli({"import", folder}, m_address).exitCode, 0);
    const std::string role = Role("viewer");
    TestServer::Get().Run("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'look'");
    TestServer::Get().Run(m_database, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    const std::string address = TestServer::Get().Address(m_database, role, "look");

    const ProgramResult list = Cli({"list"}, address);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(CountLines(list.out), 2) << list.out;
    const ProgramResult set = Cli({"set", folder + "/a.jpg", "--rating", "4"}, address);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_THAT(set.err, HasSubstr("this server role may read the catalog but not change it"));
    EXPECT_THAT(set.err, Not(HasSubstr("look")));
    EXPECT_EQ(CountLines(Cli({"list", "--rated", "107"}, m_address).out), 0)
        << "the refused rating was written";
}

} // namespace
} // namespace kestrova

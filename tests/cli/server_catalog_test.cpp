// kestrova-cli on a catalog on a PostgreSQL server (--catalog postgresql://...): the
// commands, the password (asked, from ~/.pgpass, never shown or kept), a role that may
// only read, run as the built program against the test program's own server.

#include "catalog/sqlite_database.h"
#include "support/child_process.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the program's "name, tab, value" lines into a map: "Asset\t2" gives values["Asset"] ==
// "2". The split is at the first tab, so later tabs stay in the value. Lines without a tab are
// skipped, and a repeated name keeps its last value.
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

// Counts newline characters, so empty text gives 0 and a last line without its newline is not
// counted.
int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Every row of every table of a catalog file with the kind of each value: what a copy
// must give back exactly.
std::string FileRows(const std::string& path) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    std::string rows;
    for (const std::string& table : db.Tables()) {
        // The rowid is both selected and sorted by: rows come in a fixed order whatever order they
        // were written in, and a copy that renumbers them is seen as different. Each table must
        // therefore have a rowid.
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

// Each test gets a database of its own on the one shared test server, and a temporary home for
// what the program keeps on this machine. Tests pass m_address to the program and use the bare
// name in m_database for SQL and role names.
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
    // Both photos are copies of one picture and differ only in name, so a count of 2 after an
    // import also shows that equal content is not merged. Overwriting lets a test call this again
    // without an error.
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

    // The order of these members matters: m_environment needs the path of m_temp, and m_database
    // is cut out of m_address.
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
    // Only b.jpg was flagged and rated above, so each of these two filters must leave one line of
    // the two photos.
    EXPECT_EQ(CountLines(Cli({"list", "--set", "print"}, m_address).out), 1);
    EXPECT_EQ(CountLines(Cli({"list", "--rated", "105"}, m_address).out), 1);

    const ProgramResult catalog = Cli({"catalog"}, m_address);
    ASSERT_EQ(catalog.exitCode, 0) << catalog.err;
    const auto values = Values(catalog.out);
    // The server is reached through a socket folder. Its path cannot stand between "@" and "/" in
    // the address, so that place is empty and the folder follows as the host parameter.
    EXPECT_EQ(values.at("path"),
              "postgresql://kestrova@/" + m_database + "?host=" + TestServer::Get().SocketFolder());
    EXPECT_EQ(values.at("Asset"), "2");
    // The catalog is on the server; this machine keeps only its thumbnails, by the
    // catalog's identity.
    const fs::path data = m_temp.Path() / "home/.local/share/Kestrova";
    EXPECT_FALSE(fs::exists(data / "tarnwell.db"));
    EXPECT_TRUE(fs::exists(data / "libraries" / values.at("DBGUID") / "tarnwell.thumbs"));
}

TEST_F(ServerCatalogCommands, TheCheckUpLooksAtAServersCatalog) {
    ASSERT_EQ(Cli({"import", PhotoFolder()}, m_address).exitCode, 0);
    const ProgramResult healthy = Cli({"doctor"}, m_address);
    EXPECT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;
    EXPECT_THAT(healthy.out, HasSubstr("2 photos checked: healthy"));
    // A photo changed since its thumbnail (this machine's own, by the catalog's identity)
    // is found; the catalog itself is looked at on the server, not as a file.
    const fs::path photo = m_temp.Path() / "photos/a.jpg";
    // Only the modification time moves, one hour on; the picture's bytes stay the same. That alone
    // must make the thumbnail count as stale and turn the exit code from 0 to 1.
    fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::hours(1));
    const ProgramResult found = Cli({"doctor"}, m_address);
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_THAT(found.out, HasSubstr("stale-thumbnail\t" + photo.string()));
    EXPECT_THAT(found.out, Not(HasSubstr("catalog\t")));
}

TEST_F(ServerCatalogCommands, ACleanExitKeepsTheDaysSnapshotMadeByPgDump) {
    ASSERT_EQ(Cli({"import", PhotoFolder()}, m_address).exitCode, 0);
    // No command here asks for a snapshot: the one listed must have come from the import's own
    // exit.
    const ProgramResult snapshots = Cli({"snapshots"}, m_address);
    ASSERT_EQ(snapshots.exitCode, 0) << snapshots.err;
    // The name is the text before the first tab. With empty output it is empty, and without a tab
    // it is the whole output with its newline; regex_match must match all of it, so both cases
    // fail below.
    const std::string name = snapshots.out.substr(0, snapshots.out.find('\t'));
    EXPECT_TRUE(std::regex_match(name, std::regex("tarnwell-\\d{4}-\\d{2}-\\d{2}\\.dump")))
        << snapshots.out;
    EXPECT_EQ(CountLines(snapshots.out), 1);
    // The snapshot gives the catalog back: put into an empty database, it holds the photos.
    const std::string guid = Values(Cli({"catalog"}, m_address).out).at("DBGUID");
    const fs::path file =
        m_temp.Path() / "home/.local/share/Kestrova/libraries" / guid / "snapshots" / name;
    const std::string restoredAddress = TestServer::Get().NewDatabase();
    // pg_restore comes from the test server's own program folder. With --no-owner the restored
    // objects belong to the role that connects, not to the owners named in the dump.
    const ProgramResult restored =
        test::RunProgram(TestServer::Get().BinFolder() + "/pg_restore",
                         {"--no-owner", "--dbname=" + restoredAddress, file.string()});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // The count shows that the photos came back, and the DBGUID that it is still the same catalog
    // and not a new one.
    EXPECT_EQ(Values(Cli({"catalog"}, restoredAddress).out).at("Asset"), "2");
    EXPECT_EQ(Values(Cli({"catalog"}, restoredAddress).out).at("DBGUID"), guid);
    // Restoring one is the server keeper's work, with pg_restore.
    const ProgramResult restore = Cli({"restore", name}, m_address);
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_THAT(restore.err, HasSubstr("pg_restore"));
}

// The catalog goes from a file to the server and from there to a second file. The two files are
// then compared row by row, so a change made in either direction shows. The refused copies come
// last, when both targets hold a catalog.
TEST_F(ServerCatalogCommands, ACopyToTheServerAndBackGivesEveryRowExactly) {
    // A file name that is not UTF-8 (Latin-1 from an old disk) and texts the server keeps
    // only with their stand-ins.
    const std::string folder = PhotoFolder();
    // A lone \xe9 byte is "é" in Latin-1 but not valid UTF-8, so neither this name nor the caption
    // below can be stored as plain UTF-8 text.
    const std::string latin = folder + "/\xe9t\xe9.jpg";
    fs::copy_file(fs::path(folder) / "a.jpg", latin);
    const std::string first = m_temp.File("first");
    const std::string back = m_temp.File("back");
    // The same call as Cli, named apart so that the steps on a catalog file stand out from those
    // on the server; "where" is the catalog's folder.
    auto onFile = [&](std::vector<std::string> args, const std::string& where) {
        return Cli(std::move(args), where);
    };
    ASSERT_EQ(onFile({"import", folder}, first).exitCode, 0);
    // The caption mixes the lone \xe9 with a valid four-byte character, while the subjects are
    // valid UTF-8 throughout. Both kinds must survive the same copy.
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
    // The server's catalog must print the caption with its first bytes, not with what the server
    // keeps in their place.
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

// The user folders of one machine: HOME and its XDG folders below `home`, while it lives.
class OnMachine {
public:
    // Saves each variable before setting it, and creates the folder it names. The old value is
    // copied into m_saved at once, because the pointer from getenv may no longer be good after
    // setenv. For HOME the second part is empty, which leaves the home folder itself.
    explicit OnMachine(const fs::path& home) {
        for (const auto& [name, sub] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"HOME", ""},
                 {"XDG_CONFIG_HOME", ".config"},
                 {"XDG_DATA_HOME", ".local/share"},
                 {"KESTROVA_HOME", ".local/share/Kestrova"},
                 {"XDG_PICTURES_DIR", "Pictures"}}) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? old : "");
            fs::create_directories(home / sub);
            setenv(name, (home / sub).c_str(), 1);
        }
    }
    ~OnMachine() {
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    // A copy would put the old values back a second time, when its own life ends.
    OnMachine(const OnMachine&) = delete;
    OnMachine& operator=(const OnMachine&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(ServerCatalogCommands, TwoMachinesShareALibraryFolderMountedInDifferentPlaces) {
    // One share, two machines: each mounts it somewhere else.
    const fs::path annaShare = m_temp.Path() / "anna/mnt/nas/photos";
    const fs::path benShare = m_temp.Path() / "ben/media/ben/photos";
    // Two separate folders with the same files below them play the two mounts of one share; only
    // the part from "2023" on is equal.
    for (const fs::path& share : {annaShare, benShare}) {
        fs::create_directories(share / "2023");
        for (const char* name : {"a.jpg", "b.jpg"})
            fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg",
                          share / "2023" / name);
    }
    const fs::path anna = m_temp.Path() / "anna/home";
    const fs::path ben = m_temp.Path() / "ben/home";
    // Runs one command as one machine. The variables are set before the program starts and go back
    // when the lambda returns, so calls for anna and ben can alternate. Both use m_address, so the
    // catalog is the only thing they share.
    auto as = [&](const fs::path& home, std::vector<std::string> args) {
        OnMachine machine(home);
        return Cli(std::move(args), m_address);
    };
    ASSERT_EQ(as(anna, {"folders", "library", "Family NAS", annaShare.string()}).exitCode, 0);
    ASSERT_EQ(as(anna, {"import", annaShare.string()}).exitCode, 0);

    // Ben's machine knows the name but not yet its place.
    EXPECT_EQ(as(ben, {"folders", "library"}).out, "Family NAS\t(no place on this machine)\n");
    const ProgramResult placed = as(ben, {"folders", "library", "Family NAS", benShare.string()});
    ASSERT_EQ(placed.exitCode, 0) << placed.err;
    // Anna imported the photos, yet Ben's list must show them below his own mount: the place of
    // "Family NAS" is looked up for each machine.
    const ProgramResult list = as(ben, {"list"});
    EXPECT_THAT(list.out, HasSubstr((benShare / "2023/a.jpg").string()));
    EXPECT_THAT(list.out, Not(HasSubstr(annaShare.string())));

    // Importing the same folder from the other machine records no photo twice.
    ASSERT_EQ(as(ben, {"import", benShare.string()}).exitCode, 0);
    EXPECT_EQ(Values(as(ben, {"catalog"}).out).at("Asset"), "2");

    // A rating set on one machine and a flag on the other: each sees the other's.
    ASSERT_EQ(as(ben, {"set", (benShare / "2023/a.jpg").string(), "--rating", "4"}).exitCode, 0);
    ASSERT_EQ(as(anna, {"flag", (annaShare / "2023/b.jpg").string(), "print", "on"}).exitCode, 0);
    // Each change is looked for from the other machine and under that machine's path: Ben rated
    // a.jpg and Anna finds it below her share, and the other way round for the flag on b.jpg.
    EXPECT_THAT(as(anna, {"list", "--rated", "100"}).out,
                HasSubstr((annaShare / "2023/a.jpg").string()));
    EXPECT_THAT(as(ben, {"list", "--set", "print"}).out,
                HasSubstr((benShare / "2023/b.jpg").string()));

    // Each machine keeps thumbnails of its own, by the catalog's identity.
    const std::string guid = Values(as(anna, {"catalog"}).out).at("DBGUID");
    for (const fs::path& home : {anna, ben})
        EXPECT_TRUE(fs::exists(home / ".local/share/Kestrova/libraries" / guid / "tarnwell.thumbs"))
            << home;
}

// One role is tried three ways: without a password, with one typed, and with one from a password
// file. The output of all three runs and every file left in the temporary folder are then searched
// for the password.
TEST_F(ServerCatalogCommands, APasswordIsAskedOrReadFromPgpassAndNeverShownOrKept) {
    const std::string secret = "Harbour-Light-7731";
    const std::string role = Role("anna");
    // The role name stands unquoted in the SQL, where PostgreSQL folds capitals to small letters,
    // so it has to be a plain lower-case name to match the one in the address.
    TestServer::Get().Run("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + secret + "'");
    TestServer::Get().Run("postgres", "ALTER DATABASE " + m_database + " OWNER TO " + role);
    // No password is passed here, unlike in the read-only test below, so the program has to get it
    // elsewhere.
    const std::string address = TestServer::Get().Address(m_database, role);
    // Logging is switched on before the runs so that a password written to the log would be found
    // by the search at the end.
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
        // The inner block closes the stream, so the line is in the file before the program reads
        // it. The fields are host, port, database, role and password, and "*" matches any host or
        // port.
        std::ofstream out(passFile);
        out << "*:*:" << m_database << ":" << role << ":" << secret << "\n";
    }
    // libpq ignores a password file that group or others may read, so only the owner keeps access.
    fs::permissions(passFile, fs::perms::owner_read | fs::perms::owner_write);
    setenv("PGPASSFILE", passFile.c_str(), 1);
    const ProgramResult fromFile = Cli({"import", PhotoFolder()}, address);
    // Unset before the ASSERT, which leaves the test at once on failure and would let the variable
    // reach later tests.
    unsetenv("PGPASSFILE");
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_THAT(fromFile.err, Not(HasSubstr("Password")));

    for (const ProgramResult& run : {none, asked, fromFile}) {
        EXPECT_THAT(run.out, Not(HasSubstr(secret)));
        EXPECT_THAT(run.err, Not(HasSubstr(secret)));
    }
    // The password file holds the password itself and lies in the folder searched next, so it has
    // to go first.
    fs::remove(passFile);
    EXPECT_FALSE(test::AnyFileHolds(m_temp.Path(), secret))
        << "the password was written into a file (preferences, log, thumbnails)";
}

TEST_F(ServerCatalogCommands, ARoleThatMayOnlyReadListsButIsRefusedChanges) {
    const std::string folder = PhotoFolder();
    ASSERT_EQ(Cli({"import", folder}, m_address).exitCode, 0);
    const std::string role = Role("viewer");
    TestServer::Get().Run("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'look'");
    // Runs in the test's own database, because table rights belong to one database, and after the
    // import, because ALL TABLES covers only the tables that exist at that moment.
    TestServer::Get().Run(m_database, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    const std::string address = TestServer::Get().Address(m_database, role, "look");

    const ProgramResult list = Cli({"list"}, address);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(CountLines(list.out), 2) << list.out;
    const ProgramResult set = Cli({"set", folder + "/a.jpg", "--rating", "4"}, address);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_THAT(set.err, HasSubstr("this server role may read the catalog but not change it"));
    // "look" is this role's password, so the refusal must not contain that word even by chance.
    EXPECT_THAT(set.err, Not(HasSubstr("look")));
    // Asked through the first address, not the viewer's, so the answer does not depend on what
    // that role may see.
    EXPECT_EQ(CountLines(Cli({"list", "--rated", "107"}, m_address).out), 0)
        << "the refused rating was written";
}

} // namespace
} // namespace kestrova

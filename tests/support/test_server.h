#pragma once
// A real PostgreSQL server of the test program's own, for the catalog on a server: made with
// initdb in a temporary folder and run there, listening only on a Unix socket in that folder
// (no TCP port), started by the first test that asks for it and stopped when the program
// ends (or dies: the server follows its parent). One server per test program; each test
// gets a fresh database of its own.
//
// The superuser "kestrova" connects without a password; every other role must give its
// password (scram-sha-256). As root the server runs as nobody (initdb refuses root).
//
// The test programs run the catalog's tests on both backends: with
// KESTROVA_TEST_CATALOG=postgresql, TestCatalogLocation hands out a fresh database on
// this server instead of a file.

#include <string>
#include <vector>

namespace kestrova::test {

class TestServer {
public:
    // The program's server, started on first use. Throws std::runtime_error saying what
    // failed (no PostgreSQL here, initdb or the start failed) with the server's log.
    static TestServer& Get();

    // "postgresql:///DATABASE?host=FOLDER&user=USER" (and &password=… when given).
    std::string Address(const std::string& database, const std::string& user = "kestrova",
                        const std::string& password = {}) const;
    // A new, empty database (named from a counter) and its address for the superuser.
    std::string NewDatabase();
    // Runs `sql` as the superuser in `database`; throws with the server's message.
    void Run(const std::string& database, const std::string& sql) const;
    // The database name of an address made by Address() or NewDatabase().
    static std::string DatabaseOf(const std::string& address);
    const std::string& SocketFolder() const { return m_socketFolder; }
    const std::string& BinFolder() const { return m_bin; }

    // Stops the server at once (the way a crash or a pulled cable ends it for clients) and
    // starts it again; tests of a server that goes away.
    void Stop();
    void Start();

    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

private:
    TestServer();
    void WaitUntilReady();
    std::string Log() const;

    std::string m_root;
    std::string m_data;
    std::string m_socketFolder;
    std::string m_bin;
    int m_pid = -1;
    int m_owner = -1; // the process that started the server
    int m_databases = 0;
};

// Whether this run puts the catalogs of the tests on the test server
// (KESTROVA_TEST_CATALOG=postgresql).
bool CatalogsOnServer();
// Where a test's catalog is: `folder`/`name` as a file, or, when CatalogsOnServer(), a fresh
// database on the test server (one per call).
std::string TestCatalogLocation(const std::string& folder, const std::string& name = "tarnwell.db");

} // namespace kestrova::test

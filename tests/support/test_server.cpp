/*
 * Runs one private PostgreSQL server for the whole test program and hands out databases on it. The
 * first call of Get prepares a folder, waits for initdb to fill it, puts its own rule into
 * pg_hba.conf and then forks the server. Start returns only once the server answers a ping, so
 * callers can connect at once. The member m_pid ties Start, Stop, WaitUntilReady and the
 * destructor together: it is positive while there is a server process to signal and reap, and -1
 * otherwise. Connections here go through Address, which names the socket folder as host.
 */
#include "support/test_server.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova::test {

namespace {

namespace fs = std::filesystem;

// Used as both user and group id. The folder's owner and the ids the children switch to must
// agree, since mkdtemp makes a folder only its owner can enter.
constexpr unsigned kNobody = 65534;

// Runs `argv` as the server's user, waits for it, and throws with its output on failure.
void RunAsServerUser(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the switch of user; the descriptors stay valid across it and across execv.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Group first: after setuid the process is no longer root and could not change its group.
        // The child leaves with _exit so that the parent's exit handlers and static destructors do
        // not run a second time in the copy.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; the parent sees the nonzero code and throws.
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait. Without the retry, status would still be 0, which reads as
    // a successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error(argv[0] + " failed: " + text.str());
    }
}

// The environment variable wins and is taken unchecked. Otherwise the first folder holding initdb
// is used, so 15 goes before 16 and 17.
std::string FindBinFolder() {
    if (const char* given = std::getenv("KESTROVA_PG_BIN"))
        return given;
    for (const char* folder : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                               "/usr/lib/postgresql/17/bin"}) {
        if (fs::exists(fs::path(folder) / "initdb"))
            return folder;
    }
    throw std::runtime_error("PostgreSQL's initdb was not found (install postgresql-15)");
}

} // namespace

TestServer& TestServer::Get() {
    // Built on the first call and destroyed at normal program exit. If the constructor throws, the
    // next call tries again.
    static TestServer server;
    return server;
}

TestServer::TestServer() : m_owner(getpid()) {
    m_bin = FindBinFolder();
    // mkdtemp replaces the six X in place, so afterwards this string is the real folder name.
    std::string pattern = (fs::temp_directory_path() / "kestrova-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test server's folder");
    m_root = pattern;
    m_data = m_root + "/data";
    m_socketFolder = m_root;
    if (geteuid() == 0 && chown(m_root.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot give the test server's folder to nobody");
    RunAsServerUser({m_bin + "/initdb", "-D", m_data, "-U", "kestrova", "-E", "UTF8", "--locale=C",
                     "--no-sync", "--auth-local=scram-sha-256"},
                    m_root + "/initdb.log");
    // The superuser comes in without a password; every other role gives its own.
    {
        // PostgreSQL uses the first line that matches a connection, so the trust line has to stand
        // above those initdb wrote. The old text is read in full before the same file is
        // truncated; rewriting it in place also keeps its owner, so the server's user can still
        // read it.
        std::ifstream in(m_data + "/pg_hba.conf");
        std::stringstream rest;
        rest << in.rdbuf();
        std::ofstream out(m_data + "/pg_hba.conf", std::ios::trunc);
        out << "local all kestrova trust\n" << rest.str();
    }
    Start();
}

TestServer::~TestServer() {
    // A forked child of a test that ends leaves the server to the program that started it.
    if (getpid() != m_owner)
        return;
    // The test matters: kill with -1 would signal every process this one may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGQUIT);
        int status = 0;
        // Reaped before the folder is removed, so the server is no longer writing there.
        waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void TestServer::Start() {
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const std::string logPath = m_root + "/server.log";
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Has to come before the prctl below, because Linux clears the parent-death signal when
        // the effective user or group changes.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        // The server goes with the test program, however the program ends. Without fsync
        // the disk never waits; every commit still reaches the system before it is
        // acknowledged, so a server stopped at once (Stop) loses nothing committed.
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
        const std::string postgres = m_bin + "/postgres";
        const std::string options[] = {
            "-c", "listen_addresses=", "-c", "unix_socket_directories=" + m_socketFolder,
            "-c", "fsync=off",         "-c", "full_page_writes=off",
            "-c", "max_connections=60"};
        std::vector<char*> args{const_cast<char*>(postgres.c_str()), const_cast<char*>("-D"),
                                const_cast<char*>(m_data.c_str())};
        for (const std::string& option : options)
            args.push_back(const_cast<char*>(option.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Set before waiting, since WaitUntilReady polls this process id.
    m_pid = pid;
    WaitUntilReady();
}

void TestServer::Stop() {
    if (m_pid <= 0)
        return;
    // Immediate shutdown: clients see their connection end, as when a server crashes.
    kill(m_pid, SIGQUIT);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    std::error_code ignored;
    // A leftover lock file could keep the next Start from coming up; its process has already been
    // reaped.
    fs::remove(m_data + "/postmaster.pid", ignored);
}

void TestServer::WaitUntilReady() {
    const std::string address = Address("postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // While the server starts or recovers after an immediate stop, the ping gives another answer
    // and the loop goes on.
    while (PQping(address.c_str()) != PQPING_OK) {
        int status = 0;
        // WNOHANG returns 0 while the server runs and its id once it has ended, for instance with
        // 127 after a failed execv. That call also reaps it, so m_pid is cleared lest a reused id
        // be signalled later.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the test server did not start: " + Log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the test server was not ready within a minute: " + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string TestServer::Log() const {
    // Each start appends to this log, so after a restart the text includes earlier runs.
    std::ifstream in(m_root + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TestServer::Address(const std::string& database, const std::string& user,
                                const std::string& password) const {
    // Values go in unencoded, so they must not contain characters with a meaning in an address,
    // such as & or %.
    std::string address = "postgresql:///" + database + "?host=" + m_socketFolder + "&user=" + user;
    if (!password.empty())
        address += "&password=" + password;
    return address;
}

std::string TestServer::DatabaseOf(const std::string& address) {
    const std::size_t start = address.find(":///");
    if (start == std::string::npos)
        return {};
    const std::size_t end = address.find('?', start + 4);
    return address.substr(start + 4, end == std::string::npos ? end : end - start - 4);
}

void TestServer::Run(const std::string& database, const std::string& sql) const {
    PGconn* connection = PQconnectdb(Address(database).c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the message; it is needed even after a failed
        // connection.
        const std::string reason = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("test server: " + reason);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string reason = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    // Statements without rows give the first status, queries the second; returned rows are
    // dropped.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + sql + ": " + reason);
}

std::string TestServer::NewDatabase() {
    // Named after the process too: a test's forked child may make databases of its own.
    const std::string name =
        "catalog" + std::to_string(getpid()) + "_" + std::to_string(++m_databases);
    // Process 4321 first gets "catalog4321_1", a name that needs no quoting.
    Run("postgres", "CREATE DATABASE " + name + " TEMPLATE template0 STRATEGY FILE_COPY");
    return Address(name);
}

bool CatalogsOnServer() {
    const char* backend = std::getenv("KESTROVA_TEST_CATALOG");
    return backend != nullptr && std::string_view(backend) == "postgresql";
}

std::string TestCatalogLocation(const std::string& folder, const std::string& name) {
    if (CatalogsOnServer())
        return TestServer::Get().NewDatabase();
    // The same folder and name give the same file each time, whereas on the server two calls give
    // two separate databases.
    return folder + "/" + name;
}

} // namespace kestrova::test

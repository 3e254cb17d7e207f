#include "catalog/catalog_snapshots.h"

#include "app/diagnostic_log.h"
#include "catalog/postgres_database.h"
#include "catalog/sqlite_database.h"
#include "platform/child_program.h"
#include "platform/closing_descriptor.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The catalog's name without ".db": what every snapshot's name starts with.
std::string Stem(const std::string& catalogPath) {
    std::string name = FileNameOf(catalogPath);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0)
        name.resize(name.size() - 3);
    return name;
}

std::string LocalText(std::time_t t, const char* format) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string SnapshotName(const std::string& catalogPath, std::time_t day) {
    return Stem(catalogPath) + "-" + LocalText(day, "%Y-%m-%d") + ".db";
}

// "STEM-YYYY-MM-DD.db" (".dump" for a server's): digits and dashes where they belong.
bool IsSnapshotName(const std::string& name, const std::string& stem) {
    const std::string prefix = stem + "-";
    const bool dump = name.ends_with(".dump");
    const std::string_view kDay = dump ? "0000-00-00.dump" : "0000-00-00.db";
    if (name.size() != prefix.size() + kDay.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = 0; i < kDay.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (kDay[i] == '0' ? !(c >= '0' && c <= '9') : c != kDay[i])
            return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Makes a checked copy of the database at `source` as `target` through a durable write:
// the copy is complete, flushed and sound before it takes its name.
void CopyDatabaseDurably(const std::string& source, const std::string& target) {
    DurableFile out(target);
    out.SetMode(0600);
    {
        // A connection of its own: VACUUM INTO writes a consistent copy of the last commit,
        // whatever another connection of this process has open, into the empty file.
        SqliteDatabase from(source, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement(from, "VACUUM INTO ?").Bind(1, out.TemporaryPath()).Run();
    }
    out.Flush();
    if (const std::string check = CheckDatabaseIntegrity(out.TemporaryPath()); check != "ok")
        throw std::domain_error(target + ": the copy failed its integrity check: " + check);
    out.Commit();
}

} // namespace

std::string SnapshotFolder(const std::string& catalogPath) {
    return FolderOfPath(catalogPath) + "/snapshots";
}

std::vector<CatalogSnapshot> ListSnapshots(const std::string& catalogPath) {
    std::vector<CatalogSnapshot> snapshots;
    const std::string folder = SnapshotFolder(catalogPath);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return snapshots;
    const std::string stem = Stem(catalogPath);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsSnapshotName(name, stem))
            continue;
        CatalogSnapshot snapshot{name, folder + "/" + name};
        struct stat info {};
        if (::stat(snapshot.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        snapshot.taken = info.st_mtime;
        snapshot.bytes = info.st_size;
        snapshots.push_back(std::move(snapshot));
    }
    ::closedir(dir);
    // The day is in the name: a name's order is the days' order.
    std::sort(snapshots.begin(), snapshots.end(),
              [](const CatalogSnapshot& a, const CatalogSnapshot& b) { return a.name < b.name; });
    return snapshots;
}

std::string SnapshotAdvice(const std::string& catalogPath) {
    const std::vector<CatalogSnapshot> snapshots = ListSnapshots(catalogPath);
    if (snapshots.empty())
        return "No snapshot of it was kept in " + SnapshotFolder(catalogPath) + ".";
    // A snapshot passed its integrity check when it was taken.
    const CatalogSnapshot& newest = snapshots.back();
    std::tm local{};
    localtime_r(&newest.taken, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return "The newest snapshot is " + newest.name + " (taken " + when + ") in " +
           SnapshotFolder(catalogPath) + "; \"kestrova-cli restore " + newest.name +
           "\" puts it back.";
}

namespace {

// Reads the file from start to end into the system's page cache. A whole-file check reads
// every page in the order of its b-trees, one page per read: on a file that is not in the
// page cache (a thumbnail file of gigabytes that a day's work pushed out) each of them
// waits on the disk, and the check took forty times as long as reading the file in order.
// Read first in large pieces, its pages are at hand when the check asks for them. Nothing
// is kept here; a file larger than the memory costs one extra read at most.
void ReadIntoPageCache(const std::string& path) {
    const ClosingDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(1 << 20);
    while (::read(file.fd, buffer.data(), buffer.size()) > 0) {
    }
}

std::string FirstAnswer(const std::string& path, const char* pragma) {
    ReadIntoPageCache(path);
    SqliteDatabase database(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement check(database, pragma);
    std::string first = "no answer";
    if (check.Step())
        first = check.ColumnText(0);
    return first;
}

} // namespace

std::string CheckDatabaseIntegrity(const std::string& path) {
    return FirstAnswer(path, "PRAGMA integrity_check");
}

std::string QuickCheckDatabase(const std::string& path) {
    return FirstAnswer(path, "PRAGMA quick_check");
}

std::optional<std::string> TakeDailySnapshot(const std::string& catalogPath, std::time_t now) {
    struct stat info {};
    if (::stat(catalogPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return std::nullopt;
    const std::string folder = SnapshotFolder(catalogPath);
    const std::string target = folder + "/" + SnapshotName(catalogPath, now);
    if (Exists(target))
        return std::nullopt;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(folder + ": " + std::strerror(errno));
    // The folder's own name must survive a power cut before anything is put in it.
    FlushFolder(FolderOfPath(catalogPath));
    CopyDatabaseDurably(catalogPath, target);
    // Oldest first: everything before the last kKeptSnapshots goes.
    const std::vector<CatalogSnapshot> all = ListSnapshots(catalogPath);
    for (std::size_t i = 0; i + kKeptSnapshots < all.size(); ++i)
        RemoveDurably(all[i].path);
    return target;
}

void TakeDailySnapshotQuietly(const std::string& catalogPath) {
    try {
        TakeDailySnapshot(catalogPath); // a new snapshot speaks for itself
    } catch (const std::exception& error) {
        WriteLog("The catalog snapshot was not taken: %s\n", error.what());
    }
}

namespace {

// pg_dump and pg_restore: the server's own version's when its tools are there (a client
// older than the server refuses to dump), else what PATH gives.
std::string ServerTool(const std::string& name) {
    for (const char* version : {"17", "16", "15"}) {
        const std::string path = std::string("/usr/lib/postgresql/") + version + "/bin/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return name;
}

std::string ToolFailure(const std::string& tool, const ProgramEnd& end, const std::string& errors) {
    if (end.startError != 0)
        return tool + " could not be started: " + std::strerror(end.startError) +
               " (install postgresql-client)";
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return tool + " failed: " + (text.empty() ? "exit " + std::to_string(end.exitCode) : text);
}

} // namespace

std::optional<std::string> TakeDailyServerSnapshot(const std::string& location,
                                                   const std::string& password,
                                                   const std::string& libraryFolder,
                                                   std::time_t now) {
    const std::string pseudo = libraryFolder + "/tarnwell.db";
    const std::string folder = SnapshotFolder(pseudo);
    std::string name = SnapshotName(pseudo, now);
    name.replace(name.size() - 3, 3, ".dump");
    const std::string target = folder + "/" + name;
    if (Exists(target))
        return std::nullopt;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(folder + ": " + std::strerror(errno));
    FlushFolder(libraryFolder);
    const std::string address = PostgresDatabase::AddressWithoutPassword(location);
    std::vector<std::string> environment;
    if (!password.empty())
        environment.push_back("PGPASSWORD=" + password);
    else if (PostgresDatabase::AddressHasPassword(location))
        environment.push_back("PGPASSWORD=" + PostgresDatabase::PasswordOf(location));
    DurableFile out(target);
    out.SetMode(0600);
    std::string errors;
    const std::string dump = ServerTool("pg_dump");
    ProgramEnd end = RunProgramAndWait({dump, "--format=custom", "--no-owner", "--no-privileges",
                                        "--file=" + out.TemporaryPath(), "--dbname=" + address},
                                       environment, errors);
    if (!end.Succeeded())
        throw std::runtime_error(DisplayLocation(location) + ": " +
                                 ToolFailure("pg_dump", end, errors));
    out.Flush();
    const std::string restore = ServerTool("pg_restore");
    end = RunProgramAndWait({restore, "--list", out.TemporaryPath()}, {}, errors);
    if (!end.Succeeded())
        throw std::domain_error(target + ": the snapshot failed its check: " +
                                ToolFailure("pg_restore --list", end, errors));
    out.Commit();
    const std::vector<CatalogSnapshot> all = ListSnapshots(pseudo);
    for (std::size_t i = 0; i + kKeptSnapshots < all.size(); ++i)
        RemoveDurably(all[i].path);
    return target;
}

void TakeDailySnapshotQuietly(const CatalogPlace& place) {
    try {
        if (IsServerLocation(place.location))
            TakeDailyServerSnapshot(place.location, place.password, place.libraryFolder);
        else
            TakeDailySnapshot(place.location);
    } catch (const std::exception& error) {
        WriteLog("The catalog snapshot was not taken: %s\n", error.what());
    }
}

RestoredCatalog RestoreSnapshot(const std::string& catalogPath, const std::string& name,
                                std::time_t now) {
    const std::vector<CatalogSnapshot> all = ListSnapshots(catalogPath);
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const CatalogSnapshot& s) { return s.name == name; });
    if (found == all.end())
        throw std::runtime_error(SnapshotFolder(catalogPath) + "/" + name +
                                 ": no such snapshot (see the snapshots command)");
    if (const std::string check = CheckDatabaseIntegrity(found->path); check != "ok")
        throw std::domain_error(found->path +
                                ": the snapshot failed its integrity check: " + check);
    RestoredCatalog restored{found->path, {}};
    const bool hasCatalog = Exists(catalogPath);
    // Held for the whole swap: no other program is in a change of the catalog, and none
    // starts one. Opening it also rolls back a change a killed program left half done, so
    // no journal is left to be played onto the restored file.
    std::optional<SqliteDatabase> lock;
    if (hasCatalog) {
        lock.emplace(catalogPath, SqliteDatabase::Mode::ReadWrite);
        lock->Execute("BEGIN EXCLUSIVE");
    }
    // The copy takes a temporary name beside the catalog first, complete and checked.
    DurableFile copy(catalogPath); // keeps the permission bits of the catalog it replaces
    {
        FILE* in = std::fopen(found->path.c_str(), "rb");
        if (!in)
            throw std::runtime_error(found->path + ": " + std::strerror(errno));
        std::vector<char> buffer(1 << 16);
        bool failed = false;
        try {
            while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in))
                copy.Write(std::string_view(buffer.data(), n));
            failed = std::ferror(in) != 0;
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        if (failed)
            throw std::runtime_error(found->path + ": cannot be read");
    }
    copy.Flush();
    if (const std::string check = CheckDatabaseIntegrity(copy.TemporaryPath()); check != "ok")
        throw std::domain_error(catalogPath +
                                ": the restored copy failed its integrity check: " + check);
    if (hasCatalog) {
        std::string kept = catalogPath + ".before-restore-" + LocalText(now, "%Y%m%d-%H%M%S");
        for (int n = 2; Exists(kept); ++n)
            kept = catalogPath + ".before-restore-" + LocalText(now, "%Y%m%d-%H%M%S") + "-" +
                   std::to_string(n);
        // A second name for the catalog in use: from here on it survives whatever happens.
        if (::link(catalogPath.c_str(), kept.c_str()) != 0)
            throw std::runtime_error(kept + ": " + std::strerror(errno));
        FlushFolder(FolderOfPath(catalogPath));
        restored.keptAs = kept;
    }
    copy.Commit();
    return restored;
}

} // namespace kestrova

#pragma once
// ReadConnection: a connection of its own to the catalog (a file or a server) or the
// thumbnail file for a thread that only reads while the main thread writes (the
// filmstrip's loader, the print preview, the print job). A connection and its statements
// are used by one thread only: the connection opens on its first use, on the thread that
// uses it, and refuses to be used from any other thread afterwards.
//
// The catalog is opened read-only; the reader sees what the writer has committed, never a
// change still open. The writer's connection keeps a bulk change in memory (see
// SqliteDatabase) so that readers are only held up while a commit is being written;
// a read that still finds the file locked waits up to the busy time-out and then fails
// with "database is locked".

#include "catalog/sqlite_database.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kestrova {

class ReadConnection {
public:
    // `path`: a file, or a server location (IsServerLocation) with the password it needs
    // when ~/.pgpass does not have it.
    explicit ReadConnection(std::string path,
                            int busyTimeoutMs = SqliteDatabase::kDefaultBusyTimeoutMs,
                            std::string password = {});
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    const std::string& Path() const { return m_path; }

    // The connection, opened on the first call. Blocks on the file. Throws
    // std::logic_error when called from another thread than the first caller (threads are
    // told apart by their ids, which the system may give again once a thread has ended),
    // and what opening the file throws (a missing file is an error; the next call tries
    // again).
    SqlConnection& Use();

private:
    std::string m_path;
    int m_busyTimeoutMs;
    std::string m_password;
    std::atomic<std::thread::id> m_thread{};
    std::unique_ptr<SqlConnection> m_db;
};

} // namespace kestrova

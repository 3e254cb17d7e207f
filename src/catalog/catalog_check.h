#pragma once
// The catalog's damage check, sized to the work rather than to the file.
//
// A damaged catalog is refused before anything is written into it. Reading every page at
// every start (SQLite's quick check) costs time that grows with the library, although
// nothing changed the pages since the last start; so the check comes in three parts:
//   - at every open, what costs next to nothing: the header and the file's size against
//     its page count (SqliteDatabase), and the free-page list that a write takes its new
//     pages from (FindFreeListDamage);
//   - the pages a write reads on its way are checked as SQLite loads them
//     (cell_size_check), so a write that meets a damaged page fails inside its
//     transaction, which is rolled back before anything reaches the file;
//   - the whole file (quick_check), on a connection and a thread of its own
//     (WholeFileCheck): when the file is not the one a program of ours last left
//     (changed behind the program's back, or a journal left by a run that ended half-way),
//     and otherwise at most once a day. For a file not known to be sound, the first commit
//     that writes waits for that check's verdict; the daily check of a file known to be
//     sound holds no write up, and damage it finds refuses every change after it.
//
// "The file a program of ours last left" is the check record beside the catalog
// ("tarnwell.db.checked"): the file's identity, size, change time and SQLite's change
// counter after the last commit of the program or of kestrova-cli, with the time of the
// last whole check. It is a hint that costs a check when lost or torn, never a promise
// about a file it does not describe: any write by another program changes the file's
// change time (which no program can set back) or its counter.
//
// Everything here blocks on the catalog file; WholeFileCheck runs on a thread of its own
// and is otherwise used by one thread.

#include "catalog/sqlite_database.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrova {

// What tells one state of the catalog file from another.
struct CatalogFileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changedSeconds = 0; // the file's change time (st_ctim)
    std::int64_t changedNanoseconds = 0;
    std::uint32_t counter = 0; // SQLite's file change counter (header offset 24)
    friend bool operator==(const CatalogFileState&, const CatalogFileState&) = default;
};

// The state of the file that `db` has open. Read it while the connection holds a lock on
// the file (inside a transaction that has read), so that no commit changes it meanwhile.
// Throws std::runtime_error naming the file when the file cannot be asked.
CatalogFileState ReadCatalogFileState(SqliteDatabase& db);

// Whether the free-page list in the file's header holds together: every page it names
// lies inside the file, each trunk page holds no more leaves than fit, the list does not
// loop, and it counts the pages the header says. Empty when it does; else what is wrong.
// Reads the header and the list's trunk pages only (one page for every thousand free
// pages); call inside a transaction that has read.
std::string FindFreeListDamage(SqliteDatabase& db);

// How long a whole check vouches for a file that nothing but this program changed.
inline constexpr std::time_t kWholeCheckInterval = 24 * 60 * 60;

struct CatalogCheckRecord {
    CatalogFileState state;
    std::time_t checkedAt = 0; // when the whole file last passed its check
};

// "<catalog path>.checked".
std::string CheckRecordPath(const std::string& catalogPath);
// The record's text: one line of fixed length, so that a rewrite in place never leaves
// the end of a longer one behind.
std::string FormatCheckRecord(const CatalogCheckRecord& record);
// Nothing for text that is not a record of this form (at most 512 bytes are looked at).
std::optional<CatalogCheckRecord> ParseCheckRecord(std::string_view text);
// The record beside the catalog; nothing when there is none or it does not read.
std::optional<CatalogCheckRecord> ReadCheckRecord(const std::string& catalogPath);
// Writes the record in place, without a flush: a record lost in a power cut costs a
// check at the next start. A failure is logged, never thrown.
void WriteCheckRecord(const std::string& catalogPath, const CatalogCheckRecord& record) noexcept;

// SQLite's quick check of the whole file at `path` on a connection of its own, on a
// thread that starts with the object. The verdict says which state of the file was
// checked (read inside the same read transaction as the check). While it runs, the file's
// readers are not held up, but a commit must wait for it: Interrupt() ends it early
// (the verdict then says NotChecked).
class WholeFileCheck {
public:
    enum class Outcome { Sound, Damaged, NotChecked };
    struct Verdict {
        Outcome outcome = Outcome::NotChecked;
        std::string damage;     // Damaged: "PATH: ..." naming what is wrong
        std::string notChecked; // NotChecked: why (locked, interrupted, cannot open)
        CatalogFileState state; // the state checked
        std::time_t at = 0;     // when the check began
    };

    WholeFileCheck(std::string path, int busyTimeoutMs, std::time_t now);
    // Interrupts the check when it still runs, and waits for its thread.
    ~WholeFileCheck();
    WholeFileCheck(const WholeFileCheck&) = delete;
    WholeFileCheck& operator=(const WholeFileCheck&) = delete;

    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Waits until the check has ended; the verdict stays valid while the object lives.
    const Verdict& Wait();
    // Asks the check to stop at its next step; never blocks on the check itself.
    void Interrupt() noexcept;

private:
    void Run();

    std::string m_path;
    int m_busyTimeoutMs;
    Verdict m_verdict;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_handleMutex; // guards m_handle against the connection's close
    sqlite3* m_handle = nullptr;
    std::thread m_thread; // last: started once the rest is ready
};

} // namespace kestrova

/*
 * Checks a catalog's SQLite file for damage on a background thread, and reads and writes a
 * one-line record, kept beside the catalog, of a check and the file state it saw.
 * WholeFileCheck::Run opens its own read-only connection, notes the file state under a read lock,
 * walks the free-page list and, if that is whole, runs SQLite's quick check. The verdict is handed
 * over when the thread is joined in Wait(). Interrupt() shares the connection handle with the
 * thread under a mutex. FormatCheckRecord and ParseCheckRecord mirror each other, so a change to
 * the line's layout must be made in both.
 */
#include "catalog/catalog_check.h"

#include "app/diagnostic_log.h"
#include "platform/closing_descriptor.h"

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

// Starts every record line. A file that begins otherwise is treated as having no record.
constexpr std::string_view kRecordMagic = "kestrova-catalog-check 1";
// The record's line, padded with blanks to this length and ended by a line break.
constexpr std::size_t kRecordLength = 256;
// Twice the record's length. A file with no line break within this many bytes is not taken as a
// record.
constexpr std::size_t kRecordReadLimit = 512;

// SQLite keeps its header and page numbers with the highest byte first: 00 00 01 02 is 258. Each
// byte is widened to unsigned before the shift, since a byte of 128 or more shifted by 24 would
// not fit a signed int.
std::uint32_t BigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The returned file belongs to the connection: it must not be closed and is usable only while `db`
// is open. Reading through it avoids a second descriptor on the database, whose closing would drop
// the POSIX locks this process holds on the file.
sqlite3_file* MainFile(SqliteDatabase& db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        throw std::runtime_error(db.Path() + ": cannot reach the file under the database");
    return file;
}

// Bytes of the file at `offset`; a read past the end gives zeros, as SQLite reads them.
void ReadRaw(SqliteDatabase& db, sqlite3_file* file, void* into, int size, std::int64_t offset) {
    const int rc = file->pMethods->xRead(file, into, size, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        db.Fail(rc);
}

// The number after "name=" in `field`.
template <typename Number>
bool TakeNumber(std::string_view field, std::string_view name, Number& value) {
    // Asks for at least one character after the "=": "size=" is refused and "size=7" goes on.
    if (field.size() <= name.size() + 1 || field.substr(0, name.size()) != name ||
        field[name.size()] != '=')
        return false;
    const char* first = field.data() + name.size() + 1;
    const char* last = field.data() + field.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The number must fill the whole field, so "12x" fails although 12 was read.
    return error == std::errc() && end == last;
}

} // namespace

// Joins SQLite's change counter, at byte 24 of the header, with what the file system says of the
// file. An empty file gives counter 0, because reads past the end are zeros.
CatalogFileState ReadCatalogFileState(SqliteDatabase& db) {
    CatalogFileState state;
    unsigned char header[28] = {};
    ReadRaw(db, MainFile(db), header, sizeof header, 0);
    state.counter = BigEndian32(header + 24);
    struct stat info {};
    if (::stat(db.Path().c_str(), &info) != 0)
        throw std::runtime_error(db.Path() + ": " + std::strerror(errno));
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.changedSeconds = info.st_ctim.tv_sec;
    state.changedNanoseconds = info.st_ctim.tv_nsec;
    return state;
}

// Follows the free-page list through the raw pages and describes the first fault found, or returns
// an empty string. A trunk page holds the next trunk's number, its count of leaves and then the
// leaf page numbers, four bytes each.
std::string FindFreeListDamage(SqliteDatabase& db) {
    sqlite3_file* file = MainFile(db);
    unsigned char header[100] = {};
    ReadRaw(db, file, header, sizeof header, 0);
    // Sixteen bytes are compared because the zero that ends the text is part of SQLite's file
    // signature.
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return {}; // an empty file: a new database, no list
    // The size is a two-byte field, 0x10 0x00 being 4096. The largest size, 65536, does not fit
    // and is stored as 1.
    std::int64_t pageSize = (header[16] << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    // Byte 20 gives the bytes reserved at the end of each page, which hold no list entries.
    const std::int64_t usable = pageSize - header[20];
    SqliteStatement pageCount(db, "PRAGMA page_count");
    if (!pageCount.Step() || usable < 480)
        return {}; // SQLite refuses such a header itself
    const std::int64_t pages = pageCount.ColumnInt64(0);
    const std::uint32_t firstTrunk = BigEndian32(header + 32);
    const std::uint32_t freePages = BigEndian32(header + 36);
    const std::string prefix = db.Path() + ": the file is damaged: its free-page list ";
    // Two of the four-byte slots are the next pointer and the count, so 4096 usable bytes leave
    // 1024 - 2 = 1022 leaves. The limit also keeps the leaf loop inside the `trunk` buffer.
    const std::int64_t leavesPerTrunk = usable / 4 - 2;
    std::vector<unsigned char> trunk(static_cast<std::size_t>(usable));
    std::int64_t counted = 0;
    std::int64_t trunks = 0;
    for (std::uint32_t page = firstTrunk; page != 0;) {
        if (page > pages)
            return prefix + "names page " + std::to_string(page) + " of " + std::to_string(pages);
        // No visited pages are remembered; a list longer than the file has pages must repeat
        // itself. In a file of 10 pages, a leafless trunk that points to itself is reported on the
        // eleventh round.
        if (++trunks > pages || counted > pages)
            return prefix + "goes round in a loop";
        ReadRaw(db, file, trunk.data(), static_cast<int>(trunk.size()), (page - 1) * pageSize);
        const std::uint32_t next = BigEndian32(trunk.data());
        const std::uint32_t leaves = BigEndian32(trunk.data() + 4);
        if (leaves > leavesPerTrunk)
            return prefix + "has a page of " + std::to_string(leaves) + " entries";
        for (std::uint32_t i = 0; i < leaves; ++i) {
            const std::uint32_t leaf = BigEndian32(trunk.data() + 8 + 4 * i);
            if (leaf == 0 || leaf > pages)
                return prefix + "names page " + std::to_string(leaf) + " of " +
                       std::to_string(pages);
        }
        // The trunk page is itself free and counts too: a trunk with 3 leaves adds 4.
        counted += 1 + leaves;
        page = next;
    }
    if (counted != freePages)
        return prefix + "holds " + std::to_string(counted) + " pages, but the header counts " +
               std::to_string(freePages);
    return {};
}

std::string CheckRecordPath(const std::string& catalogPath) {
    return catalogPath + ".checked";
}

// Builds a text of exactly kRecordLength bytes, so a new record covers an old one completely. Even
// the widest numbers leave the line well short of that. The nanoseconds are padded to nine digits,
// which the parser insists on.
std::string FormatCheckRecord(const CatalogCheckRecord& record) {
    char line[kRecordLength + 1];
    const CatalogFileState& s = record.state;
    const int length = std::snprintf(
        line, sizeof line,
        "%.*s checked=%lld device=%llu inode=%llu size=%lld changed=%lld.%09lld "
        "counter=%lu",
        static_cast<int>(kRecordMagic.size()), kRecordMagic.data(),
        static_cast<long long>(record.checkedAt), static_cast<unsigned long long>(s.device),
        static_cast<unsigned long long>(s.inode), static_cast<long long>(s.size),
        static_cast<long long>(s.changedSeconds), static_cast<long long>(s.changedNanoseconds),
        static_cast<unsigned long>(s.counter));
    std::string text(line, static_cast<std::size_t>(std::max(length, 0)));
    text.resize(kRecordLength - 1, ' ');
    return text + "\n";
}

// Accepts only the six fields in the order they are written; anything else gives no record instead
// of a partly filled one.
std::optional<CatalogCheckRecord> ParseCheckRecord(std::string_view text) {
    if (text.size() > kRecordReadLimit)
        text = text.substr(0, kRecordReadLimit);
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, kRecordMagic.size()) != kRecordMagic)
        return std::nullopt;
    std::string_view rest = text.substr(kRecordMagic.size(), end - kRecordMagic.size());
    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t blank = rest.find(' ');
        fields.push_back(rest.substr(0, blank));
        rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank);
    }
    // Checked before the fields are taken by index below.
    if (fields.size() != 6)
        return std::nullopt;
    CatalogCheckRecord record;
    CatalogFileState& s = record.state;
    long long checked = 0;
    std::string_view changed = fields[4];
    const std::size_t dot = changed.find('.');
    // The dot must be followed by exactly nine digits. In "changed=12.000000005" the dot is at 10
    // and the length is 20.
    if (dot == std::string_view::npos || dot + 10 != changed.size())
        return std::nullopt;
    long long nanoseconds = 0;
    const char* nanoFirst = changed.data() + dot + 1;
    const auto [nanoEnd, nanoError] =
        std::from_chars(nanoFirst, changed.data() + changed.size(), nanoseconds);
    // A minus sign could be one of the nine characters and still parse, hence the test for a
    // negative number.
    if (nanoError != std::errc() || nanoEnd != changed.data() + changed.size() || nanoseconds < 0)
        return std::nullopt;
    if (!TakeNumber(fields[0], "checked", checked) || !TakeNumber(fields[1], "device", s.device) ||
        !TakeNumber(fields[2], "inode", s.inode) || !TakeNumber(fields[3], "size", s.size) ||
        !TakeNumber(changed.substr(0, dot), "changed", s.changedSeconds) ||
        !TakeNumber(fields[5], "counter", s.counter))
        return std::nullopt;
    s.changedNanoseconds = nanoseconds;
    record.checkedAt = static_cast<std::time_t>(checked);
    return record;
}

std::optional<CatalogCheckRecord> ReadCheckRecord(const std::string& catalogPath) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe. The pread
    // then fails on it, which counts as no record.
    const ClosingDescriptor file{
        ::open(CheckRecordPath(catalogPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return std::nullopt;
    char bytes[kRecordReadLimit];
    const ssize_t n = ::pread(file.fd, bytes, sizeof bytes, 0);
    if (n <= 0)
        return std::nullopt;
    return ParseCheckRecord(std::string_view(bytes, static_cast<std::size_t>(n)));
}

// A failure is only logged, so a record that cannot be written does not disturb the caller.
void WriteCheckRecord(const std::string& catalogPath, const CatalogCheckRecord& record) noexcept {
    try {
        const std::string path = CheckRecordPath(catalogPath);
        const std::string text = FormatCheckRecord(record);
        // Opened without O_TRUNC: the old line is overwritten in place and ftruncate then cuts off
        // whatever a longer file had after it. O_NOFOLLOW makes the open fail on a symbolic link
        // instead of writing to its target.
        const ClosingDescriptor file{
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (file.fd < 0 ||
            ::pwrite(file.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
            ::ftruncate(file.fd, static_cast<off_t>(text.size())) != 0)
            WriteLog("Recording the catalog's check in %s: %s\n", path.c_str(),
                     std::strerror(errno));
    } catch (const std::exception& e) {
        WriteLog("Recording the catalog's check: %s\n", e.what());
    }
}

WholeFileCheck::WholeFileCheck(std::string path, int busyTimeoutMs, std::time_t now)
    : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs) {
    // Set before the thread starts, because Run copies it. The verdict thus carries the caller's
    // time, not the time the check ended.
    m_verdict.at = now;
    m_thread = std::thread([this] { Run(); });
}

// The thread uses this object's members, so it must have ended before they go. Destroying a
// std::thread that is still joinable would also end the program.
WholeFileCheck::~WholeFileCheck() {
    Interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

// Joining makes the thread's writes visible, so the verdict is read without a lock. Later calls
// skip the join and return the same verdict, which lives as long as this object.
const WholeFileCheck::Verdict& WholeFileCheck::Wait() {
    if (m_thread.joinable())
        m_thread.join();
    return m_verdict;
}

// The flag is set before the handle is looked at, while Run publishes the handle before it tests
// the flag. A request too early to find a handle is therefore seen by that test. The mutex keeps
// the connection from closing during sqlite3_interrupt.
void WholeFileCheck::Interrupt() noexcept {
    m_stop.store(true);
    std::lock_guard lock(m_handleMutex);
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

void WholeFileCheck::Run() {
    Verdict verdict;
    verdict.at = m_verdict.at;
    try {
        SqliteDatabase db(m_path, SqliteDatabase::Mode::ReadOnly, m_busyTimeoutMs);
        {
            std::lock_guard lock(m_handleMutex);
            m_handle = db.Handle();
        }
        try {
            if (m_stop.load())
                throw std::runtime_error("interrupted");
            SqliteTransaction reading(db);
            db.Execute("SELECT count(*) FROM sqlite_schema"); // takes the file's read lock
            // Read under the lock that also covers the checks below, so the state belongs to the
            // very contents the verdict is about.
            verdict.state = ReadCatalogFileState(db);
            std::string problems = FindFreeListDamage(db);
            if (problems.empty()) {
                // The argument ends the check after three problems. A sound file gives the single
                // row "ok".
                SqliteStatement check(db, "PRAGMA quick_check(3)");
                while (check.Step()) {
                    const std::string line = check.ColumnText(0);
                    if (line == "ok")
                        break;
                    problems += (problems.empty() ? "" : "; ") + line;
                }
                // The free-list message already names the file, so only quick_check's lines get
                // this prefix.
                if (!problems.empty())
                    problems =
                        m_path + ": the catalog is damaged and is left as it is: " + problems;
            }
            verdict.outcome = problems.empty() ? Outcome::Sound : Outcome::Damaged;
            verdict.damage = std::move(problems);
        } catch (...) {
            // The handle is withdrawn before the rethrow leaves the scope of `db`, so Interrupt()
            // can never use a closed connection. The same is done below when the check succeeds.
            std::lock_guard lock(m_handleMutex);
            m_handle = nullptr;
            throw;
        }
        std::lock_guard lock(m_handleMutex);
        m_handle = nullptr;
    } catch (const std::domain_error& e) {
        // SQLite gave up reading a page: the message names the file and the damage. An
        // interrupted check says so with SQLite's own words, which are no damage.
        if (m_stop.load()) {
            verdict.outcome = Outcome::NotChecked;
            verdict.notChecked = "interrupted";
        } else {
            verdict.outcome = Outcome::Damaged;
            verdict.damage = e.what();
        }
    } catch (const std::exception& e) {
        // A file that could not be opened or read for other reasons says nothing about damage, so
        // the outcome is NotChecked and not Damaged.
        verdict.outcome = Outcome::NotChecked;
        verdict.notChecked = m_stop.load() ? std::string("interrupted") : std::string(e.what());
    }
    // The verdict is stored first and the flag raised after it with release order, so a thread
    // that sees the flag through an acquire load also sees the whole verdict.
    m_verdict = std::move(verdict);
    m_finished.store(true, std::memory_order_release);
}

} // namespace kestrova

/*
 * Answers which mount holds a path and what kind of file system that is. The mountinfo text is
 * parsed into entries, the path is made absolute with its links resolved, and the longest mount
 * point covering it wins. The winning entry gives the type directly, or leads through its device
 * number to sysfs for the removable flag. The path queries read the table anew, while the watch
 * keeps one descriptor open and the last text to compare with.
 */
#include "platform/mounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// An escape is a backslash and three octal digits, the first at most 3 so that the value fits a
// byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash followed by anything else stays
// as it is.
std::string UnescapeMountField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The fields are views into `line`, so the text behind it must outlive them. Runs of blanks yield
// no empty fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// The nearest existing ancestor of `path`, with symbolic links resolved, followed by
// the part that does not exist yet.
std::string ResolvePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    // When links cannot be resolved, "." and ".." are still removed by text alone, because
    // FindMountOf compares plain prefixes.
    return error ? absolute.lexically_normal().string() : resolved.string();
}

// A file that cannot be opened gives an empty text, which the callers here see as no mounts or no
// removable flag.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // The number of optional fields varies, so type and source are found from the hyphen. In
        // "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it is field 7, the type field 8 and the
        // source field 9.
        if (fields.size() < 6 || separator + 1 >= fields.size())
            continue;
        const std::string_view device = fields[2];
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos)
            continue;
        MountEntry entry;
        // stoul throws when there are no digits or the number is too large; that costs this line
        // only, not the whole table.
        try {
            entry.major = static_cast<unsigned>(std::stoul(std::string(device.substr(0, colon))));
            entry.minor = static_cast<unsigned>(std::stoul(std::string(device.substr(colon + 1))));
        } catch (const std::exception&) {
            continue;
        }
        entry.mountPoint = UnescapeMountField(fields[4]);
        if (entry.mountPoint.empty() || entry.mountPoint.front() != '/')
            continue;
        entry.fileSystemType = UnescapeMountField(fields[separator + 1]);
        if (separator + 2 < fields.size())
            entry.source = UnescapeMountField(fields[separator + 2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The result points into `entries`, which must outlive it and stay unchanged meanwhile.
const MountEntry* FindMountOf(const std::vector<MountEntry>& entries,
                              const std::string& resolvedPath) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : entries) {
        const std::string& point = entry.mountPoint;
        // The character after the prefix must be a slash: "/media/card" covers "/media/card/a.jpg"
        // but not "/media/card2". "/" is tested apart because it already ends in that slash.
        const bool covers = point == "/" || resolvedPath == point ||
                            (resolvedPath.size() > point.size() &&
                             resolvedPath.compare(0, point.size(), point) == 0 &&
                             resolvedPath[point.size()] == '/');
        if (covers && (!best || point.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

bool IsRemovableMount(const MountEntry& entry, const std::string& sysRoot) {
    if (entry.fileSystemType == "iso9660" || entry.fileSystemType == "udf")
        return true;
    if (entry.major == 0)
        return false; // tmpfs, overlay, network file systems: no block device
    std::error_code error;
    const fs::path link = fs::path(sysRoot) / "dev" / "block" /
                          (std::to_string(entry.major) + ":" + std::to_string(entry.minor));
    // The entry in dev/block is a link. It has to be resolved before parent_path() is of use: for
    // a partition the real directory lies inside its disk's, as in block/sdb/sdb1, while the
    // link's own parent is just dev/block.
    fs::path device = fs::canonical(link, error);
    if (error)
        return false;
    // A partition has no flag of its own: the disk that holds it decides.
    if (!fs::exists(device / "removable", error) && fs::exists(device / "partition", error))
        device = device.parent_path();
    const std::string flag = ReadText(device / "removable");
    return !flag.empty() && flag.front() == '1';
}

std::string MountPointOf(const std::string& path) {
    const std::vector<MountEntry> entries = ParseMountInfo(ReadText("/proc/self/mountinfo"));
    // `entry` points into the local vector, so the mount point is returned as a copy.
    const MountEntry* entry = FindMountOf(entries, ResolvePath(path));
    return entry ? entry->mountPoint : "/";
}

bool IsOnRemovableMedium(const std::string& path) {
    const std::vector<MountEntry> entries = ParseMountInfo(ReadText("/proc/self/mountinfo"));
    const MountEntry* entry = FindMountOf(entries, ResolvePath(path));
    return entry && IsRemovableMount(*entry);
}

std::vector<MountEntry> ReadMountTable() {
    return ParseMountInfo(ReadText("/proc/self/mountinfo"));
}

std::string FileSystemTypeOf(const std::string& path) {
    const std::vector<MountEntry> entries = ReadMountTable();
    const MountEntry* entry = FindMountOf(entries, ResolvePath(path));
    return entry ? entry->fileSystemType : std::string();
}

bool IsUnwatchableFileSystem(std::string_view type) {
    return IsSharedFileSystem(type);
}

std::string SharedFileSystemName(std::string_view type) {
    if (type.starts_with("nfs"))
        return "NFS";
    if (type == "cifs" || type == "smb3" || type == "smbfs")
        return "SMB/CIFS";
    if (type == "fuse" || type.starts_with("fuse.") || type == "sshfs")
        return "FUSE";
    return std::string(type);
}

bool IsSharedFileSystem(std::string_view type) {
    static constexpr std::string_view kNetwork[] = {
        "nfs",  "nfs4",      "cifs",   "smb3", "smbfs", "ncpfs", "afs",   "9p",    "ceph",
        "coda", "glusterfs", "lustre", "gfs2", "ocfs2", "fuse",  "sshfs", "davfs", "virtiofs"};
    for (std::string_view network : kNetwork)
        if (type == network)
            return true;
    // The dot is part of the test: "fuse.sshfs" passes, "fuseblk" does not.
    return type.starts_with("fuse.");
}

MountTableWatch::MountTableWatch() {
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("/proc/self/mountinfo: ") + std::strerror(errno));
    Changed(); // the table as it is now
}

MountTableWatch::~MountTableWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Rewinds the open descriptor, since each read moves its position, and collects the text until
// read reports the end.
bool MountTableWatch::Changed(std::vector<MountEntry>* entries) {
    // The kernel clears the mark as soon as a poll has seen it (the caller's notifier, say),
    // so the table itself tells whether it changed: it is read afresh and compared.
    std::string text;
    char buffer[16384];
    ::lseek(m_fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // An interrupted read is tried again; stopping there would leave a shortened text that
        // looks like a change.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const bool changed = text != m_last;
    m_last = std::move(text);
    // The entries are filled in whether or not the table changed, replacing what the vector held.
    // They are parsed from m_last because `text` has been moved from by now.
    if (entries)
        *entries = ParseMountInfo(m_last);
    return changed;
}

} // namespace kestrova

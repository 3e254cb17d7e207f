#include "output/copy_job.h"

#include "app/diagnostic_log.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_files.h"
#include "imaging/safe_file_replace.h"
#include "platform/special_folders.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A file descriptor closed on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

void ReadFully(int fd, std::uint8_t* buffer, std::size_t length, const std::string& path) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::domain_error("Cannot read " + path + ": " +
                                    (n == 0 ? std::string("the file ended early") : Reason(errno)));
        done += static_cast<std::size_t>(n);
    }
}

// Two buffers kept for the thread's copies: fresh large blocks cost a page fault per 4 KB
// each time a photo is copied.
std::vector<std::uint8_t>& CopyBuffer(int which) {
    thread_local std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(1 << 20),
                                                         std::vector<std::uint8_t>(1 << 20)};
    return buffers[which];
}

// A hidden, uniquely named file in the job's folder that becomes the copy. Removed unless
// it has been given its name.
class PendingCopy {
public:
    explicit PendingCopy(const std::string& folder) {
        std::string pattern = Join(folder, ".kst-copy-XXXXXX.tmp");
        m_fd.fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (m_fd.fd < 0)
            throw std::domain_error("Cannot create a file in " + folder + ": " + Reason(errno));
        m_path = pattern;
    }
    ~PendingCopy() {
        if (!m_named)
            ::unlink(m_path.c_str());
    }
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd.fd; }

    // Copies the whole file `sourceFd` (of `size` bytes) into the pending file.
    void CopyFrom(int sourceFd, off_t size, const std::string& source) {
        std::vector<std::uint8_t>& buffer = CopyBuffer(0);
        off_t left = size;
        while (left > 0) {
            const auto chunk =
                static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(buffer.size())));
            ReadFully(sourceFd, buffer.data(), chunk, source);
            Write(buffer.data(), chunk);
            left -= static_cast<off_t>(chunk);
        }
    }

    void Write(const std::uint8_t* bytes, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(m_fd.fd, bytes + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::domain_error("Cannot write " + m_path + ": " +
                                        Reason(n == 0 ? ENOSPC : errno));
            done += static_cast<std::size_t>(n);
        }
    }

    // Closes the descriptor, for a writer that fills the file by its path.
    void Close() {
        if (m_fd.fd >= 0 && ::close(m_fd.fd) != 0) {
            m_fd.fd = -1;
            throw std::domain_error("Cannot write " + m_path + ": " + Reason(errno));
        }
        m_fd.fd = -1;
    }

    // Flushes the file to the disk: a delayed-allocation file system may only find out
    // here that the disk is full.
    void Flush(mode_t mode) {
        if (m_fd.fd < 0) {
            m_fd.fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
            if (m_fd.fd < 0)
                throw std::domain_error("Cannot open " + m_path + ": " + Reason(errno));
        }
        if (::fchmod(m_fd.fd, mode & 07777) != 0 || ::fsync(m_fd.fd) != 0)
            throw std::domain_error("Cannot write " + m_path + ": " + Reason(errno));
        Close();
    }

    // Gives the file its name unless something has that name already. False when the
    // name is taken.
    bool TakeName(const std::string& target) {
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            m_named = true;
            return true;
        }
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS)
            throw std::domain_error("Cannot create " + target + ": " + Reason(errno));
        // A file system without the no-replace rename: a hard link fails when the name is
        // taken; one without hard links (FAT disks) gets a look first.
        if (::link(m_path.c_str(), target.c_str()) == 0) {
            ::unlink(m_path.c_str());
            m_named = true;
            return true;
        }
        if (errno == EEXIST)
            return false;
        if (Exists(target))
            return false;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw std::domain_error("Cannot create " + target + ": " + Reason(errno));
        m_named = true;
        return true;
    }

private:
    Descriptor m_fd;
    std::string m_path;
    bool m_named = false;
};

// True when the two files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b, off_t size) {
    Descriptor fa{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
    Descriptor fb{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fa.fd < 0 || fb.fd < 0)
        return false;
    std::vector<std::uint8_t>& ba = CopyBuffer(0);
    std::vector<std::uint8_t>& bb = CopyBuffer(1);
    off_t left = size;
    while (left > 0) {
        const auto chunk =
            static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(ba.size())));
        ReadFully(fa.fd, ba.data(), chunk, a);
        ReadFully(fb.fd, bb.data(), chunk, b);
        if (std::memcmp(ba.data(), bb.data(), chunk) != 0)
            return false;
        left -= static_cast<off_t>(chunk);
    }
    std::uint8_t extra = 0;
    return ::read(fb.fd, &extra, 1) == 0;
}

// The picture size in the header of the JPEG file at `path` (of any name); (0, 0) when it
// cannot be read.
ImageSize WrittenPictureSize(const std::string& path) {
    try {
        Descriptor fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        struct stat info {};
        if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0 || info.st_size <= 0)
            return {};
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        ReadFully(fd.fd, bytes.data(), bytes.size(), path);
        const JpegHeaderInfo header = ReadJpegHeader(bytes);
        return {header.width, header.height};
    } catch (const std::exception&) {
        return {};
    }
}

// The name-without-extension and the extension (with its dot) of a file name; a name
// whose only dot is its first character has no extension.
std::pair<std::string, std::string> SplitName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

std::string CopyFileName(const std::string& fileName) {
    std::string name = fileName;
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr)
            c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos)
        name = "_";
    return name;
}

bool StartInstallerCopy(const std::string& folder) {
    const QString program = QString::fromStdString(ProgramFolder() + "/kestrova-setup");
    return QProcess::startDetached(program,
                                   {QStringLiteral("/copy"), QString::fromStdString(folder)});
}

CopyJob::CopyJob(CopyOptions options) : m_options(std::move(options)) {}

void CopyJob::Prepare() {
    m_folder = WithoutTrailingSlashes(m_options.targetFolder);
    if (m_options.subfolderName.empty())
        return;
    const std::string subfolder = Join(m_folder, CopyFileName(m_options.subfolderName));
    struct stat info {};
    if (::stat(subfolder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            m_folder = subfolder;
        else
            WriteLog("Copy: %s is not a folder; copying into %s\n", subfolder.c_str(),
                     m_folder.c_str());
        return;
    }
    if (::mkdir(subfolder.c_str(), 0777) == 0) {
        FlushFolderOf(subfolder);
        m_folder = subfolder;
    } else {
        WriteLog("Copy: cannot create %s (%s); copying into %s\n", subfolder.c_str(),
                 std::strerror(errno), m_folder.c_str());
    }
}

CopyOutcome CopyJob::CopyPhoto(const std::string& source) {
    CopyOutcome outcome;
    const auto slash = source.rfind('/');
    const std::string name =
        CopyFileName(slash == std::string::npos ? source : source.substr(slash + 1));
    const auto [stem, extension] = SplitName(name);
    if (m_folder.empty())
        Prepare();
    outcome.target = Join(m_folder, name);
    try {
        if (m_folder.empty())
            throw std::domain_error("Cannot copy " + source + ": no target folder was chosen");
        Descriptor sourceFd{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
        struct stat sourceInfo {};
        if (sourceFd.fd < 0 || ::fstat(sourceFd.fd, &sourceInfo) != 0)
            throw std::domain_error("Cannot read " + source + ": " + Reason(errno));
        if (!S_ISREG(sourceInfo.st_mode))
            throw std::domain_error("Cannot read " + source + ": not a file");

        std::unique_ptr<PhotoImage> shrunk;
        if (m_options.shrink) {
            std::unique_ptr<PhotoImage> photo = OpenPhoto(source, 0, 0);
            if (photo != nullptr && (photo->FileSize().width >= kCopyShrinkWidth ||
                                     photo->FileSize().height >= kCopyShrinkHeight)) {
                shrunk = photo->ScaledCopy(kCopyShrinkWidth, kCopyShrinkHeight);
                if (shrunk == nullptr)
                    throw std::domain_error("Cannot shrink " + source +
                                            ": the photo is too narrow");
            }
        }

        PendingCopy copy(m_folder);
        const mode_t mode = sourceInfo.st_mode & 0666;
        if (shrunk != nullptr) {
            copy.Close();
            try {
                shrunk->SaveJpeg(copy.Path(), source, kCopyShrinkQuality);
            } catch (const std::exception& e) {
                std::string why = e.what();
                while (!why.empty() && why.back() == '\n')
                    why.pop_back();
                throw std::domain_error(outcome.target + ": " + why);
            }
            copy.Flush(mode);
            if (WrittenPictureSize(copy.Path()) != shrunk->Size())
                throw std::domain_error("Cannot write " + outcome.target +
                                        ": the shrunk copy does not read back");
            outcome.shrunk = true;
        } else {
            copy.CopyFrom(sourceFd.fd, sourceInfo.st_size, source);
            // The copy keeps the photo's times, as a copied file does.
            const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
            ::futimens(copy.Fd(), times);
            copy.Flush(mode);
            struct stat written {};
            if (::stat(copy.Path().c_str(), &written) != 0 ||
                written.st_size != sourceInfo.st_size ||
                !SameBytes(source, copy.Path(), sourceInfo.st_size))
                throw std::domain_error("Cannot write " + outcome.target +
                                        ": the copy does not match the photo");
        }

        std::string target = outcome.target;
        for (int n = 2; Exists(target) || !copy.TakeName(target); ++n)
            target = Join(m_folder, stem + "-" + std::to_string(n) + extension);
        outcome.target = target;
        FlushFolderOf(target);
        outcome.copied = true;
    } catch (const std::exception& e) {
        WriteLog("Copy failed: %s\n", e.what());
        m_errors.push_back({outcome.target, e.what()});
        return outcome;
    }

    if (m_options.archive) {
        if (::unlink(source.c_str()) != 0) {
            const std::string why = "Copied to " + outcome.target + ", but cannot delete " +
                                    source + ": " + Reason(errno);
            WriteLog("%s\n", why.c_str());
            m_errors.push_back({outcome.target, why});
            return outcome;
        }
        FlushFolderOf(source);
        outcome.sourceDeleted = true;
    }
    outcome.ok = true;
    return outcome;
}

bool CopyJob::CopyInstaller(const InstallerStarter& start) {
    if (!m_options.copyInstaller || !CanCreateFilesIn(m_folder) || !start)
        return false;
    return start(m_folder);
}

} // namespace kestrova

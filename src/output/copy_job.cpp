/*
 * Copies photos one at a time through a temporary file that is flushed, checked and only then
 * given its name. CopyPhoto() runs CopyPhotoFile(), which calls Prepare() if no folder is settled
 * yet, and with the archive option goes on to DeleteSource(). The CopyOutcome carries the chosen
 * target and the copied companions from the first half to the second. Failures of single files do
 * not leave these methods as exceptions: they are collected in m_errors, which CopyErrorsMessage()
 * can turn into text for the user.
 */
#include "output/copy_job.h"

#include "app/diagnostic_log.h"
#include "app/file_opening.h"
#include "app/string_table.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_companions.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"
#include "imaging/video_clip.h"
#include "platform/child_program.h"
#include "platform/closing_descriptor.h"
#include "platform/durable_file.h"
#include "platform/special_folders.h"

#include <algorithm>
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
    // The size test keeps a lone "/" intact: "/media/x//" becomes "/media/x", while "//" becomes
    // "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

bool Exists(const std::string& path) {
    // lstat looks at the name itself, so a link that points to nothing still counts as taken.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Fills the buffer completely or throws. A read may return fewer bytes than asked, so the loop
// continues at the offset reached; an interrupted read is repeated, and a file that has become
// shorter ends in an error instead of an endless loop.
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
    // Each buffer holds 1,048,576 bytes. CopyInto() uses buffer 0 and SameBytes() uses both, so a
    // caller must not expect a buffer's contents to survive a call to either.
    thread_local std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(1 << 20),
                                                         std::vector<std::uint8_t>(1 << 20)};
    return buffers[which];
}

// Copies the whole file `sourceFd` (of `size` bytes) into `copy`.
void CopyInto(DurableFile& copy, int sourceFd, off_t size, const std::string& source) {
    std::vector<std::uint8_t>& buffer = CopyBuffer(0);
    off_t left = size;
    while (left > 0) {
        // The last chunk is only what is left: a file of 2,500,000 bytes goes in chunks of
        // 1,048,576, 1,048,576 and 402,848.
        const auto chunk =
            static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(buffer.size())));
        ReadFully(sourceFd, buffer.data(), chunk, source);
        copy.Write(std::span(buffer.data(), chunk));
        left -= static_cast<off_t>(chunk);
    }
}

// True when the two files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b, off_t size) {
    // `size` is the expected length of both files. An early end makes ReadFully() throw instead of
    // returning false, so callers compare the sizes first.
    ClosingDescriptor fa{OpenFileToRead(a)};
    ClosingDescriptor fb{OpenFileToRead(b)};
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
    // The loop has compared `size` bytes; one more read must find the end of the second file, or
    // that file is longer and not the same.
    std::uint8_t extra = 0;
    return ::read(fb.fd, &extra, 1) == 0;
}

// The whole file, or nothing when it cannot be read.
std::vector<std::uint8_t> ReadWholeFileOrEmpty(const std::string& path) {
    struct stat info {};
    ClosingDescriptor fd{OpenFileToRead(path, nullptr, &info)};
    if (fd.fd < 0 || info.st_size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    try {
        ReadFully(fd.fd, bytes.data(), bytes.size(), path);
    } catch (const std::exception&) {
        // A partly filled buffer is never handed out. Empty therefore means either an empty file
        // or a failed read, and CopyCompanions() tells them apart by the size from stat.
        return {};
    }
    return bytes;
}

// The picture size in the header of the JPEG file at `path` (of any name); (0, 0) when it
// cannot be read.
ImageSize WrittenPictureSize(const std::string& path) {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFileOrEmpty(path);
        if (bytes.empty())
            return {};
        const JpegHeaderInfo header = ReadJpegHeader(bytes);
        return {header.width, header.height};
    } catch (const std::exception&) {
        return {};
    }
}

// The name-without-extension and the extension (with its dot) of a file name; a name
// whose only dot is its first character has no extension.
std::pair<std::string, std::string> SplitName(const std::string& name) {
    // "IMG.1.JPG" gives "IMG.1" and ".JPG"; ".hidden" gives ".hidden" and no extension. The two
    // parts joined are always the name again, which lets a number be put between them.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

std::string CopyFileName(const std::string& fileName) {
    std::string name = fileName;
    for (char& c : name) {
        // The unsigned value matters: where char is signed, bytes from 0x80 up would be negative
        // and pass for control characters, and every UTF-8 letter outside ASCII would be lost.
        // "a/b:c.jpg" becomes "a_b_c.jpg".
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr)
            c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos)
        name = "_";
    return name;
}

std::string CopyErrorsHeading(const std::vector<CopyError>& errors) {
    // all_of is true for an empty list, hence the first test. One failure with another code, such
    // as 0 for an unreadable photo, is enough to choose the general heading.
    const bool full =
        !errors.empty() && std::all_of(errors.begin(), errors.end(), [](const auto& e) {
            return e.code == ENOSPC || e.code == EDQUOT;
        });
    return LoadString(full ? kCopyErrorsText : kCopyFailuresText);
}

std::string CopyErrorsMessage(const std::vector<CopyError>& errors) {
    std::string message = CopyErrorsHeading(errors) + "\n";
    for (std::size_t i = 0; i < errors.size() && i < kShownCopyErrors; ++i)
        message += "\n" + errors[i].reason;
    // With 11 failures, 8 are listed and the last line gives the number 3.
    if (errors.size() > kShownCopyErrors)
        message +=
            "\n" + LoadStringWithNumber(kMoreCopyFailuresText,
                                        static_cast<long long>(errors.size() - kShownCopyErrors));
    return message;
}

std::string StartInstallerCopy(const std::string& folder) {
    const std::string program = ProgramFolder() + "/kestrova-setup";
    if (const int error = StartProgram({program, "/copy", folder}); error != 0)
        return program + ": " + std::strerror(error);
    return {};
}

std::string InstallerCopyFailure(const std::string& folder, const std::string& why) {
    std::string text = LoadString(kInstallerCopyFailedText);
    // The folder is put in by a plain replacement and never used as a format string, so a "%" in
    // its name does no harm. A text without "%s" is kept as it is.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, folder);
    return text + " " + why;
}

CopyJob::CopyJob(CopyOptions options) : m_options(std::move(options)) {}

// Starts again from the options on each call, so m_folder is the target folder until a subfolder
// has proved usable. Problems with the subfolder are logged but not added to Errors(), because
// copying can still go on.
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
        // The parent folder is flushed while m_folder still names it, so that the new subfolder's
        // entry is on the disk before copies are put into it.
        FlushFolder(m_folder);
        m_folder = subfolder;
    } else {
        WriteLog("Copy: cannot create %s (%s); copying into %s\n", subfolder.c_str(),
                 std::strerror(errno), m_folder.c_str());
    }
}

CopyOutcome CopyJob::CopyPhoto(const std::string& source) {
    CopyOutcome outcome = CopyPhotoFile(source);
    // Only a checked copy under its final name sets `copied`, so a failed copy never leads to the
    // deletion of the photo.
    if (outcome.copied && m_options.archive)
        DeleteSource(source, outcome);
    return outcome;
}

CopyOutcome CopyJob::CopyPhotoFile(const std::string& source) {
    CopyOutcome outcome;
    const auto slash = source.rfind('/');
    const std::string name =
        CopyFileName(slash == std::string::npos ? source : source.substr(slash + 1));
    auto [stem, extension] = SplitName(name);
    if (m_folder.empty())
        Prepare();
    outcome.target = Join(m_folder, name);
    // Everything that can fail from here on is turned into an entry in Errors(), including the
    // lack of a target folder; the caller sees it as an outcome with `copied` false.
    try {
        if (m_folder.empty())
            throw std::domain_error("Cannot copy " + source + ": no target folder was chosen");
        struct stat sourceInfo {};
        std::string unreadable;
        // The photo is opened before any shrinking, so an unreadable one fails here with the
        // system's reason. sourceInfo then supplies the mode, size and times for the copy.
        ClosingDescriptor sourceFd{OpenFileToRead(source, &unreadable, &sourceInfo)};
        if (sourceFd.fd < 0)
            throw std::domain_error("Cannot read " + source + ": " + unreadable);

        std::vector<std::uint8_t> shrunkBytes;
        ImageSize shrunkSize;
        // A video clip is copied as it is, shrunk or not: never re-encoded.
        if (m_options.shrink && !IsClipPath(source)) {
            // A JPEG is read whole; another format for the copy's box, so that a RAW file
            // gives its camera preview instead of being developed.
            const bool jpeg = PhotoFormatOfPath(source) == PhotoFormat::Jpeg;
            std::unique_ptr<PhotoImage> photo =
                jpeg ? OpenPhoto(source, 0, 0)
                     : OpenPhoto(source, kCopyShrinkWidth, kCopyShrinkHeight);
            // One side reaching the limit is enough: 1200 x 400 is shrunk because of its width,
            // 640 x 480 is not. When this test fails, shrunkBytes stays empty, and that is what
            // selects the plain copy below.
            if (photo != nullptr && (photo->FileSize().width >= kCopyShrinkWidth ||
                                     photo->FileSize().height >= kCopyShrinkHeight)) {
                const std::unique_ptr<PhotoImage> shrunk =
                    photo->ScaledCopy(kCopyShrinkWidth, kCopyShrinkHeight);
                if (shrunk == nullptr)
                    throw std::domain_error("Cannot shrink " + source +
                                            ": the photo is too narrow");
                try {
                    shrunkBytes = shrunk->EncodeJpegFile(source, kCopyShrinkQuality);
                } catch (const std::exception& e) {
                    std::string why = e.what();
                    // The reason becomes one line in the list of failures, so line ends after the
                    // encoder's message are cut off.
                    while (!why.empty() && why.back() == '\n')
                        why.pop_back();
                    throw std::domain_error(outcome.target + ": " + why);
                }
                shrunkSize = shrunk->Size();
                // A shrunk copy is a JPEG, whatever the photo's format.
                if (!jpeg) {
                    // stem and extension must change along with the target, since the numbered
                    // names below are built from them: "A.CR2" becomes "A.jpg", then "A-2.jpg".
                    extension = ".jpg";
                    outcome.target = Join(m_folder, stem + extension);
                }
            }
        }

        DurableFile copy(outcome.target);
        // Only read and write permissions are carried over: a photo with mode 0755 gives a copy
        // with 0644.
        copy.SetMode(sourceInfo.st_mode & 0666);
        if (!shrunkBytes.empty()) {
            copy.Write(shrunkBytes);
            copy.Flush();
            // The header is read back from the temporary file. An unreadable one yields (0, 0),
            // which does not match the shrunk size, so the copy fails before it gets a name.
            if (WrittenPictureSize(copy.TemporaryPath()) != shrunkSize)
                throw DurableWriteError(DurableStep::Verify, outcome.target, 0,
                                        "the shrunk copy does not read back");
            outcome.shrunk = true;
        } else {
            CopyInto(copy, sourceFd.fd, sourceInfo.st_size, source);
            // The copy keeps the photo's times, as a copied file does.
            copy.KeepTimesOf(sourceInfo);
            copy.Flush();
            // The size is compared first because it is cheap and because SameBytes() relies on it.
            // The bytes are then read through newly opened descriptors, not taken from the copy's
            // buffer.
            struct stat written {};
            if (::fstat(copy.Descriptor(), &written) != 0 ||
                written.st_size != sourceInfo.st_size ||
                !SameBytes(source, copy.TemporaryPath(), sourceInfo.st_size))
                throw DurableWriteError(DurableStep::Verify, outcome.target, 0,
                                        "the copy does not match the photo");
        }

        // A run killed after its copy was named but before the photo left the Copy tab
        // (or, archiving, before the catalog let it go) leaves that copy behind; the next
        // run takes it instead of making "NAME-2" beside it.
        auto sameCopy = [&](const std::string& path) {
            struct stat info {};
            // lstat with the regular-file test keeps a link from counting as the copy, even when
            // it leads to a file with the same bytes.
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                return false;
            if (!shrunkBytes.empty())
                return info.st_size == static_cast<off_t>(shrunkBytes.size()) &&
                       ReadWholeFileOrEmpty(path) == shrunkBytes;
            return info.st_size == sourceInfo.st_size &&
                   SameBytes(source, path, sourceInfo.st_size);
        };
        std::string target = outcome.target;
        // The first round tries the plain name, so n starts at 2 for the next one: "A.JPG",
        // "A-2.JPG", "A-3.JPG". An identical file ends the search without a commit.
        for (int n = 2;; ++n) {
            if (sameCopy(target))
                break;
            // Exists() is only a first look. If the name is taken between it and the commit, the
            // commit returns false and the loop moves on to the next number.
            if (!Exists(target) && copy.CommitWithoutReplacing(target))
                break;
            target = Join(m_folder, stem + "-" + std::to_string(n) + extension);
        }
        outcome.target = target;
        outcome.copied = true;
        // For an archive the photo is not finished until its file is gone, so DeleteSource() is
        // what sets `ok` then.
        outcome.ok = !m_options.archive;
        if (shrunkBytes.empty())
            CopyCompanions(source, outcome);
    } catch (const DurableWriteError& e) {
        // The write error is caught apart from the others to keep its error number, by which
        // CopyErrorsHeading() recognizes a full target.
        WriteLog("Copy failed: %s\n", e.what());
        m_errors.push_back({outcome.target, e.what(), e.Code()});
    } catch (const std::exception& e) {
        WriteLog("Copy failed: %s\n", e.what());
        m_errors.push_back({outcome.target, e.what()});
    }
    return outcome;
}

void CopyJob::CopyCompanions(const std::string& source, CopyOutcome& outcome) {
    const std::string sourceStem = SplitName(source).first;
    const std::string targetStem = SplitName(outcome.target).first;
    for (const std::string& companion : CompanionFilesOf(source)) {
        // A companion keeps whatever follows the photo's full name or its stem. With "A.CR2"
        // copied as "A-2.CR2", "A.CR2.xmp" becomes "A-2.CR2.xmp" and "A.xmp" becomes "A-2.xmp", so
        // they still belong together.
        const std::string target = companion.compare(0, source.size(), source) == 0
                                       ? outcome.target + companion.substr(source.size())
                                       : targetStem + companion.substr(sourceStem.size());
        try {
            struct stat info {};
            if (::stat(companion.c_str(), &info) != 0)
                continue;
            const std::vector<std::uint8_t> bytes = ReadWholeFileOrEmpty(companion);
            if (bytes.size() != static_cast<std::size_t>(info.st_size))
                throw std::domain_error("Cannot read " + companion);
            DurableFile copy(target);
            copy.SetMode(info.st_mode & 0666);
            copy.Write(bytes);
            copy.KeepTimesOf(info);
            // A file already under the companion's name is accepted if its bytes are equal, as
            // after an interrupted run; any other content is left alone and reported.
            if (!copy.CommitWithoutReplacing() && ReadWholeFileOrEmpty(target) != bytes)
                throw std::domain_error("Cannot copy " + companion + ": " + target +
                                        " is there already");
            // Reached only when the companion's copy is in place, because DeleteSource() deletes
            // exactly the files in this list.
            outcome.companionsCopied.push_back(companion);
        } catch (const std::exception& e) {
            // The photo is copied; a companion that is not stays behind (and is not deleted
            // by an archive), and the run says so.
            WriteLog("Copy failed: %s\n", e.what());
            m_errors.push_back({target, e.what()});
        }
    }
}

bool CopyJob::DeleteSource(const std::string& source, CopyOutcome& outcome) {
    // Companions go first, and one that cannot be deleted is only logged. The photo's own deletion
    // alone decides the result and the entry in Errors().
    for (const std::string& companion : outcome.companionsCopied) {
        try {
            RemoveDurably(companion);
        } catch (const DurableWriteError& e) {
            WriteLog("Cannot delete %s: %s\n", companion.c_str(), e.Reason().c_str());
        }
    }
    try {
        RemoveDurably(source);
    } catch (const DurableWriteError& e) {
        const std::string why =
            "Copied to " + outcome.target + ", but cannot delete " + source + ": " + e.Reason();
        WriteLog("%s\n", why.c_str());
        m_errors.push_back({outcome.target, why});
        return false;
    }
    outcome.sourceDeleted = true;
    outcome.ok = true;
    return true;
}

bool CopyJob::CopyInstaller(const InstallerStarter& start) {
    // The cheap option test comes first, so no probe file is made when no installer is wanted.
    // Prepare() must have settled the folder before. These refusals return false without an entry
    // in Errors(); only a failed start adds one.
    if (!m_options.copyInstaller || !CanCreateFilesIn(m_folder) || !start)
        return false;
    const std::string why = start(m_folder);
    if (why.empty())
        return true;
    m_errors.push_back({m_folder, InstallerCopyFailure(m_folder, why)});
    return false;
}

} // namespace kestrova

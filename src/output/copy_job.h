#pragma once
// CopyJob: one copy run's file work. It settles the folder the copies go to, copies each
// photo file there under a name that is not taken yet, shrinks it when asked, deletes the
// original for an archive, and keeps the list of copies that failed.
//
// Safety rules of every copy:
// - The new file is written to a hidden temporary file in the job's folder, flushed to the
//   disk and checked (a plain copy byte for byte against the photo, a shrunk one by its
//   size and its picture's dimensions) before it takes its name. A full disk or any other
//   failure leaves no partial file behind and never touches the photo.
// - The name is taken without replacing anything: an existing file, folder or link of the
//   name makes it "NAME-2.EXT", "NAME-3.EXT", … and a name that turns up meanwhile is
//   skipped the same way; a file there that holds the very copy counts as the copy.
// - The name comes from the photo's file name with "/" and the characters a removable
//   disk cannot hold replaced, so no name from the catalog leads out of the job's folder.
// - An archive deletes the photo file only after its copy has been checked.
//
// Every call blocks on the file system. Main thread.

#include "output/copy_options.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrova {

// Shrinking: photos at least this wide or this high are fitted into the box.
inline constexpr int kCopyShrinkWidth = 800;
inline constexpr int kCopyShrinkHeight = 600;
inline constexpr int kCopyShrinkQuality = 65;

struct CopyError {
    std::string target; // the path the copy was meant for
    std::string reason; // the file and what went wrong
    int code = 0;       // the system's error number of a failed write (ENOSPC...), else 0
};

// What the end of a copy run with failures says: each failure's file and reason under
// "Errors were encountered during the copy operation:", or, when every failure is a full
// target (no space, no free inode, quota), text 21550 with its advice on disk space. At
// most kShownCopyErrors failures are listed, then how many more there were.
inline constexpr int kCopyFailuresText = 23309;
inline constexpr int kMoreCopyFailuresText = 23310;
inline constexpr int kInstallerCopyFailedText = 23323;
inline constexpr std::size_t kShownCopyErrors = 8;
std::string CopyErrorsHeading(const std::vector<CopyError>& errors);
std::string CopyErrorsMessage(const std::vector<CopyError>& errors);

// The outcome of one photo.
struct CopyOutcome {
    bool ok = false;     // the photo is done: copied, and with archive its file deleted
    bool copied = false; // the copy exists under `target`
    bool shrunk = false;
    bool sourceDeleted = false;
    std::string target; // where the copy is (or was meant to go)
    // The photo's companions (imaging/photo_companions.h: its sidecar, a pair's RAW) copied
    // beside a full copy under the copy's name; an archive deletes them with the photo.
    std::vector<std::string> companionsCopied;
};

// The name a copy of `fileName` may take: "/" and \ : * ? " < > | and control characters
// become "_"; a name that is empty or only dots becomes "_" (so never "." or "..").
std::string CopyFileName(const std::string& fileName);

// Starts `kestrova-setup /copy FOLDER` from the program's own folder without waiting.
// Returns the empty string, or when it cannot be started the program's path and the
// system's reason.
std::string StartInstallerCopy(const std::string& folder);

// The line a copy run's failures list for an installer copy that did not start or did not
// complete into `folder`: text 23323 with the folder, then `why`.
std::string InstallerCopyFailure(const std::string& folder, const std::string& why);

class CopyJob {
public:
    // Starts the installer copy into `folder`; the empty string when it went, else why not.
    using InstallerStarter = std::function<std::string(const std::string& folder)>;

    explicit CopyJob(CopyOptions options);

    // The folder copies go to: the target folder, or with a subfolder name its subfolder
    // (the name made fit for a file name, as CopyFileName does). An existing folder of that
    // name is used, a missing one created; when neither works (a file has the name, the
    // folder cannot be made) the copies go to the target folder itself.
    void Prepare();
    const std::string& Folder() const { return m_folder; }
    const CopyOptions& Options() const { return m_options; }

    // Copies the photo file at `source` into Folder() (prepared first when it was not), shrinking
    // it with the shrink option (a photo at least 800 wide or 600 high becomes a quality-65 JPEG
    // that fits 800 x 600, keeping the photo's Exif, APP13 and comment segments; smaller photos and
    // ones that cannot be opened are copied byte for byte), then, with the archive option, deletes
    // `source`. A failure records the target path and the reason in Errors().
    CopyOutcome CopyPhoto(const std::string& source);

    // The two halves of CopyPhoto, for a run that changes the catalog between them: the
    // copy alone (never deleting `source`; a copy of the same content under the name,
    // left by an earlier, killed run, is taken instead of a new "NAME-2"), then the
    // deletion of `source` (its folder flushed). DeleteSource records a failure in
    // Errors() and returns false.
    CopyOutcome CopyPhotoFile(const std::string& source);
    bool DeleteSource(const std::string& source, CopyOutcome& outcome);
    void CopyCompanions(const std::string& source, CopyOutcome& outcome);

    // With the installer option and a writable job folder, starts the installer copy into
    // it through `start`. True when it was started; a start that fails is recorded in
    // Errors() (InstallerCopyFailure) with the starter's reason.
    bool CopyInstaller(const InstallerStarter& start = StartInstallerCopy);

    const std::vector<CopyError>& Errors() const { return m_errors; }

private:
    CopyOptions m_options;
    std::string m_folder;
    std::vector<CopyError> m_errors;
};

} // namespace kestrova

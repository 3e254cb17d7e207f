#pragma once
// The choices of a copy run and the checks of the copy dialog's "Start Copying", without
// the dialog's drawing: the histories of target folders and subfolder names, the four
// boxes as last confirmed, and the refusals of a missing or unwritable target folder.
//
// Everything blocks on the catalog file (histories), the preference store and, for the
// target checks, the target folder. Main thread.

#include "app/string_table.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class MessageDialog;
class PhotoCatalog;
class PreferenceStore;

// The result of the copy dialog.
struct CopyOptions {
    std::string targetFolder;   // as typed or chosen
    std::string subfolderName;  // empty when "Place photos in new subfolder" is off
    bool shrink = false;        // "Shrink photos"
    bool archive = false;       // "Delete photos after copying (archive)"
    bool copyInstaller = false; // "Copy Kestrova installer"
};

// The options dialog's labels, top to bottom ("%1" is the product's brand text).
inline constexpr int kCopyToLabel = 21538;
inline constexpr int kCopyBrowseEntry = 21539;
inline constexpr int kCopyBrowseTitle = 21540;
inline constexpr int kCopyNewFolderLabel = 21541;
inline constexpr int kCopyShrinkLabel = 21542;
inline constexpr int kCopyArchiveLabel = 21543;
inline constexpr int kCopyInstallerLabel = 21544;
inline constexpr int kCopyStartButton = 21545;

inline constexpr int kNoPhotosToCopyText = 21546;
inline constexpr int kCopyFolderMissingText = 21547;
inline constexpr int kCopyFolderNotWritableText = 21548;
inline constexpr int kCopyArchiveShrinkQuestion = 21549;
inline constexpr int kCopyErrorsText = 21550;
inline constexpr const char* kDefaultCopySubfolder = "Copied Photos";

// Preferences (booleans, default false): the dialog's boxes as last confirmed.
inline constexpr const char* kCopyNewFolderKey = "CopyNewFolder";
inline constexpr const char* kCopyDownsizeKey = "CopyDownsize";
inline constexpr const char* kCopyArchiveKey = "CopyArchive";
inline constexpr const char* kCopyInstallerKey = "CopyInstaller";

// The histories, kept in the catalog as string lists, most recent first.
inline constexpr const char* kCopyPathHistory = "CopyPathHistory";
inline constexpr int kCopyPathHistoryMaximum = 6;
inline constexpr const char* kCopyNewFolderHistory = "CopyNewFolderHistory";
inline constexpr int kCopyNewFolderHistoryMaximum = 4;

// The texts of a history, most recent first.
std::vector<std::string> ReadCopyHistory(PhotoCatalog& catalog, const char* name, int maximum);
// Puts `text` first: a text already there (ignoring letter case, as the catalog's string
// lists compare) moves to the front, a new one is added and, when the list is full, the
// last one drops out. One catalog change.
void AddToCopyHistory(PhotoCatalog& catalog, const char* name, int maximum,
                      const std::string& text);
// Takes `text` out of the history; false when it is not there.
bool RemoveFromCopyHistory(PhotoCatalog& catalog, const char* name, int maximum,
                           const std::string& text);

enum class CopyTargetCheck {
    kUsable,
    kMissing,     // the folder, or a folder on its path, does not exist
    kNotWritable, // not a folder, or no file can be created in it
};
// The dialog's checks of a target folder. The writability test creates and deletes a
// uniquely named, hidden file, so no file of the user's is ever replaced. For a folder
// that is not writable, `why` (when given) says why: "not a folder", or the system's text
// ("No space left on device" for a disk without a free inode).
CopyTargetCheck CheckCopyTarget(const std::string& folder, std::string* why = nullptr);
// Whether a new file can be created in `folder` (the test above alone).
bool CanCreateFilesIn(const std::string& folder, std::string* why = nullptr);
// The message of a folder that is not writable: text 21548, then the folder and why.
inline constexpr int kNotAFolderText = 23308;
std::string CopyFolderNotWritableMessage(const std::string& folder, const std::string& why);

// The copy dialog's state and its "Start Copying" rules. Opening it prepares the
// histories: an empty path history gets the desktop folder, and an empty subfolder history,
// or one whose first entry is empty, gets "Copied Photos".
class CopyOptionsForm {
public:
    CopyOptionsForm(PhotoCatalog& catalog, PreferenceStore& preferences, MessageDialog& dialog);

    // The lists as the dialog shows them, first entry first.
    std::vector<std::string> PathHistory() const;
    std::vector<std::string> SubfolderHistory() const;
    // The boxes as last confirmed.
    bool NewFolderBox() const { return m_newFolder; }
    bool ShrinkBox() const { return m_shrink; }
    bool ArchiveBox() const { return m_archive; }
    bool InstallerBox() const { return m_installer; }

    // The target folder's text changed to something new (typed or chosen through
    // "Browse..."): it goes to the front of the path history.
    void TargetTextChanged(const std::string& text);

    // "Start Copying": stores the shrink, archive and installer boxes, refuses a missing
    // folder (message, history kept) and an unwritable one (message, taken out of the
    // history), asks before an archive of shrunk copies, then stores the subfolder box,
    // adds the folder and a non-empty subfolder name to their histories and returns the
    // options. Nothing when the dialog stays open.
    std::optional<CopyOptions> StartCopying(const std::string& targetText, bool newFolder,
                                            const std::string& subfolderText, bool shrink,
                                            bool archive, bool copyInstaller);

private:
    PhotoCatalog& m_catalog;
    PreferenceStore& m_preferences;
    MessageDialog& m_dialog;
    bool m_newFolder = false;
    bool m_shrink = false;
    bool m_archive = false;
    bool m_installer = false;
};

} // namespace kestrova

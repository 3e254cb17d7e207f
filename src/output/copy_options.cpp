/*
 * Keeps the choices for a copy run and checks them before it starts. The target paths and
 * subfolder names are histories in the catalog with the newest entry first, while the yes/no
 * choices live in the preferences. CopyOptionsForm fills both histories with defaults when it is
 * made, and StartCopying() stores the choices, tests the target by creating a file in it, asks
 * about risky combinations and returns the finished CopyOptions, or nothing when the run must not
 * start.
 */
#include "output/copy_options.h"

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/shared_strings.h"
#include "catalog/string_list.h"
#include "platform/ascii_case.h"
#include "platform/special_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Writes the history as `items`, first entry first. A list ordered by key shows its oldest
// row first, so the rows are made again in the wanted order.
void RewriteHistory(PhotoCatalog& catalog, const char* name, int maximum,
                    const std::vector<std::string>& items) {
    CatalogChange change(catalog);
    StringList list(catalog, name, maximum, StringList::Order::ByKey);
    SharedStrings strings(catalog);
    // Row 0 is released again and again until the category is empty. The guard ends the loop after
    // 100,000 rounds should the count ever fail to fall.
    for (int guard = 0; strings.CountCategory(list.Category()) > 0 && guard < 100000; ++guard)
        strings.ReleaseString(strings.KeyAt(list.Category(), 0, false));
    for (const std::string& item : items)
        list.Add(item);
    change.Done();
}

} // namespace

std::vector<std::string> ReadCopyHistory(PhotoCatalog& catalog, const char* name, int maximum) {
    StringList list(catalog, name, maximum, StringList::Order::ByKey);
    std::vector<std::string> items;
    const std::int32_t count = list.Count();
    for (std::int32_t i = 0; i < count; ++i)
        items.push_back(list.Item(i));
    return items;
}

void AddToCopyHistory(PhotoCatalog& catalog, const char* name, int maximum,
                      const std::string& text) {
    std::vector<std::string> items = ReadCopyHistory(catalog, name, maximum);
    // Text that is already in front needs no rewrite of the rows. The comparison is exact, so the
    // same text in other letter case goes on and replaces the old spelling.
    if (!items.empty() && items.front() == text)
        return;
    std::erase_if(items,
                  [&](const std::string& item) { return EqualsIgnoringAsciiCase(item, text); });
    // The new text goes in before the cut, so the oldest entry is the one dropped: with a maximum
    // of 3, adding "D" to A, B, C leaves D, A, B. Adding "c" instead leaves c, A, B. A maximum of
    // 0 or less cuts nothing here.
    items.insert(items.begin(), text);
    if (maximum > 0 && static_cast<int>(items.size()) > maximum)
        items.resize(static_cast<std::size_t>(maximum));
    RewriteHistory(catalog, name, maximum, items);
}

bool RemoveFromCopyHistory(PhotoCatalog& catalog, const char* name, int maximum,
                           const std::string& text) {
    StringList list(catalog, name, maximum, StringList::Order::ByKey);
    return list.Remove(text);
}

// Tests the folder by really creating a file, which covers permissions and read-only mounts alike.
// `why` may be null and is written only on failure.
bool CanCreateFilesIn(const std::string& folder, std::string* why) {
    std::string probe =
        (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + ".x###x-XXXXXX";
    // mkostemp replaces the six X's inside `probe` itself, so the string must be writable and
    // afterwards holds the name that unlink has to remove.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        if (why != nullptr)
            *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

CopyTargetCheck CheckCopyTarget(const std::string& folder, std::string* why) {
    if (folder.empty())
        return CopyTargetCheck::kMissing;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        // These errors mean that there is no such folder or no medium in the drive, and `why`
        // stays untouched. Others, such as EACCES on a parent folder, count as not writable and
        // carry the system's reason.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENOMEDIUM || errno == ENODEV)
            return CopyTargetCheck::kMissing;
        if (why != nullptr)
            *why = std::strerror(errno);
        return CopyTargetCheck::kNotWritable;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (why != nullptr)
            *why = LoadString(kNotAFolderText);
        return CopyTargetCheck::kNotWritable;
    }
    if (!CanCreateFilesIn(folder, why))
        return CopyTargetCheck::kNotWritable;
    return CopyTargetCheck::kUsable;
}

std::string CopyFolderNotWritableMessage(const std::string& folder, const std::string& why) {
    return LoadString(kCopyFolderNotWritableText) + "\n\n" + folder + ": " + why;
}

CopyOptionsForm::CopyOptionsForm(PhotoCatalog& catalog, PreferenceStore& preferences,
                                 MessageDialog& dialog)
    : m_catalog(catalog), m_preferences(preferences), m_dialog(dialog) {
    // An empty history gets the desktop folder, so the form has a path to offer from the start.
    if (PathHistory().empty())
        AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, DesktopFolder());
    const std::vector<std::string> names = SubfolderHistory();
    // An empty first entry also counts as having no name: the default is then put in front of it.
    if (names.empty() || names.front().empty())
        AddToCopyHistory(m_catalog, kCopyNewFolderHistory, kCopyNewFolderHistoryMaximum,
                         kDefaultCopySubfolder);
    m_newFolder = m_preferences.ReadBool(kCopyNewFolderKey);
    m_shrink = m_preferences.ReadBool(kCopyDownsizeKey);
    m_archive = m_preferences.ReadBool(kCopyArchiveKey);
    m_installer = m_preferences.ReadBool(kCopyInstallerKey);
}

std::vector<std::string> CopyOptionsForm::PathHistory() const {
    return ReadCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum);
}

std::vector<std::string> CopyOptionsForm::SubfolderHistory() const {
    return ReadCopyHistory(m_catalog, kCopyNewFolderHistory, kCopyNewFolderHistoryMaximum);
}

void CopyOptionsForm::TargetTextChanged(const std::string& text) {
    if (!text.empty())
        AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, text);
}

std::optional<CopyOptions> CopyOptionsForm::StartCopying(const std::string& targetText,
                                                         bool newFolder,
                                                         const std::string& subfolderText,
                                                         bool shrink, bool archive,
                                                         bool copyInstaller) {
    // These three choices are stored before the target is checked, so they are kept even when the
    // run is refused. The subfolder choice is stored only once the run is accepted.
    m_archive = archive;
    m_installer = copyInstaller;
    m_shrink = shrink;
    m_preferences.WriteBool(kCopyArchiveKey, archive);
    m_preferences.WriteBool(kCopyInstallerKey, copyInstaller);
    m_preferences.WriteBool(kCopyDownsizeKey, shrink);

    std::string why;
    switch (CheckCopyTarget(targetText, &why)) {
    case CopyTargetCheck::kMissing:
        m_dialog.Show(LoadString(kCopyFolderMissingText), false);
        return std::nullopt;
    case CopyTargetCheck::kNotWritable:
        m_dialog.Show(CopyFolderNotWritableMessage(targetText, why), false);
        // A folder that refuses new files leaves the history, whereas a missing one stays, since
        // it may be a removable disk that is not plugged in.
        RemoveFromCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, targetText);
        return std::nullopt;
    case CopyTargetCheck::kUsable:
        break;
    }
    // Archiving deletes the original, so together with shrinking only the smaller picture would
    // remain. The run goes on only if the user agrees.
    if (archive && shrink && !m_dialog.Show(LoadString(kCopyArchiveShrinkQuestion), true))
        return std::nullopt;

    m_newFolder = newFolder;
    m_preferences.WriteBool(kCopyNewFolderKey, newFolder);
    CopyOptions options;
    options.targetFolder = targetText;
    // An empty name makes CopyJob copy straight into the target folder, and it is not added to the
    // subfolder history below.
    options.subfolderName = newFolder ? subfolderText : std::string();
    options.shrink = shrink;
    options.archive = archive;
    options.copyInstaller = copyInstaller;
    AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, targetText);
    if (!options.subfolderName.empty())
        AddToCopyHistory(m_catalog, kCopyNewFolderHistory, kCopyNewFolderHistoryMaximum,
                         options.subfolderName);
    return options;
}

} // namespace kestrova

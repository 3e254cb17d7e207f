// PhotoCatalog: where the catalog's files live. Opening at start-up moves an earlier version's
// files from the pictures folder and keeps a backup before an upgrade; defragmenting
// replaces the file with a compact copy in one rename.

#include "catalog/photo_catalog.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/catalog_snapshots.h"
#include "catalog/library_folders.h"
#include "platform/closing_descriptor.h"
#include "platform/durable_file.h"
#include "platform/path_presence.h"
#include "platform/special_folders.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

std::string TextOr(int number, const char* fallback) {
    std::string text = LoadString(number);
    return text.empty() ? std::string(fallback) : text;
}

// The program's own "%s.old[%d]" text filled in without handing it to printf.
std::string BackupName(const std::string& catalogPath, int n) {
    std::string pattern = TextOr(5053, "%s.old[%d]");
    std::string result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            result += pattern[i + 1] == 's' ? catalogPath : std::to_string(n);
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

// Copies `from` into a durable write of `to`: with `overwrite` it replaces `to`
// atomically, without it it fails with EEXIST when `to` exists. Either way `to` is never
// seen half-written. Returns 0 or the errno of the failing step.
int CopyFileSafely(const std::string& from, const std::string& to, bool overwrite) {
    const ClosingDescriptor input{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (input.fd < 0 || ::fstat(input.fd, &info) != 0)
        return errno;
    try {
        DurableFile out(to);
        out.SetMode(info.st_mode);
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(input.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            out.Write(std::span(buffer.data(), static_cast<std::size_t>(n)));
        }
        if (overwrite)
            out.Commit();
        else if (!out.CommitWithoutReplacing())
            return EEXIST;
    } catch (const DurableWriteError& e) {
        WriteLog("%s\n", e.what());
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

// Moves a file of an earlier version from the pictures folder to its new place.
void MoveOldFile(const std::string& oldPath, const std::string& newPath, bool isCatalog) {
    // A file that cannot be seen properly counts as there, so that it is never overwritten.
    if (PathIsThere(newPath, false) || !PathIsThere(oldPath, false))
        return;
    if (isCatalog) {
        // Opening it rolls back a journal that a killed run left beside it, so that the
        // copy is whole. A file that does not open is moved as it is.
        try {
            PhotoCatalog::ReadVersion(oldPath);
        } catch (const std::exception&) {
        }
    }
    if (CopyFileSafely(oldPath, newPath, true) != 0) {
        WriteLog("Could not move %s to %s\n", oldPath.c_str(), newPath.c_str());
        return;
    }
    try {
        RemoveDurably(oldPath);
    } catch (const DurableWriteError& e) {
        WriteLog("%s\n", e.what());
    }
}

} // namespace

void PhotoCatalog::RefuseEmptiedCatalog(const std::string& path, const std::string& thumbnailPath) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0)
        return;
    // An empty file is a new catalog to SQLite. Where the folder shows that a catalog was
    // kept here, the file lost it: opening it would rebuild the catalog from the photo
    // files alone and lose whatever only the catalog held.
    const std::vector<CatalogSnapshot> snapshots = ListSnapshots(path);
    const auto holdsData = [](const std::string& file) {
        struct stat other {};
        return ::stat(file.c_str(), &other) == 0 && S_ISREG(other.st_mode) && other.st_size > 0;
    };
    const std::string folder = FolderOfPath(path);
    const std::string thumbnails =
        !thumbnailPath.empty() ? thumbnailPath : folder + "/" + TextOr(105, "tarnwell.thumbs");
    if (snapshots.empty() && !holdsData(CheckRecordPath(path)) && !holdsData(thumbnails) &&
        !holdsData(BackupName(path, 1)))
        return;
    const std::string message = path +
                                ": the catalog is damaged: the file is empty, but a catalog was "
                                "kept here before. It is left as it is. " +
                                SnapshotAdvice(path);
    WriteLog("%s\n", message.c_str());
    throw std::domain_error(message);
}

std::string PhotoCatalog::CatalogFolder() {
    return RemovableMediaMode() ? ProgramFolder() : UserDataFolder();
}

std::string PhotoCatalog::ChosenServer() {
    if (const char* given = std::getenv("KESTROVA_CATALOG"); given && IsServerLocation(given))
        return given;
    Preferences preferences;
    std::string kept = preferences.ReadString(kCatalogServerPreference);
    return IsServerLocation(kept) ? kept : std::string();
}

bool PhotoCatalog::OpenAtStartup(MessageDialog* dialog) {
    if (const std::string server = ChosenServer(); !server.empty())
        return OpenServerAtStartup(dialog, server);
    return OpenFileAtStartup(dialog);
}

bool PhotoCatalog::OpenFileAtStartup(MessageDialog* dialog) {
    const bool removable = RemovableMediaMode();
    return OpenAtStartup(dialog, CatalogFolder(), removable ? std::string() : PicturesFolder(),
                         removable);
}

std::string PhotoCatalog::ServerLibraryFolder(const std::string& folder, const Guid& catalog) {
    return folder + "/libraries/" + GuidToText(catalog);
}

std::string PhotoCatalog::ServerThumbnailPath(const std::string& folder, const Guid& catalog) {
    return ServerLibraryFolder(folder, catalog) + "/" + TextOr(105, "tarnwell.thumbs");
}

CatalogPlace PhotoCatalog::Place() const {
    if (!OnServer())
        return {m_location, {}, {}};
    return {m_location, m_serverPassword, ServerLibraryFolder(CatalogFolder(), CatalogGuid())};
}

bool PhotoCatalog::OpenServerAtStartup(MessageDialog* dialog, const std::string& location) {
    (void)dialog;
    // Nothing of an earlier version to move or keep: a server's catalog was made by this
    // one, or copied into it whole. A catalog too new is refused by Open.
    if (!Open(location))
        return false;
    SetLibraryFolders(ReadLibraryFolders(*this));
    // The thumbnails are this machine's own, beside its other files, by the catalog's
    // identity: every machine keeps its own, and none of them lives on the server.
    m_thumbnailPath = ServerThumbnailPath(CatalogFolder(), CatalogGuid());
    std::error_code ignored;
    fs::create_directories(fs::path(m_thumbnailPath).parent_path(), ignored);
    return true;
}

bool PhotoCatalog::OpenAtStartup(MessageDialog* dialog, const std::string& folder,
                                 const std::string& picturesFolder, bool removableMedia) {
    if (!removableMedia) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    const std::string catalogName = TextOr(107, "tarnwell.db");
    const std::string thumbnailName = TextOr(105, "tarnwell.thumbs");
    const std::string catalogPath = folder + "/" + catalogName;
    const std::string thumbnailPath = folder + "/" + thumbnailName;

    // A catalog on a file system other computers reach is only read: nothing is moved,
    // kept or written beside it, and its thumbnails are this machine's own.
    if (!SharedFileSystemReason(catalogPath).empty()) {
        if (!Open(catalogPath))
            return false;
        SetLibraryFolders(ReadLibraryFolders(*this));
        m_thumbnailPath = ServerThumbnailPath(DataHomeFolder() + "/Kestrova", CatalogGuid());
        std::error_code ignored;
        fs::create_directories(fs::path(m_thumbnailPath).parent_path(), ignored);
        return true;
    }

    if (!removableMedia && !picturesFolder.empty()) {
        MoveOldFile(picturesFolder + "/" + catalogName, catalogPath, true);
        MoveOldFile(picturesFolder + "/" + thumbnailName, thumbnailPath, false);
    }

    RefuseEmptiedCatalog(catalogPath, thumbnailPath);
    // Reading the version rolls back a journal that a run ended half-way left: Open
    // learns from here that there was one.
    struct stat journal {};
    m_journalSeen =
        ::stat((catalogPath + "-journal").c_str(), &journal) == 0 && journal.st_size > 0;
    const int version = ReadVersion(catalogPath, m_busyTimeoutMs);
    // Version 11 is one that Open() turns back into 10, so only later ones are refused.
    if (version > kCurrentVersion + 1) {
        if (dialog)
            dialog->Show(LoadBrandText(5197), false);
        return false;
    }
    if (version < kCurrentVersion) {
        // Keep the old catalog as it was before the upgrade changes it. A missing
        // catalog makes the first copy fail and nothing is kept.
        for (int n = 1;; ++n) {
            const int rc = CopyFileSafely(catalogPath, BackupName(catalogPath, n), false);
            if (rc != EEXIST)
                break;
        }
    }
    if (!Open(catalogPath))
        return false;
    SetLibraryFolders(ReadLibraryFolders(*this));
    m_thumbnailPath = thumbnailPath;
    return true;
}

bool PhotoCatalog::Defragment() {
    if (!IsOpen())
        return false;
    if (m_db->Sqlite() == nullptr)
        return true; // a server keeps its own storage compact
    const std::string path = m_path;
    const std::string target = DefragmentedCopyPath(path);
    std::error_code ignored;
    try {
        Commit();
        // A copy left by a run that was killed half-way is of no use.
        fs::remove(target, ignored);
        fs::remove(target + "-journal", ignored);
        SqliteStatement(File(), "VACUUM INTO ?1").Bind(1, target).Run();
        FlushFileToDisk(target);
    } catch (const std::exception& e) {
        WriteLog("Defragmenting %s: %s\n", path.c_str(), e.what());
        fs::remove(target, ignored);
        return false;
    }
    // From here the catalog is closed: the compact copy replaces it in one rename, so a
    // kill at any moment leaves either the old or the new file under the catalog's name.
    const bool wasSound = m_sound.has_value();
    const std::time_t lastWholeCheck = m_lastWholeCheck;
    m_db->Close();
    bool renamed = true;
    try {
        RenameDurably(target, path);
    } catch (const DurableWriteError& e) {
        WriteLog("Defragmenting %s: %s\n", path.c_str(), e.what());
        renamed = e.Step() != DurableStep::Rename;
        if (!renamed)
            fs::remove(target, ignored);
    }
    // Reattach (creation steps, no version step). A failure here leaves the catalog
    // closed and is the caller's error to report: the file itself is whole.
    OpenFile(path);
    if (wasSound && !m_sound && renamed) {
        // SQLite wrote the copy from a file known to be sound: it needs no check of its own.
        m_sound = CurrentFileState();
        m_lastWholeCheck = lastWholeCheck;
        WriteCheckRecord(m_path, {*m_sound, m_lastWholeCheck});
    }
    RunCreationSteps();
    Commit();
    return renamed;
}

} // namespace kestrova

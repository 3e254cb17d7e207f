/*
 * Lists the photos and clips of a memory card or camera, copies the ticked ones into dated folders
 * and records the copies in the catalog. Cards and cameras sit behind one source interface, so the
 * listing and import steps are the same for both. Listing learns each item's fingerprint, date and
 * library mark from its bytes; importing reads the bytes again and decides afresh what is a
 * duplicate. A copy goes from memory to a temporary file, is read back for a hash check and then
 * gets its final name. Catalog rows follow, and deletions from the device come last. A failed copy
 * ends the copying, but the copies already made are still recorded.
 */
#include "discovery/device_import.h"

#include "app/diagnostic_log.h"
#include "app/file_opening.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "imaging/jpeg_image.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "imaging/video_clip.h"
#include "platform/durable_file.h"
#include "platform/mounts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// The largest file a device item may be: a clip of a few hours.
constexpr std::uint64_t kMaxItemBytes = GphotoCamera::kMaxFileBytes;

// A device names its own files (a phone's or camera's firmware, whatever it is): only a
// plain name of a photo or clip is taken, so that no name can lead a copy out of the
// destination ("DCIM/../../.profile.jpg") or be hidden.
bool IsDeviceItemName(std::string_view name) {
    // The empty test must come first, since front() on an empty view is undefined. A NUL is
    // refused because the name later becomes part of a C string path, which would end at that byte
    // and name another file.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && (IsPhotoPath(name) || IsClipPath(name));
}

std::string Reason(int code) {
    return std::strerror(code);
}

// Item paths are kept relative to the mount point and start with "/DCIM", so a real path is simply
// m_root followed by item.path.
class CardSource final : public DeviceSource {
public:
    explicit CardSource(std::string mountPoint) : m_root(std::move(mountPoint)) {
        // "/media/card//" becomes "/media/card", so that paths and messages have no doubled slash;
        // a lone "/" is kept, as the root would otherwise be empty.
        while (m_root.size() > 1 && m_root.back() == '/')
            m_root.pop_back();
    }
    std::string Name() const override { return "the card in " + m_root; }

    // Walks the tree with an explicit stack instead of recursion, so a deep folder tree cannot
    // exhaust the call stack. A folder's own files are listed before those of its subfolders.
    std::vector<DeviceItem> List() override {
        std::vector<DeviceItem> items;
        std::vector<std::string> stack{"/DCIM"};
        // stat() follows symbolic links, so a link may lead back up the tree. Remembering the
        // device and inode of the subfolders met keeps the walk from going round forever.
        std::set<std::pair<dev_t, ino_t>> visited;
        bool sawDcim = false;
        while (!stack.empty()) {
            const std::string folder = std::move(stack.back());
            stack.pop_back();
            const std::string real = m_root + folder;
            DIR* dir = ::opendir(real.c_str());
            if (!dir) {
                // Only an unreadable DCIM folder fails the listing; a subfolder that cannot be
                // opened is passed over and the rest of the card is still listed.
                if (folder == "/DCIM")
                    throw std::runtime_error(Name() + ": cannot read " + real + ": " +
                                             Reason(errno));
                continue;
            }
            sawDcim = true;
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            ::closedir(dir);
            // readdir() gives names in no particular order; sorting makes the list the same each
            // time for the same card.
            std::sort(names.begin(), names.end());
            std::vector<std::string> folders;
            for (const std::string& name : names) {
                struct stat info {};
                // An entry that cannot be examined, such as a link whose target is gone, is left
                // out without failing the listing.
                if (::stat((real + "/" + name).c_str(), &info) != 0)
                    continue;
                if (S_ISDIR(info.st_mode)) {
                    if (visited.emplace(info.st_dev, info.st_ino).second)
                        folders.push_back(folder + "/" + name);
                } else if (S_ISREG(info.st_mode) && IsDeviceItemName(name)) {
                    DeviceItem item;
                    item.path = folder + "/" + name;
                    item.name = name;
                    item.size = static_cast<std::uint64_t>(info.st_size);
                    // The file's modification time is only a first value: for a photo, a camera
                    // date found in its bytes replaces it later.
                    item.date = info.st_mtime;
                    item.clip = IsClipPath(name);
                    items.push_back(std::move(item));
                }
            }
            // Pushed in reverse because the stack gives back the last one first: with 100CANON and
            // 101CANON, 101CANON is pushed first and 100CANON is read next.
            for (auto it = folders.rbegin(); it != folders.rend(); ++it)
                stack.push_back(*it);
        }
        if (!sawDcim)
            throw std::runtime_error(Name() + " has no DCIM folder");
        return items;
    }

    // Reads the whole file into memory. The size limit is checked against the bytes that really
    // arrive, not against the size noted when the item was listed.
    std::vector<std::uint8_t> Read(const DeviceItem& item) override {
        const std::string path = m_root + item.path;
        std::string why;
        const int fd = OpenFileToRead(path, &why);
        if (fd < 0)
            throw std::runtime_error(Name() + ": cannot read " + item.path + ": " + why);
        std::vector<std::uint8_t> bytes;
        struct stat info {};
        // The size only serves to reserve memory once. If fstat() fails or the size is over the
        // limit, nothing is reserved and the loop below still decides.
        if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) <= kMaxItemBytes)
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        std::uint8_t buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before any data came; this is no device error, so the
            // read is repeated.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // close() may change errno, so the reason is saved before the descriptor is
                // closed.
                const int error = errno;
                ::close(fd);
                throw std::runtime_error(Name() + ": cannot read " + item.path + ": " +
                                         Reason(error));
            }
            if (got == 0)
                break;
            // Tested before the bytes are added, so the vector never grows past the limit, even if
            // the file grows while it is read.
            if (bytes.size() + static_cast<std::size_t>(got) > kMaxItemBytes) {
                ::close(fd);
                throw std::runtime_error(Name() + ": " + item.path + " is too large");
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        ::close(fd);
        return bytes;
    }

    void Delete(const DeviceItem& item) override {
        const std::string path = m_root + item.path;
        if (::unlink(path.c_str()) != 0)
            throw std::runtime_error(Name() + ": cannot delete " + item.path + ": " +
                                     Reason(errno));
    }

private:
    std::string m_root;
};

class CameraSource final : public DeviceSource {
public:
    explicit CameraSource(const DetectedCamera& camera) : m_camera(camera) {}
    std::string Name() const override { return m_camera.Name(); }

    std::vector<DeviceItem> List() override {
        std::vector<DeviceItem> items;
        // The camera reports its own file names, so they pass the same name test as those on a
        // card; other files are left out.
        for (const CameraFileEntry& file : m_camera.ListFiles()) {
            if (!IsDeviceItemName(file.name))
                continue;
            DeviceItem item;
            item.path = file.Path();
            item.name = file.name;
            item.size = file.size;
            item.date = file.modified;
            item.clip = IsClipPath(file.name);
            items.push_back(std::move(item));
        }
        return items;
    }
    std::vector<std::uint8_t> Read(const DeviceItem& item) override {
        return m_camera.Read(Entry(item));
    }
    void Delete(const DeviceItem& item) override { m_camera.Delete(Entry(item)); }

private:
    // Turns an item's path back into the folder and name the camera is asked with:
    // "/DCIM/100CANON/IMG_0001.JPG" gives "/DCIM/100CANON" and "IMG_0001.JPG". A file directly in
    // the root has its slash at 0 and gets the folder "/", not an empty one. Size and date are not
    // filled in.
    static CameraFileEntry Entry(const DeviceItem& item) {
        const auto slash = item.path.rfind('/');
        CameraFileEntry entry;
        entry.folder = slash == 0 ? "/" : item.path.substr(0, slash);
        entry.name = item.path.substr(slash + 1);
        return entry;
    }
    GphotoCamera m_camera;
};

// What listing learns from an item's bytes.
void LearnItem(DeviceItem& item, std::span<const std::uint8_t> bytes) {
    // Taken before the early return below, because clips are looked up by fingerprint as well; the
    // camera date and thumbnail are for photos only.
    item.fingerprint = FingerprintOfPhotoBytes(bytes);
    if (item.clip)
        return;
    JpegSegmentIndex index;
    index.OpenBuffer(bytes);
    // Zero means that the picture gives no camera date, and the date from the device's listing
    // then stays.
    if (const std::time_t camera = index.CameraDate(); camera != 0)
        item.date = camera;
    // A picture that cannot be decoded is still a file worth importing, so a failure here costs
    // only the thumbnail and the listing goes on.
    try {
        JpegImage picture;
        picture.LoadFileBytes(bytes, item.name, kThumbnailWidth, kThumbnailHeight);
        if (const auto thumbnail = ThumbnailPicture(picture))
            item.thumbnail = EncodeThumbnail(*thumbnail);
    } catch (const std::exception&) {
        item.thumbnail.clear(); // the list shows a placeholder
    }
}

// The whole-file hash a copy is checked with (the fingerprint skips a JPEG's information).
XXH128_hash_t WholeHash(std::span<const std::uint8_t> bytes) {
    return XXH3_128bits(bytes.data(), bytes.size());
}

// Reads the temporary copy back from the disk itself (its cached pages dropped first) and
// hashes it.
bool ReadsBackAs(int fd, const XXH128_hash_t& expected, std::uint64_t size) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // The streaming form gives the same value as the one-shot XXH3_128bits() over the same bytes,
    // so the file can be compared in pieces of 1 MiB without loading it whole a second time.
    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t offset = 0;
    bool ok = true;
    for (;;) {
        // pread() takes its own offset and leaves the descriptor's file position where it was, so
        // checking a file still open for writing does not disturb it.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        XXH3_128bits_update(state, buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    const XXH128_hash_t read = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    // The byte count must match as well as the hash, and a read error makes the answer false
    // whatever was hashed up to then.
    return ok && offset == size && XXH128_isEqual(read, expected);
}

// Stem and Extension split at the last dot, and together they give the name back: "IMG_0001.JPG"
// is "IMG_0001" and ".JPG". A name with no dot, or with its only dot in front, is all stem and has
// an empty extension.
std::string Stem(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

} // namespace

std::unique_ptr<DeviceSource> MakeCardSource(const std::string& mountPoint) {
    return std::make_unique<CardSource>(mountPoint);
}

std::unique_ptr<DeviceSource> MakeCameraSource(const DetectedCamera& camera) {
    return std::make_unique<CameraSource>(camera);
}

bool HasCameraFolder(const std::string& folder) {
    struct stat info {};
    return ::stat((folder + "/DCIM").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> MountedCards(bool removableOnly) {
    std::vector<std::string> cards;
    for (const MountEntry& entry : ReadMountTable()) {
        // Checked first, so that mounts which are not removable are not touched on disk when only
        // removable ones are wanted.
        if (removableOnly && !IsRemovableMount(entry))
            continue;
        // A mount point can occur more than once in the mount table, when one volume is mounted
        // over another; it is listed once.
        if (HasCameraFolder(entry.mountPoint) &&
            std::find(cards.begin(), cards.end(), entry.mountPoint) == cards.end())
            cards.push_back(entry.mountPoint);
    }
    std::sort(cards.begin(), cards.end());
    return cards;
}

// Builds the text in two passes: first the date fields are filled in and unusable characters
// dropped, then the result is split at "/" and cleaned. For 5 March 2024, "YYYY/MM-DD" gives
// "2024/03-05". An undated item gets an empty text and so lands in the destination folder itself.
std::string DatedFolder(const std::string& pattern, std::time_t date) {
    if (date == 0)
        return {};
    struct tm fields {};
    ::localtime_r(&date, &fields);
    // Always two digits, with a leading zero: 3 becomes "03".
    auto two = [](int value) {
        return std::string{static_cast<char>('0' + value / 10 % 10),
                           static_cast<char>('0' + value % 10)};
    };
    std::string text;
    for (std::size_t i = 0; i < pattern.size();) {
        // The four-letter form must be tried before "YY", which would otherwise match twice and
        // turn 2024 into "2424".
        if (pattern.compare(i, 4, "YYYY") == 0) {
            text += std::to_string(fields.tm_year + 1900);
            i += 4;
        } else if (pattern.compare(i, 2, "YY") == 0) {
            text += two((fields.tm_year + 1900) % 100);
            i += 2;
        } else if (pattern.compare(i, 2, "MM") == 0) {
            text += two(fields.tm_mon + 1);
            i += 2;
        } else if (pattern.compare(i, 2, "DD") == 0) {
            text += two(fields.tm_mday);
            i += 2;
        } else {
            // Control characters and those listed are dropped, while bytes of 0x80 and above pass,
            // so UTF-8 text in a pattern stays whole.
            const unsigned char c = static_cast<unsigned char>(pattern[i++]);
            if (c >= 0x20 && c != 0x7F && c != '\\' && c != ':' && c != '*' && c != '?' &&
                c != '"' && c != '<' && c != '>' && c != '|')
                text += static_cast<char>(c);
        }
    }
    // Components that are empty, "." or ".." go: the folder stays inside the destination.
    std::string clean;
    // Splitting comes after the dropping of characters, because that can create a new "..":
    // ".:./YYYY" turns into "../2024" and ends as "2024". A missing "/" makes find() return npos,
    // which min() cuts to the text's length, so the last component is handled too and the loop
    // then ends.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string part = text.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..")
            clean += (clean.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return clean;
}

DeviceImport::DeviceImport(DeviceSource& source, PhotoCatalog& catalog, ThumbnailCache& cache)
    : m_source(source), m_catalog(catalog), m_cache(cache) {}

std::vector<DeviceItem> DeviceImport::List(TransferProgress* progress) {
    std::vector<DeviceItem> items = m_source.List();
    // Repeats the name test for whatever source was given, so the rule does not depend on each
    // DeviceSource keeping it.
    std::erase_if(items, [](const DeviceItem& item) { return !IsDeviceItemName(item.name); });
    if (progress)
        progress->SetPhotoCount(static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        DeviceItem& item = items[i];
        if (progress && !progress->BeginPhoto(static_cast<int>(i), {-1, item.name})) {
            // Items from here on have not been read and have no fingerprint, so they are cut off
            // and not shown as new.
            items.resize(i);
            break;
        }
        // The bytes live only until this statement ends, so one item's content is held at a time,
        // however full the device is.
        LearnItem(item, m_source.Read(item));
        const auto same = m_catalog.FindAssetsByFingerprint(item.fingerprint);
        // When several library photos have this fingerprint, the first one found is the one shown.
        if (!same.empty())
            item.inLibrary = same.front().path;
        item.ticked = item.inLibrary.empty();
    }
    return items;
}

DeviceImportResult DeviceImport::Import(const std::vector<DeviceItem>& items,
                                        const DeviceImportOptions& options,
                                        TransferProgress* progress) {
    DeviceImportResult result;
    // These point into the caller's vector, which must stay unchanged during the call. The names
    // are tested again because the items come back from the caller.
    std::vector<const DeviceItem*> ticked;
    for (const DeviceItem& item : items)
        if (item.ticked && IsDeviceItemName(item.name))
            ticked.push_back(&item);
    if (progress)
        progress->SetPhotoCount(static_cast<int>(ticked.size()));

    // A file in the destination that holds the item's bytes, to be recorded in the catalog and
    // perhaps to allow the item's deletion.
    struct Made {
        const DeviceItem* item;
        std::string copy;
        bool copiedNow = true; // false: an identical file was there already
    };
    std::vector<Made> made;
    std::set<ContentFingerprint> copiedNow; // the same picture twice on the device: once
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        const DeviceItem& item = *ticked[i];
        // Stop ends only the copying. It is not a failure, so the copies made so far are still
        // recorded and, if asked for, their items deleted.
        if (progress && !progress->BeginPhoto(static_cast<int>(i), {-1, item.name})) {
            result.stopped = true;
            break;
        }
        std::vector<std::uint8_t> bytes;
        try {
            bytes = m_source.Read(item);
        } catch (const std::exception& e) {
            result.failure = e.what();
            break;
        }
        const ContentFingerprint fingerprint = FingerprintOfPhotoBytes(bytes);
        // The library may have changed since the listing, and the bytes have just been read anew,
        // so the earlier mark is not relied on.
        const auto same = m_catalog.FindAssetsByFingerprint(fingerprint);
        if (!same.empty() || copiedNow.contains(fingerprint)) {
            result.alreadyThere.push_back(
                {item.path, !same.empty() ? same.front().path : std::string("(this import)")});
            // Such an item never enters `made`, so it stays on the device even when deletion is
            // asked for.
            continue;
        }
        const std::string folder =
            (fs::path(options.destination) / DatedFolder(options.pattern, item.date)).string();
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            result.failure = folder + ": " + error.message();
            break;
        }
        const XXH128_hash_t hash = WholeHash(bytes);
        // The same file there already (an earlier import of an item the catalog does not
        // keep, a clip say): not copied again.
        const std::string there = (fs::path(folder) / item.name).string();
        // The cheap tests come first: the file is read and hashed only if it is a regular file of
        // the same length. A different file of that name is left alone, and the copy below gets a
        // numbered name.
        if (const int fd = OpenFileToRead(there); fd >= 0) {
            struct stat info {};
            const bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                              static_cast<std::uint64_t>(info.st_size) == bytes.size() &&
                              ReadsBackAs(fd, hash, bytes.size());
            ::close(fd);
            if (same) {
                // Listed although nothing was copied: the file may still lack a catalog row, and
                // having matched the device's bytes it lets the item be deleted.
                made.push_back({&item, there, false});
                copiedNow.insert(fingerprint);
                continue;
            }
        }
        try {
            DurableFile file((fs::path(folder) / item.name).string());
            file.Write(bytes);
            // Must come before the check: the kernel can drop only cached pages already written to
            // disk, and would otherwise answer the read from memory.
            file.Flush();
            if (!ReadsBackAs(file.Descriptor(), hash, bytes.size())) {
                result.failure = "The copy of " + item.path + " from " + m_source.Name() + " in " +
                                 folder + " does not match the device";
                break;
            }
            std::string path = (fs::path(folder) / item.name).string();
            // Tries names until one is free: IMG_0001.JPG, then IMG_0001-2.JPG, then
            // IMG_0001-3.JPG. The data is already written and checked, so only the name changes
            // from one try to the next.
            for (int n = 2; !file.CommitWithoutReplacing(path); ++n)
                path = (fs::path(folder) /
                        (Stem(item.name) + "-" + std::to_string(n) + Extension(item.name)))
                           .string();
            made.push_back({&item, path, true});
            copiedNow.insert(fingerprint);
        } catch (const std::exception& e) {
            result.failure = e.what(); // "Cannot write FOLDER/NAME: No space left on device"
            break;
        }
        if (progress)
            progress->SetPhotoPercent(100);
    }

    // The copies join the library as one roll, as an import of them would.
    if (!made.empty()) {
        std::vector<std::string> files;
        for (const Made& m : made)
            files.push_back(m.copy);
        // The scanner gets no folders to search, only the files made here, so other files in the
        // dated folders are not drawn into this import.
        ImportScanner scanner(std::vector<std::string>{}, m_catalog, m_cache,
                              options.removableMedia);
        ThumbnailCache::Batch thumbnails(m_cache);
        CatalogChange change(m_catalog);
        for (const PendingPhoto& entry : scanner.AddFiles(files))
            scanner.Record(entry, ImportScanner::LearnFacts(entry));
        // The roll advances only if rows were added; an import of nothing but files the catalog
        // does not keep uses up no roll.
        if (scanner.Added())
            m_catalog.AdvanceRoll();
        thumbnails.Done();
        change.Done();
        result.newPhotos = scanner.NewPhotos();
    }
    // Runs after the catalog change is done, so a deletion is decided by what the catalog now
    // holds.
    for (const Made& m : made) {
        (m.copiedNow ? result.copied : result.alreadyThere).push_back({m.item->path, m.copy});
        // A photo's copy must be in the library too; a file the import does not keep (a
        // clip) only on the disk, checked.
        const bool recorded = m_catalog.FindAssetByPath(m.copy).IsValid() || !IsPhotoPath(m.copy);
        // A failure from the copying, or from an earlier deletion in this loop, stops further
        // deletions, but the loop runs on so that the remaining copies are still reported.
        if (!options.deleteAfter || !recorded || !result.failure.empty())
            continue;
        try {
            m_source.Delete(*m.item);
            result.deleted.push_back(m.item->path);
        } catch (const std::exception& e) {
            result.failure = e.what();
        }
    }
    WriteLog("Imported %zu of %zu from %s%s%s\n", result.copied.size(), ticked.size(),
             m_source.Name().c_str(), result.failure.empty() ? "" : ": ", result.failure.c_str());
    return result;
}

} // namespace kestrova

/*
 * Runs ImportScanner over folders of files and checks both halves of its work: the constructor's
 * walk, which finds the photos and lists the pending ones, and Process, which records them. A
 * photo is pending when the catalog does not know it or when its thumbnail is absent or older than
 * the file. Process takes the pending photos in path order, commits thumbnails before catalog rows
 * and gives new photos one shared roll. The tests change files between the two halves, cancel or
 * kill Process, vary the number of workers, and read the result from the catalog and the thumbnail
 * cache.
 */
#include "discovery/import_scanner.h"
#include "imaging/bitmap_info.h"
#include "imaging/jpeg_codec.h"

#include "catalog/catalog_events.h"
#include "catalog/catalog_guid.h"
#include "discovery/import_coordinator.h"
#include "discovery_fixture.h"
#include "imaging/jpeg_image.h"
#include "photo/xmp_packet.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

using test::Local;

void SetLastWrite(const std::string& path, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(ImportTest, NewPhotosGetRowsDatesPacketThumbnailAndOneRoll) {
    const std::string folder = Folder("photos");
    const std::string camera = Photo(folder, "camera.jpg", "exifsamples-Canon_40D.jpg");
    const std::string plain = Photo(folder, "plain.jpg");
    const std::string described = Photo(folder, "described.jpg", "exifsamples-Canon_40D.jpg");
    // plain.jpg has no camera date to offer, so its date has to come from the file; the 2005 time
    // set here is what is expected back, not the moment of the copy.
    SetLastWrite(plain, Local(2005, 5, 6, 7, 8, 9));
    EmbeddedInformation info;
    // described.jpg is given the identity, rating, things and date of a photo from another
    // catalog. The sample under it is the one with a camera date, so the user date in the packet
    // has to win over that further down.
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    info.rating = 2;
    info.note = "From another catalog";
    info.things = {"dog", "cat"};
    info.date = Local(2001, 2, 3, 4, 5, 6);
    ASSERT_TRUE(JpegImage(described).WriteEmbedded(BuildInformationPacket(info, "")));
    const std::int32_t rollBefore = catalog.CurrentRollID();

    ImportScanner scanner(folder, catalog, cache, &progress);
    EXPECT_EQ(scanner.FilesFound(), 3);
    ASSERT_EQ(scanner.Pending().size(), 3u);
    EXPECT_EQ(Rows(), 0); // nothing is written before Process
    ASSERT_TRUE(scanner.Process());

    // One roll serves the whole import, however many photos it holds: the number goes up by one
    // for three photos.
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 1);
    EXPECT_EQ(progress.totals, std::vector<std::int32_t>{3});
    EXPECT_EQ(progress.steps, (std::vector<std::int32_t>{0, 1, 2}));
    // In path order.
    EXPECT_EQ(progress.paths, (std::vector<std::string>{camera, described, plain}));
    for (const std::string& path : {camera, plain, described}) {
        const AssetRef photo = catalog.FindAssetByPath(path);
        ASSERT_TRUE(photo.IsValid()) << path;
        EXPECT_EQ(photo.RollID(), rollBefore + 1);
        EXPECT_FALSE(cache.GetEncoded(photo.AssetID()).empty()) << path;
        EXPECT_EQ(StampList(catalog, photo, kStampFileCreateDate).Count(), 1);
    }
    const AssetRef withCamera = catalog.FindAssetByPath(camera);
    StampList cameraDate(catalog, withCamera, kStampDate);
    // DateTimeOriginal: the 0x0132 date (2008-07-31) is when the photo was last edited.
    EXPECT_EQ(cameraDate.Value(0).Date(), Local(2008, 5, 30, 15, 56, 1));
    EXPECT_EQ(cameraDate.Value(0).DateSource(), kStampCameraDate);
    const AssetRef withoutCamera = catalog.FindAssetByPath(plain);
    StampList fileDate(catalog, withoutCamera, kStampDate);
    EXPECT_EQ(fileDate.Value(0).DateSource(), kStampFileCreateDate);
    EXPECT_EQ(fileDate.Value(0).Date(), Local(2005, 5, 6, 7, 8, 9));
    const AssetRef applied = catalog.FindAssetByPath(described);
    // The row takes over the identifier from the packet in place of a new one, so the photo keeps
    // its identity across catalogs.
    EXPECT_EQ(GuidToText(applied.Identifier()), info.photoId);
    EXPECT_EQ(applied.CachedRating(), 2);
    EXPECT_EQ(StampList(catalog, applied, kStampThing).Count(), 2);
    StampList userDate(catalog, applied, kStampDate);
    EXPECT_EQ(userDate.Value(0).Date(), info.date);
    EXPECT_EQ(userDate.Value(0).DateSource(), kStampUserDate);
}

// A photo of 2,240 pixels across or more gets a thumbnail that fills the stored box for the
// cost of one of the box's own size (the same reduced decode); a smaller one gets what that
// reduction holds, marked for a screen of a higher pixel ratio to make whole.
TEST_F(ImportTest, ThumbnailsFillTheStoredBoxWhereTheCheapDecodeHoldsIt) {
    struct Case {
        int width, height;
        ImageSize stored;
        int scale;
    };
    // Worked from JPEG's reduced decodes: 2240 by 1680 at one eighth is 280 by 210, just the
    // stored box, while 1600 by 1200 gives 200 by 150 and stays at that, scale 1. At 640 by 480
    // one eighth is 80 by 60, below the 140 by 105 box, so one quarter is needed and gives 160 by
    // 120. The 120 by 90 photo is stored whole and marked 2, as no larger decode could add
    // anything.
    const Case cases[] = {
        {4000, 3000, {280, 210}, 2}, {2240, 1680, {280, 210}, 2}, {1600, 1200, {200, 150}, 1},
        {640, 480, {160, 120}, 1},   {120, 90, {120, 90}, 2},
    };
    const std::string folder = Folder("sizes");
    for (const Case& c : cases) {
        // The buffer is sized by the row stride, which may be more than three bytes per pixel
        // times the width. A flat colour will do, as only the dimensions are checked.
        std::vector<std::uint8_t> pixels(RowStride(c.width, 3) * static_cast<std::size_t>(c.height),
                                         90);
        const std::vector<std::uint8_t> jpeg =
            EncodeJpeg({pixels.data(), static_cast<std::ptrdiff_t>(RowStride(c.width, 3)), 3,
                        c.width, c.height, true},
                       80);
        WriteFileBytes(folder + "/" + std::to_string(c.width) + ".jpg",
                       std::string(jpeg.begin(), jpeg.end()));
    }
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    for (const Case& c : cases) {
        const AssetRef photo =
            catalog.FindAssetByPath(folder + "/" + std::to_string(c.width) + ".jpg");
        ASSERT_TRUE(photo.IsValid()) << c.width;
        const StoredThumbnail stored = cache.GetStored(photo.AssetID());
        const JpegHeaderInfo header = ReadJpegHeader(stored.jpeg);
        EXPECT_EQ((ImageSize{header.width, header.height}), c.stored) << c.width;
        EXPECT_EQ(stored.scale, c.scale) << c.width;
    }
}

TEST_F(ImportTest, UnchangedLibraryIsNotProcessedAndRollStays) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    Photo(folder, "b.jpg");
    ImportScanner(folder, catalog, cache, nullptr).Process();
    const std::int32_t roll = catalog.CurrentRollID();
    ImportScanner again(folder, catalog, cache, &progress);
    EXPECT_EQ(again.FilesFound(), 2);
    EXPECT_TRUE(again.Pending().empty());
    // Process has nothing to do and still succeeds; an import without new photos must not use up a
    // roll number.
    EXPECT_TRUE(again.Process());
    EXPECT_EQ(catalog.CurrentRollID(), roll);
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ImportTest, ChangedPhotoGetsANewThumbnailAndKeepsItsRow) {
    const std::string folder = Folder("photos");
    const std::string path = Photo(folder, "a.jpg");
    ImportScanner(folder, catalog, cache, nullptr).Process();
    AssetRef photo = catalog.FindAssetByPath(path);
    const std::int32_t id = photo.AssetID();
    // The rating stands for the user's work: it and the row's ID must survive the remaking of the
    // thumbnail.
    StampList(catalog, photo, kStampRating).SetNumber(4, 0);
    const std::int32_t roll = catalog.CurrentRollID();
    const FileTime stampBefore = cache.TimeStamp(id);
    SetLastWrite(path, std::time(nullptr) + 3600); // another program changed the file

    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_EQ(scanner.Pending().size(), 1u);
    EXPECT_TRUE(scanner.Pending()[0].known);
    ASSERT_TRUE(scanner.Process());
    photo = catalog.FindAssetByPath(path);
    EXPECT_EQ(photo.AssetID(), id);
    EXPECT_EQ(photo.CachedRating(), 4);
    EXPECT_EQ(catalog.CurrentRollID(), roll); // no photo was added
    EXPECT_GT(cache.TimeStamp(id), stampBefore);
    EXPECT_EQ(Rows(), 1);
}

// Past a share of the cache the scan stops looking thumbnail stamps up one by one and reads
// them all at once: either way it must find the same photos, early and late in the walk.
TEST_F(ImportTest, StalePhotosAreFoundBeforeAndAfterTheScanReadsAllStamps) {
    const std::string folder = Folder("photos");
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        paths.push_back(Photo(folder, name));
    }
    ImportScanner(folder, catalog, cache, nullptr).Process();
    // Each photo its own time, its thumbnail stamped with it: a stamp read for the wrong
    // photo makes one stale or hides one.
    const std::time_t base = Local(2020, 1, 1, 12, 0, 0);
    // A stamp equal to the file's time counts as up to date. Photo 5 is written at base + 300
    // seconds and stamped the same; below it moves to base + 301 and becomes stale by that one
    // second.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::time_t t = base + static_cast<std::time_t>(i) * 60;
        SetLastWrite(paths[i], t);
        cache.SetTimeStamp(catalog.FindAssetByPath(paths[i]).AssetID(), FileTimeFromUnix(t));
    }
    std::vector<std::string> expected;
    // Both ends of the walk are covered, and three neighbours at 63 to 65, so a stamp taken from
    // the photo next to it would show.
    for (const int i : {0, 5, 63, 64, 65, 150, 199}) {
        SetLastWrite(paths[static_cast<std::size_t>(i)], base + i * 60 + 1);
        expected.push_back(paths[static_cast<std::size_t>(i)]);
    }
    // Catalogued without a thumbnail, as after a kill between an import's two commits.
    const std::string unthumbed = Photo(folder, "p150b.jpg");
    // The row exists but the cache has nothing for it, so the photo is pending and known at the
    // same time.
    catalog.AddAsset(unthumbed, false);
    expected.push_back(unthumbed);
    // p150b.jpg was appended last but belongs right after p150.jpg. The pending list is compared
    // unsorted, so its path order is tested too.
    std::sort(expected.begin(), expected.end());

    ImportScanner scanner(folder, catalog, cache, nullptr);
    std::vector<std::string> pending;
    for (const PendingPhoto& photo : scanner.Pending()) {
        EXPECT_TRUE(photo.known) << photo.path;
        pending.push_back(photo.path);
    }
    EXPECT_EQ(pending, expected);
}

TEST_F(ImportTest, HiddenFilesLinksAndLoopsAreHandled) {
    const std::string folder = Folder("photos");
    const std::string sub = Folder("photos/sub");
    Photo(folder, ".hidden.jpg");
    Folder("photos/.hidden-folder");
    Photo(folder + "/.hidden-folder", "inside.jpg");
    Photo(folder, "notes.txt");
    Photo(folder, "UPPER.JPEG");
    const std::string inSub = Photo(sub, "deep.jpg");
    // A link back up (a loop), a second way into sub, and a link to nothing.
    fs::create_directory_symlink("..", fs::path(sub) / "loop");
    // With two ways into sub and a loop back up, each real folder must be entered only once, or
    // deep.jpg would be found again under another path.
    fs::create_directory_symlink(sub, fs::path(folder) / "again");
    fs::create_symlink(fs::path(folder) / "gone.jpg", fs::path(folder) / "dangling.jpg");
    // Names in any encoding, and with a line break.
    const std::string latin1 = Photo(folder, "caf\xE9.jpg");
    const std::string lineBreak = Photo(folder, "two\nlines.jpg");

    ImportScanner scanner(folder, catalog, cache, nullptr);
    std::vector<std::string> paths;
    for (const PendingPhoto& pending : scanner.Pending())
        paths.push_back(pending.path.substr(folder.size() + 1));
    std::sort(paths.begin(), paths.end());
    // "sub/deep.jpg" is found once, by whichever way into sub came first.
    ASSERT_EQ(paths.size(), 4u) << ::testing::PrintToString(paths);
    // The four are UPPER.JPEG, the two with unusual names and one deep.jpg. The count leaves out
    // notes.txt, the hidden files and the dangling link.
    EXPECT_EQ(scanner.FilesFound(), 4);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "UPPER.JPEG"), paths.end());
    // The lone byte E9 is not valid UTF-8, so the name must pass through the scan and the catalog
    // as bytes, without a conversion that would reject or change it.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "caf\xE9.jpg"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "two\nlines.jpg"), paths.end());
    ASSERT_TRUE(scanner.Process());
    EXPECT_EQ(Rows(), 4);
    EXPECT_TRUE(catalog.FindAssetByPath(latin1).IsValid());
    EXPECT_TRUE(catalog.FindAssetByPath(lineBreak).IsValid());
}

// The search of a folder removes the temporaries that writes killed there left (as large
// as a photo each); one written a moment ago, which a write may still be making, stays.
TEST_F(ImportTest, TheSearchRemovesTheTemporariesOfKilledWrites) {
    const std::string folder = Folder("photos");
    const std::string sub = Folder("photos/sub");
    Photo(folder, "a.jpg");
    // One file lies in a subfolder and one in the top folder under the other name pattern, so the
    // removal is tried along the whole walk and for both patterns.
    const std::string killed = sub + "/.kestrova-Killed.tmp";
    const std::string older = folder + "/.kvx-a.jpg-abcdef.tmp";
    const std::string fresh = folder + "/.kestrova-JustNo.tmp";
    for (const std::string& path : {killed, older, fresh})
        WriteFileBytes(path, std::string(30000, 't'));
    // Ten minutes are old enough for removal, while the third file keeps the time of its writing
    // just now and is spared.
    SetLastWrite(killed, std::time(nullptr) - 600);
    SetLastWrite(older, std::time(nullptr) - 3 * 24 * 3600);
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(Rows(), 1);
}

TEST_F(ImportTest, FolderThatCannotBeReadIsSkipped) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    const std::string locked = Folder("photos/locked");
    Photo(locked, "b.jpg");
    {
        // Root can read a folder whatever its mode, so the scan runs as an ordinary user for the
        // mode to count.
        ScopedUnprivilegedUser user(Temp().Path());
        fs::permissions(locked, fs::perms::none);
        ImportScanner scanner(folder, catalog, cache, nullptr);
        EXPECT_EQ(scanner.Pending().size(), 1u);
        EXPECT_TRUE(scanner.Process());
        // Opened again before the scope ends, so that the temporary tree can be removed later.
        fs::permissions(locked, fs::perms::owner_all);
    }
    EXPECT_EQ(Rows(), 1);
}

TEST_F(ImportTest, FilesThatVanishAfterTheScanAreNotRecorded) {
    const std::string folder = Folder("photos");
    const std::string known = Photo(folder, "known.jpg");
    ImportScanner(folder, catalog, cache, nullptr).Process();
    // Makes known.jpg pending as a changed photo, so the import meets one vanished file with a row
    // and one without.
    SetLastWrite(known, std::time(nullptr) + 3600);
    const std::string stays = Photo(folder, "stays.jpg");
    const std::string goes = Photo(folder, "goes.jpg");
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_EQ(scanner.Pending().size(), 3u);
    fs::remove(goes);
    fs::remove(known);
    ASSERT_TRUE(scanner.Process());
    EXPECT_TRUE(catalog.FindAssetByPath(stays).IsValid());
    // A new photo that vanished gets no row, while a known one keeps its row and is marked 1.
    // Process succeeds all the same.
    EXPECT_FALSE(catalog.FindAssetByPath(goes).IsValid());
    EXPECT_EQ(catalog.FindAssetByPath(known).Missing(), 1);
}

TEST_F(ImportTest, UndecodablePhotoIsCataloguedWithAnEmptyThumbnail) {
    const std::string folder = Folder("photos");
    // The extension says JPEG and the content is PNG, so the decode fails though the file itself
    // is not cut short.
    const std::string broken = Photo(folder, "broken.jpg", "gwenview-png-with-jpeg-extension.jpg");
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    const AssetRef photo = catalog.FindAssetByPath(broken);
    ASSERT_TRUE(photo.IsValid());
    // An empty thumbnail still takes a row in the cache, and that row is what keeps the next scan
    // from listing the file again.
    EXPECT_GE(cache.RowOf(photo.AssetID()), 0);
    EXPECT_TRUE(cache.GetEncoded(photo.AssetID()).empty());
    // Not retried while the file stays as it is.
    EXPECT_TRUE(ImportScanner(folder, catalog, cache, nullptr).Pending().empty());
}

class ImportWorkers : public ImportTest, public ::testing::WithParamInterface<int> {};

TEST_P(ImportWorkers, CancellingKeepsWhatWasDoneAndAdvancesTheRoll) {
    const std::string folder = Folder("photos");
    // Starting at 100 keeps the names at equal length, so path order is number order and p100.jpg
    // is sure to be among the first five.
    for (int i = 0; i < 40; ++i)
        Photo(folder, "p" + std::to_string(100 + i) + ".jpg");
    const std::int32_t roll = catalog.CurrentRollID();
    progress.cancelAfterSteps = 5;
    ImportScanner scanner(folder, catalog, cache, &progress);
    scanner.SetThumbnailWorkers(GetParam());
    EXPECT_FALSE(scanner.Process());
    // Exactly five, also with two workers: a thumbnail made ahead for a photo whose turn did not
    // come must not bring a row with it. 40 less 5 leaves the 35 pending below.
    EXPECT_EQ(Rows(), 5);
    // A cancelled import that added photos uses up its roll, so the rest, imported later, goes on
    // another one.
    EXPECT_EQ(catalog.CurrentRollID(), roll + 1);
    // Every recorded photo has its thumbnail; the next import finds the rest.
    const std::string first = folder + "/p100.jpg";
    EXPECT_FALSE(cache.GetEncoded(catalog.FindAssetByPath(first).AssetID()).empty());
    ImportScanner rest(folder, catalog, cache, nullptr);
    EXPECT_EQ(rest.Pending().size(), 35u);
}

INSTANTIATE_TEST_SUITE_P(Threads, ImportWorkers, ::testing::Values(1, 2),
                         [](const auto& info) { return "workers" + std::to_string(info.param); });

// Every row of a database's tables in rowid order, as text, leaving out the columns that
// are random by design (a new photo's identifier, the files' own identifiers) or the
// time of the run.
std::string TableRows(SqlConnection& db, const std::vector<std::string>& tables) {
    std::string rows;
    for (const std::string& table : tables) {
        const auto statement =
            db.Prepare("SELECT * FROM " + QuoteIdentifier(table) + " ORDER BY rowid");
        SqlStatement& query = *statement;
        const std::vector<std::string> columns = db.Columns(table);
        while (query.Step()) {
            rows += table;
            for (int column = 0; column < query.ColumnCount(); ++column) {
                const std::string& name = columns.at(static_cast<std::size_t>(column));
                if (name == "ID" && table == "Asset")
                    continue;
                if (name == "DBGUID" || name == "ForeignDBGUID")
                    continue;
                if (name == "TimeStamp" && table == "Cache")
                    continue; // when the thumbnail was made
                const std::vector<std::uint8_t> bytes = query.ColumnBlob(column);
                rows += "|" + name + "=";
                rows.append(bytes.begin(), bytes.end());
            }
            rows += '\n';
        }
    }
    return rows;
}

// However many threads make the thumbnails, the catalog and the cache end up with the
// same rows in the same order, new photos and changed ones alike.
TEST_F(ImportTest, AnyNumberOfWorkersWritesTheSameRowsInTheSameOrder) {
    const std::string folder = Folder("photos");
    const char* corpus[] = {"digikam-written-xmp.jpg", "exifsamples-Canon_40D.jpg",
                            "mozilla-jpg-size-7x7.jpg", "exifsamples-Nikon_D70.jpg",
                            "exifsamples-Pentax_K10D.jpg"};
    std::vector<std::string> paths;
    // The five samples take turns, so neighbouring photos differ in size and content and threads
    // can finish them out of order. Each photo has its own day, 1 to 30 January for i from 0 to
    // 29.
    for (int i = 0; i < 30; ++i) {
        paths.push_back(Photo(folder, "p" + std::to_string(100 + i) + ".jpg", corpus[i % 5]));
        SetLastWrite(paths.back(), Local(2010, 1, 1 + i, 12, 0, 0));
    }
    WriteFileBytes(folder + "/broken.jpg", "not a jpeg");
    SetLastWrite(folder + "/broken.jpg", Local(2010, 3, 1, 12, 0, 0));
    const std::string sub = Folder("photos/sub");
    for (int i = 0; i < 6; ++i)
        Photo(sub, "s" + std::to_string(i) + ".jpg", corpus[(i + 2) % 5]);
    // A photo that comes later, the same file (and birth time) in every round.
    const std::string later = Photo(Folder("later"), "p099.jpg", "exifsamples-Canon_40D.jpg");

    std::vector<std::string> results;
    for (int workers : {1, 2, 3}) {
        const std::string name = "w" + std::to_string(workers);
        PhotoCatalog own;
        own.Open(Temp().File(name + ".db"));
        ThumbnailCache ownCache;
        ownCache.Open(Temp().File(name + ".thumbs"), own.CatalogGuid());
        ImportScanner first(folder, own, ownCache, nullptr);
        first.SetThumbnailWorkers(workers);
        ASSERT_TRUE(first.Process());
        // Some photos change: their thumbnails are made again, among new photos.
        for (int i = 0; i < 30; i += 4)
            SetLastWrite(paths[static_cast<std::size_t>(i)], std::time(nullptr) + 3600 + i);
        // The name sorts before p100.jpg, so the new photo comes ahead of the changed ones in the
        // pending list.
        fs::create_hard_link(later, folder + "/p099.jpg");
        ImportScanner second(folder, own, ownCache, nullptr);
        second.SetThumbnailWorkers(workers);
        // Nine are pending: the eight photos with i = 0, 4 and so on up to 28, and the new
        // p099.jpg.
        ASSERT_EQ(second.Pending().size(), 9u);
        ASSERT_TRUE(second.Process());
        ownCache.Close();
        SqliteDatabase cacheFile(Temp().File(name + ".thumbs"), SqliteDatabase::Mode::ReadOnly);
        results.push_back(TableRows(own.Database(), {"Asset", "Stamp", "String", "Singletons"}) +
                          TableRows(cacheFile, {"Cache", "Singletons"}));
        // Puts the folder back as it was, since the next round must start from the same files and
        // times.
        fs::remove(folder + "/p099.jpg");
        for (int i = 0; i < 30; i += 4)
            SetLastWrite(paths[static_cast<std::size_t>(i)], Local(2010, 1, 1 + i, 12, 0, 0));
    }
    // 30 numbered photos, broken.jpg and 6 in sub make 37 rows in the first import. Finding the
    // last of them shows that the texts compared below are not equal merely because they are
    // empty.
    EXPECT_NE(results[0].find("Asset|AssetID=37"), std::string::npos);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

// A kill at any moment of Process leaves a catalog that opens, with every recorded photo
// holding its thumbnail.
TEST_F(ImportTest, KillDuringProcessLeavesEveryPhotoWithItsThumbnailOrUnrecorded) {
    const std::string folder = Folder("photos");
    for (int i = 0; i < 12; ++i)
        Photo(folder, "p" + std::to_string(10 + i) + ".jpg");
    // One kill comes at the first step and one in the middle of the twelve.
    for (int killAt : {1, 7}) {
        // The child opens its own catalog and cache after the fork, because an SQLite connection
        // must not be carried into a child process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PhotoCatalog own;
            own.Open(Temp().File("kill.db"));
            ThumbnailCache ownCache;
            ownCache.Open(Temp().File("kill.thumbs"), own.CatalogGuid());
            struct Killer final : ImportProgress {
                int at;
                int seen = 0;
                bool SetTotal(std::int32_t) override { return true; }
                bool Step(std::int32_t, bool, const AssetRef&) override {
                    // SIGKILL cannot be caught, so no destructor runs and no commit is finished.
                    // Whatever is on disk at that step is all that the reopening finds.
                    if (++seen == at)
                        ::raise(SIGKILL);
                    return true;
                }
                bool IsCancelled() const override { return false; }
            } killer;
            killer.at = killAt;
            ImportScanner(folder, own, ownCache, &killer).Process();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        PhotoCatalog reopened;
        reopened.Open(Temp().File("kill.db"));
        ThumbnailCache reopenedCache;
        reopenedCache.Open(Temp().File("kill.thumbs"), reopened.CatalogGuid());
        for (int i = 0; i < 12; ++i) {
            const AssetRef photo =
                reopened.FindAssetByPath(folder + "/p" + std::to_string(10 + i) + ".jpg");
            // A photo without a row is allowed; a row without its thumbnail is not.
            if (photo.IsValid()) {
                EXPECT_FALSE(reopenedCache.GetEncoded(photo.AssetID()).empty());
            }
        }
        // The next import completes the work.
        ImportScanner(folder, reopened, reopenedCache, nullptr).Process();
        EXPECT_EQ(reopened.CountRows("Asset"), 12);
        reopened.Close();
        reopenedCache.Close();
        // The files go so that the second round starts with no rows; otherwise nothing would be
        // pending and its step 7 would not be reached.
        fs::remove(Temp().File("kill.db"));
        fs::remove(Temp().File("kill.thumbs"));
    }
}

std::string Describe(const CatalogChangeSet& set) {
    return DescribeCatalogChangeSet(set);
}

TEST_F(ImportTest, AnImportRaisesOneChangeSetForItsRowsAndOneForItsThumbnails) {
    const std::string folder = Folder("photos");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Photo(folder, name);
    std::vector<std::string> sets;
    // Both subscriptions append to the same list, so it also records which of the two stores told
    // first.
    const CatalogSubscription rows = catalog.Events().Subscribe(
        [&](const CatalogChangeSet& set) { sets.push_back("catalog: " + Describe(set)); });
    const CatalogSubscription thumbnails = cache.Events().Subscribe(
        [&](const CatalogChangeSet& set) { sets.push_back("cache: " + Describe(set)); });

    ImportScanner scanner(folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    // Thumbnails commit first, so that no row is ever without its thumbnail.
    EXPECT_EQ(sets, (std::vector<std::string>{"cache: ThumbnailsStored 1,2,3",
                                              "catalog: PhotosAdded 1,2,3 | RollChanged"}));

    // Nothing changed: nothing to tell.
    sets.clear();
    ImportScanner again(folder, catalog, cache, &progress);
    ASSERT_TRUE(again.Process());
    EXPECT_EQ(sets, std::vector<std::string>{});
}

TEST_F(ImportTest, APhotoAnotherProgramRecordedAfterTheScanIsNotRecordedAgain) {
    const std::string folder = Folder("photos");
    const std::string a = Photo(folder, "a.jpg");
    Photo(folder, "b.jpg");
    // The scan is made before the other program writes, so a.jpg is in the pending list as new
    // when Process begins.
    ImportScanner scanner(folder, catalog, cache, &progress);
    ASSERT_EQ(scanner.Pending().size(), 2u);
    {
        // The desktop program and kestrova-cli import the same folder at once.
        PhotoCatalog other;
        other.Open(Temp().File("tarnwell.db"));
        other.AddAsset(a, false);
    }
    ASSERT_TRUE(scanner.Process());
    // Process has to look again at the time of recording: only b.jpg counts as new, and a.jpg
    // keeps the row the other program made.
    EXPECT_EQ(scanner.NewPhotos(), 1);
    EXPECT_EQ(Rows(), 2);
    // Two different paths and two different IDs among two rows: no path was recorded twice and no
    // ID was given twice.
    const auto paths = catalog.Database().Prepare(
        "SELECT count(DISTINCT Location || Filename), count(DISTINCT AssetID) "
        "FROM Asset");
    ASSERT_TRUE(paths->Step());
    EXPECT_EQ(paths->ColumnInt64(0), 2);
    EXPECT_EQ(paths->ColumnInt64(1), 2);
}

} // namespace
} // namespace kestrova::test

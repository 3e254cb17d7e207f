// The thumbnail cache file: its tables, the owner check, stamps and staleness, batches,
// and thumbnails made from real JPEG files.

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "catalog/thumbnail_reader.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/thumbnail_picture.h"
#include "support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

// The two owners differ in every position, and neither reads the same backwards, so swapped owners
// or a reversed byte order would show up in a comparison.
const Guid kOwner = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Guid kOtherOwner = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Fills whole rows, including any padding that RowStride adds beyond width * 3 bytes. The values
// depend only on position and row, so the same size gives the same picture on each call.
std::vector<std::uint8_t> Picture(int width, int height) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7) ^ (i / stride));
    return pixels;
}

// The view merely points into the local vector, which is gone after the return. The tests use the
// returned image later, so they depend on it having pixels of its own.
std::unique_ptr<PhotoImage> Image(int width, int height) {
    auto pixels = Picture(width, height);
    return ImageFromView(kJpegImageKind,
                         PixelView{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(width, 3)),
                                   3, width, height, true});
}

// The bytes of a complete JPEG file, for tests that need a photo on disk or a stream to decode.
// Here the vector outlives the encoding, so the view stays valid throughout.
std::vector<std::uint8_t> JpegFile(int width, int height) {
    auto pixels = Picture(width, height);
    return EncodeJpeg(PixelView{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(width, 3)), 3,
                                width, height, true},
                      85);
}

// Each test starts with an empty cache file owned by kOwner. The cache takes its time from m_now,
// so a test moves the clock by assigning to that field before the next Put or open. m_cache is
// declared after m_dir and is therefore destroyed first, before the directory that holds its file.
class ThumbnailCacheFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.File("tarnwell.thumbs");
        OpenCache(kOwner);
    }
    // Also serves to reopen the file within a test, hence the Close first. The clock is set before
    // Open because opening may itself write stamps, as RowsWithoutStampsBecomeCurrentAtTheNextOpen
    // shows.
    void OpenCache(const Guid& owner) {
        m_cache.Close();
        m_cache.SetClock([this] { return m_now; });
        m_cache.Open(m_path, owner);
    }
    // A second connection, as another program (or a later run) would see the file.
    SqliteDatabase Peek() { return SqliteDatabase(m_path, SqliteDatabase::Mode::ReadOnly); }
    // Counts through a fresh connection, which sees committed rows only. A right count thus also
    // proves that the cache has committed.
    std::int64_t CountRows() {
        SqliteDatabase db = Peek();
        SqliteStatement s(db, "SELECT count(*) FROM Cache");
        s.Step();
        return s.ColumnInt64(0);
    }

    test::TempDir m_dir;
    std::string m_path;
    ThumbnailCache m_cache;
    // The second argument is in nanoseconds: 500 ns make 5 ticks of 100 ns. That small remainder
    // lies above the whole second, which the staleness test relies on.
    FileTime m_now = FileTimeFromUnix(1700000000, 500);
};

TEST_F(ThumbnailCacheFile, HasTheTwoViewsLetterForLetter) {
    SqliteDatabase db = Peek();
    EXPECT_EQ(db.Columns("Singletons"), (std::vector<std::string>{"ForeignDBGUID"}));
    EXPECT_EQ(db.Columns("Cache"), (std::vector<std::string>{"ID", "Thumbnail", "TimeStamp"}));
    SqliteStatement owner(db, "SELECT ForeignDBGUID FROM Singletons");
    ASSERT_TRUE(owner.Step());
    EXPECT_EQ(GuidFromBlob(owner.ColumnBlob(0)), kOwner);
    // A second Step must find nothing: the file has exactly one owner row.
    EXPECT_FALSE(owner.Step());
}

TEST_F(ThumbnailCacheFile, StoresAThumbnailWithAnEightByteStamp) {
    auto image = Image(140, 93);
    m_cache.Put(7, image.get());
    auto back = m_cache.Get(7);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Size(), (ImageSize{140, 93}));
    EXPECT_TRUE(back->FileName().empty());
    // RowOf gives a row position of 0 or more for a stored ID and -1 for one without a row, so 0
    // must not be taken for "missing".
    EXPECT_GE(m_cache.RowOf(7), 0);
    EXPECT_EQ(m_cache.RowOf(8), -1);

    SqliteDatabase db = Peek(); // committed at once
    SqliteStatement row(db, "SELECT ID, Thumbnail, TimeStamp FROM Cache");
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.ColumnInt(0), 7);
    const auto jpeg = row.ColumnBlob(1);
    // Guards the two index reads below; FF D8 is the marker that begins a JPEG stream.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // 100 ns ticks since 1601, low 32 bits first.
    const std::uint64_t ticks = (1700000000ULL + 11644473600ULL) * 10000000ULL + 5;
    // Byte i takes bits 8 * i and up, so the lowest byte comes first whatever the machine's own
    // byte order. The whole seconds add a multiple of 256 ticks, which leaves the 5 extra ticks
    // alone in the first byte.
    std::vector<std::uint8_t> stamp(8);
    for (int i = 0; i < 8; ++i)
        stamp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ticks >> (8 * i));
    EXPECT_EQ(row.ColumnBlob(2), stamp);
}

TEST_F(ThumbnailCacheFile, AnExistingRowIsOverwrittenNotDoubled) {
    // The temporary image lives until the end of this statement, so the raw pointer is good for
    // the call and no longer.
    m_cache.Put(7, Image(40, 30).get());
    // With the clock moved on, the stamp read at the end can only be that of the second Put.
    m_now = FileTimeFromUnix(1800000000);
    m_cache.Put(7, Image(20, 10).get());
    EXPECT_EQ(CountRows(), 1);
    EXPECT_EQ(m_cache.Get(7)->Size(), (ImageSize{20, 10}));
    EXPECT_EQ(m_cache.TimeStamp(7), FileTimeFromUnix(1800000000));
}

// The table of every row's stamp also tells a row from no row, as RowOf and IsCurrent
// do: a row with an empty stamp is there, an ID without one is not.
TEST_F(ThumbnailCacheFile, TheStampTableTellsARowFromNoRow) {
    auto image = Image(40, 30);
    // IDs go in out of order, and their stamps follow yet another order: ID 5 gets +0 s, 3 gets +1
    // s, 9 gets +3 s and 12 gets +4 s. A table that sorted by stamp or by insertion would give
    // wrong answers below.
    for (std::int32_t id : {9, 3, 12, 5}) {
        m_now = FileTimeFromUnix(1700000000 + id * 7 % 5, id);
        m_cache.Put(id, image.get());
    }
    m_cache.SetTimeStamp(12, FileTimeFromUnix(1600000000, 0));
    {
        // A second writer can get in while the cache is open because the cache commits after each
        // Put and holds no transaction.
        SqliteDatabase db(m_path, SqliteDatabase::Mode::ReadWrite);
        db.Execute("INSERT INTO Cache (ID, Thumbnail) VALUES (20, x'00')");
    }
    const ThumbnailCache::StampTable table = m_cache.AllTimeStamps();
    // The range runs past both ends, from below the smallest ID to one above the largest, and
    // crosses the gaps between.
    for (std::int32_t id = -1; id <= 21; ++id) {
        const std::optional<FileTime> found = table.Find(id);
        EXPECT_EQ(found.has_value(), m_cache.RowOf(id) >= 0) << id;
        if (found) {
            EXPECT_EQ(*found, m_cache.TimeStamp(id)) << id;
        }
    }
    EXPECT_TRUE(table.Find(20).has_value());
    // An empty optional does not equal a FileTime, so this asks for a found row whose stamp is
    // zero.
    EXPECT_EQ(table.Find(20), FileTime{});
}

TEST_F(ThumbnailCacheFile, NoPictureStoresAnEmptyThumbnailThatGetsNothing) {
    m_cache.Put(3, nullptr);
    EXPECT_GE(m_cache.RowOf(3), 0);
    EXPECT_EQ(m_cache.Get(3), nullptr);
    // An empty thumbnail still counts as up to date, so a photo that gave no picture is not stale
    // until its file changes.
    EXPECT_TRUE(m_cache.IsCurrent(3, m_now));
    // A stored stream that does not decode draws as a placeholder too.
    const std::uint8_t junk[] = {0xFF, 0xD8, 1, 2, 3};
    m_cache.PutEncoded(4, junk);
    EXPECT_EQ(m_cache.Get(4), nullptr);
}

TEST_F(ThumbnailCacheFile, StalenessComparesTheFileTimeWithTheStamp) {
    m_cache.Put(5, Image(10, 10).get());
    EXPECT_TRUE(m_cache.IsCurrent(5, m_now)); // equal is current
    // One tick on either side of the stamp pins the comparison: a file is current when its time is
    // not later than the stamp.
    EXPECT_TRUE(m_cache.IsCurrent(5, FileTime{m_now.ticks - 1}));
    EXPECT_FALSE(m_cache.IsCurrent(5, FileTime{m_now.ticks + 1}));
    // The stamp is 500 ns past second 1700000000, so that whole second is still covered and the
    // next one is not.
    EXPECT_TRUE(m_cache.IsCurrent(5, static_cast<std::time_t>(1700000000)));
    EXPECT_FALSE(m_cache.IsCurrent(5, static_cast<std::time_t>(1700000001)));
    // Time 0 is earlier than any stamp used here, so a missing row must be told apart and not be
    // treated as a very old file.
    EXPECT_FALSE(m_cache.IsCurrent(6, FileTime{0})); // no row

    // After an edit the stamp becomes the file's new last write.
    m_cache.SetTimeStamp(5, FileTimeFromUnix(1900000000));
    EXPECT_TRUE(m_cache.IsCurrent(5, static_cast<std::time_t>(1900000000)));
    m_cache.SetTimeStamp(99, FileTimeFromUnix(1900000000)); // missing: nothing happens
    EXPECT_EQ(m_cache.RowOf(99), -1);
}

TEST_F(ThumbnailCacheFile, TheStampTableAnswersAsTheLookUpDoes) {
    // Rows stored out of order, stamps of their own, an empty thumbnail and gaps between.
    for (const std::int32_t id : {40, 3, 17, 1000, 5}) {
        m_now = FileTimeFromUnix(1700000000 + id * 7, id);
        // ID 17 is stored without a picture but with a stamp. The temporary image in the other
        // branch lasts until Put has returned.
        m_cache.Put(id, id == 17 ? nullptr : Image(8, 8).get());
    }
    m_cache.SetTimeStamp(1000, FileTimeFromUnix(1900000000));
    const ThumbnailCache::StampTable table = m_cache.AllTimeStamps();
    // The probes sit on the stored IDs, right beside them and beyond both ends, where a search in
    // a sorted table is most likely to be off by one.
    for (const std::int32_t id : {-1, 0, 3, 4, 5, 17, 39, 40, 41, 999, 1000, 1001})
        EXPECT_EQ(table.Of(id), m_cache.TimeStamp(id)) << id;
    EXPECT_EQ(table.Of(1000), FileTimeFromUnix(1900000000));
    // Of() answers a zero time for an ID without a row, so unlike Find() it cannot tell that from
    // a row with an empty stamp.
    EXPECT_EQ(table.Of(4), FileTime{});
    EXPECT_EQ(m_cache.LastRow(), 5);
}

TEST_F(ThumbnailCacheFile, AnotherCatalogsThumbnailsAreThrownAway) {
    m_cache.Put(1, Image(10, 10).get());
    m_cache.Put(2, Image(10, 10).get());
    OpenCache(kOwner); // same catalog: kept
    EXPECT_GE(m_cache.RowOf(2), 0);
    OpenCache(kOtherOwner);
    EXPECT_EQ(m_cache.RowOf(1), -1);
    // Seen from another connection, so the clearing has been committed and is not just pending in
    // the cache.
    EXPECT_EQ(CountRows(), 0);
    SqliteDatabase db = Peek();
    SqliteStatement owner(db, "SELECT ForeignDBGUID FROM Singletons");
    ASSERT_TRUE(owner.Step());
    EXPECT_EQ(GuidFromBlob(owner.ColumnBlob(0)), kOtherOwner);
    // The new owner replaces the old one; a second row would leave it open whose thumbnails these
    // are.
    EXPECT_FALSE(owner.Step());
}

TEST_F(ThumbnailCacheFile, RowsWithoutStampsBecomeCurrentAtTheNextOpen) {
    m_cache.Close();
    {
        SqliteDatabase db(m_path, SqliteDatabase::Mode::ReadWrite);
        for (int id : {1, 2, 3})
            db.Prepare("INSERT INTO Cache (ID) VALUES (?1)")->Bind(1, id).Run();
    }
    // The clock must move before the reopening, since that is when the missing stamps are filled
    // in from it.
    m_now = FileTimeFromUnix(1750000000);
    OpenCache(kOwner);
    for (int id : {1, 2, 3}) {
        EXPECT_EQ(m_cache.TimeStamp(id), m_now) << id;
        EXPECT_TRUE(m_cache.IsCurrent(id, static_cast<std::time_t>(1750000000)));
    }
}

TEST_F(ThumbnailCacheFile, ABatchCommitsOnceAtTheEnd) {
    {
        // Turns automatic commits off for as long as the batch lives; its end turns them on again.
        ThumbnailCache::Batch batch(m_cache);
        EXPECT_FALSE(m_cache.AutoCommit());
        m_cache.Put(1, Image(10, 10).get());
        m_cache.Put(2, nullptr);
        EXPECT_EQ(m_cache.Get(1)->Size(), (ImageSize{10, 10})); // this connection sees it
        batch.Done();
    }
    EXPECT_TRUE(m_cache.AutoCommit());
    EXPECT_EQ(CountRows(), 2);
    {
        // Unlike SqliteTransaction, a batch that is simply left commits what it has. Thumbnails
        // already made are kept even when the work stops early.
        ThumbnailCache::Batch batch(m_cache);
        m_cache.Put(3, nullptr);
    } // left without Done(): still kept
    EXPECT_EQ(CountRows(), 3);
}

std::vector<std::uint8_t> Encoded(int width, int height) {
    return EncodeThumbnail(*Image(width, height));
}

// New thumbnails are kept at twice the box; whoever asks for the thumbnail (prints, the
// progress windows) gets the box's own picture, through the cache and through a reader.
TEST_F(ThumbnailCacheFile, StoredAtTwiceTheBoxHandedOutAtTheBox) {
    // 280 x 186 is exactly twice 140 x 93, so the stored stream decodes to the full size while Get
    // hands out half of it.
    m_cache.Put(7, Image(280, 186).get());
    const StoredThumbnail stored = m_cache.GetStored(7);
    ASSERT_TRUE(stored.found);
    EXPECT_EQ(stored.scale, 2);
    EXPECT_EQ(DecodeJpegFromMemory(stored.jpeg)->Size(), (ImageSize{280, 186}));
    EXPECT_EQ(m_cache.Get(7)->Size(), (ImageSize{140, 93}));
    // The reader opens the file by its path with a connection of its own and has to find the scale
    // there, not in the cache object.
    ThumbnailReader reader(m_path);
    EXPECT_EQ(reader.GetStored(7).scale, 2);
    EXPECT_EQ(reader.Get(7)->Size(), (ImageSize{140, 93}));
    EXPECT_FALSE(m_cache.GetStored(8).found);
    EXPECT_TRUE(m_cache.RowsToSharpen().empty());
}

// A cache an earlier version wrote (no scale table, thumbnails of the box's own size) is
// read as it is, and its rows are made sharp one by one, keeping their stamps.
TEST_F(ThumbnailCacheFile, AnEarlierCacheIsReadAsItIsAndSharpenedRowByRow) {
    // The cache has to let go of its file before the test removes it and builds another at the
    // same path.
    m_cache.Close();
    std::filesystem::remove(m_path);
    const FileTime old = FileTimeFromUnix(1600000000);
    {
        SqliteDatabase db(m_path, SqliteDatabase::Mode::ReadWriteCreate);
        db.EnsureView(kThumbnailSingletonsDescription);
        db.EnsureView(kThumbnailCacheDescription);
        db.Execute("CREATE INDEX \"CacheByID\" ON \"Cache\" (\"ID\")");
        // The owner must be the one the cache is opened with below; any other would have the rows
        // thrown away instead of read.
        SqliteStatement(db, "INSERT INTO Singletons (ForeignDBGUID) VALUES (?1)")
            .BindBlob(1, kOwner)
            .Run();
        for (int id : {1, 2, 3})
            SqliteStatement(db, "INSERT INTO Cache (ID, Thumbnail, TimeStamp) VALUES (?1, ?2, ?3)")
                .Bind(1, id)
                .BindBlob(2, EncodeJpeg(Image(140, 93)->View(), 50))
                .BindBlob(3, FileTimeBytes(old))
                .Run();
    }
    OpenCache(kOwner);
    EXPECT_EQ(m_cache.Get(1)->Size(), (ImageSize{140, 93}));
    EXPECT_EQ(m_cache.GetStored(1).scale, 1);
    EXPECT_EQ(m_cache.RowsToSharpen(), (std::vector<std::int32_t>{1, 2, 3}));

    // Collects the IDs from the cache's events in order of arrival. It is declared before the
    // subscription, so it is still there whenever the handler runs.
    std::vector<std::int32_t> stored;
    auto subscription = m_cache.Events().Subscribe([&](const CatalogChangeSet& changes) {
        for (const CatalogEvent& event : changes)
            stored.insert(stored.end(), event.assets.begin(), event.assets.end());
    });
    EXPECT_TRUE(m_cache.Sharpen(2, Encoded(280, 186)));
    EXPECT_EQ(stored, (std::vector<std::int32_t>{2}));
    // Sharpening replaces the picture but says nothing about the photo file, so the old stamp must
    // stay. A fresh one would make an outdated thumbnail look current.
    EXPECT_EQ(m_cache.TimeStamp(2), old);
    EXPECT_EQ(m_cache.GetStored(2).scale, 2);
    EXPECT_EQ(DecodeJpegFromMemory(m_cache.GetEncoded(2))->Size(), (ImageSize{280, 186}));
    EXPECT_EQ(m_cache.Get(2)->Size(), (ImageSize{140, 93}));
    // Once sharp, and for no row, nothing more is written.
    EXPECT_FALSE(m_cache.Sharpen(2, Encoded(20, 10)));
    EXPECT_FALSE(m_cache.Sharpen(99, Encoded(280, 186)));
    EXPECT_EQ(m_cache.RowOf(99), -1);
    // Still the first sharp picture: the refused 20 x 10 one has left no trace.
    EXPECT_EQ(m_cache.Get(2)->Size(), (ImageSize{140, 93}));
    // A thumbnail made anew is made sharp.
    m_cache.Put(3, Image(280, 186).get());
    EXPECT_EQ(m_cache.RowsToSharpen(), (std::vector<std::int32_t>{1}));
    // Just the two real writes were announced. The two refused Sharpen calls sent no event.
    EXPECT_EQ(stored, (std::vector<std::int32_t>{2, 3}));

    // Another catalog's thumbnails go with their scales: a row written later the way the
    // earlier version writes is of the box's own size again.
    OpenCache(kOtherOwner);
    m_cache.Close();
    {
        // Writes as a program without knowledge of scales would, adding a row to Cache and nothing
        // else.
        SqliteDatabase db(m_path, SqliteDatabase::Mode::ReadWrite);
        SqliteStatement(db, "INSERT INTO Cache (ID, Thumbnail, TimeStamp) VALUES (3, x'', x'')")
            .Run();
    }
    OpenCache(kOtherOwner);
    // ID 3 is used on purpose: it had scale 2 under the previous owner. Had that entry outlived
    // the clearing, this row would read as 2.
    EXPECT_EQ(m_cache.GetStored(3).scale, 1);
    EXPECT_EQ(m_cache.RowsToSharpen(), (std::vector<std::int32_t>{3}));
}

TEST_F(ThumbnailCacheFile, ADamagedFileIsSetAsideAndANewCacheMade) {
    m_cache.Close();
    // A run of 'x' lacks the SQLite header, so the file cannot be opened as a database.
    test::WriteFileBytes(m_path, std::string(4096, 'x'));
    OpenCache(kOwner);
    EXPECT_TRUE(std::filesystem::exists(m_path + ".damaged"));
    // The new cache takes the old path and must be writable at once, with none of the damaged
    // content in it.
    m_cache.Put(1, nullptr);
    EXPECT_EQ(CountRows(), 1);
}

TEST(ThumbnailMaking, ScalesARealPhotoIntoTheBox) {
    test::TempDir dir;
    const std::string path = dir.File("big.jpg");
    const auto jpeg = JpegFile(1200, 1600);
    test::WriteFileBytes(path, std::string(jpeg.begin(), jpeg.end()));
    const auto thumbnail = MakeThumbnailJpeg(path);
    ASSERT_FALSE(thumbnail.empty());
    // Stored at twice the box: 1200 x 1600 at 210 / 1600; handed out at the box's own
    // size, as a thumbnail made for the box is (at 105 / 1600).
    EXPECT_EQ(DecodeJpegFromMemory(thumbnail)->Size(), (ImageSize{157, 210}));
    // Sizes are cut, not rounded: 1200 * 210 / 1600 is 157.5 and gives 157, and 1200 * 105 / 1600
    // is 78.75 and gives 78. Halving the stored 157 would also give 78.
    EXPECT_EQ(DecodeThumbnail(thumbnail)->Size(), (ImageSize{78, 105}));

    test::WriteFileBytes(dir.File("broken.jpg"), "not a photo at all");
    // A file that does not decode and a file that does not exist are both answered with an empty
    // result, without an exception.
    EXPECT_TRUE(MakeThumbnailJpeg(dir.File("broken.jpg")).empty());
    EXPECT_TRUE(MakeThumbnailJpeg(dir.File("missing.jpg")).empty());
}

TEST(ThumbnailMaking, ForACataloguedPhoto) {
    test::TempDir dir;
    test::ScopedUserEnvironment environment(dir.Path());
    const std::string photoPath = dir.File("photo.jpg");
    const auto jpeg = JpegFile(640, 480);
    test::WriteFileBytes(photoPath, std::string(jpeg.begin(), jpeg.end()));
    test::WriteFileBytes(dir.File("bad.jpg"), "garbage");

    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(dir.File("tarnwell.db")));
    ThumbnailCache cache;
    cache.Open(dir.File("tarnwell.thumbs"), catalog.CatalogGuid());
    const AssetRef photo = catalog.AddAsset(photoPath, false);
    const AssetRef bad = catalog.AddAsset(dir.File("bad.jpg"), false);

    // With no picture passed in, the thumbnail is made from the photo's file: 640 x 480 scaled by
    // 140 / 640 is 140 x 105.
    MakeThumbnail(cache, photo, nullptr);
    auto thumbnail = Thumbnail(cache, photo);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->Size(), (ImageSize{140, 105}));

    MakeThumbnail(cache, bad, nullptr);
    // The failure is recorded as a row with no picture.
    EXPECT_GE(cache.RowOf(bad.AssetID()), 0);
    EXPECT_EQ(Thumbnail(cache, bad), nullptr);

    // From an edited picture in memory.
    auto edited = Image(300, 100);
    MakeThumbnail(cache, photo, edited.get());
    // The picture passed in wins over the file, which would again give 140 x 105. Its 300 x 100 is
    // limited by width: 100 * 140 / 300 is 46.67, cut to 46.
    EXPECT_EQ(Thumbnail(cache, photo)->Size(), (ImageSize{140, 46}));
}

} // namespace
} // namespace kestrova

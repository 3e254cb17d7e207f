// Reading the catalog and the thumbnail cache from other threads: each reading thread has
// a connection of its own, sees what was committed, and is not shut out by a bulk change
// that is still open on the main thread.

#include "catalog/catalog_reader.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "catalog/thumbnail_reader.h"
#include "imaging/photo_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrova {
namespace {

// Runs `work` on a thread of its own and waits for it; what it throws comes back here.
void OnOtherThread(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
}

class ReadingThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_catalog.Open(m_dir.File("tarnwell.db")));
        m_cache.Open(m_dir.File("tarnwell.thumbs"), m_catalog.CatalogGuid());
    }
    test::TempDir m_dir;
    PhotoCatalog m_catalog;
    ThumbnailCache m_cache;
};

TEST_F(ReadingThreads, AReaderSeesCommittedRowsAndThumbnails) {
    AssetRef photo = m_catalog.AddAsset("/p/beach.jpg", false);
    photo.SetCachedRating(3);
    photo.SetFlag(kFlagToRemotePrint, true);
    const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 1, 2, 3};
    m_cache.PutEncoded(photo.AssetID(), jpeg);

    CatalogReader catalog(m_catalog);
    OnOtherThread([&] {
        ThumbnailReader thumbnails(m_cache.Path());
        const std::optional<PhotoRow> row = catalog.Photo(photo.AssetID());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->fullPath, "/p/beach.jpg");
        EXPECT_EQ(row->stored.FileName(), "beach.jpg");
        EXPECT_EQ(row->cachedRating, 3);
        EXPECT_TRUE(row->flags[kFlagToRemotePrint]);
        EXPECT_FALSE(row->flags[kFlagToEmail]);
        EXPECT_EQ(thumbnails.GetEncoded(photo.AssetID()), jpeg);
        EXPECT_FALSE(catalog.Photo(photo.AssetID() + 1).has_value());
        EXPECT_TRUE(thumbnails.GetEncoded(photo.AssetID() + 1).empty());
        // Bytes that are not a JPEG are a placeholder, as from the cache itself.
        EXPECT_EQ(thumbnails.Get(photo.AssetID()), nullptr);
    });
}

// A connection that one thread has used is refused to every other thread, so a reader
// handed on by mistake fails at once instead of racing.
TEST_F(ReadingThreads, AReadConnectionBelongsToTheThreadThatUsedItFirst) {
    const AssetRef photo = m_catalog.AddAsset("/p/a.jpg", false);
    CatalogReader reader(m_catalog);
    OnOtherThread([&] {
        EXPECT_TRUE(reader.Photo(photo.AssetID()).has_value());
        // Another thread while this one still lives (an ended thread's number may be
        // given to a new thread).
        std::thread([&] { EXPECT_THROW(reader.Photo(photo.AssetID()), std::logic_error); }).join();
    });
    EXPECT_THROW(reader.Photo(photo.AssetID()), std::logic_error);

    // Each thread's own reader of the same cache file is its own.
    ThumbnailReader* first = nullptr;
    ThumbnailReader* second = nullptr;
    OnOtherThread([&] {
        first = &ThumbnailReader::ForThisThread(m_cache.Path());
        EXPECT_EQ(first, &ThumbnailReader::ForThisThread(m_cache.Path()));
        first->GetEncoded(photo.AssetID());
    });
    OnOtherThread([&] {
        second = &ThumbnailReader::ForThisThread(m_cache.Path());
        second->GetEncoded(photo.AssetID());
    });
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
}

// A bulk change far larger than the writer's page cache stays open on the main thread
// (an import commits once at its end). Readers keep reading what was committed before it,
// without waiting for it and without seeing its rows, and see them after the commit.
TEST_F(ReadingThreads, ABulkChangeStillOpenDoesNotShutReadersOut) {
    const AssetRef before = m_catalog.AddAsset("/p/before.jpg", false);
    m_cache.PutEncoded(before.AssetID(), std::vector<std::uint8_t>(3000, 7));
    // A small page cache: without care the writer would write its change into the file
    // early and hold the file locked until the commit.
    m_catalog.Database().Execute("PRAGMA cache_size = 10");
    m_cache.SetAutoCommit(false);
    m_catalog.SetAutoCommit(false);
    std::int32_t last = 0;
    for (int i = 0; i < 3000; ++i) {
        last = m_catalog.AddAsset("/p/bulk" + std::to_string(i) + ".jpg", false).AssetID();
        // More than the cache's own page cache (2 MB) holds.
        if (i < 1000)
            m_cache.PutEncoded(last, std::vector<std::uint8_t>(3000, 1));
    }
    ASSERT_TRUE(m_catalog.Database().InTransaction());

    CatalogReader catalog(m_catalog);
    OnOtherThread([&] {
        ThumbnailReader thumbnails(m_cache.Path());
        const auto row = catalog.Photo(before.AssetID());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->fullPath, "/p/before.jpg");
        EXPECT_FALSE(catalog.Photo(last).has_value());
        EXPECT_EQ(thumbnails.GetEncoded(before.AssetID()).size(), 3000u);
        EXPECT_TRUE(thumbnails.GetEncoded(last).empty());
    });

    m_catalog.Commit();
    m_cache.SetAutoCommit(true);
    CatalogReader after(m_catalog);
    OnOtherThread([&] {
        EXPECT_TRUE(after.Photo(last).has_value());
        EXPECT_EQ(ThumbnailReader(m_cache.Path()).GetEncoded(before.AssetID() + 1000).size(),
                  3000u);
    });
}

} // namespace
} // namespace kestrova

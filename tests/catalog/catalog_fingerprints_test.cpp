// The rows of a folder tree, a folder's rows moved, and the fingerprint columns an older
// catalog gains when it is opened.

#include "catalog/photo_catalog.h"
#include "catalog_fixture.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::CatalogTest;

class CatalogFolders : public CatalogTest {};
// An older catalog file, made with SQLite.
class CatalogFileFolders : public test::CatalogFileTest {};

std::vector<std::string> Paths(const std::vector<PhotoCatalog::IdentifiedAsset>& rows) {
    std::vector<std::string> paths;
    for (const auto& row : rows)
        paths.push_back(row.path);
    return paths;
}

TEST_F(CatalogFolders, AFolderTreeIsItsOwnRowsAndNotASiblingWithTheSameStart) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    for (const char* path : {"/p/trip/a.jpg", "/p/trip/day 2/b.jpg", "/p/trip2/c.jpg",
                             "/p/trip-x/d.jpg", "/p/tri/e.jpg", "/p/trip/\xff\xfe.jpg"})
        catalog.AddAsset(path, false);
    EXPECT_EQ(
        Paths(catalog.AssetsUnder("/p/trip/")),
        (std::vector<std::string>{"/p/trip/a.jpg", "/p/trip/day 2/b.jpg", "/p/trip/\xff\xfe.jpg"}));
    EXPECT_TRUE(catalog.AssetsUnder("/p/trip").empty()); // a folder is given with its "/"
    EXPECT_EQ(catalog.AssetsUnder("/").size(), 6u);

    std::vector<CatalogChangeSet> events;
    auto subscription =
        catalog.Events().Subscribe([&](const CatalogChangeSet& set) { events.push_back(set); });
    const std::int32_t id = catalog.FindAssetByPath("/p/trip/day 2/b.jpg").AssetID();
    EXPECT_EQ(catalog.MoveFolderAssets("/p/trip/", "/q/2024 trip/", false), 3);
    EXPECT_EQ(catalog.FindAssetByPath("/q/2024 trip/day 2/b.jpg").AssetID(), id);
    EXPECT_FALSE(catalog.FindAssetByPath("/p/trip/a.jpg").IsValid());
    EXPECT_TRUE(catalog.FindAssetByPath("/p/trip2/c.jpg").IsValid());
    ASSERT_EQ(events.size(), 1u); // one change for the whole folder
    ASSERT_EQ(events[0].size(), 1u);
    EXPECT_EQ(events[0][0].kind, CatalogEventKind::PhotosMoved);
    EXPECT_EQ(events[0][0].assets.size(), 3u);
}

TEST_F(CatalogFileFolders, FingerprintsAreFoundAndAnOlderCatalogGainsTheirColumns) {
    test::WriteOldCatalog(CatalogPath(), test::OldCatalog{});
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    EXPECT_EQ(catalog.CountFingerprints(), 0);
    ContentFingerprint one;
    one.bytes[0] = 1;
    ContentFingerprint two;
    two.bytes[0] = 2;
    AssetRef a = catalog.AddAsset("/x/a.jpg", false);
    AssetRef b = catalog.AddAsset("/y/b.jpg", false);
    AssetRef c = catalog.AddAsset("/y/c.jpg", false);
    a.SetFileIdentity(one, 11);
    b.SetFileIdentity(one, 12);
    c.SetFileIdentity(two, 13);
    EXPECT_EQ(b.Fingerprint(), one);
    EXPECT_EQ(b.FileInode(), 12u);
    const auto found = catalog.FindAssetsByFingerprint(one);
    EXPECT_EQ(Paths(found), (std::vector<std::string>{"/x/a.jpg", "/y/b.jpg"}));
    EXPECT_TRUE(catalog.FindAssetsByFingerprint(ContentFingerprint{}).empty());
    EXPECT_EQ(catalog.DuplicateGroups(),
              (std::vector<std::vector<std::int32_t>>{{a.AssetID(), b.AssetID()}}));
    b.SetMissing(1);
    EXPECT_TRUE(catalog.DuplicateGroups().empty());
    // The old rows stay without one, and the index serves the lookup.
    EXPECT_EQ(catalog.CountFingerprints(), 3);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM pragma_index_list('Asset') WHERE "
                                    "name = 'AssetByFingerprint'"),
              1);
}

} // namespace
} // namespace kestrova

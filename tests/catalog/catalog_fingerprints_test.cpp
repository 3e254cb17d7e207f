// The rows of a folder tree, a folder's rows moved, and the fingerprint columns an older
// catalog gains when it is opened.

#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog_fixture.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::CatalogTest;

// Opens a catalog, adds photos by path and compares what the catalog's lookups and a PhotoSet give
// back with exact paths, AssetIDs and counts. CatalogFolders takes the backend of the run, while
// CatalogFileFolders needs a file because its test first writes an older catalog with raw SQL and
// then opens it. The fingerprints are set through the photo's own AssetRef and searched through
// the catalog. The set reads the same catalog, and its order and filter are given before the
// Rebuild that its contents are read after.
class CatalogFolders : public CatalogTest {};
// An older catalog file, made with SQLite.
class CatalogFileFolders : public test::CatalogFileTest {};

// Keeps the order of the rows, so the comparisons below also pin the order the catalog returns
// them in.
std::vector<std::string> Paths(const std::vector<PhotoCatalog::IdentifiedAsset>& rows) {
    std::vector<std::string> paths;
    for (const auto& row : rows)
        paths.push_back(row.path);
    return paths;
}

TEST_F(CatalogFolders, AFolderTreeIsItsOwnRowsAndNotASiblingWithTheSameStart) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    // Three siblings share their first characters with "/p/trip/". The bytes \xff\xfe are not
    // valid UTF-8 and sort after ordinary names, so a prefix range that ended too early would lose
    // that row.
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
    // Taken before the move, so that the same AssetID at the new path shows the row was kept and
    // not added anew.
    const std::int32_t id = catalog.FindAssetByPath("/p/trip/day 2/b.jpg").AssetID();
    // The count includes the subfolder's photo, whose "day 2/" stays behind the new prefix.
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
    // The first two share a fingerprint but not an inode, so the match below rests on the content
    // alone.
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
    // With one of the pair missing, a single photo is left for that fingerprint, which makes no
    // group. Its fingerprint is still counted below.
    b.SetMissing(1);
    EXPECT_TRUE(catalog.DuplicateGroups().empty());
    // The old rows stay without one, and the index serves the lookup.
    EXPECT_EQ(catalog.CountFingerprints(), 3);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM pragma_index_list('Asset') WHERE "
                                    "name = 'AssetByFingerprint'"),
              1);
}

TEST_F(CatalogFolders, TheDuplicatesSetShowsEachPictureSideBySideAsOneGroup) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    auto fingerprint = [](std::uint8_t n) {
        ContentFingerprint f;
        f.bytes[3] = n;
        return f;
    };
    // Pictures 1, 1, 2, 3, 2, and a deleted copy of 3: only 1 and 2 have duplicates shown.
    const std::uint8_t pictures[] = {1, 1, 2, 3, 2, 3};
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        AssetRef photo = catalog.AddAsset("/p/" + std::to_string(i) + ".jpg", false);
        photo.SetFileIdentity(fingerprint(pictures[i]), 0);
        // Dates fall as the index rises: photo 0 gets 1000 and photo 1 gets 999, so ids[1] comes
        // before ids[0] in their group.
        photo.SetCachedDate(static_cast<std::int32_t>(1000 - i));
        ids.push_back(photo.AssetID());
    }
    // Picture 3 keeps one available copy, ids[3], and so drops out of the duplicates.
    catalog.FindAssetByID(ids[5]).SetFlag(kFlagTossed, true);
    catalog.AddAsset("/p/none.jpg", false); // no fingerprint: never a duplicate

    PhotoSet set(&catalog, kSetAvailable);
    set.SetOrder(kOrderDate);
    set.SetDuplicatesOnly(true);
    set.Rebuild();
    std::vector<std::int32_t> shown;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        shown.push_back(set.AssetIdAt(i));
    // Within a group by date (the later rows are older here).
    EXPECT_EQ(shown, (std::vector<std::int32_t>{ids[1], ids[0], ids[4], ids[2]}));
    EXPECT_TRUE(set.StartsGroup(0));
    EXPECT_FALSE(set.StartsGroup(1));
    EXPECT_TRUE(set.StartsGroup(2));
    // The first group fills positions 0 and 1, so the next one starts at 2.
    EXPECT_EQ(set.NextGroup(0), 2);
    // Back to the plain set.
    set.SetDuplicatesOnly(false);
    set.Rebuild();
    // Seven photos were added and one is tossed.
    EXPECT_EQ(set.Count(), 6);
}

} // namespace
} // namespace kestrova

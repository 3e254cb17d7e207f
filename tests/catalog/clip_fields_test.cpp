// What the catalog keeps of a video clip and of a Live Photo's clip: written at once, read
// back exactly (sizes beyond 32 bits too), and in place on a catalog an older version left.

#include "catalog/photo_catalog.h"
#include "catalog_fixture.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::CatalogTest;

class ClipRows : public CatalogTest {};
class CatalogFileClipRows : public test::CatalogFileTest {};

TEST_F(ClipRows, FieldsRoundTripAndTheClipsNameIsAPath) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    AssetRef clip = catalog.AddAsset("/d/MVI_0001.MTS", false);
    EXPECT_TRUE(clip.IsClip());
    EXPECT_EQ(clip.Clip(), ClipFields{});
    std::vector<CatalogChangeSet> events;
    auto subscription =
        catalog.Events().Subscribe([&](const CatalogChangeSet& set) { events.push_back(set); });
    // A camcorder's long clip: more bytes than 32 bits hold.
    const ClipFields fields{7'384'512, 1920, 1080, 6'442'450'944LL, ""};
    clip.SetClip(fields);
    EXPECT_EQ(clip.Clip(), fields);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0].kind, CatalogEventKind::InformationChanged);
    EXPECT_EQ(clip.PairedClipPath(), "");

    AssetRef still = catalog.AddAsset("/d/IMG_0042.HEIC", false);
    still.SetClip({2'900, 1440, 1920, 3'200'000, "IMG_0042.MOV"});
    EXPECT_FALSE(still.IsClip());
    EXPECT_EQ(still.PairedClipPath(), "/d/IMG_0042.MOV");
    // The clip's name is a path: compared byte for byte.
    EXPECT_EQ(CatalogTest::Scalar(CatalogPath(),
                                  "SELECT count(*) FROM Asset WHERE PairedClip = 'img_0042.mov'"),
              0);
}

TEST_F(CatalogFileClipRows, AnOlderCatalogGainsTheColumnsEmpty) {
    test::WriteOldCatalog(CatalogPath(), test::OldCatalog{});
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    AssetRef old = catalog.FindAssetByPath("/p/a.jpg");
    ASSERT_TRUE(old.IsValid());
    EXPECT_EQ(old.Clip(), ClipFields{});
    EXPECT_FALSE(old.IsClip());
    old.SetClip({1, 2, 3, 4, "a.mov"});
    EXPECT_EQ(old.Clip(), (ClipFields{1, 2, 3, 4, "a.mov"}));
}

} // namespace
} // namespace kestrova

// Catalogs from before the orientation tag was honoured: the one-time pass remakes the
// thumbnails of tagged photos upright and turns their stored masks, touches nothing else,
// and never runs twice on the same catalog.

#include "discovery/upright_photos.h"

#include "catalog/photo_catalog.h"
#include "discovery/import_coordinator.h"
#include "discovery_fixture.h"
#include "imaging/crop_geometry.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_image.h"
#include "photo/crop_masks.h"

#include <vector>

namespace kestrova {
namespace {

using test::ImportTest;

// A thumbnail the way an earlier version stored a tagged 256 x 128 photo: lying down.
std::vector<std::uint8_t> SidewaysThumbnail() {
    std::vector<std::uint8_t> pixels(RowStride(140, 3) * 70, 200);
    return EncodeJpeg(
        PixelView{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(140, 3)), 3, 140, 70, true},
        50);
}

class UprightPassTest : public ImportTest {
protected:
    void SetUp() override {
        const std::string folder = Folder("pics");
        tagged = catalog.AddAsset(Photo(folder, "tagged.jpg", "gwenview-orient6.jpg"), false);
        plain = catalog.AddAsset(Photo(folder, "plain.jpg", "exifsamples-Canon_40D.jpg"), false);
        cache.PutEncoded(tagged.AssetID(), SidewaysThumbnail());
        cache.PutEncoded(plain.AssetID(), SidewaysThumbnail());
        CropMasks(catalog, tagged).StoreMask({4, 6, kStoredMask});
        CropMasks(catalog, plain).StoreMask({4, 6, kStoredMask});
    }

    static constexpr CropRect kStoredMask{10, 10, 130, 90};
    AssetRef tagged;
    AssetRef plain;
};

TEST_F(UprightPassTest, TaggedPhotosGetUprightThumbnailsAndTurnedMasksOnce) {
    const auto plainThumbnail = cache.GetEncoded(plain.AssetID());
    const UprightPassResult first = UprightTaggedPhotosOnce(catalog, cache);
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.turned, 1);
    EXPECT_EQ(first.masks, 1);

    const auto thumbnail = cache.Get(tagged.AssetID());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->Size(), (ImageSize{52, 105})); // 128 x 256 upright, fitted
    const auto mask = CropMasks(catalog, tagged).FindMask(4, 6);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->rect, TurnRectClockwise(kStoredMask, 256, 128));
    EXPECT_EQ(std::pair(mask->a, mask->b), (std::pair{6, 4}));

    // The untagged photo is left exactly as it was.
    EXPECT_EQ(cache.GetEncoded(plain.AssetID()), plainThumbnail);
    EXPECT_EQ(CropMasks(catalog, plain).FindMask(4, 6)->rect, kStoredMask);

    // Never twice: a second pass (this run or the next) turns nothing.
    EXPECT_FALSE(UprightTaggedPhotosOnce(catalog, cache).ran);
    catalog.Close();
    ASSERT_TRUE(catalog.Open(Temp().File("tarnwell.db")));
    EXPECT_FALSE(UprightTaggedPhotosOnce(catalog, cache).ran);
    EXPECT_EQ(CropMasks(catalog, tagged).FindMask(4, 6)->rect,
              TurnRectClockwise(kStoredMask, 256, 128));
}

TEST_F(UprightPassTest, TheFirstImportOfARunMakesThePass) {
    ImportCoordinator coordinator(catalog, cache, dialog);
    coordinator.ImportFolder(Folder("elsewhere"), false);
    const auto thumbnail = cache.Get(tagged.AssetID());
    ASSERT_TRUE(thumbnail);
    EXPECT_LT(thumbnail->Size().width, thumbnail->Size().height);
    EXPECT_FALSE(UprightTaggedPhotosOnce(catalog, cache).ran);
}

} // namespace
} // namespace kestrova

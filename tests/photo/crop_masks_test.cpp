// Crop masks as Mask stamps of a real catalog: one per pair of sides, the current
// proportion kept apart, damaged stamps ignored, turning and clearing.

#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "photo/crop_masks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kestrova {

void PrintTo(const CropRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

class CropMasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(catalog.Open(dir.File("tarnwell.db")));
        photo = catalog.AddAsset(dir.File("p.jpg"), false);
    }
    std::vector<std::string> Stamps() {
        StampList list(catalog, photo, kStampMask);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).SortedString());
        return texts;
    }
    test::TempDir dir;
    PhotoCatalog catalog;
    AssetRef photo;
};

TEST_F(CropMasksTest, OneMaskPerPairOfSidesInEitherOrder) {
    CropMasks masks(catalog, photo);
    EXPECT_EQ(masks.CurrentProportion(), (std::pair{5, 7}));
    masks.StoreMask({4, 6, {1, 2, 3, 4}});
    masks.StoreMask({6, 4, {5, 6, 7, 8}}); // the same proportion turned: replaces
    masks.SetCurrentProportion(6, 4);
    EXPECT_EQ(Stamps(), (std::vector<std::string>{"6,4,5,6,7,8", "-1,-1,6,4,-1,-1"}));
    EXPECT_EQ(masks.FindMask(4, 6)->rect, (CropRect{5, 6, 7, 8}));
    EXPECT_FALSE(masks.FindMask(5, 7).has_value());
}

TEST_F(CropMasksTest, DamagedStampsAreIgnoredAndDroppedOnRewrite) {
    StampList list(catalog, photo, kStampMask);
    list.AddText("4,6,1,2");
    list.AddText("2,3,10,10,30,40");
    CropMasks masks(catalog, photo);
    EXPECT_EQ(masks.Masks().size(), 1u);
    masks.Clear();
    EXPECT_EQ(Stamps(), std::vector<std::string>{"-1,-1,5,7,-1,-1"});
}

TEST_F(CropMasksTest, ShowMakesAndStoresTheDefaultThenTurnsTheCurrentSides) {
    CropMasks masks(catalog, photo);
    masks.SetCurrentProportion(4, 6);
    EXPECT_EQ(masks.ShowCurrent(2000, 1500), (CropRect{250, 250, 1750, 1250}));
    EXPECT_EQ(masks.FindMask(4, 6)->rect, (CropRect{250, 250, 1750, 1250}));
    // Sides a, b make a rectangle b wide and a high: a portrait rectangle stored for 4 x 6
    // turns the landscape current sides 4, 6 into 6, 4.
    masks.StoreMask({4, 6, {100, 100, 500, 700}});
    EXPECT_EQ(masks.ShowCurrent(2000, 1500), (CropRect{100, 100, 500, 700}));
    EXPECT_EQ(masks.CurrentProportion(), (std::pair{6, 4}));
}

TEST_F(CropMasksTest, TurnMovesEveryMaskAndTheCurrentSides) {
    CropMasks masks(catalog, photo);
    masks.StoreMask({4, 6, {250, 250, 1750, 1250}});
    masks.StoreMask({1, 1, {0, 0, 100, 100}});
    masks.SetCurrentProportion(6, 4);
    masks.Turn(true, 2000, 1500);
    EXPECT_EQ(masks.FindMask(4, 6)->rect, TurnRectClockwise({250, 250, 1750, 1250}, 2000, 1500));
    EXPECT_EQ(masks.FindMask(1, 1)->rect, (CropRect{1400, 0, 1500, 100}));
    EXPECT_EQ(masks.CurrentProportion(), (std::pair{4, 6}));
    masks.Turn(false, 1500, 2000);
    EXPECT_EQ(masks.FindMask(4, 6)->rect, (CropRect{250, 250, 1750, 1250}));
}

// Masks measured on a photo as stored, turned once to its upright picture: a tag-6 photo
// (stored landscape, shown turned right) moves them as a clockwise turn does, a tag-8 one
// as a counter-clockwise turn, a mirrored one (tag 2) without exchanging the sides.
TEST_F(CropMasksTest, OrientMovesStoredMasksToTheUprightPicture) {
    struct Case {
        int tag;
        CropRect want;
        std::pair<int, int> sides;
        std::pair<int, int> current;
    };
    const CropRect stored{250, 250, 1750, 1250};
    for (const Case& c : {Case{6, TurnRectClockwise(stored, 2000, 1500), {6, 4}, {4, 6}},
                          Case{8, TurnRectCounterClockwise(stored, 2000, 1500), {6, 4}, {4, 6}},
                          Case{2, CropRect{250, 250, 1750, 1250}, {4, 6}, {6, 4}},
                          Case{3, CropRect{250, 250, 1750, 1250}, {4, 6}, {6, 4}},
                          Case{5, CropRect{250, 250, 1250, 1750}, {6, 4}, {4, 6}}}) {
        CropMasks masks(catalog, photo);
        masks.Clear();
        masks.StoreMask({4, 6, stored});
        masks.StoreMask({1, 1, {0, 0, 100, 100}});
        masks.SetCurrentProportion(6, 4);
        ASSERT_TRUE(masks.Orient(c.tag, 2000, 1500));
        const auto turned = masks.FindMask(4, 6);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->rect, c.want) << c.tag;
        EXPECT_EQ(std::pair(turned->a, turned->b), c.sides) << c.tag;
        EXPECT_EQ(masks.CurrentProportion(), c.current) << c.tag;
    }
    // The small square in the top-left corner, one tag at a time.
    const std::pair<int, CropRect> corners[] = {{2, {1900, 0, 2000, 100}},
                                                {4, {0, 1400, 100, 1500}},
                                                {6, {1400, 0, 1500, 100}},
                                                {7, {1400, 1900, 1500, 2000}}};
    for (const auto& [tag, want] : corners) {
        CropMasks masks(catalog, photo);
        masks.Clear();
        masks.StoreMask({1, 1, {0, 0, 100, 100}});
        ASSERT_TRUE(masks.Orient(tag, 2000, 1500));
        EXPECT_EQ(masks.FindMask(1, 1)->rect, want) << tag;
    }
}

TEST_F(CropMasksTest, OrientWithoutMasksOrTagWritesNothing) {
    CropMasks masks(catalog, photo);
    EXPECT_FALSE(masks.Orient(6, 2000, 1500));
    EXPECT_TRUE(Stamps().empty());
    masks.StoreMask({4, 6, {250, 250, 1750, 1250}});
    EXPECT_FALSE(masks.Orient(1, 2000, 1500));
    EXPECT_EQ(masks.FindMask(4, 6)->rect, (CropRect{250, 250, 1750, 1250}));
}

} // namespace
} // namespace kestrova

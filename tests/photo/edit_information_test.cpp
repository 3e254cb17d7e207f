// Saved edits keep the information about the picture right: face regions move with turns,
// crops and the turn that makes a tagged photo upright; the Exif thumbnail is made again, so
// it is never sideways or in colour after black and white.

#include "edit_session_fixture.h"
#include "imaging/jpeg_codec.h"
#include "photo/edit_information.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace kestrova::test {
namespace {

using test::RunTool;

struct MoveCase {
    const char* name;
    GeometryChange change;
    std::optional<NormalRect> want;
};

TEST(MoveRect, FollowsTheTagTurnsAndCrops) {
    const NormalRect face{0.6, 0.1, 0.8, 0.3}; // near the top right of the stored picture
    const std::vector<MoveCase> cases = {
        {"nothing", {}, face},
        {"turned_clockwise", {1, {{GeometryStep::TurnClockwise}}}, NormalRect{0.7, 0.6, 0.9, 0.8}},
        {"turned_back",
         {1, {{GeometryStep::TurnClockwise}, {GeometryStep::TurnCounterClockwise}}},
         face},
        {"half_turn_by_tag", {3, {}}, NormalRect{0.2, 0.7, 0.4, 0.9}},
        {"tag_6_is_a_clockwise_turn", {6, {}}, NormalRect{0.7, 0.6, 0.9, 0.8}},
        {"mirrored_by_tag", {2, {}}, NormalRect{0.2, 0.1, 0.4, 0.3}},
        // A crop of the right half of a 100 x 100 picture: the face keeps its place there.
        {"cropped_around",
         {1, {{GeometryStep::Crop, CropRect{50, 0, 100, 100}, 100, 100}}},
         NormalRect{0.2, 0.1, 0.6, 0.3}},
        {"cropped_away",
         {1, {{GeometryStep::Crop, CropRect{0, 50, 100, 100}, 100, 100}}},
         std::nullopt},
        // Half of it in the crop: the half left.
        {"cut_in_half",
         {1, {{GeometryStep::Crop, CropRect{0, 0, 70, 100}, 100, 100}}},
         NormalRect{0.6 / 0.7, 0.1, 1.0, 0.3}},
    };
    for (const MoveCase& c : cases) {
        const std::optional<NormalRect> got = MoveRect(face, c.change);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got)
            continue;
        EXPECT_NEAR(got->left, c.want->left, 1e-9) << c.name;
        EXPECT_NEAR(got->top, c.want->top, 1e-9) << c.name;
        EXPECT_NEAR(got->right, c.want->right, 1e-9) << c.name;
        EXPECT_NEAR(got->bottom, c.want->bottom, 1e-9) << c.name;
    }
}

class EditInformation : public EditSessionTest {
protected:
    void SetUp() override {
        EditSessionTest::SetUp();
        if (std::system("command -v exiftool >/dev/null") != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
    }
    AssetRef Corpus(const std::string& name) {
        return AddPhoto(name, ReadFileBytes(CorpusDir() / "jpeg" / name));
    }
    QJsonObject Regions(const AssetRef& photo) {
        const std::string out =
            RunTool("exiftool -q -q -struct -j -XMP:RegionInfo '" + photo.FullPath() + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out))
            .array()
            .at(0)
            .toObject()["RegionInfo"]
            .toObject();
    }
    // The Exif thumbnail, decoded; its pixels as blue-green-red rows.
    DecodedJpeg Thumbnail(const AssetRef& photo) {
        const std::string bytes =
            RunTool("exiftool -q -q -b -ThumbnailImage '" + photo.FullPath() + "'");
        if (bytes.empty())
            return {};
        return DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0,
                          0);
    }
};

TEST_F(EditInformation, AQuarterTurnTurnsTheFaceRegions) {
    // Sony's phone: one face, 720 x 1280 pixels; blocks turn without loss.
    const AssetRef photo = Corpus("exiv2-sony-xperia-D5803.jpg");
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.RotateRight());
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Rotated);
    const QJsonObject regions = Regions(photo);
    EXPECT_EQ(regions["AppliedToDimensions"].toObject()["W"].toInt(), 1280);
    EXPECT_EQ(regions["AppliedToDimensions"].toObject()["H"].toInt(), 720);
    const QJsonObject area = regions["RegionList"].toArray().at(0).toObject()["Area"].toObject();
    // Centre (0.825794, 0.379665), size 0.110064 x 0.077389, turned a quarter clockwise.
    EXPECT_NEAR(area["X"].toDouble(), 1 - 0.379665, 1e-5);
    EXPECT_NEAR(area["Y"].toDouble(), 0.825794, 1e-5);
    EXPECT_NEAR(area["W"].toDouble(), 0.077389, 1e-5);
    EXPECT_NEAR(area["H"].toDouble(), 0.110064, 1e-5);
    EXPECT_EQ(regions["RegionList"].toArray().at(0).toObject()["Name"].toString(), "America");
}

TEST_F(EditInformation, ACropKeepsTheFaceItHoldsAndDropsTheOneItCuts) {
    const AssetRef kept = Corpus("exiv2-sony-xperia-D5803.jpg");
    session.ShowPhoto(kept);
    ASSERT_TRUE(session.Crop({360, 0, 720, 1280})); // the right half holds the face
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
    const QJsonObject area =
        Regions(kept)["RegionList"].toArray().at(0).toObject()["Area"].toObject();
    EXPECT_NEAR(area["X"].toDouble(), (0.825794 * 720 - 360) / 360, 1e-4);
    EXPECT_NEAR(area["W"].toDouble(), 0.110064 * 2, 1e-4);
    EXPECT_EQ(Regions(kept)["AppliedToDimensions"].toObject()["W"].toInt(), 360);

    const AssetRef cut =
        AddPhoto("left.jpg", ReadFileBytes(CorpusDir() / "jpeg" / "exiv2-sony-xperia-D5803.jpg"));
    session.ShowPhoto(cut);
    ASSERT_TRUE(session.Crop({0, 0, 360, 1280}));
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
    EXPECT_TRUE(Regions(cut)["RegionList"].toArray().isEmpty());
}

TEST_F(EditInformation, TheExifThumbnailShowsTheSavedPicture) {
    // Black and white: the thumbnail has no colour left.
    const AssetRef grey = Corpus("exifsamples-Canon_40D.jpg");
    ASSERT_FALSE(Thumbnail(grey).pixels == nullptr);
    session.ShowPhoto(grey);
    ASSERT_TRUE(session.MakeBlackAndWhite());
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
    const DecodedJpeg small = Thumbnail(grey);
    ASSERT_NE(small.pixels, nullptr);
    int colour = 0;
    for (int y = 0; y < small.height; ++y) {
        const std::uint8_t* row = small.pixels.get() + RowStride(small.width, 3) * y;
        for (int x = 0; x < small.width; ++x)
            colour = std::max({colour, std::abs(row[3 * x] - row[3 * x + 1]),
                               std::abs(row[3 * x + 1] - row[3 * x + 2])});
    }
    EXPECT_LE(colour, 6);
    EXPECT_EQ(small.width * 68 / 100, small.height); // the picture's proportions

    // A tagged photo turned: its thumbnail stands as the new picture is stored.
    const AssetRef turned = Corpus("gwenview-orient6.jpg");
    session.ShowPhoto(turned);
    ASSERT_TRUE(session.RotateRight());
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Rotated);
    const ImageSize stored = ReadPhotoDimensions(turned.FullPath());
    const DecodedJpeg sideways = Thumbnail(turned);
    ASSERT_NE(sideways.pixels, nullptr);
    EXPECT_EQ(sideways.width > sideways.height, stored.width > stored.height)
        << sideways.width << " x " << sideways.height << " for " << stored.width << " x "
        << stored.height;
}

} // namespace
} // namespace kestrova::test

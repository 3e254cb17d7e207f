// The editing session on real JPEG files in a real catalog: the save rules (net angle,
// lossless turn, re-encoding with the original kept), undo, revert, the editable test,
// button texts, crop and masks, and the failures that must leave the photo as it was.

#include "catalog/photo_field.h"
#include "edit_session_fixture.h"
#include "imaging/edits/tone.h"
#include "imaging/exif_orientation.h"
#include "imaging/file_fields.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/lossless_rotation.h"
#include "photo/crop_masks.h"
#include "photo/embedded_information.h"
#include "support/ci_and_users.h"
#include "support/tagged_jpeg.h"
#include "support/tool_output.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::EditSessionTest;
using test::EncodeTestPhoto;
using test::ReadFileBytes;
using test::WriteFileBytes;

std::vector<std::uint8_t> PixelsOf(const PixelView& view) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < view.height; ++y)
        bytes.insert(bytes.end(), view.Row(y), view.Row(y) + view.width * view.bytesPerPixel);
    return bytes;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A grey 96 x 80 photo with a red pupil of radius 6 centred at (cx, cy).
std::string RedPupilPhoto(int cx, int cy) {
    std::vector<unsigned char> rgb(96 * 80 * 3, 128);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 36) {
                unsigned char* p = &rgb[(y * 96 + x) * 3];
                p[0] = 230;
                p[1] = 20;
                p[2] = 20;
            }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), 96, 0, 80, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

TEST_F(EditSessionTest, RightRightLeftTurnsTheFileOnceLosslessly) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.RotateRight());
    ASSERT_TRUE(session.RotateRight());
    ASSERT_TRUE(session.RotateLeft());
    const SaveOutcome outcome = session.LeavePhoto(false);
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Rotated);
    EXPECT_EQ(outcome.angle, 90);

    WriteFileBytes(dir.Path() / "src.jpg", original);
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.Transform(dir.File("src.jpg"), dir.File("want.jpg"), 90));
    EXPECT_TRUE(Bytes(photo) == ReadFileBytes(dir.File("want.jpg")));
    EXPECT_FALSE(Exists(OriginalCopyPath(photo.FullPath())));
    EXPECT_EQ(host.touched, std::vector<std::int32_t>{photo.AssetID()});
    EXPECT_EQ(host.waitDepth, 0);
}

TEST_F(EditSessionTest, LeftThenRightLeavesTheFileAlone) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.RotateLeft());
    ASSERT_TRUE(session.RotateRight());
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Nothing);
    EXPECT_TRUE(Bytes(photo) == original);
    EXPECT_TRUE(host.touched.empty());
}

TEST_F(EditSessionTest, RotateThenSepiaReencodesOnceAndKeepsTheOriginal) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.RotateRight());
    ASSERT_TRUE(session.MakeSepia());
    auto edited = PixelsOf(session.State().image->View());
    const SaveOutcome outcome = session.LeavePhoto(false);
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Reencoded);
    EXPECT_TRUE(outcome.originalMade);
    EXPECT_TRUE(ReadFileBytes(OriginalCopyPath(photo.FullPath())) == original);
    EXPECT_EQ(ReadPhotoDimensions(photo.FullPath()), (ImageSize{48, 64}));
    // Quality 90 of a sepia picture: close to what was in memory, and still sepia.
    auto saved = OpenPhoto(photo.FullPath(), 0, 0);
    ASSERT_NE(saved, nullptr);
    const auto savedPixels = PixelsOf(saved->View());
    ASSERT_EQ(savedPixels.size(), edited.size());
    long worst = 0;
    for (std::size_t i = 0; i < edited.size(); ++i)
        worst = std::max(worst, std::labs(long(edited[i]) - long(savedPixels[i])));
    EXPECT_LT(worst, 40);
    EXPECT_EQ(
        FolderEntries(dir.Path()),
        (std::vector<std::string>{"a.jpg", "a.jpg.orig", "tarnwell.db", "tarnwell.db.checked"}));
}

TEST_F(EditSessionTest, OriginalSurvivesLaterSessionsUntilRevert) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.MakeSepia());
    EXPECT_TRUE(session.LeavePhoto(false).originalMade);
    const std::string afterSepia = Bytes(photo);

    session.ShowPhoto(photo);
    EXPECT_EQ(session.RevertButtonText(), "Revert to Original");
    ASSERT_TRUE(session.MakeBlackAndWhite());
    const SaveOutcome second = session.LeavePhoto(false);
    EXPECT_EQ(second.kind, SaveOutcome::Kind::Reencoded);
    EXPECT_FALSE(second.originalMade);
    EXPECT_FALSE(Bytes(photo) == afterSepia);
    EXPECT_TRUE(ReadFileBytes(OriginalCopyPath(photo.FullPath())) == original);

    session.ShowPhoto(photo);
    ASSERT_TRUE(session.Revert());
    EXPECT_TRUE(Bytes(photo) == original);
    EXPECT_FALSE(Exists(OriginalCopyPath(photo.FullPath())));
    EXPECT_EQ(session.RevertButtonText(), "Nothing to Revert");
    EXPECT_NE(session.State().image, nullptr);
}

TEST_F(EditSessionTest, RevertWithNothingToRevertDoesNothing) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    EXPECT_EQ(session.RevertButtonText(), "Nothing to Revert");
    EXPECT_FALSE(session.Revert());
    EXPECT_TRUE(Bytes(photo) == original);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(EditSessionTest, RevertDropsPendingEditsWithoutAnOriginal) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.ApplyZodoRureve());
    EXPECT_EQ(session.RevertButtonText(), "Revert to Original");
    ASSERT_TRUE(session.Revert());
    EXPECT_TRUE(session.State().undo.empty());
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Nothing);
    EXPECT_TRUE(Bytes(photo) == original);
}

TEST_F(EditSessionTest, UndoRestoresThePixelsByteForByte) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.SetViewSize(32, 24); // shown at half size; edits reload at full size
    session.ShowPhoto(photo);
    ASSERT_EQ(session.State().image->Size(), (ImageSize{32, 24}));
    ASSERT_TRUE(session.ApplyZodoRureve());
    ASSERT_EQ(session.State().image->Size(), (ImageSize{64, 48}));
    session.Undo();
    const auto before = PixelsOf(session.State().image->View());
    ASSERT_TRUE(session.MakeBlackAndWhite());
    ASSERT_TRUE(session.MakeSepia());
    EXPECT_EQ(session.UndoButtonText(), "Undo Make Sepia");
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.UndoButtonText(), "Undo Make B & W");
    ASSERT_TRUE(session.Undo());
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == before);
    EXPECT_EQ(session.UndoButtonText(), "Nothing to Undo");
    EXPECT_FALSE(session.Undo());
}

TEST_F(EditSessionTest, UndoOfATurnRestoresTheUnturnedPicture) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.ShowPhoto(photo);
    const auto before = PixelsOf(session.State().image->View());
    ASSERT_TRUE(session.RotateLeft());
    EXPECT_EQ(session.State().image->Size(), (ImageSize{48, 64}));
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.State().image->Size(), (ImageSize{64, 48}));
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == before);
}

TEST_F(EditSessionTest, TurnsMatchTheLosslessTurnOfTheFile) {
    // The picture turned in memory and the decoded losslessly turned file agree up to the
    // decoder's rounding (its transforms run rows and columns in a fixed order).
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.RotateRight());
    const auto inMemory = PixelsOf(session.State().image->View());
    session.LeavePhoto(false);
    auto fromFile = OpenPhoto(photo.FullPath(), 0, 0);
    const auto turned = PixelsOf(fromFile->View());
    ASSERT_EQ(turned.size(), inMemory.size());
    for (std::size_t i = 0; i < turned.size(); ++i)
        ASSERT_LE(std::abs(int(turned[i]) - int(inMemory[i])), 3) << "byte " << i;
}

TEST_F(EditSessionTest, CropCutsTheRectangleAndUndoClearsTheMasks) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.ShowPhoto(photo);
    const auto full = PixelsOf(session.State().image->View());
    session.SetMaskMode(true);
    session.ChooseProportion(4, 6);
    ASSERT_TRUE(session.Crop({10, 5, 40, 35}));
    EXPECT_FALSE(session.State().maskMode);
    EXPECT_EQ(session.State().image->Size(), (ImageSize{30, 30}));
    CropMasks masks(catalog, photo);
    EXPECT_TRUE(masks.Masks().empty());
    EXPECT_EQ(masks.CurrentProportion(), (std::pair{4, 6})); // the proportion stays
    session.ShowMask(); // a default mask for the cropped picture
    ASSERT_TRUE(session.Undo());
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == full);
    EXPECT_TRUE(masks.Masks().empty());
}

TEST_F(EditSessionTest, TooSmallACropSaysSoAndLeavesNoUndoEntry) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.ShowPhoto(photo);
    EXPECT_FALSE(session.Crop({0, 0, 19, 40}));
    EXPECT_EQ(dialog.shown, std::vector<std::string>{LoadString(kCropTooSmallMessage)});
    EXPECT_TRUE(session.State().undo.empty());
}

TEST_F(EditSessionTest, MasksTurnWithThePicture) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.ShowPhoto(photo);
    const CropRect shown = session.ChooseProportion(4, 6);
    EXPECT_EQ(shown, DefaultMaskRect(64, 48, 4, 6));
    ASSERT_TRUE(session.RotateRight());
    CropMasks masks(catalog, photo);
    const auto turned = masks.FindMask(4, 6);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->rect, TurnRectClockwise(shown, 64, 48));
    EXPECT_EQ(std::pair(turned->a, turned->b), (std::pair{6, 4})); // sides exchanged
    EXPECT_EQ(masks.CurrentProportion(), (std::pair{6, 4}));
    // Shown again on the turned picture: the stored rectangle, not a new default.
    EXPECT_EQ(session.ShowMask(), turned->rect);
}

// A photo stored landscape with its camera's tag 6 (turn right to stand up) is edited as
// the user sees it: upright. A turn is baked into the blocks with the tag and the tag set
// to 1; a re-encoded save writes the upright pixels and tag 1, keeping the untouched file.
TEST_F(EditSessionTest, TaggedPhotoIsEditedAndSavedUpright) {
    const std::string stored = EncodeTestPhoto(64, 48);
    const std::string tagged = test::WithOrientationTag(stored, 6);
    const AssetRef turned = AddPhoto("turned.jpg", tagged);
    session.ShowPhoto(turned);
    ASSERT_TRUE(session.State().image);
    EXPECT_EQ(session.State().image->FileSize(), (ImageSize{48, 64}));
    ASSERT_TRUE(session.RotateRight());
    EXPECT_EQ(host.lastThumbnailSize, (ImageSize{64, 48})); // landscape now
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Rotated);
    // The stored picture turned half round (the tag's quarter and the user's), tag 1.
    WriteFileBytes(dir.Path() / "src.jpg", tagged);
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.Transform(dir.File("src.jpg"), dir.File("want.jpg"), 180));
    std::string want = ReadFileBytes(dir.File("want.jpg"));
    ASSERT_TRUE(
        SetJpegOrientationUpright({reinterpret_cast<std::uint8_t*>(want.data()), want.size()}));
    EXPECT_TRUE(Bytes(turned) == want);
    EXPECT_FALSE(Exists(OriginalCopyPath(turned.FullPath())));

    const AssetRef toned = AddPhoto("toned.jpg", tagged);
    session.ShowPhoto(toned);
    ASSERT_TRUE(session.MakeSepia());
    EXPECT_EQ(host.lastThumbnailSize, (ImageSize{48, 64})); // portrait, as it stands
    session.LeavePhoto(false);
    const std::string saved = Bytes(toned);
    EXPECT_EQ(
        JpegOrientationTag({reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()}), 1);
    // Upright pixels: the file read back, tag 1 or not, is portrait.
    const auto reread = OpenPhoto(toned.FullPath(), 0, 0);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->Size(), (ImageSize{48, 64}));
    EXPECT_TRUE(ReadFileBytes(OriginalCopyPath(toned.FullPath())) == tagged);
}

// Red-eye clicks and crops are in the coordinates of the upright picture.
TEST_F(EditSessionTest, TaggedPhotoTakesClicksAndCropsUpright) {
    // A grey picture stored 96 x 80 with a red pupil at stored (20, 40); tag 6 shows it
    // 80 x 96 with the pupil at (80 - 1 - 40, 20) = (39, 20).
    const std::string stored = RedPupilPhoto(20, 40);
    const AssetRef photo = AddPhoto("eye.jpg", test::WithOrientationTag(stored, 6));

    session.ShowPhoto(photo);
    EXPECT_FALSE(session.FixRedEye(20, 40)); // where the pupil lies in the stored pixels
    ASSERT_TRUE(session.FixRedEye(39, 20));
    EXPECT_LT(session.State().image->View().Row(20)[39 * 3 + 2], 120);

    // A crop of the upright picture's top band: 80 wide, as the upright picture is.
    const auto repaired = session.State().image->View();
    const std::uint8_t pupilRed = repaired.Row(20)[39 * 3 + 2];
    ASSERT_TRUE(session.Crop({0, 0, 80, 40}));
    EXPECT_EQ(session.State().image->Size(), (ImageSize{80, 40}));
    EXPECT_EQ(session.State().image->View().Row(20)[39 * 3 + 2], pupilRed);
}

TEST_F(EditSessionTest, ReadOnlyPhotoAsksAndCancelKeepsItReadOnly) {
    const std::string original = EncodeTestPhoto(64, 48);
    const AssetRef photo = AddPhoto("a.jpg", original);
    ASSERT_EQ(::chmod(photo.FullPath().c_str(), 0444), 0);
    session.ShowPhoto(photo);
    dialog.answers = {false};
    EXPECT_FALSE(session.MakeSepia());
    EXPECT_EQ(dialog.shown, std::vector<std::string>{LoadString(kMakeEditableQuestion)});
    struct stat info {};
    ::stat(photo.FullPath().c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_TRUE(session.State().undo.empty());

    dialog.answers = {true}; // asked again, and this time allowed
    EXPECT_TRUE(session.MakeSepia());
    EXPECT_TRUE(session.MakeBlackAndWhite()); // remembered: no third question
    EXPECT_EQ(dialog.shown.size(), 2u);
    ::stat(photo.FullPath().c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
}

// The message names the file and the reason, also for a file that goes after a first edit.
TEST_F(EditSessionTest, MissingPhotoIsNotEdited) {
    for (const bool editedFirst : {false, true}) {
        SCOPED_TRACE(editedFirst ? "after an edit" : "before any edit");
        dialog.shown.clear();
        const AssetRef photo = AddPhoto(editedFirst ? "b.jpg" : "a.jpg", EncodeTestPhoto(64, 48));
        session.ShowPhoto(photo);
        if (editedFirst) {
            ASSERT_TRUE(session.MakeSepia());
        }
        const std::size_t undo = session.State().undo.size();
        fs::remove(photo.FullPath());
        EXPECT_FALSE(session.RotateRight());
        EXPECT_EQ(dialog.shown,
                  std::vector<std::string>{LoadString(kPhotoMissingMessage) + "\n\n" +
                                           photo.FullPath() + ": No such file or directory"});
        EXPECT_EQ(session.State().undo.size(), undo) << "the edit was not taken";
        session.LeavePhoto(false);
    }
}

// A JPEG cut short decodes with grey for what is lost: the first pixel edit asks, a "no"
// leaves the file as it was, a "yes" is asked once.
TEST_F(EditSessionTest, ADamagedPhotoIsSaidToBeSoBeforeAnEdit) {
    const std::string whole = EncodeTestPhoto(64, 48);
    const std::string cut = whole.substr(0, whole.size() * 2 / 3);
    const AssetRef photo = AddPhoto("cut.jpg", cut);
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.HasPicture());
    std::string question = LoadString(kDamagedPhotoQuestion);
    question.replace(question.find("%s"), 2, photo.FullPath());
    dialog.answers = {false};
    EXPECT_FALSE(session.MakeSepia());
    EXPECT_EQ(dialog.shown, std::vector<std::string>{question});
    EXPECT_TRUE(session.State().undo.empty());
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Nothing);
    EXPECT_EQ(ReadFileBytes(photo.FullPath()), cut);

    session.ShowPhoto(photo);
    dialog.shown.clear();
    dialog.answers = {true};
    EXPECT_TRUE(session.MakeSepia());
    EXPECT_TRUE(session.MakeBlackAndWhite());
    EXPECT_EQ(dialog.shown, std::vector<std::string>{question}) << "asked once";

    // A whole photo is edited without a word.
    const AssetRef sound = AddPhoto("whole.jpg", whole);
    session.ShowPhoto(sound);
    dialog.shown.clear();
    EXPECT_TRUE(session.MakeSepia());
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(EditSessionTest, RedEyeClickAndItsUndo) {
    // A grey photo with a red pupil: the click repairs it, undo puts the box back.
    const AssetRef photo = AddPhoto("eye.jpg", RedPupilPhoto(48, 40));

    session.ShowPhoto(photo);
    const auto before = PixelsOf(session.State().image->View());
    EXPECT_FALSE(session.FixRedEye(5, 5)); // grey corner: nothing, no undo entry
    EXPECT_TRUE(session.State().undo.empty());
    EXPECT_FALSE(session.FixRedEye(96, 10)); // outside the photo
    ASSERT_TRUE(session.FixRedEye(48, 40));
    EXPECT_EQ(session.UndoButtonText(), "Undo Red Eye");
    const PixelView view = session.State().image->View();
    EXPECT_LT(view.Row(40)[48 * 3 + 2], 120); // red pulled down
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.State().image->Size(), (ImageSize{96, 80}));
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == before);
}

// A photo of one colour, encoded without chroma subsampling so the colour comes back exact.
std::string EncodeFlatPhoto(int width, int height, unsigned char r, unsigned char g,
                            unsigned char b) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// Edits whose result equals the picture they started from: no undo entry, no save, no
// original copy, the file untouched.
struct UnchangingEdit {
    const char* name;
    std::string photo;
    std::function<bool(EditSession&)> edit;
};

class EditThatChangesNothing : public EditSessionTest,
                               public ::testing::WithParamInterface<UnchangingEdit> {};

TEST_P(EditThatChangesNothing, LeavesNoUndoEntryAndNoSave) {
    const AssetRef photo = AddPhoto("a.jpg", GetParam().photo);
    const std::string before = Bytes(photo);
    session.ShowPhoto(photo);
    const int thumbnailsBefore = host.thumbnails;
    EXPECT_FALSE(GetParam().edit(session));
    EXPECT_TRUE(session.State().undo.empty());
    EXPECT_EQ(session.UndoButtonText(), LoadString(kNothingToUndoLabel));
    EXPECT_EQ(host.thumbnails, thumbnailsBefore);
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Nothing);
    EXPECT_TRUE(Bytes(photo) == before);
    EXPECT_FALSE(Exists(OriginalCopyPath(photo.FullPath())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditThatChangesNothing,
    ::testing::Values(
        // Red that is no eye: the red area runs out of the work box, so the repair keeps it.
        UnchangingEdit{"red_eye_on_a_red_wall", EncodeFlatPhoto(96, 80, 230, 20, 20),
                       [](EditSession& s) { return s.FixRedEye(48, 40); }},
        UnchangingEdit{"black_and_white_of_grey", EncodeFlatPhoto(64, 48, 128, 128, 128),
                       [](EditSession& s) { return s.MakeBlackAndWhite(); }},
        UnchangingEdit{"crop_to_the_whole_picture", EncodeTestPhoto(64, 48),
                       [](EditSession& s) {
                           return s.Crop({0, 0, 64, 48});
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditSessionTest, ThumbnailAfterEachEditAndInformationOnLeaving) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(320, 240));
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.ApplyZodoRureve());
    EXPECT_EQ(host.thumbnails, 1);
    EXPECT_EQ(host.lastThumbnailAsset, photo.AssetID());
    // Made for the stored box, twice the thumbnail box.
    EXPECT_EQ(host.lastThumbnailSize, (ImageSize{280, 210}));
    session.LeavePhoto(true);
    EXPECT_EQ(host.informed, std::vector<std::int32_t>{photo.AssetID()});
    EXPECT_EQ(host.touched, std::vector<std::int32_t>{photo.AssetID()});
    session.ShowPhoto(photo);
    session.LeavePhoto(false);
    EXPECT_EQ(host.informed.size(), 1u);
}

TEST_F(EditSessionTest, FollowedInformationIsWrittenOnceOnLeavingButNotForOwnWrites) {
    session.WriteInformationOnLeave(true);
    AssetRef a = AddPhoto("a.jpg", EncodeTestPhoto(320, 240));
    AssetRef b = AddPhoto("b.jpg", EncodeTestPhoto(320, 240));
    session.ShowPhoto(a);
    // The mask tool and an edit write the catalog themselves: nothing for the card.
    session.SetMaskMode(true);
    session.StoreMask(session.RotateMask());
    session.SetMaskMode(false);
    ASSERT_TRUE(session.MakeSepia());
    EXPECT_FALSE(session.InformationChanged());
    session.ShowPhoto(b);
    EXPECT_TRUE(host.informed.empty());
    // The card rates the photo shown, and another one.
    b.SetCachedRating(3);
    a.SetCachedRating(1);
    EXPECT_TRUE(session.InformationChanged());
    session.ShowPhoto(a);
    EXPECT_EQ(host.informed, std::vector<std::int32_t>{b.AssetID()});
    EXPECT_FALSE(session.InformationChanged());
    session.LeavePhoto(false);
    EXPECT_EQ(host.informed.size(), 1u);
}

TEST_F(EditSessionTest, ModesExcludeEachOtherAndNeedAnImage) {
    session.SetMaskMode(true);
    EXPECT_FALSE(session.State().maskMode);
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    session.ShowPhoto(photo);
    session.SetRedEyeMode(true);
    session.SetMaskMode(true);
    EXPECT_TRUE(session.State().maskMode);
    EXPECT_FALSE(session.State().redEyeMode);
    ASSERT_TRUE(session.MakeSepia()); // colour edits keep the mask tool on
    EXPECT_TRUE(session.State().maskMode);
    ASSERT_TRUE(session.RotateLeft()); // turns end it
    EXPECT_FALSE(session.State().maskMode);
}

TEST_F(EditSessionTest, DamagedPhotoIsNotRotatedAndTheSessionSaysSo) {
    const std::string bytes = ReadFileBytes(test::CorpusDir() / "jpeg" / "libvips-truncated.jpg");
    const AssetRef photo = AddPhoto("damaged.jpg", bytes);
    session.ShowPhoto(photo);
    ASSERT_NE(session.State().image, nullptr);
    ASSERT_TRUE(session.RotateRight());
    const SaveOutcome outcome = session.LeavePhoto(false);
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Failed);
    EXPECT_NE(outcome.message.find("damaged.jpg"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("unrotated"), std::string::npos) << outcome.message;
    EXPECT_TRUE(Bytes(photo) == bytes);
}

TEST_F(EditSessionTest, FullDiskStopsTheSaveAndKeepsThePhoto) {
    const fs::path small = dir.Path() / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        KESTROVA_SKIP_UNLESS_CI_AS_ROOT("cannot mount a small tmpfs here");
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};

    // About 600 kB: its original copy cannot fit beside it.
    const std::string original = EncodeTestPhoto(640, 640, 100, true);
    ASSERT_GT(original.size(), 520u * 1024u);
    ASSERT_LT(original.size(), 1000u * 1024u);
    const AssetRef photo = AddPhoto("big.jpg", original, small.string());
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.MakeSepia());
    const SaveOutcome outcome = session.LeavePhoto(false);
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Failed);
    EXPECT_NE(outcome.message.find("No space left on device"), std::string::npos)
        << outcome.message;
    EXPECT_TRUE(Bytes(photo) == original);
    EXPECT_EQ(FolderEntries(small), std::vector<std::string>{"big.jpg"});
    EXPECT_TRUE(host.touched.empty());
}

TEST_F(EditSessionTest, SecondSaveWithTheOriginalAlreadyThereFitsOnAFullerDisk) {
    // The original copy exists: the save only needs room for the new photo.
    const fs::path small = dir.Path() / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
        KESTROVA_SKIP_UNLESS_CI_AS_ROOT("cannot mount a small tmpfs here");
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string original = EncodeTestPhoto(640, 640, 100, true);
    const AssetRef photo = AddPhoto("big.jpg", original, small.string());
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.MakeBlackAndWhite());
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
    EXPECT_TRUE(ReadFileBytes(OriginalCopyPath(photo.FullPath())) == original);
    EXPECT_EQ(FolderEntries(small), (std::vector<std::string>{"big.jpg", "big.jpg.orig"}));
}

} // namespace
} // namespace kestrova

namespace kestrova::test {
namespace {

TEST_F(EditSessionTest, PictureDecodedElsewhereIsTakenUntilAnEditBegins) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(64, 48));
    const AssetRef other = AddPhoto("b.jpg", EncodeTestPhoto(32, 16));
    session.ShowPhotoUndecoded(photo);
    EXPECT_FALSE(session.State().image);
    EXPECT_FALSE(session.AdoptPicture(OpenPhoto(other.FullPath(), 0, 0))); // another file
    ASSERT_TRUE(session.AdoptPicture(OpenPhoto(photo.FullPath(), 32, 24)));
    EXPECT_EQ(session.State().image->Size(), (ImageSize{32, 24}));
    // A larger decode replaces the small one while nothing is pending.
    ASSERT_TRUE(session.AdoptPicture(OpenPhoto(photo.FullPath(), 0, 0)));
    EXPECT_EQ(session.State().image->Size(), (ImageSize{64, 48}));
    ASSERT_TRUE(session.MakeSepia());
    const PhotoImage* edited = session.State().image.get();
    EXPECT_FALSE(session.AdoptPicture(OpenPhoto(photo.FullPath(), 0, 0)));
    EXPECT_EQ(session.State().image.get(), edited);
}

// A turn turns the picture as shown, however small; the full-size picture is loaded, with
// the turns made again on it, only for a pixel edit, and then matches a session that
// worked at full size from the start, pixel for pixel, undo steps included.
TEST_F(EditSessionTest, TurnsWaitForFullSizeUntilAPixelEditNeedsIt) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(128, 96));
    session.SetViewSize(64, 48);
    session.ShowPhoto(photo);
    ASSERT_EQ(session.State().image->Size(), (ImageSize{64, 48}));
    ASSERT_TRUE(session.RotateRight());
    EXPECT_EQ(session.State().image->Size(), (ImageSize{48, 64})); // no reload
    EXPECT_EQ(session.FullSize(), (ImageSize{96, 128}));
    EXPECT_FALSE(session.State().fullResolution);
    ASSERT_TRUE(session.RotateRight());
    ASSERT_TRUE(session.RotateRight());
    EXPECT_EQ(session.FullSize(), (ImageSize{96, 128}));
    EXPECT_EQ(session.UndoButtonText(), "Undo Rotate Right");

    RecordingHost fullHost;
    EditSession full(catalog, dialog, fullHost);
    const AssetRef twin = AddPhoto("b.jpg", EncodeTestPhoto(128, 96));
    full.ShowPhoto(twin);
    ASSERT_TRUE(full.RotateRight());
    ASSERT_TRUE(full.RotateRight());
    ASSERT_TRUE(full.RotateRight());

    ASSERT_TRUE(session.MakeSepia());
    ASSERT_TRUE(full.MakeSepia());
    EXPECT_TRUE(session.State().fullResolution);
    ASSERT_EQ(session.State().image->Size(), (ImageSize{96, 128}));
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == PixelsOf(full.State().image->View()));
    // A red-eye click and the crop take full-size coordinates of the turned picture.
    EXPECT_FALSE(session.FixRedEye(100, 10)); // outside 96 wide
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(session.Undo());
        ASSERT_TRUE(full.Undo());
        EXPECT_TRUE(PixelsOf(session.State().image->View()) == PixelsOf(full.State().image->View()))
            << i;
    }
    EXPECT_EQ(session.State().image->Size(), (ImageSize{128, 96}));
    EXPECT_EQ(session.UndoButtonText(), "Nothing to Undo");
}

// A 48 x 32 thumbnail of four flat quarters: red and green above, blue and white below.
std::vector<std::uint8_t> QuarteredThumbnail() {
    const std::size_t stride = RowStride(48, 3);
    std::vector<std::uint8_t> bgr(stride * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            static constexpr std::uint8_t kQuarters[4][3] = {
                {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
            const auto& colour = kQuarters[(y >= 16 ? 2 : 0) + (x >= 24 ? 1 : 0)];
            std::memcpy(&bgr[stride * y + 3 * x], colour, 3);
        }
    return EncodeJpeg({bgr.data(), static_cast<std::ptrdiff_t>(stride), 3, 48, 32, true}, 95);
}

// Whether the pixel at (x, y) is near the blue-green-red colour given.
bool Near(const PhotoImage& image, int x, int y, int b, int g, int r) {
    const std::uint8_t* p = image.View().Row(y) + 3 * x;
    return std::abs(p[0] - b) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - r) < 40;
}

// Without a screen (the command line), turns decode nothing: the size comes from the
// header, the mask works on it, and the thumbnail is the stored one turned.
TEST_F(EditSessionTest, OnDemandTurnsTurnTheStoredThumbnailAndDecodeNothing) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(128, 96));
    host.stored = QuarteredThumbnail();
    session.SetDecodeOnDemand(true);
    session.ShowPhoto(photo);
    EXPECT_EQ(session.State().image, nullptr);
    EXPECT_TRUE(session.HasPicture());
    EXPECT_EQ(session.FullSize(), (ImageSize{128, 96}));

    ASSERT_TRUE(session.RotateRight());
    EXPECT_EQ(session.State().image, nullptr);
    EXPECT_EQ(session.FullSize(), (ImageSize{96, 128}));
    ASSERT_TRUE(host.lastThumbnail);
    const PhotoImage& turned = *host.lastThumbnail;
    ASSERT_EQ(turned.Size(), (ImageSize{32, 48}));
    // Clockwise: blue (bottom-left) comes to the top-left, red to the top-right, white to
    // the bottom-left and green to the bottom-right.
    EXPECT_TRUE(Near(turned, 4, 4, 255, 0, 0));
    EXPECT_TRUE(Near(turned, 27, 4, 0, 0, 255));
    EXPECT_TRUE(Near(turned, 4, 43, 255, 255, 255));
    EXPECT_TRUE(Near(turned, 27, 43, 0, 255, 0));
    const CropRect mask = session.ChooseProportion(4, 6);
    EXPECT_FALSE(mask.IsEmpty());
    EXPECT_LE(mask.right, 96);
    EXPECT_LE(mask.bottom, 128);
    EXPECT_EQ(session.State().image, nullptr);

    // Undone, the thumbnail is the stored one again; turned twice, upside down.
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(host.lastThumbnail->Size(), (ImageSize{48, 32}));
    EXPECT_TRUE(Near(*host.lastThumbnail, 4, 4, 0, 0, 255));
    ASSERT_TRUE(session.RotateRight());
    ASSERT_TRUE(session.RotateRight());
    EXPECT_TRUE(Near(*host.lastThumbnail, 4, 4, 255, 255, 255));
    EXPECT_EQ(session.State().image, nullptr);
    const SaveOutcome outcome = session.LeavePhoto(false);
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Rotated);
    EXPECT_EQ(outcome.angle, 180);
}

// A pixel edit after turns on demand loads the full size turned, as a shown session has
// it; without a stored thumbnail the turned one is made from the file.
TEST_F(EditSessionTest, OnDemandPixelEditLoadsTheTurnedFullSize) {
    const AssetRef photo = AddPhoto("a.jpg", EncodeTestPhoto(128, 96));
    const AssetRef twin = AddPhoto("b.jpg", EncodeTestPhoto(128, 96));
    session.SetDecodeOnDemand(true);
    session.ShowPhoto(photo);
    test::RecordingHost shownHost;
    EditSession shown(catalog, dialog, shownHost);
    shown.ShowPhoto(twin);
    ASSERT_TRUE(session.RotateLeft());
    ASSERT_TRUE(shown.RotateLeft());
    EXPECT_EQ(session.State().image, nullptr);
    EXPECT_EQ(host.lastThumbnailSize, (ImageSize{96, 128})); // fits the stored box whole
    EXPECT_EQ(host.lastThumbnailSize, shownHost.lastThumbnailSize);
    ASSERT_TRUE(session.MakeSepia());
    ASSERT_TRUE(shown.MakeSepia());
    ASSERT_NE(session.State().image, nullptr);
    EXPECT_EQ(session.State().image->Size(), (ImageSize{96, 128}));
    EXPECT_TRUE(PixelsOf(session.State().image->View()) == PixelsOf(shown.State().image->View()));
    EXPECT_EQ(session.UndoButtonText(), "Undo Make Sepia");
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
}

TEST_F(EditSessionTest, OnDemandPhotoWithoutAReadableHeaderHasNoPicture) {
    const AssetRef photo = AddPhoto("a.jpg", "not a JPEG at all");
    session.SetDecodeOnDemand(true);
    session.ShowPhoto(photo);
    EXPECT_FALSE(session.HasPicture());
    EXPECT_FALSE(session.RotateRight());
    EXPECT_EQ(session.FullSize(), (ImageSize{}));
}

// The segments of a file with one marker whose payload starts with `name`, whole.
std::vector<std::string> NamedSegments(const std::string& path, int marker, std::string_view name) {
    JpegSegmentIndex index;
    index.OpenFile(path);
    std::vector<std::string> found;
    for (std::size_t n = 0; n < index.Count(marker); ++n) {
        const auto bytes = index.Bytes(*index.Find(marker, n));
        if (bytes.size() >= name.size() && std::memcmp(bytes.data(), name.data(), name.size()) == 0)
            found.emplace_back(bytes.begin(), bytes.end());
    }
    return found;
}

using test::RunTool;

// A photo another program described, in a wide colour space: ZodoRureve re-encodes it,
// and the card's next write goes into it. Its colours, its title and its five stars stay.
TEST_F(EditSessionTest, AnAutoAdjustedPhotoKeepsItsColoursTitleAndFiveStars) {
    if (std::system("command -v exiftool >/dev/null") != 0)
        KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
    // Adobe RGB (1998) profile, Adobe's marker, JFIF density, Exif.
    const std::string path = dir.File("harbour.jpg");
    std::filesystem::copy_file(CorpusDir() / "jpeg" / "exiftool-ExifTool.jpg", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-dc:Title=Harbour in winter' "
                           "-XMP-xmp:Rating=5 '" +
                           path + "' >/dev/null")
                              .c_str()),
              0);
    const std::vector<std::string> profile = NamedSegments(path, 0xE2, "ICC_PROFILE");
    ASSERT_FALSE(profile.empty());
    const AssetRef photo = catalog.AddAsset(path, false);
    ASSERT_TRUE(ReadImportedInformation(catalog, photo, ReadFileInformationFields(path)));
    ASSERT_EQ(photo.CachedRating(), 4); // five stars are the highest rating
    session.ShowPhoto(photo);
    ASSERT_TRUE(session.ApplyZodoRureve());
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Reencoded);
    PhotoField caption(photo, kFieldCaption);
    caption.SetText("Boats at dawn");
    caption.Store();
    ASSERT_TRUE(WriteInformation(catalog, photo));

    EXPECT_EQ(NamedSegments(path, 0xE2, "ICC_PROFILE"), profile);
    EXPECT_EQ(RunTool("exiftool -q -s -s -s -XMP-dc:Title -XMP-xmp:Rating -XMP-dc:Description "
                      "-ICC_Profile:ProfileDescription -APP14:ColorTransform '" +
                      path + "'"),
              "Harbour in winter\n5\nBoats at dawn\nAdobe RGB (1998)\nYCbCr\n");
}

// A photo whose file is never rewritten keeps its turns in its sidecar; Revert, on a later
// visit, gives it the file's own orientation again and leaves the file as it came.
class SidecarRevert : public EditSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SidecarRevert, TakesBackTheTurnsKeptInTheSidecar) {
    const std::string sample = GetParam();
    const std::string bytes = ReadFileBytes(test::FormatSamplesDir() / sample);
    const AssetRef photo = AddPhoto("IMG_7" + fs::path(sample).extension().string(), bytes);
    ASSERT_TRUE(photo.IsValid());
    session.ShowPhoto(photo);
    const ImageSize upright = session.FullSize();
    ASSERT_GT(upright.width, upright.height) << "a landscape sample";
    EXPECT_EQ(session.RevertButtonText(), "Nothing to Revert");
    ASSERT_TRUE(session.RotateRight());
    ASSERT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Rotated);
    ASSERT_TRUE(Exists(photo.FullPath() + ".xmp"));

    session.ShowPhoto(photo);
    EXPECT_EQ(session.FullSize().width, upright.height) << "shown turned";
    EXPECT_EQ(session.RevertButtonText(), "Revert to Original");
    host.touched.clear();
    ASSERT_TRUE(session.Revert());
    EXPECT_EQ(session.FullSize().width, upright.width);
    EXPECT_EQ(session.RevertButtonText(), "Nothing to Revert");
    EXPECT_EQ(host.touched, std::vector<std::int32_t>{photo.AssetID()});
    EXPECT_EQ(Bytes(photo), bytes);
    EXPECT_FALSE(Exists(photo.FullPath() + ".orig"));
    EXPECT_EQ(session.LeavePhoto(false).kind, SaveOutcome::Kind::Nothing);

    // Seen again, the photo is as it came; nothing is left to revert.
    session.ShowPhoto(photo);
    EXPECT_EQ(session.FullSize().width, upright.width);
    EXPECT_FALSE(session.Revert());
}

INSTANTIATE_TEST_SUITE_P(NeverRewritten, SidecarRevert,
                         ::testing::Values("photo.heic", "photo.avif", "photo.dng"),
                         [](const auto& info) {
                             return fs::path(info.param).extension().string().substr(1);
                         });

} // namespace
} // namespace kestrova::test

#include "ui/photo_view/slide_vue.h"

#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "imaging/photo_files.h"
#include "photo/crop_masks.h"
#include "photo/edit_session.h"
#include "support/ci_and_users.h"
#include "support/quiet_parts_host.h"
#include "support/screen_pixels.h"
#include "support/test_support.h"
#include "window_models/program_window_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <turbojpeg.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

class AnsweringDialog : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override {
        shown.push_back(text);
        if (!withCancel)
            return true;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

std::string Compress(const std::vector<unsigned char>& rgb, int width, int height, int sampling) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, sampling, 92, 0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// A smooth colourful picture, sides multiples of 16 so that lossless turns keep it whole.
std::string EncodeTestPhoto(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            p[2] = static_cast<unsigned char>((x + y) * 2 & 255);
        }
    return Compress(rgb, width, height, TJSAMP_420);
}

class RecordingPartsHost : public QuietPartsHost {
public:
    void ToggleInTab(int tabNumber, std::int32_t assetId, bool) override {
        toggled.emplace_back(tabNumber, assetId);
    }
    void PictureLoaded(int width, int height) override { loaded = {width, height}; }
    const PhotoSet& StripSet() const override { return set; }

    std::vector<std::pair<int, std::int32_t>> toggled;
    ImageSize loaded;
    PhotoSet set;
};

// A grey photo with a red pupil of radius 12 at (cx, cy).
std::string RedPupilPhoto(int width, int height, int cx, int cy) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144) {
                unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                p[0] = 230;
                p[1] = 20;
                p[2] = 20;
            }
    return Compress(rgb, width, height, TJSAMP_444);
}

QColor Pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// A 820 × 631 view: its picture area is 800 × 600, so a 1600 × 800 photo is decoded at half
// size and drawn at (5, 110), 800 × 400.
class SlideVueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(catalog.Open(dir.File("tarnwell.db")));
        view = std::make_unique<SlideVue>(catalog, nullptr, dialog, host);
        view->resize(820, 631);
        view->show();
    }
    void TearDown() override { view.reset(); }

    AssetRef AddPhoto(const std::string& name, const std::string& bytes,
                      const std::string& folder = {}) {
        const std::string path = (folder.empty() ? dir.Path().string() : folder) + "/" + name;
        WriteFileBytes(path, bytes);
        return catalog.AddAsset(path, false);
    }
    AssetRef ShowNew(const std::string& name, const std::string& bytes) {
        const AssetRef photo = AddPhoto(name, bytes);
        view->ShowPhoto(photo);
        EXPECT_TRUE(view->WaitForPicture());
        return photo;
    }
    QImage Grab() { return view->grab().toImage(); }
    std::string UndoText() { return Shown(*view->UndoButton()); }
    std::string RevertText() { return Shown(*view->RevertButton()); }
    // A button's label as it is drawn: no letter of it taken for a mnemonic (Qt draws
    // "&&" as "&" and a single "&" as the underline of the next letter).
    static std::string Shown(const QAbstractButton& button) {
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << button.text().toStdString();
        QString label = button.text();
        label.replace(QLatin1String("&&"), QLatin1String("&"));
        return label.toStdString();
    }

    TempDir dir;
    PhotoCatalog catalog;
    AnsweringDialog dialog;
    RecordingPartsHost host;
    std::unique_ptr<SlideVue> view;
};

TEST_F(SlideVueTest, PictureBackgroundShadowAndFullScreen) {
    const AssetRef photo = ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    EXPECT_EQ(host.loaded, (ImageSize{1600, 800}));
    // Decoded at the reduced scale that fits the area, not at full size.
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{800, 400}));
    const PictureLayout l = view->Layout();
    EXPECT_EQ(l.x, 5);
    EXPECT_EQ(l.y, 110);
    EXPECT_EQ(l.width, 800);
    EXPECT_EQ(l.height, 400);

    QImage image = Grab();
    const QColor background(221, 222, 225);
    EXPECT_EQ(Pixel(image, 2, 2), background);
    EXPECT_EQ(Pixel(image, 4, 300), background);   // left of the picture
    EXPECT_EQ(Pixel(image, 400, 108), background); // above it
    EXPECT_NE(Pixel(image, 400, 300), background); // the picture
    // The shadow: darker than the background just below and right of the picture, and
    // gone 8 pixels out.
    EXPECT_LT(Pixel(image, 400, 511).red(), 200);
    EXPECT_LT(Pixel(image, 806, 300).red(), 200);
    EXPECT_EQ(Pixel(image, 400, 519), background);
    // No shadow left of the picture's bottom-left corner.
    EXPECT_EQ(Pixel(image, 4, 512), background);

    view->SetFullScreen(true);
    view->resize(800, 600);
    image = Grab();
    EXPECT_EQ(Pixel(image, 2, 2), QColor(Qt::black));
    EXPECT_EQ(Pixel(image, 400, 505), QColor(Qt::black)); // no shadow in full screen
    EXPECT_NE(Pixel(image, 400, 300), QColor(Qt::black));
    EXPECT_EQ(view->Layout().y, 100);
    (void)photo;
}

// A picture a third of its size on screen is decoded at three eighths, not at half size,
// and drawn where and as large as the whole picture fitted would be.
TEST_F(SlideVueTest, DecodedAtTheEighthThatCoversTheArea) {
    ShowNew("wide.jpg", EncodeTestPhoto(2400, 1200));
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{900, 450}));
    EXPECT_EQ(host.loaded, (ImageSize{2400, 1200}));
    const PictureLayout l = view->Layout();
    EXPECT_EQ(l.x, 5);
    EXPECT_EQ(l.y, 110);
    EXPECT_EQ(l.width, 800);
    EXPECT_EQ(l.height, 400);
    const QImage image = Grab();
    // The picture fills its rectangle to the edges; the background starts right outside.
    const QColor background(221, 222, 225);
    EXPECT_NE(Pixel(image, 5, 110), background);
    EXPECT_NE(Pixel(image, 804, 509), background);
    EXPECT_EQ(Pixel(image, 4, 300), background);
    EXPECT_EQ(Pixel(image, 400, 109), background);
    // Left to right the picture goes from no blue to full blue, as the photo does.
    EXPECT_LT(Pixel(image, 8, 300).red(), 24);
    EXPECT_GT(Pixel(image, 800, 300).red(), 230);
}

// A larger window (full screen) decodes the picture again for its size, unless edits are
// pending; an edit then works on the full-size picture as before.
TEST_F(SlideVueTest, LargerWindowDecodesAgain) {
    ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_EQ(view->Session().State().image->Size(), (ImageSize{800, 400}));
    view->resize(1640, 900);
    QTRY_VERIFY_WITH_TIMEOUT(view->Session().State().image->Size() == (ImageSize{1600, 800}),
                             20000);
    EXPECT_EQ(view->Layout().width, 1620); // enlarged a little to the area's width
    view->resize(820, 631);
    ShowNew("other.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdSepia));
    const PhotoImage* edited = view->Session().State().image.get();
    view->resize(1640, 900);
    QTest::qWait(50);
    EXPECT_EQ(view->Session().State().image.get(), edited);
    EXPECT_EQ(UndoText(), "Undo Make Sepia");
}

// R turns the picture as it is shown, without a full-size load; what is drawn is the
// turned photo: its top-left corner comes from the old bottom-left one.
TEST_F(SlideVueTest, TurnShowsTheTurnedPictureWithoutAFullSizeLoad) {
    ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdRotateRight));
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{400, 800}));
    EXPECT_EQ(view->Session().FullSize(), (ImageSize{800, 1600}));
    EXPECT_EQ(host.loaded, (ImageSize{800, 1600}));
    const PictureLayout l = view->Layout();
    EXPECT_EQ(l.x, 255);
    EXPECT_EQ(l.y, 10);
    EXPECT_EQ(l.width, 300);
    EXPECT_EQ(l.height, 600);
    const QImage image = Grab();
    auto near = [](const QColor& c, int r, int g) {
        return std::abs(c.red() - r) < 24 && std::abs(c.green() - g) < 24;
    };
    // Old x runs down the new picture, old y from right to left.
    EXPECT_TRUE(near(Pixel(image, l.x + 2, l.y + 2), 0, 255))
        << Pixel(image, l.x + 2, l.y + 2).name().toStdString();
    EXPECT_TRUE(near(Pixel(image, l.x + l.width - 3, l.y + 2), 0, 0));
    EXPECT_TRUE(near(Pixel(image, l.x + 2, l.y + l.height - 3), 255, 255));
    EXPECT_TRUE(near(Pixel(image, l.x + l.width - 3, l.y + l.height - 3), 255, 0));
    // And back.
    ASSERT_TRUE(view->Command(kCmdUndo));
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{800, 400}));
    EXPECT_TRUE(near(Pixel(Grab(), 7, 112), 0, 0));
}

// The line of text centred in the view: "No photo." without a photo, "Unable to display
// photo." for one that cannot be decoded, black on grey, or grey on black in full screen.
TEST_F(SlideVueTest, TextsWithoutAPicture) {
    // The horizontal extent of the text's pixels (nearer the ink than the background), on
    // the middle rows.
    auto inkSpan = [&](const QColor& ink) {
        const int background = ink.lightness() < 128 ? 222 : 0;
        const QImage image = Grab();
        int first = image.width();
        int last = -1;
        for (int y = 290; y < 340; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::abs(Pixel(image, x, y).lightness() - ink.lightness()) <
                    std::abs(Pixel(image, x, y).lightness() - background)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last < 0 ? std::make_pair(0, 0) : std::make_pair(first, last);
    };
    view->ShowPhoto(AssetRef());
    const auto noPhoto = inkSpan(QColor(Qt::black));
    ASSERT_GT(noPhoto.second - noPhoto.first, 20);
    // Centred: as much room on the left as on the right, give or take the glyphs' edges.
    EXPECT_LE(std::abs(noPhoto.first - (819 - noPhoto.second)), 3);

    const AssetRef broken = AddPhoto("broken.jpg", "not a jpeg at all");
    view->ShowPhoto(broken);
    EXPECT_FALSE(view->WaitForPicture());
    const auto unable = inkSpan(QColor(Qt::black));
    // "Unable to display photo." is the longer line.
    EXPECT_GT(unable.second - unable.first, 2 * (noPhoto.second - noPhoto.first));
    EXPECT_LE(std::abs(unable.first - (819 - unable.second)), 3);

    view->SetFullScreen(true);
    EXPECT_EQ(Pixel(Grab(), 2, 2), QColor(Qt::black));
    const auto onBlack = inkSpan(QColor(221, 222, 225));
    EXPECT_EQ(onBlack, unable);
    EXPECT_FALSE(view->TabButton(kCmdTogglePrint)->isVisible());
}

TEST_F(SlideVueTest, ButtonsPlacedUnderThePictureAndHiddenWithTheControls) {
    EXPECT_FALSE(view->TabButton(kCmdTogglePrint)->isVisible()); // no photo
    const AssetRef photo = ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    QAbstractButton* print = view->TabButton(kCmdTogglePrint);
    QAbstractButton* email = view->TabButton(kCmdToggleEmail);
    QAbstractButton* copy = view->TabButton(kCmdToggleCopy);
    ASSERT_TRUE(print->isVisible());
    EXPECT_EQ(print->pos(), QPoint(654, 516));
    EXPECT_EQ(email->pos(), QPoint(699, 516));
    EXPECT_EQ(copy->pos(), QPoint(745, 516));
    EXPECT_FALSE(view->ProportionButton()->isVisible());

    // A narrow photo: its rectangle is widened to 153 (and 300 in mask mode, where the
    // square proportion offers no "Rotate Mask").
    const AssetRef narrow = ShowNew("narrow.jpg", EncodeTestPhoto(32, 1200));
    const PictureLayout l = view->Layout();
    const int left = l.x - (153 - l.width) / 2;
    EXPECT_EQ(print->pos(), QPoint(left + 153 + 2 - 153, l.y + l.height + 6));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(1, 1);
    EXPECT_FALSE(view->RotateMaskButton()->isVisible());
    const int maskLeft = l.x - (300 - l.width) / 2;
    EXPECT_EQ(view->ProportionButton()->pos(), QPoint(maskLeft, l.y + l.height + 6));
    EXPECT_EQ(view->CropButton()->pos(), QPoint(maskLeft + 72, l.y + l.height + 6));
    EXPECT_EQ(print->pos().x(), maskLeft + 300 + 2 - 153);
    EXPECT_EQ(view->ProportionButton()->text().toStdString(), "Square");
    view->ChooseProportion(4, 6);
    ASSERT_TRUE(view->RotateMaskButton()->isVisible());
    const int wideLeft = l.x - (372 - l.width) / 2;
    EXPECT_EQ(view->RotateMaskButton()->pos().x(), wideLeft + 72);
    EXPECT_EQ(view->CropButton()->pos().x(), wideLeft + 144);
    EXPECT_EQ(print->pos().x(), wideLeft + 372 + 2 - 153);

    // Full screen: the row 15 above the bottom, r = a + 2 from the left edge.
    view->SetFullScreen(true);
    EXPECT_EQ(print->pos(), QPoint(372 + 2 - 153, 631 - 15));
    view->SetControlsVisible(false);
    EXPECT_FALSE(print->isVisible());
    EXPECT_FALSE(view->ProportionButton()->isVisible());
    view->SetControlsVisible(true);
    EXPECT_TRUE(print->isVisible());
    (void)photo;
    (void)narrow;
}

TEST_F(SlideVueTest, TabButtonsShowAndToggleTheTabState) {
    const AssetRef photo = ShowNew("a.jpg", EncodeTestPhoto(160, 120));
    QAbstractButton* email = view->TabButton(kCmdToggleEmail);
    EXPECT_FALSE(email->isChecked());
    QTest::mouseClick(email, Qt::LeftButton);
    ASSERT_EQ(host.toggled.size(), 1u);
    EXPECT_EQ(host.toggled[0], std::make_pair(int(kTabEmail), photo.AssetID()));
    // The tab sets the flag; the button follows the catalog.
    AssetRef(photo).SetFlag(kFlagToEmail, true);
    EXPECT_TRUE(email->isChecked());
    EXPECT_FALSE(view->TabButton(kCmdTogglePrint)->isChecked());
    AssetRef(photo).SetFlag(kFlagToRemotePrint, true);
    EXPECT_TRUE(view->TabButton(kCmdTogglePrint)->isChecked());
}

TEST_F(SlideVueTest, RedEyeClickMapsTheScreenPointToTheFullSizePixel) {
    // Pupil at (1200, 200) of a 1600 × 800 photo: on screen at (5 + 600, 110 + 100).
    ShowNew("eye.jpg", RedPupilPhoto(1600, 800, 1200, 200));
    ASSERT_EQ(view->Session().State().image->Size(), (ImageSize{800, 400}));
    ASSERT_TRUE(view->Command(kCmdRedEye));
    EXPECT_TRUE(view->Session().State().redEyeMode);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(105, 410)); // grey: nothing
    EXPECT_TRUE(view->Session().State().undo.empty());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(900, 410)); // off the photo
    EXPECT_TRUE(view->Session().State().undo.empty());

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(605, 210));
    ASSERT_EQ(view->Session().State().undo.size(), 1u);
    const PixelView pixels = view->Session().State().image->View();
    ASSERT_EQ(pixels.width, 1600);
    EXPECT_LT(pixels.Row(200)[1200 * 3 + 2], 120); // the red pulled down at full size
    EXPECT_EQ(UndoText(), "Undo Red Eye");
    // Still in red-eye mode for the other eye.
    EXPECT_TRUE(view->Session().State().redEyeMode);
}

// The Undo and Revert buttons after each kind of edit.
TEST_F(SlideVueTest, ButtonTextsAfterEachEdit) {
    struct Case {
        int command;
        const char* undo;
    };
    const Case cases[] = {
        {kCmdRotateRight, "Undo Rotate Right"}, {kCmdRotateLeft, "Undo Rotate Left"},
        {kCmdAutoAdjust, "Undo ZodoRureve"},    {kCmdBlackAndWhite, "Undo Make B & W"},
        {kCmdSepia, "Undo Make Sepia"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ShowNew("p" + std::to_string(n++) + ".jpg", EncodeTestPhoto(160, 112));
        EXPECT_EQ(UndoText(), "Nothing to Undo");
        EXPECT_EQ(RevertText(), "Nothing to Revert");
        EXPECT_EQ(view->UndoButton()->toolTip().toStdString(), "Nothing to Undo");
        ASSERT_TRUE(view->Command(c.command));
        EXPECT_EQ(UndoText(), c.undo) << c.command;
        EXPECT_EQ(view->UndoButton()->toolTip().toStdString(), c.undo);
        EXPECT_EQ(RevertText(), "Revert to Original") << c.command;
        ASSERT_TRUE(view->Command(kCmdUndo));
        EXPECT_EQ(UndoText(), "Nothing to Undo");
        EXPECT_EQ(RevertText(), "Nothing to Revert");
    }
    // Two edits: the newest names the button; Revert drops both.
    ASSERT_TRUE(view->Command(kCmdRotateRight));
    ASSERT_TRUE(view->Command(kCmdSepia));
    EXPECT_EQ(UndoText(), "Undo Make Sepia");
    ASSERT_TRUE(view->Command(kCmdRevert));
    EXPECT_EQ(UndoText(), "Nothing to Undo");
    EXPECT_EQ(RevertText(), "Nothing to Revert");
    EXPECT_FALSE(view->Command(12345));
}

TEST_F(SlideVueTest, MaskDraggedAtItsProportionThenCropped) {
    const AssetRef photo = ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    ASSERT_TRUE(view->Session().State().maskMode);
    EXPECT_EQ(view->ProportionButton()->text().toStdString(), "None");
    EXPECT_EQ(view->UndoButton()->isVisible(), false);
    view->ChooseProportion(4, 6);
    const CropRect start = view->ShownMask();
    EXPECT_EQ(start, DefaultMaskRect(1600, 800, 4, 6));
    EXPECT_EQ(view->ProportionButton()->text().toStdString(), "4 x 6");
    // The area outside the mask is dimmed.
    const QImage image = Grab();
    EXPECT_LT(Pixel(image, 6, 111).lightness(), 128);

    // Drag the bottom-right corner 50 screen pixels right: 100 full-size pixels wider.
    const QPoint corner(5 + start.right / 2 - 1, 110 + start.bottom / 2 - 1);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(view.get(), corner + QPoint(50, 0));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, corner + QPoint(50, 0));
    const CropRect moved = view->ShownMask();
    EXPECT_EQ(moved.left, start.left);
    EXPECT_EQ(moved.top, start.top);
    EXPECT_EQ(moved.Width(), start.Width() + 100);
    EXPECT_LE(std::abs(moved.Width() * 4 - moved.Height() * 6), 6);
    // Stored as the mask of the proportion.
    const auto stored = CropMasks(catalog, photo).FindMask(4, 6);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rect, moved);

    QTest::mouseClick(view->CropButton(), Qt::LeftButton);
    EXPECT_FALSE(view->Session().State().maskMode);
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{moved.Width(), moved.Height()}));
    EXPECT_EQ(UndoText(), "Undo Crop");
    EXPECT_EQ(host.loaded, (ImageSize{moved.Width(), moved.Height()}));
}

// The proportion button's menu: the seven sizes, the current one checked; choosing one
// shows its mask.
TEST_F(SlideVueTest, SizeMenuChecksTheCurrentProportionAndChooses) {
    const AssetRef photo = ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(6, 4); // 4 x 6, either order
    std::vector<std::string> entries;
    std::vector<std::string> checked;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions()) {
            entries.push_back(action->text().toStdString());
            if (action->isChecked())
                checked.push_back(action->text().toStdString());
        }
        for (QAction* action : menu->actions())
            if (action->text() == "Wallet")
                action->trigger();
        menu->close();
    });
    QTest::mouseClick(view->ProportionButton(), Qt::LeftButton);
    EXPECT_EQ(entries, (std::vector<std::string>{"3 x 5", "4 x 6", "5 x 7", "8 x 10", "Wallet",
                                                 "Square", "Custom"}));
    EXPECT_EQ(checked, std::vector<std::string>{"4 x 6"});
    EXPECT_EQ(view->ProportionButton()->text().toStdString(), "Wallet");
    const auto [a, b] = CropMasks(catalog, photo).CurrentProportion();
    EXPECT_TRUE(SameSides(a, b, 2, 3));
    EXPECT_EQ(view->ShownMask(), DefaultMaskRect(1600, 800, 2, 3));
}

TEST_F(SlideVueTest, TooSmallACropSaysSo) {
    ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(0, 0);
    const CropRect start = view->ShownMask();
    // The top-left corner dragged onto the bottom-right one: the smallest rectangle left.
    const QPoint corner(5 + start.left / 2, 110 + start.top / 2);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(view.get(), QPoint(800, 500));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(800, 500));
    ASSERT_LT(view->ShownMask().Width(), 20);
    ASSERT_TRUE(view->Command(kCmdCrop));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], LoadString(21001));
    EXPECT_TRUE(view->Session().State().undo.empty());
}

TEST_F(SlideVueTest, RotateMaskTurnsTheRectangle) {
    ShowNew("wide.jpg", EncodeTestPhoto(1600, 800));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(4, 6);
    const CropRect before = view->ShownMask();
    ASSERT_TRUE(view->Command(kCmdRotateMask));
    const CropRect after = view->ShownMask();
    EXPECT_EQ(after, RotateMaskRect(before, 1600, 800));
    EXPECT_GT(after.Height(), after.Width());
}

// Leaving the photo: for another photo, for another tab, and when the window goes.
TEST_F(SlideVueTest, RotationsSavedLosslesslyWhenAnotherPhotoIsShown) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    ASSERT_TRUE(view->Command(kCmdRotateRight));
    ASSERT_TRUE(view->Command(kCmdRotateRight));
    ASSERT_TRUE(view->Command(kCmdRotateLeft));
    ShowNew("b.jpg", EncodeTestPhoto(64, 48));
    EXPECT_EQ(ReadPhotoDimensions(photo.FullPath()), (ImageSize{112, 160}));
    EXPECT_FALSE(fs::exists(OriginalCopyPath(photo.FullPath())));
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SlideVueTest, EndEditingSavesAndKeepsThePhotoShown) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    ASSERT_TRUE(view->Command(kCmdSepia));
    view->EndEditing();
    EXPECT_EQ(ReadFileBytes(OriginalCopyPath(photo.FullPath())), original);
    EXPECT_NE(ReadFileBytes(photo.FullPath()), original);
    ASSERT_TRUE(view->WaitForPicture());
    EXPECT_EQ(view->Session().State().photo, photo);
    EXPECT_TRUE(view->Session().State().undo.empty());
    EXPECT_EQ(RevertText(), "Revert to Original");
    // Revert on return brings the bytes back and removes the copy.
    ASSERT_TRUE(view->Command(kCmdRevert));
    EXPECT_EQ(ReadFileBytes(photo.FullPath()), original);
    EXPECT_FALSE(fs::exists(OriginalCopyPath(photo.FullPath())));
}

TEST_F(SlideVueTest, EndEditingWithNothingPendingKeepsThePhotoAsItIs) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    const PhotoImage* shown = view->Session().State().image.get();
    view->EndEditing();
    EXPECT_EQ(view->Session().State().image.get(), shown);
    EXPECT_EQ(ReadFileBytes(photo.FullPath()), original);
    // The card changed it: its information goes into the file.
    AssetRef(photo).SetCachedRating(2);
    view->EndEditing();
    EXPECT_NE(ReadFileBytes(photo.FullPath()).find("W5M0MpCehiHzreSzNTczkc9d"), std::string::npos);
    ASSERT_TRUE(view->WaitForPicture());
    EXPECT_EQ(view->Session().State().photo, photo);
}

TEST_F(SlideVueTest, ClosingTheWindowSavesPendingEdits) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    ASSERT_TRUE(view->Command(kCmdBlackAndWhite));
    view.reset();
    EXPECT_EQ(ReadFileBytes(OriginalCopyPath(photo.FullPath())), original);
    EXPECT_NE(ReadFileBytes(photo.FullPath()), original);
}

TEST_F(SlideVueTest, ChangedInformationIsEmbeddedOnLeaving) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    const AssetRef other = AddPhoto("b.jpg", EncodeTestPhoto(64, 48));
    view->ShowPhoto(other); // nothing changed: the file stays as it was
    EXPECT_EQ(ReadFileBytes(photo.FullPath()), original);

    view->ShowPhoto(photo);
    ASSERT_TRUE(view->WaitForPicture());
    AssetRef(photo).SetCachedRating(3); // as the card does
    view->ShowPhoto(other);
    const std::string written = ReadFileBytes(photo.FullPath());
    EXPECT_NE(written.find("W5M0MpCehiHzreSzNTczkc9d"), std::string::npos);
    // The view's own mask writes are not the card's.
    const std::string otherBytes = ReadFileBytes(other.FullPath());
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(4, 6);
    view->ShowPhoto(photo);
    EXPECT_EQ(ReadFileBytes(other.FullPath()), otherBytes);
}

TEST_F(SlideVueTest, FailingSaveIsReportedAndLosesNothing) {
    // A folder whose file system is read-only (root writes through a folder's mode bits).
    const fs::path folder = dir.Path() / "locked";
    fs::create_directory(folder);
    const std::string original = EncodeTestPhoto(160, 112);
    WriteFileBytes(folder / "a.jpg", original);
    bool mounted = false;
    if (::geteuid() == 0) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            KESTROVA_SKIP_UNLESS_CI_AS_ROOT("cannot mount a tmpfs here");
        mounted = true;
        WriteFileBytes(folder / "a.jpg", original);
        ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    struct Restore {
        fs::path at;
        bool mounted;
        ~Restore() {
            if (mounted)
                ::umount2(at.c_str(), MNT_DETACH);
            else
                fs::permissions(at, fs::perms::owner_all);
        }
    } restore{folder, mounted};

    const AssetRef photo = catalog.AddAsset((folder / "a.jpg").string(), false);
    view->ShowPhoto(photo);
    ASSERT_TRUE(view->WaitForPicture());
    ASSERT_TRUE(view->Command(kCmdSepia));
    ShowNew("b.jpg", EncodeTestPhoto(64, 48));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_NE(dialog.shown[0].find((folder / "a.jpg").string()), std::string::npos)
        << dialog.shown[0];
    EXPECT_NE(dialog.shown[0].find("Read-only file system") == std::string::npos &&
                  dialog.shown[0].find("Permission denied") == std::string::npos,
              true)
        << dialog.shown[0];
    EXPECT_EQ(ReadFileBytes(folder / "a.jpg"), original);
    EXPECT_FALSE(fs::exists(OriginalCopyPath((folder / "a.jpg").string())));
    // The program goes on: the next photo is shown and can be edited.
    EXPECT_TRUE(view->Command(kCmdRotateRight));
    EXPECT_EQ(UndoText(), "Undo Rotate Right");
}

TEST_F(SlideVueTest, ReadOnlyPhotoAsksFirst) {
    const std::string original = EncodeTestPhoto(160, 112);
    const AssetRef photo = ShowNew("a.jpg", original);
    fs::permissions(photo.FullPath(), fs::perms::owner_read);
    dialog.answers = {false};
    ASSERT_TRUE(view->Command(kCmdSepia));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], LoadString(5129));
    EXPECT_TRUE(view->Session().State().undo.empty());
    EXPECT_EQ(fs::status(photo.FullPath()).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(SlideVueTest, PrefetchesTheNextPhotoInTheDirectionOfTravel) {
    const AssetRef a = AddPhoto("a.jpg", EncodeTestPhoto(1600, 800));
    const AssetRef b = AddPhoto("b.jpg", EncodeTestPhoto(800, 1600));
    const AssetRef c = AddPhoto("c.jpg", EncodeTestPhoto(1200, 1200));
    host.set = PhotoSet(&catalog, kSetAvailable);
    host.set.Rebuild();
    ASSERT_EQ(host.set.Count(), 3);
    view->ShowPhoto(host.set.AssetAt(0));
    ASSERT_TRUE(view->WaitForPicture());
    // The second photo was decoded ahead: once it is ready, showing it needs no decode.
    QTRY_VERIFY_WITH_TIMEOUT(view->PrefetchReady(), 20000);
    view->ShowPhoto(host.set.AssetAt(1));
    EXPECT_TRUE(view->Session().State().image != nullptr);
    (void)a;
    (void)b;
    (void)c;
}

// --- Sharp on every screen, and the photo at 100 %

// A photo of random noise: every pixel differs from its neighbours, so a pixel drawn from
// the wrong place of the photo shows.
std::string NoisePhoto(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t seed = 12345;
    for (unsigned char& byte : rgb) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return Compress(rgb, width, height, TJSAMP_444);
}

// Whether the drawn pixel at device point `at` is the photo's pixel at (x, y), or one of
// its neighbours (a fractional pixel ratio puts a picture's edge between device pixels).
bool DrawnFrom(const QImage& grab, QPoint at, const PhotoImage& photo, int x, int y) {
    const QColor drawn = grab.pixelColor(at);
    const PixelView view = photo.View();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px < 0 || py < 0 || px >= view.width || py >= view.height)
                continue;
            const std::uint8_t* p = view.Row(py) + 3 * px;
            if (drawn == QColor(p[2], p[1], p[0]))
                return true;
        }
    return false;
}

// A 3200 x 1600 photo of squares 8 pixels wide fitted into a 400 x 200 area: decoded at the
// eighth that covers the fitted size in device pixels and drawn with a device pixel for
// each of the screen's, in the same place at every ratio.
TEST_F(SlideVueTest, PictureHasADevicePixelForEachOfTheScreensAtEveryPixelRatio) {
    const double ratio = view->devicePixelRatioF();
    view->resize(420, 231);
    const std::string path = dir.File("checker.jpg");
    ASSERT_TRUE(SaveCheckerPhoto(QString::fromStdString(path), 3200, 1600, 8));
    view->ShowPhoto(catalog.AddAsset(path, false));
    ASSERT_TRUE(view->WaitForPicture());
    const ImageSize decoded = view->Session().State().image->Size();
    // The smallest eighth of 3200 that covers 400 x ratio.
    const int eighths = static_cast<int>(std::ceil(400 * ratio * 8 / 3200));
    EXPECT_EQ(decoded, (ImageSize{3200 * eighths / 8, 1600 * eighths / 8})) << ratio;
    const PictureLayout l = view->Layout();
    EXPECT_EQ(QRect(l.x, l.y, l.width, l.height), QRect(5, 10, 400, 200));
    const QImage grab = view->grab().toImage();
    const QRect device = DeviceRect(QRect(l.x, l.y, l.width, l.height), ratio);
    EXPECT_EQ(grab.size(), DeviceRect(view->rect(), ratio).size());
    const QRect inside = device.adjusted(4, 4, -4, -4);
    const QImage photo(QString::fromStdString(path));
    const QRect cut(inside.topLeft() - device.topLeft(), inside.size());
    const double drawn = Contrast(grab, inside);
    const double stretched =
        Contrast(StretchedReference(photo, QSize(400, 200), device.size()).copy(cut),
                 cut.translated(-cut.topLeft()));
    if (ratio > 1.2) {
        EXPECT_GT(drawn, std::max(24.0, stretched * 4)) << ratio;
    }
    if (ratio > 1.9) {
        EXPECT_LT(IdenticalPairShare(grab, inside), 0.5);
    }
}

// Ctrl+1 shows one photo pixel per device pixel with the photo pixel under the pointer
// staying under it; the wheel with Ctrl zooms in steps around the pointer; Ctrl+0 fits.
TEST_F(SlideVueTest, ZoomByKeysAndWheelKeepsThePhotoPixelUnderThePointerAtEveryPixelRatio) {
    const double ratio = view->devicePixelRatioF();
    const std::string bytes = NoisePhoto(3200, 1600);
    const AssetRef photo = ShowNew("noise.jpg", bytes);
    const std::unique_ptr<PhotoImage> full = OpenPhoto(photo.FullPath(), 0, 0);
    ASSERT_TRUE(full);
    // Near the middle: at every scale the picture can put the point there.
    const QPoint pointer(430, 330);
    int x0 = 0;
    int y0 = 0;
    ASSERT_TRUE(ScreenToPhoto(view->Layout(), {3200, 1600}, pointer.x(), pointer.y(), x0, y0));
    QTest::mouseMove(view.get(), pointer);

    ASSERT_TRUE(view->Command(kCmdZoomActual));
    EXPECT_TRUE(view->Zoom().on);
    EXPECT_DOUBLE_EQ(view->Layout().fileScale * ratio, 1.0);
    ASSERT_TRUE(view->WaitForFullSize());
    EXPECT_EQ(view->Session().State().image->Size(), (ImageSize{3200, 1600}));
    const auto under = [&](int& x, int& y) {
        return ScreenToPhoto(view->Layout(), {3200, 1600}, pointer.x(), pointer.y(), x, y);
    };
    int x = 0;
    int y = 0;
    ASSERT_TRUE(under(x, y));
    EXPECT_NEAR(x, x0, ratio + 1);
    EXPECT_NEAR(y, y0, ratio + 1);
    QImage grab = view->grab().toImage();
    const QPoint device(static_cast<int>(pointer.x() * ratio),
                        static_cast<int>(pointer.y() * ratio));
    EXPECT_TRUE(DrawnFrom(grab, device, *full, x, y));
    if (ratio == std::floor(ratio)) {
        // A run of device pixels is a run of photo pixels.
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(DrawnFrom(grab, device + QPoint(i, 0), *full, x + i, y)) << i;
    }

    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(pointer), QPointF(view->mapToGlobal(pointer)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view.get(), &event);
    };
    wheel(120);
    EXPECT_DOUBLE_EQ(view->Zoom().scale, 1.5);
    wheel(60); // half a step: nothing yet
    EXPECT_DOUBLE_EQ(view->Zoom().scale, 1.5);
    wheel(60);
    EXPECT_DOUBLE_EQ(view->Zoom().scale, 2);
    ASSERT_TRUE(under(x, y));
    EXPECT_NEAR(x, x0, ratio + 1);
    EXPECT_NEAR(y, y0, ratio + 1);
    grab = view->grab().toImage();
    EXPECT_TRUE(DrawnFrom(grab, device, *full, x, y));
    wheel(-360);
    EXPECT_DOUBLE_EQ(view->Zoom().scale, 2.0 / 3);
    // Out past the whole picture: fitted again.
    for (int i = 0; i < 6; ++i)
        wheel(-120);
    EXPECT_FALSE(view->Zoom().on);
    EXPECT_EQ(view->Layout().width, 800);
    // Without Ctrl the wheel does not zoom.
    QWheelEvent plain(QPointF(pointer), QPointF(view->mapToGlobal(pointer)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &plain);
    EXPECT_FALSE(view->Zoom().on);

    ASSERT_TRUE(view->Command(kCmdZoomActual));
    ASSERT_TRUE(view->Command(kCmdZoomFit));
    EXPECT_FALSE(view->Zoom().on);
    EXPECT_EQ(view->Layout().width, 800);
}

// Dragging moves the zoomed picture with the pointer, no further than its edges; another
// photo is shown whole.
TEST_F(SlideVueTest, DraggingPansAndAnotherPhotoIsShownWhole) {
    ShowNew("noise.jpg", NoisePhoto(3200, 1600));
    QTest::mouseMove(view.get(), QPoint(410, 310));
    ASSERT_TRUE(view->Command(kCmdZoomActual));
    const ViewZoom before = view->Zoom();
    const double fileScale = view->Layout().fileScale;
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(450, 320));
    QTest::mouseMove(view.get(), QPoint(500, 350));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(500, 350));
    EXPECT_NEAR(view->Zoom().centreX, before.centreX - 100 / fileScale, 1e-6);
    EXPECT_NEAR(view->Zoom().centreY, before.centreY - 50 / fileScale, 1e-6);
    for (int i = 0; i < 40; ++i) {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 150));
        QTest::mouseMove(view.get(), QPoint(700, 550));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(700, 550));
    }
    EXPECT_EQ(view->Layout().x, kAreaInsetLeft);
    EXPECT_EQ(view->Layout().y, kAreaInsetTop);

    ShowNew("other.jpg", EncodeTestPhoto(1600, 800));
    EXPECT_FALSE(view->Zoom().on);
    EXPECT_EQ(view->Layout().width, 800);
}

// At 100 % a red-eye click still repairs the eye under the pointer (and a drag moves the
// picture instead), and the mask's handles follow the mouse in full-size pixels.
TEST_F(SlideVueTest, RedEyeAndMaskWorkAtEveryZoom) {
    // Pupil at (2400, 800) of a 3200 × 1600 photo: fitted, on screen at (605, 310).
    ShowNew("eye.jpg", RedPupilPhoto(3200, 1600, 2400, 800));
    QTest::mouseMove(view.get(), QPoint(605, 310));
    ASSERT_TRUE(view->Command(kCmdZoomActual));
    ASSERT_TRUE(view->WaitForFullSize());
    ASSERT_TRUE(view->Command(kCmdRedEye));
    int x = 0;
    int y = 0;
    ASSERT_TRUE(ScreenToPhoto(view->Layout(), {3200, 1600}, 605, 310, x, y));
    EXPECT_NEAR(x, 2400, 3);
    EXPECT_NEAR(y, 800, 3);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(605, 310));
    QTest::mouseMove(view.get(), QPoint(640, 330));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(640, 330));
    EXPECT_TRUE(view->Session().State().undo.empty()); // a drag, no click
    ASSERT_TRUE(ScreenToPhoto(view->Layout(), {3200, 1600}, 640, 330, x, y));
    EXPECT_NEAR(x, 2400, 3);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(640, 330));
    ASSERT_EQ(view->Session().State().undo.size(), 1u);
    EXPECT_LT(view->Session().State().image->View().Row(800)[2400 * 3 + 2], 120);
    EXPECT_TRUE(view->Zoom().on); // the closer look stays for the other eye
    ASSERT_TRUE(view->Command(kCmdRedEye));

    ASSERT_TRUE(view->Command(kCmdZoomFit));
    ASSERT_TRUE(view->Command(kCmdMaskMode));
    view->ChooseProportion(0, 0); // free: each side follows the mouse alone
    const CropRect start = view->ShownMask();
    // The bottom-right corner, on screen at the fitted scale, then looked at closely.
    const QPoint corner(5 + start.right / 2 - 1, 110 + start.bottom / 2 - 1);
    QTest::mouseMove(view.get(), corner);
    ASSERT_TRUE(view->Command(kCmdZoomActual));
    ASSERT_TRUE(view->Session().State().maskMode);
    const double fileScale = view->Layout().fileScale;
    const PictureLayout l = view->Layout();
    const QPoint handle(l.x + static_cast<int>(start.right * fileScale) - 1,
                        l.y + static_cast<int>(start.bottom * fileScale) - 1);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, handle);
    QTest::mouseMove(view.get(), handle + QPoint(-30, -20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, handle + QPoint(-30, -20));
    const CropRect moved = view->ShownMask();
    EXPECT_EQ(moved.left, start.left);
    EXPECT_EQ(moved.top, start.top);
    EXPECT_NEAR(moved.right, start.right - 30 / fileScale, 1);
    EXPECT_NEAR(moved.bottom, start.bottom - 20 / fileScale, 1);
}

// The single-photo tab's bar: each button runs its command, with its label and tool tip
// from the string table ("&" shown as it is); none runs without a photo it can show.
TEST_F(SlideVueTest, EachBarButtonDoesItsCommand) {
    for (const ViewBarButton& spec : ViewBarButtons()) {
        QPushButton* button = view->BarButton(spec.command);
        ASSERT_NE(button, nullptr) << spec.command;
        EXPECT_FALSE(button->isEnabled()) << spec.command; // no photo
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        const CommandTexts texts = SplitCommandText(LoadString(spec.command));
        EXPECT_EQ(Shown(*button), texts.label);
        EXPECT_EQ(button->toolTip().toStdString(), texts.tooltip);
    }
    view->ShowPhoto(AddPhoto("broken.jpg", "not a jpeg at all"));
    EXPECT_FALSE(view->WaitForPicture());
    EXPECT_FALSE(view->BarButton(kCmdSepia)->isEnabled());
    EXPECT_FALSE(view->BarButton(kCmdZoomActual)->isEnabled());

    struct Case {
        int command;
        std::function<bool(const SlideVue&)> done;
    };
    const auto undoReads = [this](const char* text) {
        return [this, text](const SlideVue&) { return UndoText() == text; };
    };
    const Case cases[] = {
        {kCmdRotateLeft, undoReads("Undo Rotate Left")},
        {kCmdRotateRight, undoReads("Undo Rotate Right")},
        {kCmdAutoAdjust, undoReads("Undo ZodoRureve")},
        {kCmdRedEye, [](const SlideVue& v) { return v.Session().State().redEyeMode; }},
        {kCmdMaskMode, [](const SlideVue& v) { return v.Session().State().maskMode; }},
        {kCmdBlackAndWhite, undoReads("Undo Make B & W")},
        {kCmdSepia, undoReads("Undo Make Sepia")},
        {kCmdZoomActual, [](const SlideVue& v) { return v.Zoom().on; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        ShowNew("p" + std::to_string(n++) + ".jpg", EncodeTestPhoto(160, 112));
        QPushButton* button = view->BarButton(c.command);
        ASSERT_TRUE(button->isEnabled()) << c.command;
        button->click();
        EXPECT_TRUE(c.done(*view)) << c.command;
        if (button->isCheckable()) {
            EXPECT_TRUE(button->isChecked()) << c.command;
            button->click();
            EXPECT_FALSE(button->isChecked()) << c.command;
        }
    }
    // The switches and the zoom say what a click does next.
    EXPECT_EQ(Shown(*view->BarButton(kCmdZoomActual)), "Fit");
    view->BarButton(kCmdZoomActual)->click();
    EXPECT_FALSE(view->Zoom().on);
    EXPECT_EQ(Shown(*view->BarButton(kCmdZoomActual)), "100 %");
    view->BarButton(kCmdMaskMode)->click();
    EXPECT_EQ(Shown(*view->BarButton(kCmdMaskMode)), "Cancel Crop Photo");

    // Turned from the bar and left: the file is turned.
    const AssetRef photo = ShowNew("turn.jpg", EncodeTestPhoto(160, 112));
    view->BarButton(kCmdRotateLeft)->click();
    ShowNew("next.jpg", EncodeTestPhoto(160, 112));
    EXPECT_EQ(ReadPhotoDimensions(photo.FullPath()), (ImageSize{112, 160}));
}

} // namespace
} // namespace kestrova::test

// Video clips in the single-photo view: a clip takes no picture edits (every edit's button is
// disabled with the reason as its tool tip, and its keys and commands change nothing), while
// a photo shown next takes them all again; a running slideshow plays the clip it comes to
// and waits for its end, not for a clip the user paused or a Live Photo's still.

#include "ui/photo_view/slide_vue.h"

#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "support/quiet_parts_host.h"
#include "support/test_support.h"
#include "ui/photo_view/clip_player.h"
#include "window_models/program_window_model.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;

class NoQuestions final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        ADD_FAILURE() << "unexpected message: " << text;
        return true;
    }
};

class SlideshowHost final : public QuietPartsHost {
public:
    void ClipEnded() override { ++clipEnds; }
    int clipEnds = 0;
};

class SlideVueClipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(catalog.Open(dir.File("tarnwell.db")));
        view = std::make_unique<SlideVue>(catalog, nullptr, dialog, host);
        view->resize(820, 631);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    void TearDown() override { view.reset(); }

    // A copy of a test clip (or of the Live Photo's still) in the catalog.
    AssetRef Add(const char* clip, const std::string& as) {
        const fs::path path = dir.Path() / as;
        fs::copy_file(ClipsDir() / clip, path);
        return catalog.AddAsset(path.string(), false);
    }
    AssetRef Show(const AssetRef& item) {
        view->ShowPhoto(item);
        EXPECT_TRUE(view->WaitForPicture()) << item.FullPath();
        return item;
    }
    ClipState State() const { return view->Player()->Playback().State(); }

    TempDir dir;
    PhotoCatalog catalog;
    NoQuestions dialog;
    SlideshowHost host;
    std::unique_ptr<SlideVue> view;
};

TEST_F(SlideVueClipsTest, AClipTakesNoPictureEditsAndSaysWhy) {
    const AssetRef photo = Add("IMG_0042.JPG", "photo.jpg");
    const AssetRef clip = Show(Add("container.mp4", "clip.mp4"));
    const std::string before = ReadFileBytes(clip.FullPath());
    const QString reason = QString::fromStdString(LoadString(kClipNotEditedText));

    const auto editButtons = [this] {
        std::vector<std::pair<int, QPushButton*>> buttons;
        for (const ViewBarButton& button : ViewBarButtons())
            if (button.command != kCmdZoomActual)
                buttons.emplace_back(button.command, view->BarButton(button.command));
        for (QPushButton* button : {view->UndoButton(), view->RevertButton(), view->CropButton(),
                                    view->ProportionButton(), view->RotateMaskButton()})
            buttons.emplace_back(0, button);
        return buttons;
    };
    for (const auto& [command, button] : editButtons()) {
        EXPECT_FALSE(button->isEnabled()) << command << " " << button->text().toStdString();
        EXPECT_EQ(button->toolTip(), reason) << command << " " << button->text().toStdString();
    }
    EXPECT_TRUE(view->BarButton(kCmdZoomActual)->isEnabled()) << "a clip's frame can be zoomed";

    // The view's keys and the commands the main window sends it do nothing to a clip.
    const std::string undo = view->Session().UndoButtonText();
    for (const Qt::Key key : {Qt::Key_B, Qt::Key_A, Qt::Key_E, Qt::Key_M, Qt::Key_R})
        QTest::keyClick(view.get(), key, Qt::ControlModifier);
    for (const int command :
         std::initializer_list<int>{kCmdRotateLeft, kCmdRotateRight, kCmdAutoAdjust, kCmdUndo,
                                    kCmdRedEye, kCmdMaskMode, kCmdCrop, kCmdRotateMask})
        EXPECT_TRUE(view->Command(command)) << command << ": the view's, refused";
    EXPECT_FALSE(view->Session().State().redEyeMode);
    EXPECT_FALSE(view->Session().State().maskMode);
    EXPECT_EQ(view->Session().UndoButtonText(), undo);
    Show(photo); // leaving the clip saves nothing
    EXPECT_EQ(ReadFileBytes(clip.FullPath()), before) << "the clip is never rewritten";
    EXPECT_FALSE(fs::exists(clip.FullPath() + ".xmp")) << "no information was changed";

    // A photo takes every edit again, with the buttons' own tool tips, and the same key
    // makes its edit (so the keys above did reach the view).
    for (const ViewBarButton& button : ViewBarButtons()) {
        QPushButton* shown = view->BarButton(button.command);
        EXPECT_TRUE(shown->isEnabled()) << button.command;
        EXPECT_EQ(shown->toolTip().toStdString(),
                  SplitCommandText(LoadString(button.command)).tooltip);
    }
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view->Session().UndoButtonText(), "Undo Make B & W");
}

TEST_F(SlideVueClipsTest, ASlideshowPlaysAClipAndWaitsForItsEnd) {
    const AssetRef first = Add("container.mp4", "first.mp4");
    const AssetRef second = Add("silent.mp4", "second.mp4");
    const AssetRef still = Add("IMG_0042.JPG", "IMG_0042.JPG");
    fs::copy_file(ClipsDir() / "IMG_0042.MOV", dir.Path() / "IMG_0042.MOV");
    AssetRef live = still;
    live.SetClip({2000, 320, 240, 1, "IMG_0042.MOV"});

    // Shown before the slideshow: a clip waits for Space.
    Show(first);
    EXPECT_EQ(State(), ClipState::Still);
    EXPECT_FALSE(view->HoldsSlide()) << "no slideshow runs";
    // The slideshow starts on it: it plays, and holds the slideshow until its end.
    view->SetSlideshow(true);
    EXPECT_EQ(State(), ClipState::Playing);
    EXPECT_TRUE(view->HoldsSlide());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.clipEnds == 1; }, kWaitMs));
    EXPECT_EQ(State(), ClipState::Ended);
    EXPECT_FALSE(view->HoldsSlide());

    // A clip the slideshow comes to plays at once; paused by the user, the slideshow goes on.
    Show(second);
    EXPECT_EQ(State(), ClipState::Playing);
    EXPECT_TRUE(view->HoldsSlide());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->Player()->Playback().Position() > 0; }, kWaitMs));
    EXPECT_TRUE(view->TogglePlayback());
    EXPECT_EQ(State(), ClipState::Paused);
    EXPECT_FALSE(view->HoldsSlide());

    // A Live Photo is its still: the slideshow shows it for a photo's time.
    Show(live);
    EXPECT_EQ(State(), ClipState::Still);
    EXPECT_FALSE(view->HoldsSlide());

    // With the slideshow stopped, a clip played to its end tells no one.
    view->SetSlideshow(false);
    Show(first);
    EXPECT_TRUE(view->TogglePlayback());
    EXPECT_FALSE(view->HoldsSlide());
    ASSERT_TRUE(QTest::qWaitFor([&] { return State() == ClipState::Ended; }, kWaitMs));
    QTest::qWait(50);
    EXPECT_EQ(host.clipEnds, 1);
}

// In full screen the tab and edit buttons sit at the foot of the view, over a picture that
// reaches it: they stay above the playing clip and at hand, its bar above them; with the
// controls hidden the bar goes back to the picture's foot.
TEST_F(SlideVueClipsTest, InFullScreenThePlayerLeavesTheButtonsAtHand) {
    Show(Add("moving.mp4", "clip.mp4"));
    view->resize(800, 600); // about the clip's shape: the picture reaches the foot
    view->SetFullScreen(true);
    ASSERT_TRUE(view->TogglePlayback());
    const PictureLayout layout = view->Layout();
    const QRect picture(layout.x, layout.y, layout.width, layout.height);
    ClipPlayer* player = view->Player();
    EXPECT_EQ(player->geometry(), picture);
    const auto bar = [player] {
        const QWidget* controls = player->PositionBar()->parentWidget();
        return QRect(player->mapToParent(controls->pos()), controls->size());
    };
    std::vector<QWidget*> buttons = {view->UndoButton(), view->RevertButton()};
    for (const int command : {kCmdTogglePrint, kCmdToggleEmail, kCmdToggleCopy})
        buttons.push_back(view->TabButton(command));
    const QObjectList& stack = view->children(); // bottom to top
    for (QWidget* button : buttons) {
        ASSERT_TRUE(button->isVisible());
        EXPECT_TRUE(button->geometry().intersects(picture)) << "the case looked at";
        EXPECT_GT(stack.indexOf(button), stack.indexOf(player)) << "above the clip";
        EXPECT_FALSE(button->geometry().intersects(bar()))
            << button->geometry().y() << " " << bar().bottom();
    }
    EXPECT_GT(bar().top(), picture.bottom() - 60);

    view->SetControlsVisible(false);
    EXPECT_EQ(player->geometry(), picture);
    EXPECT_EQ(bar().bottom(), picture.bottom());
}

} // namespace
} // namespace kestrova::test

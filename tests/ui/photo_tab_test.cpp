// The single-photo tab in the main window made of the program's own parts: its bar under the
// view (and with the other controls in full screen), the buttons under the picture clear of
// each other and of the card at every size, the window's smallest size, a closer look that
// does not follow the user to the next photo, and Space on a clip the strip moves to.

#include "../app/scoped_env_var.h"
#include "app/message_dialog.h"
#include "discovery/photo_folders.h"
#include "net/process_route.h"
#include "support/test_support.h"
#include "ui/main_window/program_parts.h"
#include "ui/main_window/program_window.h"
#include "ui/photo_view/clip_player.h"
#include "ui/photo_view/slide_vue.h"
#include "window_models/clip_playback.h"
#include "window_models/program_window_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

class QuietDialog final : public MessageDialog {
public:
    bool Show(const std::string&, bool) override { return true; }
};

class PhotoTabTest : public ::testing::Test {
protected:
    explicit PhotoTabTest(const std::vector<fs::path>& more = {}) : m_environment(m_temp.Path()) {
        ResetMyPicturesFolderForTesting();
        const fs::path pictures = m_temp.Path() / "home/Pictures";
        fs::create_directories(pictures);
        for (const char* name : {"exiv2-FurnaceCreekInn.jpg", "digikam-Martian_face_viking.jpg",
                                 "exiv2-canon-6d-progressive.jpg"})
            fs::copy_file(CorpusDir() / "jpeg" / name, pictures / name);
        for (const fs::path& file : more)
            fs::copy_file(file, pictures / file.filename());
        session.Open();
        ProcessRoute::ResetForTesting();
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
        MainWindowOptions options;
        options.tipAtFirstPaint = false;
        options.updateFileUrl = "http://127.0.0.1:9/none";
        options.quickStartPaths = {m_temp.File("QuickStart.htm")};
        window = std::make_unique<MainWindow>(session, nullptr, ProgramParts(), std::move(options));
        window->resize(1024, 720);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        view = dynamic_cast<SlideVue*>(&window->PhotoView());
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            EXPECT_TRUE(view->WaitForPicture());
        }
        QCoreApplication::processEvents();
    }
    ~PhotoTabTest() override {
        window.reset();
        ProcessRoute::ResetForTesting();
        ResetMyPicturesFolderForTesting();
    }

    static QRect Global(const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    // Print, Email, Copy, Undo and Revert: each shown, inside the view, clear of the card
    // and of each other.
    void ExpectButtonsApart(const char* what) {
        QCoreApplication::processEvents();
        const std::vector<const QWidget*> buttons = {
            view->TabButton(kCmdTogglePrint), view->TabButton(kCmdToggleEmail),
            view->TabButton(kCmdToggleCopy), view->UndoButton(), view->RevertButton()};
        const QRect shown = Global(view);
        const QRect card = Global(window->Card().Widget());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(buttons[i]->isVisible()) << what << " " << i;
            const QRect r = Global(buttons[i]);
            EXPECT_TRUE(shown.contains(r)) << what << " " << i;
            EXPECT_GE(r.left(), card.right() + 1) << what << " " << i;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(r.intersects(Global(buttons[j]))) << what << " " << i << " " << j;
        }
    }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedEnvVar m_logs{"KESTROVA_LOG_DIR", m_temp.File("logs")};
    ScopedEnvVar m_fixedDisk{"KESTROVA_ACTIVE_DISK", "0"};
    QuietDialog dialog;
    ProgramSession session{dialog};
    std::unique_ptr<MainWindow> window;
    SlideVue* view = nullptr;
};

// The edits' bar goes under the view across the tab area, as the set tabs' bars do; another
// tab shows its own; in full screen it comes and goes with the other controls.
TEST_F(PhotoTabTest, TheBarSitsUnderTheViewAndComesWithTheControls) {
    ASSERT_NE(view, nullptr);
    QWidget* bar = window->PhotoView().ButtonBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const QRect strip = window->Strip().Widget()->geometry();
    EXPECT_EQ(bar->geometry(),
              QRect(MainWindow::kCardWidth, strip.top() - MainWindow::kButtonBarHeight,
                    window->width() - MainWindow::kCardWidth, MainWindow::kButtonBarHeight));
    EXPECT_LE(Global(view).bottom(), Global(bar).top());
    window->ChooseTab(kTabPrint);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(window->SetTab(kTabPrint)->ButtonBar()->isVisible());
    window->ChooseTab(kTabView);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(window->SetTab(kTabPrint)->ButtonBar()->isVisible());

    window->SetFullScreen(true);
    ASSERT_TRUE(window->IsFullScreenArrangement());
    EXPECT_TRUE(bar->isVisible());
    window->OnControlsTimer();
    ASSERT_TRUE(window->ControlsHidden());
    EXPECT_FALSE(bar->isVisible());
    window->SetFullScreen(false);
    EXPECT_TRUE(bar->isVisible());
}

// Undo and Revert never sit over the tab buttons or each other, nor under the card: in the
// window as it opens, at its smallest, and in full screen with the controls shown.
TEST_F(PhotoTabTest, TheButtonsUnderThePictureStayApartAndClearOfTheCard) {
    ASSERT_NE(view, nullptr);
    ExpectButtonsApart("as it opens");
    ASSERT_TRUE(view->Command(kCmdSepia)); // longer texts: "Undo Make Sepia"
    ExpectButtonsApart("after an edit");
    window->resize(window->minimumSize());
    ExpectButtonsApart("at its smallest");
    window->SetFullScreen(true);
    ASSERT_FALSE(window->ControlsHidden());
    ExpectButtonsApart("full screen, the controls shown");
    window->OnControlsTimer();
    EXPECT_FALSE(view->UndoButton()->isVisible());
    window->SetFullScreen(false);
}

// The window is never smaller than the card's rows and the tabs' bars need: at 400 x 300 the
// card's rows would run into each other.
TEST_F(PhotoTabTest, TheWindowKeepsTheCardsRowsApart) {
    const QSize smallest = window->minimumSize();
    EXPECT_GE(smallest.width(),
              MainWindow::kCardWidth + window->PhotoView().ButtonBar()->minimumWidth());
    EXPECT_GE(smallest.height(), window->Card().Widget()->minimumSizeHint().height() +
                                     MainWindow::kButtonBarHeight +
                                     window->Strip().Widget()->height());
    window->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(window->width(), smallest.width());
    EXPECT_GE(window->height(), smallest.height());
    // The card's fields keep their height and lie one under the other.
    std::vector<QRect> fields;
    for (const QLineEdit* field : window->Card().Widget()->findChildren<QLineEdit*>())
        if (field->isVisible() && field->parentWidget() == window->Card().Widget())
            fields.push_back(Global(field));
    ASSERT_GE(fields.size(), 4u);
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(fields[i].intersects(fields[j])) << i << " " << j;
    // Every bar button lies inside the bar.
    QWidget* bar = window->PhotoView().ButtonBar();
    for (const QPushButton* button : bar->findChildren<QPushButton*>())
        EXPECT_LE(button->geometry().right(), bar->width() - 1) << button->text().toStdString();
}

// A closer look belongs to one photo: the next photo comes fitted.
TEST_F(PhotoTabTest, TheNextPhotoIsShownWhole) {
    ASSERT_NE(view, nullptr);
    window->Command(kCmdZoomActual);
    ASSERT_TRUE(view->Zoom().on);
    const std::int32_t before = window->Strip().CurrentAssetId();
    window->Command(kCmdPrevious);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Strip().CurrentAssetId() != before; }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!view->Zoom().on, 5000);
    EXPECT_TRUE(view->WaitForPicture());
    EXPECT_FALSE(view->Zoom().on);
}

class ClipTabTest : public PhotoTabTest {
protected:
    ClipTabTest() : PhotoTabTest({ClipsDir() / "black_start.mp4"}) {}
};

// Space plays the clip the strip moves to, pressed while the strip still moves there (a
// held Space moves on instead): the clip is made current first, not passed.
TEST_F(ClipTabTest, SpaceRightAfterAMovePlaysTheClipMovedTo) {
    ASSERT_NE(view, nullptr);
    const PhotoSet& set = window->StripSet();
    std::int32_t clip = -1;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        if (set.AssetAt(i).IsClip())
            clip = i;
    ASSERT_GE(clip, 0);
    ASSERT_EQ(set.Count(), 4);
    // The keys go to the window, as after Enter in a field (the filter bar takes the focus
    // when the window is first shown).
    window->Command(kCmdFocusMain);
    // From each neighbour it has: the photo before it and Right, the photo after it and Left.
    for (const int from : {clip - 1, clip + 1}) {
        if (from < 0 || from >= set.Count())
            continue;
        window->MakeCurrent(set.AssetIdAt(from));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->Strip().CurrentAssetId() == set.AssetIdAt(from); }, 5000));
        EXPECT_TRUE(view->WaitForPicture());
        QCoreApplication::processEvents();
        QTest::keyClick(window.get(), from < clip ? Qt::Key_Right : Qt::Key_Left);
        QTest::keyClick(window.get(), Qt::Key_Space);
        EXPECT_EQ(window->Strip().CurrentAssetId(), set.AssetIdAt(clip)) << from;
        EXPECT_EQ(view->Player()->Playback().State(), ClipState::Playing) << from;
        QTest::keyClick(window.get(), Qt::Key_Space);
        EXPECT_EQ(view->Player()->Playback().State(), ClipState::Paused) << from;
    }
}

} // namespace
} // namespace kestrova::test

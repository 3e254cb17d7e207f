// The photo set tabs over a real catalog: the grid that fits a 500-pixel tab and its
// selection frame, clicks, double clicks and the arrow keys, each tab's buttons with their
// gaps and texts, Clear One's selection, Shift+Ctrl+P through the main window, the button
// bar under the shown tab, Empty Trash into the freedesktop trash, the email tip and a
// copy run through the copy dialog.

#include "ui/set_tabs/set_tab.h"

#include "../app/scoped_env_var.h"
#include "../net/loopback_server.h"
#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/photo_folders.h"
#include "discovery/program_startup.h"
#include "net/process_route.h"
#include "output/copy_options.h"
#include "output/email_photos.h"
#include "output/mail_transport.h"
#include "platform/trash.h"
#include "support/quiet_parts_host.h"
#include "support/screen_pixels.h"
#include "support/test_support.h"
#include "support/ui_stand_ins.h"
#include "ui/dialogs/transfer_progress_window.h"
#include "ui/main_window/program_window.h"
#include "ui/main_window/view_tab_bar.h"
#include "ui/program_palette.h"
#include "ui/set_tabs/set_tab_dialogs.h"
#include "window_models/program_window_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs a SetTab, its copy dialog and the main window over a real catalog in a temp folder, with
// recorders in place of the message box, the mail program and the window around a tab. In
// SetTabTest a test makes photos, then a tab, then fills it, because clicks are aimed by the
// filled tab's grid. A button that opens a modal dialog does not return until that dialog closes,
// so a WhenShown watch has to be set before the click. SetTabWindowTest puts the same tabs into a
// real MainWindow.
class ScriptedDialog final : public MessageDialog {
public:
    // Notes the text, runs the hook, notes the cursor and then answers. Only a message with a
    // Cancel button takes an answer from the queue, and an empty queue means yes: with answers
    // {false}, the first question gets false and a second one true.
    bool Show(const std::string& text, bool withCancel) override {
        shown.push_back(text);
        if (onShow)
            onShow(text);
        // A null override cursor means none is set, which counts as no wait cursor. One entry is
        // added per message, so waitCursor[i] belongs to shown[i].
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursor.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        if (!withCancel || answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<bool> answers;
    std::vector<std::string> shown;
    std::vector<bool> waitCursor;
    // Called while the message counts as open, so a test can look at the state of that moment; it
    // may be left unset.
    std::function<void(const std::string&)> onShow;
};

// The mail program: notes each message and whether the wait cursor was up, and refuses
// it with `refuse` (a send failure with that code).
class RecordingTransport final : public MailTransport {
public:
    // Lives outside the transport because the tab gets a new transport from the factory and owns
    // it. The test reads the record after that transport is gone, so the record has to outlive it.
    struct Record {
        std::vector<MailMessage> messages;
        std::vector<bool> waitCursor;
        int refuse = 0;
    };
    explicit RecordingTransport(Record& record) : m_record(record) {}
    std::string Name() const override { return "recording"; }
    MailHandOver Compose(const MailMessage& message) override {
        m_record.messages.push_back(message);
        const QCursor* cursor = QApplication::overrideCursor();
        m_record.waitCursor.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        // The files are looked for during the hand-over, the moment at which a mail program would
        // need them.
        for (const MailAttachment& file : message.files)
            EXPECT_TRUE(fs::exists(file.path)) << file.path;
        MailHandOver result;
        // With refuse at 0 the untouched result goes back. Any other number comes back as the code
        // of a failed send, so 7 can be found again in the message the user sees.
        if (m_record.refuse != 0) {
            result.status = MailHandOver::Status::kSendFailed;
            result.code = m_record.refuse;
        }
        return result;
    }

private:
    Record& m_record;
};

// Stands in for the window around a tab. Each call the tab makes is written down as a short text
// in order of arrival, so one list shows both what was asked and in which sequence.
class RecordingHost final : public QuietPartsHost {
public:
    // The strip is built once here. Photos added to the catalog later are not in it until
    // FiltersChanged rebuilds it, so the host is best made after the photos.
    explicit RecordingHost(PhotoCatalog& catalog) : m_strip(&catalog, kSetAvailable) {
        m_strip.Rebuild();
    }
    // Rebuilds before noting, so a tab that reads StripSet after this call sees the photos that
    // its change let in or out.
    void FiltersChanged(bool) override {
        m_strip.Rebuild();
        notes.push_back("filters");
    }
    void SetBusy(bool busy) override { notes.push_back(busy ? "busy" : "not busy"); }
    void RunCommand(int command) override { notes.push_back("command " + std::to_string(command)); }
    void MakeCurrent(std::int32_t id) override { notes.push_back("current " + std::to_string(id)); }
    const PhotoSet& StripSet() const override { return m_strip; }

    std::vector<std::string> notes;

private:
    PhotoSet m_strip;
};

// Runs the event loop until `done` holds or a generous deadline passes.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        // Events are handled for up to 20 ms a round, followed by a short sleep, so that waiting
        // does not keep a processor core busy while other threads work.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asked once more, so a condition that came true in the last round before the deadline still
    // counts.
    return done();
}

// Runs `act` on the first top-level widget named `name` once it is shown (a modal dialog
// opened by the code under test), for as long as the returned watch lives.
[[nodiscard]] std::unique_ptr<QTimer> WhenShown(const QString& name,
                                                std::function<void(QWidget*)> act) {
    // Polls every 20 ms. A modal dialog runs its own event loop, in which timers still fire, and
    // that is how the watch gets at a dialog while the click that opened it is still waiting.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    // The lambda needs the timer after the unique_ptr has been handed to the caller. The bare
    // pointer cannot outlive its target, because the connection ends with the timer.
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, name, act = std::move(act)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == name && widget->isVisible()) {
                // Stopped before acting: `act` may run events itself, and a second timeout would
                // then act on the same dialog again. It also makes each watch good for one dialog
                // only.
                raw->stop();
                act(widget);
                // Leaves the loop at once, since `act` may have closed or deleted widgets that are
                // still in the list.
                return;
            }
        }
    });
    timer->start();
    return timer;
}

// Holds one session on a temp folder and at most one tab at a time. The host and the tab are made
// on demand, so a test can add its photos first.
class SetTabTest : public ::testing::Test {
protected:
    // Runs after the members, so the environment variables and the temp folder are in place when
    // the session opens. The pictures folder is state of the whole process and is reset both here
    // and in the destructor, to keep tests apart.
    SetTabTest() : m_environment(m_temp.Path()) {
        ResetMyPicturesFolderForTesting();
        session.Open();
    }
    // The tab goes while the session, the host and the preference store are still there; only then
    // is the process-wide store taken away.
    ~SetTabTest() override {
        tab.reset();
        SetProcessPreferenceStore(nullptr);
        ResetMyPicturesFolderForTesting();
    }

    // `count` photo files (copies of one small corpus JPEG) in the catalog, one roll.
    std::vector<std::int32_t> MakePhotos(int count) {
        const fs::path folder = m_temp.Path() / "photos";
        fs::create_directories(folder);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < count; ++i) {
            const fs::path path = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
            fs::copy_file(CorpusDir() / "jpeg" / "mozilla-jpg-size-7x7.jpg", path);
            // The ids keep the order of the file names: ids[0] is IMG_1000.jpg and ids[1] is
            // IMG_1001.jpg, which later checks rely on. A second call in one test would throw, as
            // copy_file does not overwrite.
            ids.push_back(session.Catalog().AddAsset(path.string(), false).AssetID());
        }
        // Made after the photos are in the catalog, so that its strip contains them.
        host = std::make_unique<RecordingHost>(session.Catalog());
        return ids;
    }
    // Can be called again for another tab number: the new tab replaces the old one, while host and
    // owner stay. A host is made here only for tests that have no photos.
    void MakeTab(int number, int width = 500, int height = 400) {
        if (!host)
            host = std::make_unique<RecordingHost>(session.Catalog());
        tab = std::make_unique<SetTab>(session, *host, nullptr, number, &owner);
        tab->resize(width, height);
        // Leaves 40 pixels of the owner free below the tab.
        owner.resize(width, height + 40);
        owner.show();
        tab->show();
    }
    // The tab is refreshed once, after the last photo is added; tests read Count and Grid only
    // after that.
    void Fill(const std::vector<std::int32_t>& ids) {
        for (const std::int32_t id : ids)
            tab->Contents().Add(id);
        tab->Refresh();
    }
    // The middle of cell `i` in the tab's own coordinates, as the mouse functions want it. In a
    // cell of 161 x 120 that is 80 to the right of and 60 below its top left corner.
    QPoint Centre(std::int32_t i) const {
        const SetTabGrid& grid = tab->Grid();
        return {grid.X(i) + grid.thumbWidth / 2, grid.Y(i) + grid.thumbHeight / 2};
    }

    // The order of the members matters, as they are destroyed from the bottom up. The environment
    // objects come before the session and the temp folder before them all, so the folder goes
    // last.
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedEnvVar m_logs{"KESTROVA_LOG_DIR", m_temp.File("logs")};
    ScopedEnvVar m_fixedDisk{"KESTROVA_ACTIVE_DISK", "0"};
    ScriptedDialog dialog;
    // Keeps a reference to the dialog above, which therefore has to be declared first.
    ProgramSession session{dialog};
    std::unique_ptr<RecordingHost> host;
    // Parent of the tab and declared before it. A QWidget deletes its children, so if the owner
    // went first, the tab would be deleted a second time by its unique_ptr.
    QWidget owner;
    std::unique_ptr<SetTab> tab;
};

// Nine and ten photos lie on either side of a change of layout. Three columns of 161 x 120 hold
// nine photos in three rows, 360 pixels high. A tenth would need a fourth row, 480 pixels in a tab
// of 400, so the grid goes to four columns of 120 x 90.
TEST_F(SetTabTest, AFiveHundredPixelTabFitsItsPhotosAndFramesTheSelection) {
    struct Case {
        int photos;
        int columns, thumbWidth, thumbHeight;
    };
    const Case cases[] = {{9, 3, 161, 120}, {10, 4, 120, 90}};
    const std::vector<std::int32_t> ids = MakePhotos(10);
    MakeTab(kTabPrint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photos);
        // The second case adds the same ids again, so it has to start from an empty tab.
        tab->Contents().ClearAll();
        for (std::int32_t i = 0; i < c.photos; ++i)
            tab->Contents().Add(ids[static_cast<std::size_t>(i)]);
        tab->Refresh();
        ASSERT_EQ(tab->Count(), c.photos);
        EXPECT_EQ(tab->Grid().columns, c.columns);
        EXPECT_EQ(tab->Grid().thumbWidth, c.thumbWidth);
        EXPECT_EQ(tab->Grid().thumbHeight, c.thumbHeight);

        QTest::mouseClick(tab.get(), Qt::LeftButton, {}, Centre(4));
        EXPECT_EQ(tab->Contents().Selected(), 4);
        // On a platform where no window becomes active, no widget can have the focus; the check
        // then lets that pass.
        EXPECT_TRUE(tab->hasFocus() || !QApplication::focusWindow());
        const QImage shot = tab->grab().toImage();
        const SetTabGrid& grid = tab->Grid();
        const int x = grid.X(4), y = grid.Y(4);
        // The points lie in the left edge and in two opposite corners. The frame reaches four
        // pixels out: x - 4 is the fourth pixel left of the cell, and x + thumbWidth + 3 the
        // fourth one right of it, as the cell's own last pixel is at thumbWidth - 1.
        for (const QPoint& frame : {QPoint(x - 2, y + 10), QPoint(x - 4, y - 4),
                                    QPoint(x + grid.thumbWidth + 3, y + grid.thumbHeight + 3)})
            EXPECT_EQ(shot.pixelColor(frame), ProgramPalette::Accent())
                << frame.x() << "," << frame.y();
        // Another photo's gap is not framed.
        EXPECT_EQ(shot.pixelColor(grid.X(0) - 2, grid.Y(0) + 10), ProgramPalette::Light());
        // One pixel inside the cell the picture shows: the frame lies around the photo, not over
        // its edge.
        EXPECT_NE(shot.pixelColor(x + 1, y + 10), ProgramPalette::Accent());
    }
}

// A photo of fine squares (2 pixels wide in its stored thumbnail) in a tab's cell of 161 x
// 120: laid out in the same place at every ratio, and at 2x drawn with a device pixel for
// each of the screen's, not one pixel of a picture made for 1x stretched over two.
TEST_F(SetTabTest, ThumbnailsHaveADevicePixelForEachOfTheScreensAtEveryPixelRatio) {
    const fs::path path = m_temp.Path() / "checker.jpg";
    ASSERT_TRUE(SaveCheckerPhoto(QString::fromStdString(path.string()), 1120, 840, 8));
    const AssetRef photo = session.Catalog().AddAsset(path.string(), false);
    // The thumbnail is put into the cache before there is a tab, so the tab can draw from the
    // stored one.
    MakeThumbnail(session.Cache(), photo, nullptr);
    MakeTab(kTabPrint);
    Fill({photo.AssetID()});
    const double ratio = tab->devicePixelRatioF();
    const SetTabGrid& grid = tab->Grid();
    // The rectangle below is worked out for this width. A 1120 x 840 photo brought to 120 high is
    // 160 wide, and half of the one spare pixel is 0 in whole numbers, so the picture starts at
    // the cell's left edge.
    ASSERT_EQ(grid.thumbWidth, 161);
    // The picture fits the cell's 161 x 120 at 160 x 120, centred.
    const QRect picture(grid.X(0), grid.Y(0), 160, 120);
    const QRect device = DeviceRect(picture, ratio);
    const QColor light = ProgramPalette::Light();
    // The picture may come later than the first paint, so the tab is grabbed again and again until
    // its middle no longer has the background colour.
    ASSERT_TRUE(
        WaitFor([&] { return tab->grab().toImage().pixelColor(device.center()) != light; }));
    const QImage grab = tab->grab().toImage();
    // Under the only row: the tab's background.
    EXPECT_EQ(grab.pixelColor(DeviceRect(QRect(picture.x() + 80, 200, 1, 1), ratio).topLeft()),
              light);
    // Only a screen at about 2x can show the difference; 1.9 leaves room for a ratio that is not
    // exactly 2.
    if (ratio > 1.9) {
        // A picture made for 1x and stretched would repeat its pixels side by side, which raises
        // the share of equal pairs. Four device pixels are cut off on each side to keep the
        // picture's edge out of the count.
        EXPECT_LT(IdenticalPairShare(grab, device.adjusted(4, 4, -4, -4)), 0.6);
    }
}

// Used as the tab's parent. Qt passes a key event that a widget ignores on to its parent, so the
// list holds the keys the tab did not take.
class KeyRecorder final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST_F(SetTabTest, ArrowsSelectAndOtherKeysGoOn) {
    const std::vector<std::int32_t> ids = MakePhotos(10);
    KeyRecorder parent;
    host = std::make_unique<RecordingHost>(session.Catalog());
    tab = std::make_unique<SetTab>(session, *host, nullptr, kTabEmail, &parent);
    tab->resize(500, 400);
    parent.resize(500, 400);
    parent.show();
    Fill(ids);
    ASSERT_EQ(tab->Grid().columns, 4);
    QTest::mouseClick(tab.get(), Qt::LeftButton, {}, Centre(1));
    struct Step {
        Qt::Key key;
        std::int32_t selected;
    };
    // Ten photos in four columns make rows 0-3, 4-7 and 8-9, and the click has selected photo 1.
    // Steps past an end stop there: Left at 0 stays at 0, Down from 8 would be 12 and becomes 9,
    // and Up from 1 would be -3 and becomes 0.
    const Step steps[] = {{Qt::Key_Left, 0}, {Qt::Key_Left, 0}, {Qt::Key_Down, 4},
                          {Qt::Key_Down, 8}, {Qt::Key_Down, 9}, {Qt::Key_Right, 9},
                          {Qt::Key_Up, 5},   {Qt::Key_Up, 1},   {Qt::Key_Up, 0}};
    for (const Step& step : steps) {
        QTest::keyClick(tab.get(), step.key);
        EXPECT_EQ(tab->Contents().Selected(), step.selected) << step.key;
    }
    // An arrow that cannot move the selection is still taken by the tab and not passed on.
    EXPECT_TRUE(parent.keys.empty());
    QTest::keyClick(tab.get(), Qt::Key_F5);
    QTest::keyClick(tab.get(), Qt::Key_Left, Qt::ControlModifier);
    // QTest presses the modifier as a key of its own, hence Key_Control before Key_Left. With Ctrl
    // held, an arrow is no longer the tab's and goes to the parent.
    EXPECT_THAT(parent.keys, ElementsAre(Qt::Key_F5, Qt::Key_Control, Qt::Key_Left));
    // The parent is a local of this test and would delete the tab as its child at the closing
    // brace, before the fixture's unique_ptr does so. Resetting here prevents the double delete.
    tab.reset();
}

TEST_F(SetTabTest, ADoubleClickShowsThePhotoInTheSinglePhotoView) {
    const std::vector<std::int32_t> ids = MakePhotos(3);
    MakeTab(kTabCopy);
    Fill(ids);
    QTest::mouseDClick(tab.get(), Qt::LeftButton, {}, Centre(2));
    // The order counts: the photo is made current first, so the command that follows finds it as
    // the current one.
    EXPECT_THAT(host->notes, ElementsAre("current " + std::to_string(ids[2]), "command 331"));
    EXPECT_EQ(tab->Contents().Selected(), 2);
    host->notes.clear();
    QTest::mouseDClick(tab.get(), Qt::LeftButton, {}, QPoint(400, 300)); // no photo there
    EXPECT_TRUE(host->notes.empty());
}

TEST_F(SetTabTest, EachTabHasItsButtonsWithTheirGapsLabelsAndTooltips) {
    // One tab with its buttons from left to right; gaps[i] is the free space in front of button i,
    // so both lists have the same length.
    struct Row {
        int tab;
        std::vector<int> commands;
        std::vector<int> gaps;
    };
    const Row rows[] = {
        {kTabPrint, {1016, 1015, 5189, 2201, 5080, 5098, 21002}, {0, 10, 10, 10, 20, 25, 30}},
        {kTabEmail, {5081, 343, 5189, 2201, 1009}, {0, 10, 10, 10, 30}},
        {kTabCopy, {5172, 5173, 5189, 2201, 5174}, {0, 10, 10, 10, 60}},
        {kTabDeleted, {346, 602, 345}, {0, 20, 20}},
    };
    for (const Row& row : rows) {
        MakeTab(row.tab);
        QWidget* bar = tab->ButtonBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parentWidget(), &owner);
        const auto buttons = bar->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), static_cast<qsizetype>(row.commands.size())) << row.tab;
        // The end of the previous button. It starts at 4, the bar's margin, so a first button with
        // gap 0 sits at x = 4, and a second one with gap 10 starts 10 pixels after the first one's
        // end.
        int right = 4;
        for (std::size_t i = 0; i < row.commands.size(); ++i) {
            QPushButton* button = tab->Button(row.commands[i]);
            ASSERT_NE(button, nullptr) << row.commands[i];
            // Label and tooltip are two parts of one text stored under the command's number, so
            // the expected values come from the same source as the buttons.
            const CommandTexts texts = SplitCommandText(LoadBrandText(row.commands[i]));
            EXPECT_EQ(button->text().toStdString(), texts.label);
            EXPECT_EQ(button->toolTip().toStdString(), texts.tooltip);
            EXPECT_FALSE(texts.tooltip.empty());
            EXPECT_EQ(button->x(), right + row.gaps[i]) << row.commands[i];
            right = button->x() + button->width();
        }
    }
    // The loop leaves the Deleted tab behind. Command 5189 is in the other three rows but not in
    // this one, so asking for it gives null.
    EXPECT_EQ(tab->Button(5189), nullptr);
    EXPECT_EQ(tab->Button(345)->text(), "Empty Trash");
    EXPECT_EQ(tab->Button(602)->toolTip().toStdString(),
              "Move all photos in this tab back to the Tarnwell filmstrip ");
    // In a window 1024 pixels wide the Print tab's buttons give up the room around their
    // labels, not their gaps, and all stay on the bar; on a wide one each has 24 pixels
    // around its label.
    MakeTab(kTabPrint);
    QWidget* bar = tab->ButtonBar();
    // Qt holds back the resize event of a hidden widget until it is shown. With owner and bar
    // visible, each resize below reaches the bar at once.
    owner.show();
    bar->show();
    for (const int width : {724, 1400}) {
        bar->resize(width, bar->height());
        QPushButton* print = tab->Button(21002);
        // The last button keeps 4 pixels clear of the right end: it may reach 720 on the narrow
        // bar and 1396 on the wide one.
        EXPECT_LE(print->x() + print->width(), width - 4) << width;
        EXPECT_EQ(print->x(), tab->Button(5098)->x() + tab->Button(5098)->width() + 30) << width;
        // Measured in the button's own font, so the check does not depend on the font installed on
        // the machine.
        const int label = QFontMetrics(print->font()).horizontalAdvance(print->text());
        if (width == 1400)
            EXPECT_EQ(print->width(), label + 24);
        else
            EXPECT_LT(print->width(), label + 24);
    }
}

TEST_F(SetTabTest, ClearOneSelectsThePhotoBefore) {
    const std::vector<std::int32_t> ids = MakePhotos(4);
    MakeTab(kTabPrint);
    Fill(ids);
    // The last photo is chosen on purpose: once it is removed, index 3 is gone and the selection
    // has to move to photo 2.
    QTest::mouseClick(tab.get(), Qt::LeftButton, {}, Centre(3));
    tab->Button(1016)->click();
    EXPECT_EQ(tab->Count(), 3);
    EXPECT_EQ(tab->Contents().SelectedAssetId(), ids[2]);
    // Taking a photo out of the tab has to reach the catalog too, where the flag marks it as being
    // in the Print tab.
    EXPECT_FALSE(session.Catalog().FindAssetByID(ids[3]).Flag(kFlagToRemotePrint));
    tab->Button(1015)->click();
    EXPECT_EQ(tab->Count(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    // An empty tab shows its two texts, not photos.
    const QImage shot = tab->grab().toImage();
    EXPECT_EQ(shot.pixelColor(Centre(0)), ProgramPalette::Light());
}

TEST_F(SetTabTest, EmptyTrashSendsThePhotoAndItsOrigToTheTrash) {
    const std::vector<std::int32_t> ids = MakePhotos(3);
    const std::string path = session.Catalog().FindAssetByID(ids[1]).FullPath();
    // The companion has the photo's full name with .orig added, extension included, so it is
    // IMG_1001.jpg.orig.
    WriteFileBytes(path + ".orig", "the original");
    MakeTab(kTabDeleted);
    // Only one of the three photos is in the tab; the expected file names follow from it being the
    // second.
    tab->Contents().Add(ids[1]);
    tab->Refresh();
    dialog.answers = {true};
    tab->Button(345)->click();
    EXPECT_EQ(dialog.shown.back(),
              "Are you sure you want to send these selected photos to your computer's "
              "recycling bin?");
    EXPECT_EQ(tab->Count(), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".orig"));
    const fs::path trash = m_temp.Path() / "home";
    const fs::path files(HomeTrashFolder() + "/files");
    // Stops the test if the trash is not inside the temp folder; otherwise the checks below would
    // look into the real user's trash.
    ASSERT_TRUE(fs::path(HomeTrashFolder()).string().starts_with(m_temp.Path().string()));
    EXPECT_TRUE(fs::exists(files / "IMG_1001.jpg"));
    EXPECT_EQ(ReadFileBytes(files / "IMG_1001.jpg.orig"), "the original");
    // In a freedesktop trash each file under files/ has a .trashinfo of the same name under info/.
    // The photo and its .orig are trashed as two files, so there are two of them.
    EXPECT_TRUE(fs::exists(fs::path(HomeTrashFolder()) / "info/IMG_1001.jpg.trashinfo"));
    EXPECT_TRUE(fs::exists(fs::path(HomeTrashFolder()) / "info/IMG_1001.jpg.orig.trashinfo"));
    EXPECT_FALSE(session.Catalog().FindAssetByID(ids[1]).IsValid());
    // Both files went in one run, and the host hears of it once.
    EXPECT_THAT(host->notes, ElementsAre("filters"));
}

TEST_F(SetTabTest, RestoreOneAndAllGiveThePhotosBackToTheStrip) {
    const std::vector<std::int32_t> ids = MakePhotos(3);
    MakeTab(kTabDeleted);
    Fill(ids);
    QTest::mouseClick(tab.get(), Qt::LeftButton, {}, Centre(0));
    // Gives back the selected photo only; 602 below gives back the two that are left. Each press
    // tells the host once, however many photos it restored.
    tab->Button(346)->click();
    EXPECT_EQ(tab->Count(), 2);
    EXPECT_FALSE(session.Catalog().FindAssetByID(ids[0]).Flag(kFlagTossed));
    tab->Button(602)->click();
    EXPECT_EQ(tab->Count(), 0);
    EXPECT_THAT(host->notes, ElementsAre("filters", "filters"));
}

TEST_F(SetTabTest, TheEmailTipStoresItsBoxOnlyOnOk) {
    const std::vector<std::int32_t> ids = MakePhotos(1);
    MakeTab(kTabEmail);
    // An empty tab says so and shows no tip.
    tab->Button(1009)->click();
    EXPECT_THAT(dialog.shown, ElementsAre(LoadString(21522)));
    Fill(ids);
    std::vector<std::string> links;
    SetTab::Ways ways;
    // Takes the place of the browser: it notes the address and reports that the link was opened.
    ways.openLink = [&links](const std::string& address) {
        links.push_back(address);
        return true;
    };
    tab->SetWays(ways);
    bool seen = false;
    // The watch has to be kept in a variable, because destroying the timer ends it. The click
    // further down stays inside the tip until this function presses Cancel.
    const auto watch1 = WhenShown("EmailTip", [&seen](QWidget* tip) {
        seen = true;
        // Ticked before cancelling, so the later check on the preference shows that Cancel throws
        // the tick away.
        tip->findChild<QCheckBox*>("DontShowAgain")->setChecked(true);
        tip->findChild<QPushButton*>("MoreInfoButton")->click();
        EXPECT_TRUE(tip->isVisible()) << "More Info leaves the tip open";
        // While the tip waits for the user the pointer has to be a normal one: either no override
        // or an arrow on top of it.
        const QCursor* cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor == nullptr || cursor->shape() == Qt::ArrowCursor);
        tip->findChild<QPushButton*>("CancelButton")->click();
    });
    tab->Button(1009)->click();
    EXPECT_TRUE(seen);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].ends_with("/faq.php#emailprogram")) << links[0];
    EXPECT_FALSE(Preferences().ReadBool(kDontShowEmailWarningKey));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // OK with the box ticked stores it, and the photos go to the mail program.
    RecordingTransport::Record record;
    // Builds a new transport for each send, all writing to the same record, so its messages add up
    // over the presses of the button.
    ways.mailTransport = [&record] { return std::make_unique<RecordingTransport>(record); };
    tab->SetWays(ways);
    seen = false;
    // The first watch stopped itself after its one hit, so it does not press Cancel on this second
    // tip.
    const auto watch2 = WhenShown("EmailTip", [&seen](QWidget* tip) {
        seen = true;
        tip->findChild<QCheckBox*>("DontShowAgain")->setChecked(true);
        tip->findChild<QPushButton*>("OkButton")->click();
    });
    tab->Button(1009)->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Preferences().ReadBool(kDontShowEmailWarningKey));
    ASSERT_EQ(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0].subject, "IMG_1000") << "a single photo's name";
    // The tip stays away from now on.
    seen = false;
    // Nothing should appear now. If a tip did, this watch would close it, and the test would fail
    // on `seen` instead of waiting for ever.
    const auto watch3 = WhenShown("EmailTip", [&seen](QWidget* tip) {
        seen = true;
        tip->findChild<QPushButton*>("CancelButton")->click();
    });
    tab->Button(1009)->click();
    EXPECT_FALSE(seen);
    EXPECT_EQ(record.messages.size(), 2u);
}

TEST_F(SetTabTest, SendPhotosHandsReducedCopiesOverAndShowsTheMailErrors) {
    const std::vector<std::int32_t> ids = MakePhotos(2);
    // Turns the tip off beforehand. No watch is set in this test, so an open tip would block the
    // first click.
    ASSERT_TRUE(Preferences().WriteBool(kDontShowEmailWarningKey, true));
    MakeTab(kTabEmail);
    Fill(ids);
    RecordingTransport::Record record;
    SetTab::Ways ways;
    ways.mailTransport = [&record] { return std::make_unique<RecordingTransport>(record); };
    tab->SetWays(ways);
    tab->Button(1009)->click();
    ASSERT_EQ(record.messages.size(), 1u);
    // Several photos are named by their number; a single photo gives its own name to the subject.
    EXPECT_EQ(record.messages[0].subject, "2 photos");
    ASSERT_EQ(record.messages[0].files.size(), 2u);
    EXPECT_EQ(record.messages[0].files[0].fileName, "IMG_1000.jpg");
    EXPECT_NE(record.messages[0].files[0].path, session.Catalog().FindAssetByID(ids[0]).FullPath())
        << "a reduced copy, not the photo";
    EXPECT_THAT(record.waitCursor, ElementsAre(true));
    EXPECT_TRUE(dialog.shown.empty());

    // The same photos are sent again, now refused with code 7. The first send showed no message,
    // so the one found below belongs to this one.
    record.refuse = 7;
    tab->Button(1009)->click();
    EXPECT_THAT(dialog.shown,
                ElementsAre("There was an error when trying to send your message (7)."));
    EXPECT_THAT(dialog.waitCursor, ElementsAre(false)) << "the message waits under an arrow";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SetTabTest, CopyPhotosCopiesThroughTheDialogWhileTheWindowIsBusy) {
    const std::vector<std::int32_t> ids = MakePhotos(3);
    const fs::path target = m_temp.Path() / "target";
    fs::create_directories(target);
    MakeTab(kTabCopy);
    Fill(ids);
    std::vector<std::string> opened;
    std::vector<QString> titles;
    SetTab::Ways ways;
    ways.openFolder = [&opened](const std::string& folder) { opened.push_back(folder); };
    // Replaces the system's folder chooser: notes the title it was given and answers with the
    // target at once.
    ways.chooseFolder = [&titles, target](const QString& title, const QString&) {
        titles.push_back(title);
        return target.string();
    };
    tab->SetWays(ways);
    // Moves the Add Recent cursor away from its start, so that the check for -1 at the end proves
    // it was set back.
    tab->Contents().AddRecent(dialog);
    const auto watch4 = WhenShown("CopyOptions", [](QWidget* copy) {
        auto* box = copy->findChild<QComboBox*>("CopyTarget");
        // "Browse..." is the last entry.
        EXPECT_EQ(box->itemText(box->count() - 1), "Browse...");
        box->setCurrentIndex(box->count() - 1);
        // Qt sends `activated` only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand to set off the folder choice.
        emit box->activated(box->count() - 1);
        copy->findChild<QCheckBox*>("NewFolderBox")->setChecked(true);
        copy->findChild<QComboBox*>("CopySubfolder")->setEditText("Trip");
        copy->findChild<QPushButton*>("StartCopyingButton")->click();
    });
    // Returns only after the options dialog and the whole copy run are over, so the checks can
    // follow directly.
    tab->Button(5174)->click();
    EXPECT_THAT(titles, ElementsAre("Choose a folder."));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::exists(target / "Trip" / ("IMG_" + std::to_string(1000 + i) + ".jpg")));
    EXPECT_EQ(tab->Count(), 0);
    EXPECT_THAT(opened, ElementsAre((target / "Trip").string()));
    // Exactly one pair: the window is busy during the run and freed after it, and the host is told
    // nothing else.
    EXPECT_THAT(host->notes, ElementsAre("busy", "not busy"));
    EXPECT_EQ(tab->Contents().RecentCursor(), -1) << "the end of the run resets Add Recent";
    // The history keeps the folder that was chosen, not the Trip subfolder made inside it.
    EXPECT_EQ(ReadCopyHistory(session.Catalog(), kCopyPathHistory, kCopyPathHistoryMaximum).at(0),
              target.string());
}

TEST_F(SetTabTest, TheCopyDialogKeepsItselfOpenOnARefusal) {
    const fs::path target = m_temp.Path() / "target";
    fs::create_directories(target);
    struct Case {
        const char* name;
        std::string folder;
        bool shrink, archive;
        std::deque<bool> answers;
        std::vector<std::string> shown;
        bool accepted;
    };
    const std::string missing = (m_temp.Path() / "nowhere").string();
    const std::string question =
        "You are about to make a downsized copy of your photos and then delete the "
        "originals.\nAre you sure you want to do this?";
    // Shrinking together with archiving would leave only the smaller copies, so it has to be
    // confirmed. Archiving alone keeps full copies and asks nothing, and a missing folder is
    // refused before any question.
    const Case cases[] = {
        {"missing folder",
         missing,
         false,
         false,
         {},
         {"The specified folder does not exist.\nPlease click browse to choose a new folder."},
         false},
        {"archive of shrunk copies, cancelled",
         target.string(),
         true,
         true,
         {false},
         {question},
         false},
        {"archive of shrunk copies, confirmed",
         target.string(),
         true,
         true,
         {true},
         {question},
         true},
        {"archive alone asks nothing", target.string(), false, true, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.shown.clear();
        dialog.answers = c.answers;
        Preferences preferences;
        // A new dialog for each case, never run modally: StartCopying is called directly, and the
        // result stays at Rejected unless the dialog accepts.
        CopyOptionsDialog copy(session.Catalog(), preferences, dialog);
        copy.TargetBox()->setEditText(QString::fromStdString(c.folder));
        copy.ShrinkBox()->setChecked(c.shrink);
        copy.ArchiveBox()->setChecked(c.archive);
        copy.StartCopying();
        EXPECT_EQ(dialog.shown, c.shown);
        // Options has a value only after acceptance, so a caller can tell a refusal from a choice
        // by that alone.
        EXPECT_EQ(copy.Options().has_value(), c.accepted);
        EXPECT_EQ(copy.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(copy.Options()->targetFolder, c.folder);
            EXPECT_EQ(copy.Options()->shrink, c.shrink);
            EXPECT_EQ(copy.Options()->archive, c.archive);
            EXPECT_EQ(copy.Options()->subfolderName, "");
        }
    }
    // The accepted folder leads the history.
    const auto history =
        ReadCopyHistory(session.Catalog(), kCopyPathHistory, kCopyPathHistoryMaximum);
    EXPECT_EQ(history.front(), target.string());
}

TEST_F(SetTabTest, AFailedCopySaysSoAfterTheRunAndKeepsTheRestInTheTab) {
    const std::vector<std::int32_t> ids = MakePhotos(3);
    const fs::path target = m_temp.Path() / "target";
    fs::create_directories(target);
    MakeTab(kTabCopy);
    Fill(ids);
    // The second photo's file is replaced by a folder: it cannot be copied.
    const std::string second = session.Catalog().FindAssetByID(ids[1]).FullPath();
    // A folder under the photo's name makes reading fail for every user, whereas taking away file
    // permissions would not stop root.
    fs::remove(second);
    fs::create_directories(second);
    std::vector<std::string> opened;
    SetTab::Ways ways;
    ways.openFolder = [&opened](const std::string& folder) { opened.push_back(folder); };
    tab->SetWays(ways);
    std::vector<std::string> notesAtMessage;
    // Copies the host's notes at the moment the message appears. Looking at them after the click
    // could not tell whether the run ended before or after the message.
    dialog.onShow = [&](const std::string&) { notesAtMessage = host->notes; };
    const auto watch5 = WhenShown("CopyOptions", [&target](QWidget* copy) {
        copy->findChild<QComboBox*>("CopyTarget")
            ->setEditText(QString::fromStdString(target.string()));
        // Without a new folder the copies go straight into the target, which is where the first
        // photo is looked for below.
        copy->findChild<QCheckBox*>("NewFolderBox")->setChecked(false);
        copy->findChild<QPushButton*>("StartCopyingButton")->click();
    });
    tab->Button(5174)->click();
    ASSERT_FALSE(dialog.shown.empty());
    EXPECT_EQ(dialog.shown.back(),
              "Errors were encountered during the copy operation:\n\nCannot read " + second +
                  ": it is a folder, not a file")
        << "the photo and the reason, not advice about disk space";
    EXPECT_THAT(notesAtMessage, ElementsAre("busy", "not busy"))
        << "the message comes after the run has ended";
    // The target folder is opened only after a run without errors.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(fs::exists(target / "IMG_1000.jpg"));
    EXPECT_EQ(tab->Count(), 2) << "the failed photo and the one after it stay";
}

TEST(CopyProgressWindowTest, CountsThePhotos) {
    QWidget owner;
    TransferProgressWindow window(&owner, TransferTexts::Copy(), nullptr);
    EXPECT_EQ(window.StopButton(), nullptr) << "a copy run cannot be stopped";
    window.SetPhotoCount(4);
    EXPECT_EQ(window.StatusLine(), "4 photos to copy");
    // Photos are counted from 0 here but from 1 in the text, so index 1 reads as photo 2.
    window.BeginPhoto(1, {});
    EXPECT_EQ(window.StatusLine(), "Photo 2 of 4");
    window.SetPhotoPercent(100);
    // Photo 0 counts as done and photo 1 stands at 100 percent, which makes two of four photos, or
    // 50.
    EXPECT_EQ(window.OverallPercent(), 50);
    EXPECT_EQ(window.windowTitle(), "Copying photos");
}

// The main window with the real set tabs.
class SetTabWindowTest : public ::testing::Test {
protected:
    // The eight pictures are put into the home folder before session and window exist, so the
    // window finds them when it starts and its strip has eight photos.
    SetTabWindowTest() : m_environment(m_temp.Path()) {
        ResetMyPicturesFolderForTesting();
        const fs::path pictures = m_temp.Path() / "home/Pictures";
        fs::create_directories(pictures);
        for (int i = 0; i < 8; ++i)
            fs::copy_file(CorpusDir() / "jpeg" / "mozilla-jpg-size-7x7.jpg",
                          pictures / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
        session.Open();
        ProcessRoute::ResetForTesting();
        // Set before the window is made, so that no proxy is in the way of anything it connects
        // to.
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
        MainWindowParts parts = StandInParts();
        parts.setTab = [](const PartContext& context, int number) -> std::unique_ptr<SetTabPart> {
            return std::make_unique<SetTab>(context.session, context.host, context.strip, number,
                                            context.parent);
        };
        MainWindowOptions options;
        // Nothing listens on this loopback port, so a connection for the update file is refused at
        // once and never leaves the computer.
        options.updateFileUrl = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/u";
        options.tipAtFirstPaint = false;
        LinkOpener::Ways ways;
        // These replacements start nothing, so a link or mail address opened by the window does
        // not launch a program on the test machine.
        ways.startProgram = [](const std::vector<std::string>&) { return true; };
        ways.openWithDesktop = [](const std::string&) { return true; };
        ways.browserCommand = [](const std::string&) { return std::vector<std::string>{}; };
        ways.openMail = [](const std::string&) { return true; };
        options.linkWays = ways;
        window = std::make_unique<MainWindow>(session, nullptr, parts, std::move(options));
        window->resize(1000, 700);
        window->show();
    }
    ~SetTabWindowTest() override {
        // The window goes first, as it uses the session. The workers of the update check are
        // cleared up next, before the route and the preference store are reset.
        window.reset();
        UpdateCheck::ReapAbandonedWorkers(true);
        ProcessRoute::ResetForTesting();
        SetProcessPreferenceStore(nullptr);
        ResetMyPicturesFolderForTesting();
    }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedEnvVar m_logs{"KESTROVA_LOG_DIR", m_temp.File("logs")};
    ScopedEnvVar m_fixedDisk{"KESTROVA_ACTIVE_DISK", "0"};
    ScriptedDialog dialog;
    ProgramSession session{dialog};
    std::unique_ptr<MainWindow> window;
};

TEST_F(SetTabWindowTest, ShiftCtrlPOnTheFifthPhotoFillsTheGapFromTheSecond) {
    const PhotoSet& strip = window->StripSet();
    ASSERT_EQ(strip.Count(), 8);
    // Photo 1 goes into the tab and photo 4 becomes the current one. The keys then have to add 2,
    // 3 and 4, which gives four photos, while the neighbours 0 and 5 stay out.
    window->ToggleInTab(kTabPrint, strip.AssetIdAt(1), false);
    window->Strip().JumpToAssetId(strip.AssetIdAt(4));
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // Lets events that the key press has queued run before the tab is read.
    QCoreApplication::processEvents();
    SetTabPart* tab = window->SetTab(kTabPrint);
    ASSERT_EQ(tab->Count(), 4);
    std::vector<std::int32_t> inTab;
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(session.Catalog().FindAssetByID(strip.AssetIdAt(i)).Flag(kFlagToRemotePrint))
            << i;
    EXPECT_FALSE(session.Catalog().FindAssetByID(strip.AssetIdAt(0)).Flag(kFlagToRemotePrint));
    EXPECT_FALSE(session.Catalog().FindAssetByID(strip.AssetIdAt(5)).Flag(kFlagToRemotePrint));
    EXPECT_THAT(window->TabBar().Model().LabelLines(kTabPrint),
                ElementsAre("4 photos", "for printing"));
    // The fifth, the filmstrip's photo, is selected in the tab.
    EXPECT_EQ(static_cast<SetTab*>(tab)->Contents().SelectedAssetId(), strip.AssetIdAt(4));
}

TEST_F(SetTabWindowTest, TheShownTabsButtonsSitUnderItAndTheDeletedTabComesAndGoes) {
    SetTabPart* print = window->SetTab(kTabPrint);
    EXPECT_FALSE(print->ButtonBar()->isVisible());
    window->ChooseTab(kTabPrint);
    ASSERT_TRUE(print->ButtonBar()->isVisible());
    // The geometry is relative to the page's parent. Taking away its top left corner gives a point
    // in the page itself, which mapTo turns into window coordinates to compare with the bar's top.
    const QRect page = print->Widget()->geometry();
    const QRect bar = print->ButtonBar()->geometry();
    EXPECT_EQ(bar.height(), MainWindow::kButtonBarHeight);
    EXPECT_EQ(bar.left(), MainWindow::kCardWidth);
    EXPECT_LE(print->Widget()->mapTo(window.get(), page.bottomLeft() - page.topLeft()).y(),
              bar.top());
    window->ChooseTab(kTabEmail);
    EXPECT_FALSE(print->ButtonBar()->isVisible());
    EXPECT_TRUE(window->SetTab(kTabEmail)->ButtonBar()->isVisible());

    // The Deleted tab joins the bar with its first photo and leaves it when emptied.
    EXPECT_FALSE(window->TabBar().Model().Has(kTabDeleted));
    // Back to the View tab, where Delete acts on the current photo; it is also the tab the window
    // has to return to at the end.
    window->ChooseTab(kTabView);
    window->Command(kCmdDelete);
    // The tab joins the bar through the event loop and not necessarily within the command, so the
    // test waits for it, as it does below when the tab leaves.
    ASSERT_TRUE(WaitFor([this] { return window->TabBar().Model().Has(kTabDeleted); }));
    window->ChooseTab(kTabDeleted);
    auto* deleted = static_cast<SetTab*>(window->SetTab(kTabDeleted));
    ASSERT_EQ(deleted->Count(), 1);
    // Answers the recycling bin question with yes; it has to be queued before the click that asks
    // it.
    dialog.answers = {true};
    deleted->Button(345)->click();
    ASSERT_TRUE(WaitFor([this] { return !window->TabBar().Model().Has(kTabDeleted); }));
    // The tab being shown has vanished, so the window falls back to View and hides the old button
    // bar as well.
    EXPECT_EQ(window->ShownTab(), kTabView);
    EXPECT_FALSE(deleted->ButtonBar()->isVisible());
    // Eight photos less the deleted one.
    EXPECT_EQ(window->StripSet().Count(), 7);
}

} // namespace
} // namespace kestrova::test

// The main window over a real catalog of a few photos, with the stand-in filmstrip and set
// tabs and recording fakes of the card and the single-photo view: its keys and commands,
// the tab bar, full screen, the busy flag, the adding-folders tip and links.

#include "ui/main_window/program_window.h"

#include "../app/scoped_env_var.h"
#include "../imaging/jpeg_test_files.h"
#include "../net/loopback_server.h"
#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/single_instance_guard.h"
#include "catalog/photo_catalog.h"
#include "discovery/device_import.h"
#include "discovery/photo_folders.h"
#include "net/process_route.h"
#include "support/card_image.h"
#include "support/test_support.h"
#include "support/ui_stand_ins.h"
#include "ui/dialogs/device_import_dialog.h"
#include "ui/dialogs/information_dialog.h"
#include "ui/main_window/device_import_driver.h"
#include "ui/main_window/view_tab_bar.h"
#include "ui/program_palette.h"
#include "window_models/program_window_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Keeps each text and answers yes without opening a window, so a test that expects silence checks
// that `shown` is empty.
class RecordingDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        shown.push_back(text);
        return true;
    }
    std::vector<std::string> shown;
};

// The card: records what it is asked; `editing` plays a field being edited.
class RecordingCard final : public QWidget, public CardPart, public FilterPart {
public:
    // The object name is how the command table and the name test find this widget through
    // findChild.
    explicit RecordingCard(QWidget* parent) : QWidget(parent) {
        setObjectName("Versonote");
        setFocusPolicy(Qt::ClickFocus);
    }
    QWidget* Widget() override { return this; }
    // The comma operator records the call and then yields false, meaning no list was open to
    // close. Because of that answer, Esc carries on past the list: its table row shows two "close
    // list" calls followed by "cancel edit".
    bool CloseOpenList() override { return Note("close list"), false; }
    // An invalid reference is stored as -1, the same value the field starts with.
    void ShowPhoto(const AssetRef& photo) override {
        shownId = photo.IsValid() ? photo.AssetID() : -1;
    }
    void SetPictureSize(int, int) override {}
    bool CancelEditing() override { return Note("cancel edit"), false; }
    // Only the test changes this answer, by setting `editing` directly. The full-screen test uses
    // it to hold the controls on screen.
    bool IsEditingOrListOpen() const override { return editing; }
    void FinishEditing() override { Note("finish edit"); }
    void FocusField(int control) override { Note("field " + std::to_string(control)); }
    void FocusNextField(bool backwards) override {
        Note(backwards ? "previous field" : "next field");
    }
    void EditTitle() override { Note("edit title"); }
    void SetRating(int stars) override { Note("rating " + std::to_string(stars)); }
    // The card serves as its own filter part, so import requests land in the same `calls` list as
    // the field commands, in the order they came.
    FilterPart& Filters() override { return *this; }
    // Sets an order but narrows nothing, so every catalog photo stays in the strip and the counts
    // based on kPhotos hold.
    void ApplyTo(PhotoSet& set) const override { set.SetOrder(kOrderRoll); }
    void ImportRequest(const std::string& text) override { Note("import " + text); }
    std::string CurrentFolderText() const override { return {}; }
    bool IsListOpen() const override { return false; }

    void Note(const std::string& what) { calls.push_back(what); }
    std::vector<std::string> calls;
    std::int32_t shownId = -1;
    bool editing = false;
};

class RecordingView final : public QWidget, public PhotoViewPart {
public:
    // Paints itself in one flat colour so that TabBarGeometry can tell page pixels from tab bar
    // pixels in a grabbed image. That test repeats the same 10, 200, 30, so the two must change
    // together.
    explicit RecordingView(QWidget* parent) : QWidget(parent) {
        setObjectName("SlideVue");
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(10, 200, 30));
        setPalette(colours);
    }
    QWidget* Widget() override { return this; }
    void ShowPhoto(const AssetRef& photo) override {
        shownId = photo.IsValid() ? photo.AssetID() : -1;
    }
    void EndEditing() override { ++endEditing; }
    // Notes the command and, at that same moment, whether the wait cursor is up. Both vectors grow
    // by one on each call, so entry i of `waitCursor` belongs to entry i of `commands`.
    bool Command(int command) override {
        commands.push_back(command);
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursor.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        return true;
    }
    std::vector<bool> waitCursor;
    std::vector<int> commands;
    std::int32_t shownId = -1;
    void SetFullScreen(bool) override {}
    void SetControlsVisible(bool) override {}
    int endEditing = 0;
    int wheels = 0;

protected:
    // Accepting the event stops Qt from passing it on to the parent widgets, which it would do
    // with an ignored wheel event.
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

class RecordingUpdateDialog final : public UpdateDialog {
public:
    // Folds one offer into a single string such as "title | message | more", the last part present
    // only when the dialog was asked for a More Info choice. Tests compare that whole string.
    Choice Show(const std::string& title, const std::string& message, bool withMoreInfo) override {
        shown.push_back(title + " | " + message + (withMoreInfo ? " | more" : ""));
        return answer;
    }
    // The default choice leads to the news address being opened, which
    // UpdateCommandOffersTheNewVersion then finds among the launches.
    Choice answer = Choice::kMoreInfo;
    std::vector<std::string> shown;
};

// Runs the event loop until `done` holds or a generous deadline passes.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. It is evaluated once more at the end, so `done` must be free of side effects. With a
    // condition that is constantly false, this is simply a way to run the event loop for `ms`
    // milliseconds.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short rest between passes keeps the wait from spinning a processor core while worker
        // threads need time.
        QThread::msleep(5);
    }
    return done();
}

// Builds the body a test server hands to the update check. The %1 in the message is left for the
// program to fill in: the tests expect to read "Kestrova has a new version."
std::string UpdateFile(const std::string& version, const std::string& build) {
    return "<Update><Version>" + version + "</Version><CurrentBuild>" + build +
           "</CurrentBuild><Message>%1 has a new version.</Message><UpdateUrl>"
           "http://updates.kestrova.example/get</UpdateUrl><MoreInfoUrl>"
           "http://updates.kestrova.example/news</MoreInfoUrl></Update>";
}

// Wraps a body in a minimal HTTP answer. The length is counted in bytes from the body itself, so
// "abc" gives Content-Length: 3, and the blank line ends the headers.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One list for each way a link can leave the program, so a test can tell which route was taken as
// well as which address. Clearing `browserKnown` makes the browser lookup return an empty command,
// and the link then goes to the desktop.
struct Launches {
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> desktop;
    std::vector<std::string> mail;
    bool browserKnown = true;
};

// Strip positions run from 0 to 7. The expectations in the command table, such as "photo 7" for
// End, depend on this number.
constexpr int kPhotos = 8;

// Gives each test its own temporary home, catalog session and recorders. A test first adjusts the
// update settings if it needs to, then calls Make to build the window, and afterwards reads the
// recorders.
class MainWindowTest : public ::testing::Test {
protected:
    // The body runs once all members exist, so the environment variables already point into the
    // temporary folder when the pictures folder is created and the session is opened.
    MainWindowTest() : m_environment(m_temp.Path()) {
        ResetMyPicturesFolderForTesting();
        const fs::path pictures = m_temp.Path() / "home/Pictures";
        fs::create_directories(pictures);
        int copied = 0;
        // The order of a directory iterator is unspecified, so neither the choice of photos nor
        // their order may be relied on. Tests therefore name photos by strip position or asset ID.
        // With fewer than eight matching samples, the count check in Make fails.
        for (const auto& entry : fs::directory_iterator(CorpusDir() / "jpeg")) {
            const std::string name = entry.path().filename().string();
            if (copied == kPhotos || !name.starts_with("exifsamples-"))
                continue;
            fs::copy_file(entry.path(), pictures / name);
            ++copied;
        }
        // Opened only after the photos have been copied, since Make expects to find all of them in
        // the strip straight away.
        session.Open();
        ProcessRoute::ResetForTesting();
        // Requests to the loopback servers must go straight there, whatever proxy the machine
        // running the tests has set up.
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
    }
    ~MainWindowTest() override {
        // The window goes first because it uses the session, the recorders and the preference
        // store. The lines below take down process-wide state that it could still reach, and leave
        // none of that state for the next test.
        window.reset();
        UpdateCheck::ReapAbandonedWorkers(true);
        ProcessRoute::ResetForTesting();
        SetProcessPreferenceStore(nullptr);
        ResetMyPicturesFolderForTesting();
    }

    // Builds and shows the window with the recording parts. `updateUrl`, `updateWaitMs` and
    // `intervals` are read here, so a test must set them before the call. `pointer` and `launches`
    // are reached through `this` on each call and may be changed later. It returns void because
    // the ASSERT macros at its end require that.
    void Make(bool tip = false, SingleInstanceGuard* guard = nullptr) {
        MainWindowParts parts = StandInParts();
        // The factory hands ownership to the window and keeps a plain pointer for the test, so
        // `card` is good only as long as the window lives. The view below is made the same way.
        parts.card = [this](const PartContext& context) {
            auto made = std::make_unique<RecordingCard>(context.parent);
            card = made.get();
            return made;
        };
        parts.photoView = [this](const PartContext& context) {
            auto made = std::make_unique<RecordingView>(context.parent);
            view = made.get();
            return made;
        };
        MainWindowOptions options;
        options.updateFileUrl = updateUrl;
        options.updateWaitMs = updateWaitMs;
        options.updateIntervals = intervals;
        options.updateDialog = &updates;
        options.tipAtFirstPaint = tip;
        options.pointerPosition = [this] { return pointer; };
        // No test creates the first path, and only the links test creates the second. That covers
        // both cases: no page at all, and a page found after a missing one.
        options.quickStartPaths = {m_temp.File("nowhere/QuickStart.htm"),
                                   m_temp.File("QuickStart.htm")};
        LinkOpener::Ways ways;
        // Reports success without starting a process, so no test opens a real browser, mail
        // program or desktop handler.
        ways.startProgram = [this](const std::vector<std::string>& arguments) {
            launches.started.push_back(arguments);
            return true;
        };
        ways.openWithDesktop = [this](const std::string& address) {
            launches.desktop.push_back(address);
            return true;
        };
        // The answer is looked up at each call, so a test can make the browser unknown halfway
        // through.
        ways.browserCommand = [this](const std::string& address) {
            return launches.browserKnown
                       ? std::vector<std::string>{"browser", "--new-window", address}
                       : std::vector<std::string>{};
        };
        ways.openMail = [this](const std::string& address) {
            launches.mail.push_back(address);
            return true;
        };
        options.linkWays = ways;
        window = std::make_unique<MainWindow>(session, guard, parts, std::move(options));
        window->resize(1000, 700);
        window->show();
        strip = dynamic_cast<StandInStrip*>(&window->Strip());
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(strip->Count(), kPhotos);
    }

    // Lets the posted tab refreshes run.
    static void Settle() { QCoreApplication::processEvents(); }

    // Takes a position in the current strip, not a fixed photo. After a deletion the same index
    // means the next photo, so tests that delete keep the AssetRef or the ID from before.
    AssetRef Photo(int index) {
        return session.Catalog().FindAssetByID(window->StripSet().AssetIdAt(index));
    }
    // Gives the first label line of a tab, or an empty string when the tab has no label lines.
    std::string ChosenLabel(int number) {
        const auto lines = window->TabBar().Model().LabelLines(number);
        return lines.empty() ? "" : lines.front();
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the folder exists before the variables that point into it and outlives
    // everything that uses it. Likewise `dialog` must stand before `session`, which is constructed
    // with it.
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    ScopedEnvVar m_logs{"KESTROVA_LOG_DIR", m_temp.File("logs")};
    ScopedEnvVar m_fixedDisk{"KESTROVA_ACTIVE_DISK", "0"};
    RecordingDialog dialog;
    ProgramSession session{dialog};
    Launches launches;
    RecordingUpdateDialog updates;
    // A port with no listener, so an update check in a test that sets no server of its own fails
    // on this machine instead of going out to the network.
    std::string updateUrl = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/u";
    // Long enough not to end a check by itself in a normal test. The timeout test lowers it to
    // 300.
    int updateWaitMs = 30000;
    UpdateScheduleIntervals intervals;
    // Up and to the left of the screen origin, so the pointer counts as away from the photo until
    // a test moves it.
    QPoint pointer{-100, -100};
    std::unique_ptr<MainWindow> window;
    // These three are borrowed pointers, null until Make runs. The window owns the objects behind
    // them.
    RecordingCard* card = nullptr;
    RecordingView* view = nullptr;
    StandInStrip* strip = nullptr;
};

// One row of the command table: a key pressed where the focus is, and what it did.
struct KeyRow {
    // Doubles as the suffix of the generated test name, so it must be unique and hold only
    // letters, digits and underscores. The names "delete" and "alt_delete" also select a different
    // way of reading the effect.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* target; // "window" or the object name of the widget that has the focus
    const char* effect;
};

// Runs the same fixture once for each row, with a fresh session and window every time, so rows
// cannot influence one another.
class CommandTable : public MainWindowTest, public ::testing::WithParamInterface<KeyRow> {
protected:
    // What the window did, in one line.
    std::string Effect() {
        // Only departures from the starting state are named, and the starting state is photo 3,
        // the single-photo tab, not playing and not full screen. The parts come in a fixed order,
        // so F5 reads "photo 4, playing" and not the other way round.
        std::string text;
        for (const std::string& call : card->calls)
            text += (text.empty() ? "" : ", ") + call;
        for (int command : view->commands)
            text += (text.empty() ? "view " : ", view ") + std::to_string(command);
        if (strip->CurrentIndex() != 3)
            text += (text.empty() ? "" : ", ") + std::string("photo ") +
                    std::to_string(strip->CurrentIndex());
        if (strip->IsPlaying())
            text += (text.empty() ? "" : ", ") + std::string("playing");
        if (window->ShownTab() != kTabView)
            text += (text.empty() ? "" : ", ") + std::string("tab ") +
                    std::to_string(window->ShownTab());
        if (window->IsFullScreenArrangement())
            text += (text.empty() ? "" : ", ") + std::string("full screen");
        // Reads the flags of whatever photo now stands at position 3. That is the photo the key
        // acted on as long as the strip has not lost one, which is why deletion is judged
        // separately in the test.
        for (int flag : {kFlagToRemotePrint, kFlagToEmail, kFlagToCopy, kFlagTossed}) {
            if (Photo(3).IsValid() && Photo(3).Flag(flag))
                text += (text.empty() ? "" : ", ") + std::string("flag ") + std::to_string(flag);
        }
        return text.empty() ? "nothing" : text;
    }
};

TEST_P(CommandTable, KeyReachesItsCommand) {
    const KeyRow& row = GetParam();
    Make();
    // Starting at 3 of 0 to 7 leaves room on both sides, so Left, Right, Home and End each land on
    // a different position.
    strip->JumpToAssetId(window->StripSet().AssetIdAt(3));
    // The ID is kept because a deleted photo leaves the strip, and its position then belongs to
    // another one.
    const std::int32_t photo = strip->CurrentAssetId();
    // Drops whatever opening the window and the jump made the card record, so only the key's own
    // calls are left.
    card->calls.clear();
    QWidget* target = window.get();
    if (std::string(row.target) != "window") {
        target = window->findChild<QWidget*>(row.target);
        ASSERT_NE(target, nullptr) << row.target;
    }
    window->activateWindow();
    // A widget takes keyboard focus only in the active window, so the setFocus below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    target->setFocus();
    QTest::keyClick(target, row.key, row.modifiers);
    Settle();
    std::string effect = Effect();
    // Playing is stopped only after Effect has read it, otherwise the F5 and Pause rows would lose
    // that word.
    if (strip->IsPlaying())
        strip->StopPlay();
    // Deleting takes the photo out of the strip; the effect is read on the photo itself.
    if (std::string(row.name) == "delete" || std::string(row.name) == "alt_delete")
        effect = session.Catalog().FindAssetByID(photo).Flag(kFlagTossed) ? "tossed" : "kept";
    EXPECT_EQ(effect, row.effect) << row.name;
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// The pairs with and without "in_card" show the rule for plain keys: while the card has the focus,
// Left and 3 belong to the field and do nothing in the window, whereas Alt+Left and Alt+4 still
// work. The flag rows are read from photo 3. F5 and Pause move on one photo at once, hence "photo
// 4". The lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandTable,
    ::testing::Values(
        KeyRow{"enter", Qt::Key_Return, kNone, "window", "finish edit"},
        KeyRow{"esc", Qt::Key_Escape, kNone, "window", "close list, close list, cancel edit"},
        KeyRow{"ctrl_p", Qt::Key_P, kCtrl, "window", "flag 2"},
        KeyRow{"ctrl_s", Qt::Key_S, kCtrl, "window", "flag 1"},
        KeyRow{"ctrl_o", Qt::Key_O, kCtrl, "Versonote", "flag 3"},
        KeyRow{"left", Qt::Key_Left, kNone, "window", "photo 2"},
        KeyRow{"alt_left_in_card", Qt::Key_Left, kAlt, "Versonote", "photo 2"},
        KeyRow{"left_in_card", Qt::Key_Left, kNone, "Versonote", "nothing"},
        KeyRow{"shift_space", Qt::Key_Space, kShift, "window", "photo 2"},
        KeyRow{"right", Qt::Key_Right, kNone, "window", "photo 4"},
        KeyRow{"space", Qt::Key_Space, kNone, "window", "photo 4"},
        KeyRow{"right_from_set_tab", Qt::Key_Right, kNone, "PrintVue", "photo 4"},
        KeyRow{"home", Qt::Key_Home, kNone, "window", "photo 0"},
        KeyRow{"alt_end", Qt::Key_End, kAlt, "window", "photo 7"},
        KeyRow{"page_up", Qt::Key_PageUp, kNone, "window", "photo 0"},
        KeyRow{"page_down", Qt::Key_PageDown, kNone, "window", "photo 7"},
        KeyRow{"delete", Qt::Key_Delete, kNone, "window", "tossed"},
        KeyRow{"alt_delete", Qt::Key_Delete, kAlt, "window", "tossed"},
        KeyRow{"f5", Qt::Key_F5, kNone, "window", "photo 4, playing"},
        KeyRow{"pause", Qt::Key_Pause, kNone, "window", "photo 4, playing"},
        KeyRow{"f11", Qt::Key_F11, kNone, "window", "full screen"},
        KeyRow{"tab", Qt::Key_Tab, kNone, "window", "close list, next field"},
        KeyRow{"shift_tab", Qt::Key_Backtab, kShift, "window", "close list, previous field"},
        KeyRow{"f2", Qt::Key_F2, kNone, "window", "edit title"},
        KeyRow{"alt_1", Qt::Key_1, kAlt, "window", "rating 1"},
        KeyRow{"alt_4_in_card", Qt::Key_4, kAlt, "Versonote", "rating 4"},
        KeyRow{"digit_3", Qt::Key_3, kNone, "window", "rating 3"},
        KeyRow{"digit_3_in_card", Qt::Key_3, kNone, "Versonote", "nothing"},
        KeyRow{"alt_0", Qt::Key_0, kAlt, "window", "rating 0"},
        KeyRow{"alt_c", Qt::Key_C, kAlt, "window", "field 222"},
        KeyRow{"key_s", Qt::Key_S, kNone, "window", "field 224"},
        KeyRow{"key_e", Qt::Key_E, kNone, "EmailVue", "field 225"},
        KeyRow{"alt_p", Qt::Key_P, kAlt, "window", "field 230"},
        KeyRow{"key_r", Qt::Key_R, kNone, "window", "view 327"},
        KeyRow{"key_l", Qt::Key_L, kNone, "window", "view 328"},
        KeyRow{"ctrl_f", Qt::Key_F, kCtrl, "window", "view 349"},
        KeyRow{"key_z", Qt::Key_Z, kNone, "window", "view 57643"},
        KeyRow{"alt_z", Qt::Key_Z, kAlt, "Versonote", "view 57643"},
        KeyRow{"f6", Qt::Key_F6, kNone, "window", "tab 340"},
        KeyRow{"ctrl_tab", Qt::Key_Tab, kCtrl, "window", "tab 340"},
        KeyRow{"unbound", Qt::Key_Q, kNone, "window", "nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same command number is sent twice. The view's list still holds one entry after the second
// call, which proves that the print tab's command did not leak to the hidden view.
TEST_F(MainWindowTest, OtherCommandsGoToTheTabShown) {
    Make();
    window->Command(5157);
    EXPECT_THAT(view->commands, ElementsAre(5157));
    window->ChooseTab(kTabPrint);
    window->Command(5157);
    EXPECT_THAT(view->commands, ElementsAre(5157));
    EXPECT_EQ(view->endEditing, 1) << "leaving the single-photo tab ends its editing state";
}

TEST_F(MainWindowTest, AutomaticAdjustmentRunsUnderTheWaitCursor) {
    Make();
    QTest::keyClick(window.get(), Qt::Key_F);
    // The second key is the contrast: an ordinary view command runs without the wait cursor, so
    // the recorder sees true for the first and false for the second.
    QTest::keyClick(window.get(), Qt::Key_R);
    EXPECT_THAT(view->commands, ElementsAre(349, 327));
    EXPECT_THAT(view->waitCursor, ElementsAre(true, false));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back";
}

// Covers the three wordings of the label: none, exactly one, and several. Each change of flags is
// followed by Settle because the labels are refreshed by a posted event, not inside SetFlag.
TEST_F(MainWindowTest, EmailTabLabelCountsItsPhotos) {
    Make();
    EXPECT_THAT(window->TabBar().Model().LabelLines(kTabEmail),
                ElementsAre("No photos", "to share"));
    Photo(0).SetFlag(kFlagToEmail, true);
    Settle();
    EXPECT_THAT(window->TabBar().Model().LabelLines(kTabEmail), ElementsAre("1 photo", "to share"));
    // Six more photos after the first make seven, one short of the strip's eight, so a label that
    // counted the whole strip would be noticed.
    for (int i = 1; i < 7; ++i)
        Photo(i).SetFlag(kFlagToEmail, true);
    Settle();
    EXPECT_THAT(window->TabBar().Model().LabelLines(kTabEmail),
                ElementsAre("7 photos", "to share"));
    EXPECT_EQ(window->SetTab(kTabEmail)->Count(), 7);
    EXPECT_EQ(ChosenLabel(kTabPrint), "No photos");
}

TEST_F(MainWindowTest, DeletedTabLeavesTheBarWhenEmptiedAndTheViewIsShown) {
    Make();
    EXPECT_FALSE(window->TabBar().Model().Has(kTabDeleted));
    strip->JumpToAssetId(window->StripSet().AssetIdAt(7));
    const std::int32_t deleted = strip->CurrentAssetId();
    window->Command(kCmdDelete);
    Settle();
    ASSERT_TRUE(window->TabBar().Model().Has(kTabDeleted));
    EXPECT_EQ(strip->Count(), kPhotos - 1);
    // Seven photos remain at positions 0 to 6, so the last one is kPhotos - 2 = 6.
    EXPECT_EQ(strip->CurrentIndex(), kPhotos - 2) << "deleting the last photo shows the one before";
    window->ChooseTab(kTabDeleted);
    QWidget* tossed = window->findChild<QWidget*>("TossedVue");
    ASSERT_NE(tossed, nullptr);
    EXPECT_TRUE(tossed->isVisible());
    EXPECT_FALSE(view->isVisible());

    // The photo is reached by its ID because it is no longer in the strip. Clearing the flag
    // empties the chosen tab, so the window has to pick another tab as well as drop this one from
    // the bar.
    session.Catalog().FindAssetByID(deleted).SetFlag(kFlagTossed, false);
    Settle();
    EXPECT_FALSE(window->TabBar().Model().Has(kTabDeleted));
    EXPECT_EQ(window->ShownTab(), kTabView);
    EXPECT_EQ(window->TabBar().Chosen(), kTabView);
    EXPECT_FALSE(tossed->isVisible());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(MainWindowTest, DeletingAReadOnlyPhotoMakesItWritableFirst) {
    Make();
    strip->JumpToAssetId(window->StripSet().AssetIdAt(2));
    // Taken before the deletion, since Photo(2) would afterwards return the neighbour that moved
    // up.
    AssetRef photo = Photo(2);
    // Takes away every write permission, so the flag can only be stored in the file if the command
    // restores one first.
    fs::permissions(photo.FullPath(), fs::perms::owner_read | fs::perms::group_read);
    window->Command(kCmdDelete);
    Settle();
    EXPECT_TRUE(dialog.shown.empty());
    EXPECT_TRUE(photo.Flag(kFlagTossed));
    EXPECT_NE(fs::status(photo.FullPath()).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(strip->Count(), kPhotos - 1);
    EXPECT_EQ(strip->CurrentIndex(), 2) << "the photo after it takes its place";
}

TEST_F(MainWindowTest, DeleteTakesThePhotoOutOfTheOtherTabsAndWorksOnlyInTheView) {
    Make();
    strip->JumpToAssetId(window->StripSet().AssetIdAt(1));
    AssetRef photo = Photo(1);
    // The photo is put in two other tabs first, so that the deletion has something to clear from
    // both.
    photo.SetFlag(kFlagToEmail, true);
    photo.SetFlag(kFlagToCopy, true);
    window->ChooseTab(kTabCopy);
    window->Command(kCmdDelete);
    EXPECT_FALSE(photo.Flag(kFlagTossed)) << "only while the single-photo tab is shown";
    window->ChooseTab(kTabView);
    window->Command(kCmdDelete);
    Settle();
    EXPECT_TRUE(photo.Flag(kFlagTossed));
    EXPECT_FALSE(photo.Flag(kFlagToEmail));
    EXPECT_FALSE(photo.Flag(kFlagToCopy));
    EXPECT_EQ(window->SetTab(kTabCopy)->Count(), 0);
    EXPECT_EQ(window->SetTab(kTabDeleted)->Count(), 1);
}

TEST_F(MainWindowTest, CtrlTabFromTheLastTabShowsTheSinglePhotoTab) {
    Make();
    // Sets the flag directly, which is enough to bring up the Deleted tab as the last of five.
    Photo(0).SetFlag(kFlagTossed, true);
    Settle();
    ASSERT_TRUE(window->TabBar().Model().Has(kTabDeleted));
    window->ChooseTab(kTabDeleted);
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->ShownTab(), kTabView);
    std::vector<int> seen;
    // Five presses go once round the five tabs, the Deleted one included, and the last press comes
    // back to where the round began.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(window.get(), Qt::Key_F6);
        seen.push_back(window->ShownTab());
    }
    EXPECT_THAT(seen, ElementsAre(340, 333, 5166, 344, 331));
}

TEST_F(MainWindowTest, F5FromThePrintTabShowsTheViewAndPlays) {
    Make();
    window->ChooseTab(kTabPrint);
    // The key is sent to the print tab's own widget, so the shortcut must work from there and
    // bring the single-photo tab forward before playing.
    QTest::keyClick(window->findChild<QWidget*>("PrintVue"), Qt::Key_F5);
    EXPECT_EQ(window->ShownTab(), kTabView);
    EXPECT_TRUE(strip->IsPlaying());
    EXPECT_EQ(window->PlayButton()->text(), "Stop");
    // This is the same key that moves to the next photo when nothing is playing, as the "space"
    // row of the table shows.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(strip->IsPlaying()) << "Space stops the slideshow instead of moving";
    EXPECT_EQ(window->PlayButton()->text(), "Play");
}

TEST_F(MainWindowTest, FullScreenTimerDependsOnThePointerAndEditingKeepsTheControls) {
    Make();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // With the pointer away from the photo, the controls get the longer time of 7000 ms. A
    // movement over the photo further down gives 3000 ms.
    pointer = QPoint(-50, -50);
    window->SetFullScreen(true);
    ASSERT_TRUE(window->IsFullScreenArrangement());
    EXPECT_EQ(window->FullScreenButton()->text(), "View Normal");
    EXPECT_TRUE(window->ControlsTimer().isActive());
    EXPECT_EQ(window->ControlsTimer().interval(), 7000);

    card->editing = true;
    // Calls the timer's handler directly, so the test need not wait seven seconds for each step.
    window->OnControlsTimer();
    EXPECT_FALSE(window->ControlsHidden());
    EXPECT_TRUE(card->isVisible());

    card->editing = false;
    window->OnControlsTimer();
    EXPECT_TRUE(window->ControlsHidden());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor) << "the pointer hides too";
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(strip->isVisible());
    // The view fills the whole tab bar area, with none of the margins that TabBarGeometry measures
    // in the normal arrangement.
    EXPECT_EQ(view->geometry(), window->TabBar().rect()) << "the photo fills the screen";
    // The card's keys rest while the card is hidden; its accelerators do not.
    card->calls.clear();
    // Three keys that must leave the card alone while it is hidden, and then one that must reach
    // it. If a key does get through, the failure message prints the first recorded call; the
    // streamed part is evaluated only on failure, when the list is not empty.
    QTest::keyClick(window.get(), Qt::Key_C);
    QTest::keyClick(window.get(), Qt::Key_2);
    QTest::keyClick(window.get(), Qt::Key_0, Qt::AltModifier);
    EXPECT_TRUE(card->calls.empty()) << card->calls.front();
    QTest::keyClick(window.get(), Qt::Key_2, Qt::AltModifier);
    EXPECT_THAT(card->calls, ElementsAre("rating 2"));

    // A movement over the photo shows the controls for the shorter time.
    pointer = view->mapToGlobal(view->rect().center());
    QMouseEvent move(QEvent::MouseMove, QPointF(view->rect().center()), QPointF(pointer),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent by hand rather than by moving the real cursor, which keeps the result independent of
    // the desktop the test runs on.
    QApplication::sendEvent(view, &move);
    EXPECT_FALSE(window->ControlsHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(window->ControlsTimer().interval(), 3000);

    // In full screen, Right on the last photo shows the first.
    strip->JumpToAssetId(window->StripSet().AssetIdAt(kPhotos - 1));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(strip->CurrentIndex(), 0);

    QTest::mouseDClick(view, Qt::LeftButton);
    EXPECT_FALSE(window->IsFullScreenArrangement()) << "a double click leaves full screen";
    EXPECT_EQ(window->FullScreenButton()->text(), "View Full Screen");
    EXPECT_FALSE(window->ControlsTimer().isActive());

    // Enters full screen again so that Esc can be tried separately from the double click.
    window->SetFullScreen(true);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->IsFullScreenArrangement()) << "Esc leaves full screen";

    // Outside full screen the strip stops at its end.
    strip->JumpToAssetId(window->StripSet().AssetIdAt(kPhotos - 1));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(strip->CurrentIndex(), kPhotos - 1);
}

TEST_F(MainWindowTest, TipBoxIsStoredWhenClosedWithEsc) {
    Make();
    // Without a preference store the tick would have nowhere to go, and the check further down
    // would say nothing about the box.
    ASSERT_NE(ProcessPreferenceStore(), nullptr);
    bool seen = false;
    // Queued before the command because the tip runs its own modal loop and Command does not
    // return until it closes. The timer fires inside that loop, while the box is open.
    QTimer::singleShot(0, [&] {
        QWidget* tip = QApplication::activeModalWidget();
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->objectName(), "AddFolderTip");
        seen = true;
        tip->findChild<QCheckBox*>("DontShowAgain")->setChecked(true);
        QTest::keyClick(tip, Qt::Key_Escape);
    });
    window->Command(kCmdAddFolderTip);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Preferences().ReadBool("DontShowAddFolderTip"));

    bool shownAgain = false;
    // Closes the tip if it does appear, so a failure shows up as `shownAgain` instead of a test
    // that hangs in a modal loop.
    QTimer::singleShot(0, [&] {
        if (QWidget* tip = QApplication::activeModalWidget()) {
            shownAgain = true;
            tip->close();
        }
    });
    window->Command(kCmdAddFolderTip);
    // With no box there is no inner loop, so the timer is still pending. It must run here, both to
    // give its answer and because it refers to local variables of this test.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownAgain);
}

TEST_F(MainWindowTest, BusyFlagDropsKeysAndClicksButNotTheWheel) {
    Make();
    strip->JumpToAssetId(window->StripSet().AssetIdAt(3));
    window->SetBusy(true);
    // Two keys and a click on another tab, any of which would change the index or the tab if let
    // through.
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_F6);
    QTest::mouseClick(&window->TabBar(), Qt::LeftButton, Qt::NoModifier,
                      window->TabBar().TabRect(1).center());
    EXPECT_EQ(strip->CurrentIndex(), 3);
    EXPECT_EQ(window->ShownTab(), kTabView);
    QWheelEvent wheel(QPointF(5, 5), QPointF(view->mapToGlobal(QPoint(5, 5))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The wheel event goes straight to the view and must arrive even now. An angle delta of 120 is
    // one notch of an ordinary wheel.
    QApplication::sendEvent(view, &wheel);
    EXPECT_EQ(view->wheels, 1);
    window->close();
    EXPECT_TRUE(window->isVisible()) << "closing is refused while busy";

    // A slideshow tick while busy reaches the view once the run is over.
    const std::int32_t shownBefore = view->shownId;
    // Moves the strip itself, as a slideshow tick would, without going through a key. The strip
    // changes at once, while the view keeps its old photo until SetBusy(false) brings it up to
    // date.
    strip->JumpToAssetId(window->StripSet().AssetIdAt(5));
    EXPECT_EQ(view->shownId, shownBefore);
    window->SetBusy(false);
    EXPECT_EQ(view->shownId, window->StripSet().AssetIdAt(5));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(strip->CurrentIndex(), 6);
    // Repeats the click that was dropped above. Its success shows that the earlier one was refused
    // because of the busy flag and not because it missed the tab.
    QTest::mouseClick(&window->TabBar(), Qt::LeftButton, Qt::NoModifier,
                      window->TabBar().TabRect(1).center());
    EXPECT_EQ(window->ShownTab(), kTabPrint);
}

// A photo that joins the catalog outside an import (an edit saved as a new file, the
// watched folders) reaches the strip through the catalog's change events, the current photo
// kept; while the window is busy the strip waits for the run to end.
TEST_F(MainWindowTest, PhotosAddedOutsideAnImportJoinTheStripOnceTheWindowIsFree) {
    Make();
    strip->JumpToAssetId(window->StripSet().AssetIdAt(3));
    const std::int32_t current = strip->CurrentAssetId();
    const fs::path pictures = m_temp.Path() / "home/Pictures";
    // Copies a sample into the pictures folder and adds it to the catalog directly, with no import
    // run involved, then returns the new ID to look for in the strip.
    const auto add = [&](const char* name) {
        fs::copy_file(CorpusDir() / "jpeg" / name, pictures / name);
        const AssetRef photo = session.Catalog().AddAsset((pictures / name).string(), false);
        EXPECT_TRUE(photo.IsValid()) << name;
        return photo.AssetID();
    };
    const auto inStrip = [&](std::int32_t id) { return window->StripSet().IndexOf(id) >= 0; };

    const std::int32_t first = add("digikam-written-xmp.jpg");
    // The change event arrives through the event loop some time after the photo is added, so the
    // test polls for it.
    ASSERT_TRUE(WaitFor([&] { return inStrip(first); }));
    EXPECT_EQ(strip->Count(), kPhotos + 1);
    EXPECT_EQ(strip->CurrentAssetId(), current);

    window->SetBusy(true);
    const std::int32_t second = add("digikam-19970115T201133.jpg");
    // This wait is meant to run out. The full 800 ms give a rebuild that ignored the busy flag
    // time to show itself.
    EXPECT_FALSE(WaitFor([&] { return inStrip(second); }, 800)) << "rebuilt during a busy run";
    window->SetBusy(false);
    ASSERT_TRUE(WaitFor([&] { return inStrip(second); }));
    EXPECT_EQ(strip->Count(), kPhotos + 2);
    // Compared by ID and not by index, because new photos may be sorted in ahead of the current
    // one.
    EXPECT_EQ(strip->CurrentAssetId(), current);
}

TEST_F(MainWindowTest, LinksOpenTheWayTheAddressAsks) {
    Make();
    window->Command(kCmdSupportPage);
    ASSERT_EQ(launches.started.size(), 1u);
    EXPECT_THAT(launches.started[0], ElementsAre("browser", "--new-window", SupportPageAddress()));

    EXPECT_TRUE(window->Links().OpenLink("mailto:friend@kestrova.example", true));
    EXPECT_THAT(launches.mail, ElementsAre("mailto:friend@kestrova.example"));

    launches.browserKnown = false;
    EXPECT_TRUE(window->Links().OpenLink("www.kestrova.example/a b", true));
    EXPECT_THAT(launches.desktop, ElementsAre("http://www.kestrova.example/a b"));
    // An empty link and a javascript address are both turned down. The two counts below prove that
    // neither reached a launcher by another route.
    EXPECT_FALSE(window->Links().OpenLink("", true)) << "an empty link opens nothing";
    EXPECT_FALSE(window->Links().Open("javascript:alert(1)"));
    EXPECT_EQ(launches.started.size(), 1u);
    EXPECT_EQ(launches.desktop.size(), 1u);

    // The quick-start page opens as a file link when it is there, else the user is told.
    window->Command(kCmdQuickStart);
    EXPECT_THAT(dialog.shown, ElementsAre(::testing::HasSubstr("quick-start guide")));
    // Creates the second of the two paths given in Make, so the same command that has just shown a
    // message now opens the page.
    WriteFileBytes(m_temp.File("QuickStart.htm"), "<html></html>");
    window->Command(kCmdQuickStart);
    EXPECT_THAT(launches.desktop.back(), "file://" + m_temp.File("QuickStart.htm"));
}

TEST_F(MainWindowTest, DefaultBrowserComesFromTheDesktopEntryXdgSettingsNames) {
    // A stand-in xdg-settings first on the path, and the entry it names.
    const fs::path bin = m_temp.Path() / "bin";
    fs::create_directories(bin);
    // The script answers only to exactly "get default-web-browser". Asked in any other way it
    // prints nothing, so the test also fixes how it is called.
    WriteFileBytes(bin / "xdg-settings",
                   "#!/bin/sh\n[ \"$1 $2\" = \"get default-web-browser\" ] && "
                   "echo test-web.desktop\n");
    fs::permissions(bin / "xdg-settings", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnvVar searchPath("PATH",
                            bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    const fs::path applications = m_temp.Path() / "home/.local/share/applications";
    fs::create_directories(applications);
    // The quoted program path contains a space and must come out as one argument without its
    // quotes. %U is replaced by the address, whose ? and & must survive because no shell takes
    // part.
    WriteFileBytes(applications / "test-web.desktop",
                   "[Desktop Entry]\nType=Application\nName=Web\n"
                   "Exec=\"/opt/test web/browser\" --new-window %U\n");
    EXPECT_THAT(LinkOpener::DefaultBrowserCommand("http://a.example/?x=1&y=2"),
                ElementsAre("/opt/test web/browser", "--new-window", "http://a.example/?x=1&y=2"));

    // A name with path parts in it must not lead to a file outside the application folders, so the
    // result is an empty command. The failing script below gives the same result.
    WriteFileBytes(bin / "xdg-settings", "#!/bin/sh\necho ../../etc/evil.desktop\n");
    EXPECT_TRUE(LinkOpener::DefaultBrowserCommand("http://a.example/").empty())
        << "only a plain entry name is looked up";
    WriteFileBytes(bin / "xdg-settings", "#!/bin/sh\nexit 1\n");
    EXPECT_TRUE(LinkOpener::DefaultBrowserCommand("http://a.example/").empty());
}

TEST_F(MainWindowTest, ImportAndViewRequestsGoToTheFolderChoiceAlike) {
    Make();
    // The blanks around the path are cut off, and a line that carries neither request is ignored.
    // All three are only posted, so nothing reaches the card before Settle.
    window->PostCommandLine("/view: /photos/a.jpg ");
    window->PostCommandLine("no request");
    window->PostCommandLine("/import:/photos");
    Settle();
    EXPECT_THAT(card->calls, ElementsAre("import /photos/a.jpg", "import /photos"));
}

// Cards put in while the window is open: offered, read, listed, copied into the pictures
// folder's dated folders as one new roll each, said in a message, and shown in the strip; a
// card put in while another is being offered is offered after it. The user's answers come
// from a timer that answers each window the run opens.
TEST_F(MainWindowTest, CardsPutInAreOfferedAndImportedIntoThePicturesFolderAsNewRolls) {
    Make();
    const fs::path first = m_temp.Path() / "media" / "EOS_DIGITAL";
    const fs::path second = m_temp.Path() / "media" / "PHONE";
    test::CardImage firstCard(m_temp.Path() / "first.img", "EOS_DIGITAL", 8);
    test::CardImage secondCard(m_temp.Path() / "second.img", "PHONE", 8);
    // Writes one small JPEG for each day given, dated in June 2024. For n = 3 that is
    // IMG_0003.JPG, 43 by 30 pixels, taken on 2024:06:03, which the import should file under
    // 2024/06-03. The zero put before n means only days 1 to 9 can be used.
    auto fill = [](const fs::path& card, std::initializer_list<int> days) {
        fs::create_directories(card / "DCIM" / "100CANON");
        for (const int n : days) {
            const auto jpeg = test::WithSegments(
                test::MakeJpeg(40 + n, 30),
                {test::Segment(kApp1Marker, test::ExifPayload(test::DateExif(
                                                "2024:06:0" + std::to_string(n) + " 12:00:00")))});
            test::WriteFileBytes(card / "DCIM/100CANON" / ("IMG_000" + std::to_string(n) + ".JPG"),
                                 std::string(jpeg.begin(), jpeg.end()));
        }
    };
    KESTROVA_REQUIRE_CARD(firstCard, first);
    fill(first, {1, 2});
    // Both cards are filled and taken out again before the driver exists, so that putting them in
    // later is what sets off the offers.
    firstCard.TakeOut();
    KESTROVA_REQUIRE_CARD(secondCard, second);
    fill(second, {3});
    secondCard.TakeOut();

    auto watch = std::make_unique<DeviceWatch>(m_temp.File("usb"));
    // Restricts the search to cards mounted below the temporary folder, so a real card in the
    // machine running the test plays no part.
    watch->SetCardFinder(test::CardsBelow(m_temp.Path()));
    new DeviceImportDriver(session, *window, std::move(watch)); // the window's child
    std::vector<std::string> seen;
    // The test's own turns of the event loop: the second card is offered in the turn the
    // first import ends in, not at some later change of the mount table (which the machine's
    // other mounts would bring sooner or later).
    int turns = 0;
    // Stays at -1 until the first import's closing message is seen.
    int firstEndedAt = -1;
    QTimer answer;
    answer.setInterval(20);
    // This timer also fires inside the modal loops of the offer, the list and the message, which
    // is what lets one handler answer them all. Each window adds one entry to `seen`, so the size
    // tells how far the run has come: 1 is the first offer, 3 its closing message and 4 the second
    // offer.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<DeviceImportDialog*>(modal)) {
            seen.push_back("listed " + std::to_string(dialog->List()->count()));
            dialog->ImportButton()->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back(box->objectName().toStdString() + ": " + box->text().toStdString());
            const bool offer = box->objectName() == "DeviceImportOffer";
            // Puts the second card in while the first offer is still open, so the driver has to
            // remember it until the first import is done.
            if (offer && seen.size() == 1) {
                EXPECT_TRUE(secondCard.PutIn(second));
            }
            if (seen.size() == 3)
                firstEndedAt = turns;
            // `turns` advances only in the outer loop below. An unchanged value means the second
            // offer opened within the same turn, before control came back to the test.
            if (seen.size() == 4) {
                EXPECT_EQ(turns, firstEndedAt);
            }
            // Yes accepts an offer and OK dismisses a message. Either click ends the box's modal
            // loop and lets the import go on.
            box->button(offer ? QMessageBox::Yes : QMessageBox::Ok)->click();
        }
    });
    answer.start();
    const std::int32_t rollBefore = session.Catalog().CurrentRollID();
    ASSERT_TRUE(firstCard.PutIn(first));
    QDeadlineTimer deadline(30000);
    // Six entries are three for each card: offer, list and result. The deadline ends the loop if a
    // window fails to appear, and the comparison below then shows which.
    while (seen.size() < 6 && !deadline.hasExpired()) {
        ++turns;
        QTest::qWait(20);
    }
    // Stopped before the checks so that no later window is answered.
    answer.stop();
    auto offered = [](const fs::path& card) {
        return "DeviceImportOffer: the card in " + card.string() +
               " is connected. Do you want to import its photos and clips?";
    };
    EXPECT_EQ(seen, (std::vector<std::string>{
                        offered(first), "listed 2",
                        "DeviceImportMessage: 2 of 2 photos and clips were imported from the "
                        "card in " +
                            first.string() + ".",
                        offered(second), "listed 1",
                        "DeviceImportMessage: 1 of 1 photos and clips were imported from the "
                        "card in " +
                            second.string() + "."}));
    const fs::path pictures = m_temp.Path() / "home/Pictures";
    // The number beside each path is the roll's distance from `rollBefore`. The first card's two
    // photos share roll 1 and the second card's photo gets roll 2, although the photos lie in
    // three dated folders.
    for (const auto& [copy, roll] :
         std::vector<std::pair<const char*, int>>{{"2024/06-01/IMG_0001.JPG", 1},
                                                  {"2024/06-02/IMG_0002.JPG", 1},
                                                  {"2024/06-03/IMG_0003.JPG", 2}}) {
        const AssetRef photo = session.Catalog().FindAssetByPath((pictures / copy).string());
        ASSERT_TRUE(photo.IsValid()) << copy;
        EXPECT_EQ(photo.RollID(), rollBefore + roll) << copy;
    }
    EXPECT_EQ(session.Catalog().CurrentRollID(), rollBefore + 2);
    // The user was not asked about clearing the card, so the original must still be there after
    // the import.
    EXPECT_TRUE(fs::exists(first / "DCIM/100CANON/IMG_0001.JPG")) << "deleted unasked";
    Settle();
    EXPECT_EQ(strip->Count(), kPhotos + 3);
}

TEST_F(MainWindowTest, WindowsCarryTheirNames) {
    Make();
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->windowTitle(), "Kestrova");
    for (const char* name : {"ViewTab", "SlideVue", "Versonote", "StripWindow", "PrintVue",
                             "EmailVue", "CopyVue", "TossedVue", "HelpButton"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(window->findChild<QPushButton*>("HelpButton")->text(), "Help");
    EXPECT_EQ(window->PlayButton()->text(), "Play");
    EXPECT_EQ(window->FullScreenButton()->text(), "View Full Screen");
}

TEST_F(MainWindowTest, InformationDialogEntriesOpenTheirPages) {
    Make();
    bool checked = false;
    // The checks are queued first because F1 opens a modal dialog and the key click returns only
    // when the dialog has closed.
    QTimer::singleShot(0, [&] {
        auto* information = dynamic_cast<InformationDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(information, nullptr);
        EXPECT_EQ(information->windowTitle(), "Kestrova");
        EXPECT_EQ(information->findChild<QLabel*>("VersionLine")->text().toStdString(),
                  ExpandBrandText("%1, Version %2"));
        EXPECT_FALSE(information->findChild<QLabel*>("LegalNotice")->text().isEmpty());
        // Four entries are clicked but only two launches are expected, for Support and Privacy.
        // The other two have empty addresses and must leave no trace.
        information->EntryButton(InformationDialog::Entry::Support)->click();
        information->EntryButton(InformationDialog::Entry::Promotions)->click();
        information->EntryButton(InformationDialog::Entry::TellAFriend)->click();
        information->EntryButton(InformationDialog::Entry::Privacy)->click();
        checked = true;
        // Ends the modal loop, so it has to be the last step. `checked` is set just before it to
        // show that the whole sequence ran.
        information->EntryButton(InformationDialog::Entry::Close)->click();
    });
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(launches.started.size(), 2u) << "the empty links open nothing";
    EXPECT_EQ(launches.started[0].back(), SupportPageAddress());
    EXPECT_EQ(launches.started[1].back(), PrivacyPageAddress());
}

TEST_F(MainWindowTest, UpdateCommandOffersTheNewVersion) {
    // The server offers version 9.0, and its address must be in place before Make hands it to the
    // window.
    test::LoopbackServer server(test::LoopbackServer::Writes({Ok(UpdateFile("9.0", "1.0"))}));
    updateUrl = server.Url("/updates/k_2.0.version");
    Make();
    window->Command(kCmdCheckUpdate);
    // Checked straight after Command with no further wait, because the command returns only when
    // the check and its dialog are finished.
    EXPECT_THAT(updates.shown,
                ElementsAre("New version available | Kestrova has a new version. | more"));
    ASSERT_EQ(launches.started.size(), 1u);
    EXPECT_EQ(launches.started[0].back(), "http://updates.kestrova.example/news");
    EXPECT_TRUE(dialog.shown.empty());
}

// The check for a newer version on demand sits where users look for it: in the
// Information dialog (F1, the Help button), right after Help.
TEST_F(MainWindowTest, InformationDialogChecksForANewVersionBesideHelp) {
    test::LoopbackServer server(test::LoopbackServer::Writes({Ok(UpdateFile("9.0", "1.0"))}));
    updateUrl = server.Url("/updates/k_2.0.version");
    Make();
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        auto* information = dynamic_cast<InformationDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(information, nullptr);
        QPushButton* help = information->EntryButton(InformationDialog::Entry::Help);
        QPushButton* check = information->EntryButton(InformationDialog::Entry::CheckForUpdates);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), "Check for Updates");
        EXPECT_EQ(check->x(), help->x());
        EXPECT_GT(check->y(), help->y());
        // Same column as Help, lower than Help and higher than all the other entries: together
        // these place the button directly beneath it.
        for (const auto entry :
             {InformationDialog::Entry::Promotions, InformationDialog::Entry::Support,
              InformationDialog::Entry::TellAFriend, InformationDialog::Entry::Privacy,
              InformationDialog::Entry::Close})
            EXPECT_GT(information->EntryButton(entry)->y(), check->y()) << "right below Help";
        EXPECT_NE(information->findChild<QLabel*>("CheckForUpdatesText"), nullptr);
        // Runs the whole check while the Information dialog is still open. Its offer is answered
        // by the recording dialog, so no second window needs closing here.
        check->click();
        clicked = true;
        information->EntryButton(InformationDialog::Entry::Close)->click();
    });
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_TRUE(clicked);
    EXPECT_THAT(updates.shown,
                ElementsAre("New version available | Kestrova has a new version. | more"));
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(MainWindowTest, UpdateCommandThatCannotFinishIsReported) {
    // The server takes the request but stalls without sending an answer, so only the time limit of
    // 300 ms set below can end the check.
    test::LoopbackServer silent(test::Answer{{}, test::Ending::kStall});
    updateUrl = silent.Url("/u");
    updateWaitMs = 300;
    Make();
    window->Command(kCmdCheckUpdate);
    EXPECT_THAT(
        dialog.shown,
        ElementsAre("The update could not be completed at this time. Please try again later."));
    EXPECT_TRUE(updates.shown.empty());
}

// The wait limit stays at 30000 ms here, so the check ends early only through the Stop button.
TEST_F(MainWindowTest, UpdateWaitStopsAtTheUsersWordAndKeepsTheLoopRunning) {
    test::LoopbackServer silent(test::Answer{{}, test::Ending::kStall});
    updateUrl = silent.Url("/u");
    Make();
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Does nothing until the wait box is up and the other timer has ticked three times, which
        // proves that the event loop keeps running during the check. The poll is stopped before
        // the click so that it cannot press the button twice.
        QWidget* wait = QApplication::activeModalWidget();
        // Other timers run while the check waits.
        if (wait == nullptr || wait->objectName() != "UpdateWait" || ticks < 3)
            return;
        poll.stop();
        stopped = true;
        wait->findChild<QPushButton*>("Stop")->click();
    });
    poll.start(20);
    window->Command(kCmdCheckUpdate);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(dialog.shown.empty()) << "a stopped check says nothing";
    EXPECT_TRUE(updates.shown.empty());
}

TEST_F(MainWindowTest, AutomaticCheckOffersTheUpdateOnceTheBusyFlagClears) {
    test::LoopbackServer server(test::LoopbackServer::Writes({Ok(UpdateFile("9.0", "1.0"))}));
    updateUrl = server.Url("/u");
    // Short first values make the scheduled check come due almost at once. Like the address, they
    // must be set before Make.
    intervals = UpdateScheduleIntervals{10, 10, 900000};
    Make();
    window->SetBusy(true);
    // The scheduled check writes 1 when its worker starts and 0 when it has stopped it, right
    // before the offer.
    EXPECT_TRUE(WaitFor([] { return Preferences().ReadInt("AutoUpdateDisabled") == 0; }));
    // One more turn of the loop gives a wrongly timed offer the chance to appear before the check
    // that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(updates.shown.empty()) << "no offer during a copy run or an upload";
    // Clearing the flag makes the held offer within this very call, which is why the next line
    // needs no wait.
    window->SetBusy(false);
    EXPECT_THAT(updates.shown,
                ElementsAre("New version available | Kestrova has a new version. | more"));
}

TEST_F(MainWindowTest, FirstPaintShowsTheTipOnce) {
    int shown = 0;
    QTimer poll;
    // The tip opens by itself, so a repeating timer watches for it, counts it and closes it with
    // the first button found. It starts before Make in order to catch the tip whenever it comes.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* tip = QApplication::activeModalWidget();
        if (tip != nullptr && tip->objectName() == "AddFolderTip") {
            ++shown;
            tip->findChild<QPushButton*>()->click();
        }
    });
    poll.start(10);
    Make(true);
    EXPECT_TRUE(WaitFor([&] { return shown == 1; }));
    // Asks for another paint and then lets the loop run for 200 ms. A tip tied to every paint
    // would raise the count to 2.
    window->update();
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(Preferences().ReadBool("DontShowAddFolderTip")) << "the box was left off";
}

TEST_F(MainWindowTest, SecondInstanceCommandLineWaitsWhileBusy) {
    // The process ID in the name keeps test runs going on at the same time from taking each other
    // for the first instance.
    const std::string name = "kestrova-ui-test-" + std::to_string(getpid());
    SingleInstanceGuard first(name);
    ASSERT_TRUE(first.IsFirstInstance());
    Make(false, &first);
    window->SetBusy(true);
    bool handed = false;
    // The second instance needs its own thread because handing over can block for up to 20
    // seconds, while this thread must keep the event loop running to receive the request.
    std::thread second([&] {
        SingleInstanceGuard guard(name);
        handed = !guard.IsFirstInstance() && guard.HandOver("/import: /photos/x ", 20000);
    });
    // The request has arrived but is held back, so the card has seen nothing yet. It is delivered
    // once the flag clears.
    EXPECT_TRUE(WaitFor([&] { return window->HandOverWaiting(); }));
    EXPECT_TRUE(card->calls.empty());
    window->SetBusy(false);
    EXPECT_TRUE(WaitFor([&] { return !card->calls.empty(); }));
    // Joined before `handed` is read, so the thread has finished writing it.
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_THAT(card->calls, ElementsAre("import /photos/x"));
}

TEST_F(MainWindowTest, TabBarGeometry) {
    Make();
    ViewTabBar& bar = window->TabBar();
    // A width of 620 shared by four tabs gives 155 each; the tolerance of 1 below allows for
    // rounding.
    bar.resize(620, 400);
    ASSERT_EQ(bar.Model().Tabs().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.TabRect(i).height(), 35);
        EXPECT_NEAR(bar.TabRect(i).width(), 155, 1);
    }
    // The page starts 11 in from the left and 36 down. Its width is 620 - 22 = 598 and its height
    // 400 - 36 - 11 = 353.
    EXPECT_EQ(view->geometry(), QRect(11, 36, 620 - 22, 400 - 36 - 11));
    // The grab includes child widgets, so the view's flat colour appears where the page is.
    const QImage image = bar.grab().toImage();
    const QColor page(10, 200, 30);
    const QColor light = ProgramPalette::Light();
    const QColor slate = ProgramPalette::Slate();
    const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    // The chosen tab reaches its bottom row at 34; the line under the tabs is row 35.
    const int middle = bar.TabRect(0).center().x();
    // The chosen tab and the line below it share one colour, so they run together without a seam,
    // while an unchosen tab keeps its idle colour down to row 34.
    EXPECT_EQ(at(middle, 34), slate);
    EXPECT_EQ(at(bar.TabRect(1).center().x(), 34), ProgramPalette::TabIdle());
    EXPECT_EQ(at(middle, 35), slate);
    // The page: 36 below the top, 11 in from each side.
    EXPECT_EQ(at(11, 36), page);
    EXPECT_EQ(at(10, 36), light);
    // The page covers columns 11 to 608, since 11 + 598 - 1 = 608 = 620 - 12. Column 609 already
    // belongs to the light border.
    EXPECT_EQ(at(620 - 12, 36), page);
    EXPECT_EQ(at(620 - 11, 36), light);
    EXPECT_EQ(at(300, 36), page);
    EXPECT_NE(at(300, 35), page);
}

} // namespace
} // namespace kestrova::test

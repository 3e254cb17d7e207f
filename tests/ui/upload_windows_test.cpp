// The upload's windows: the login dialog's fields and focus, the transfer progress window
// in both modes and its Stop, and whole uploads from the Print tab against the reference
// print service with the login typed into the dialog, the password kept out of the
// preferences and the result page handed over without it.

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "net/event_wait.h"
#include "net/process_route.h"
#include "net/reference_print_service.h"
#include "net/web_address.h"
#include "output/print_test_support.h"
#include "support/quiet_parts_host.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/print_commands.h"
#include "ui/dialogs/transfer_progress_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kUser = "anna";
// The ampersand, the space and the hash all have to be escaped inside a URL value, so the raw and
// the encoded form of this password differ and a search for a leak has to look for both.
constexpr const char* kPassword = "se&cret #7";

class RecordingMessages final : public MessageDialog {
public:
    // Returning true answers the message at once, so a failing upload runs on without anybody
    // there to close a box; what the user would have been told is judged by the recorded texts.
    bool Show(const std::string& text, bool) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

class RecordingOpener final : public UrlOpener {
public:
    bool Open(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

// Keeps the whole sequence instead of the last state, so that a test can demand one switch on and
// one switch off, {true, false}. A missing release would leave {true}, a doubled one {true, false,
// false}.
class BusyHost final : public QuietPartsHost {
public:
    void SetBusy(bool busy) override { busy_changes.push_back(busy); }
    std::vector<bool> busy_changes;
};

struct FocusCase {
    const char* name;
    const char* userName;
    const char* focused;
};

class LoginFocus : public ::testing::TestWithParam<FocusCase> {};

// focusWidget() on the dialog gives the child that holds the focus within that window even if the
// window system has not made the window active, so no wait for activation is needed after show().
TEST_P(LoginFocus, GoesToTheFirstEmptyField) {
    LoginDialog dialog(GetParam().userName, {});
    dialog.show();
    ASSERT_NE(dialog.focusWidget(), nullptr);
    EXPECT_EQ(dialog.focusWidget()->objectName(), GetParam().focused);
    EXPECT_EQ(dialog.UserNameField()->text(), GetParam().userName);
    EXPECT_TRUE(dialog.PasswordField()->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Login, LoginFocus,
                         ::testing::Values(FocusCase{"NoName", "", "UserName"},
                                           FocusCase{"KnownName", "anna", "Password"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoginDialogTest, ShowsItsTextsAndJoinKeepsItOpen) {
    int joins = 0;
    LoginDialog dialog("", [&] { ++joins; });
    dialog.show();
    EXPECT_EQ(dialog.objectName(), "LoginDialog");
    EXPECT_EQ(dialog.PasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.JoinButton()->text(), "Join dotPhoto");
    EXPECT_EQ(dialog.LoginButton()->text(), "Login");
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Login to dotPhoto"));
    EXPECT_TRUE(texts.contains("User name"));
    EXPECT_TRUE(texts.contains("Password"));
    QTest::mouseClick(dialog.JoinButton(), Qt::LeftButton);
    EXPECT_EQ(joins, 1);
    EXPECT_TRUE(dialog.isVisible());
    // Taking the password is a one-way step: the call hands back "abc" and must leave the field
    // empty, so that the widget no longer holds the text afterwards.
    QTest::keyClicks(dialog.PasswordField(), "abc");
    EXPECT_EQ(dialog.TakePassword(), "abc");
    EXPECT_TRUE(dialog.PasswordField()->text().isEmpty()) << "the password leaves the field";
}

TEST(TransferProgressWindowTest, ShowsTheCountThePhotoAndTheBars) {
    QWidget owner;
    owner.show();
    {
        // The block around the window ends its life before the owner is looked at again, because
        // the owner is enabled only when the window is destroyed.
        TransferProgressWindow window(
            &owner, TransferTexts::Upload("Kestrova - Uploading photos", "Uploading...", "Stop"),
            nullptr);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.size(), QSize(308, 193));
        EXPECT_FALSE(owner.isEnabled()) << "the main window is disabled meanwhile";
        EXPECT_TRUE(window.SetPhotoCount(2));
        EXPECT_EQ(window.StatusLine(), "2 photos to upload");
        // Photo indices count from 0, so index 1 reads "Photo 2 of 2". One photo of two is then
        // behind us, which makes 50 percent; half of the second adds 50 / 2 = 25, hence the 75
        // below.
        EXPECT_TRUE(window.BeginPhoto(1, {}));
        EXPECT_EQ(window.StatusLine(), "Photo 2 of 2");
        EXPECT_EQ(window.OverallPercent(), 50);
        EXPECT_TRUE(window.SetPhotoPercent(50));
        EXPECT_EQ(window.OverallPercent(), 75);
        const QImage image = window.grab().toImage();
        // One pixel is cut off on every side so that the samples lie inside the bar and not on its
        // edge. They are taken at 70 and 80 percent of the width, on either side of the 75 percent
        // fill, which leaves room for rounding.
        const QRect bar = TransferProgressWindow::OverallBarRect().adjusted(1, 1, -1, -1);
        const QColor slate(0x3B, 0x5B, 0x92);
        EXPECT_EQ(image.pixelColor(bar.left() + bar.width() * 70 / 100, bar.center().y()), slate);
        EXPECT_EQ(image.pixelColor(bar.left() + bar.width() * 80 / 100, bar.center().y()),
                  QColor(Qt::white));
    }
    EXPECT_TRUE(owner.isEnabled()) << "enabled again when the window goes";
}

// There are two ways to ask for a stop with different weight: Escape can be withdrawn by the next
// key, while a click on the button is final. SetPhotoPercent() passes the state on to the transfer
// by returning true to go on and false once a stop is asked for.
TEST(TransferProgressWindowTest, StopAndEscapeAskToStopAndAnotherKeyTakesEscapeBack) {
    TransferProgressWindow window(nullptr, TransferTexts::Upload("c", "e", "Stop Uploading"),
                                  nullptr);
    window.SetPhotoCount(3);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.IsCancelled());
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_FALSE(window.IsCancelled());
    EXPECT_TRUE(window.SetPhotoPercent(10));
    ASSERT_NE(window.StopButton(), nullptr);
    EXPECT_EQ(window.StopButton()->text(), "Stop Uploading");
    QTest::mouseClick(window.StopButton(), Qt::LeftButton);
    EXPECT_TRUE(window.IsCancelled());
    EXPECT_FALSE(window.SetPhotoPercent(20));
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_TRUE(window.IsCancelled()) << "a key takes back Escape, not the button";
}

// During a network wait the user's input comes the way the window system hands it over:
// first to the top-level's window object, then to the widget under the pointer or with
// the focus. Stop and Escape must get through; a click on the waiting window must not.
TEST(TransferProgressWindowTest, StopAndEscapeGetThroughAWaitFromTheWindowSystem) {
    QWidget owner;
    owner.resize(400, 300);
    auto* ownerButton = new QPushButton("Print", &owner);
    // The button covers x 10 to 110 and y 10 to 40, so its centre is (60, 25), the point clicked
    // later. A click that got through to the owner would therefore be counted.
    ownerButton->setGeometry(10, 10, 100, 30);
    int ownerClicks = 0;
    QObject::connect(ownerButton, &QPushButton::clicked, [&] { ++ownerClicks; });
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QWindow* ownerWindow = owner.windowHandle();

    struct Step {
        const char* name;
        std::function<void(TransferProgressWindow&)> input;
    };
    const std::vector<Step> steps = {{"a click on Stop",
                                      [](TransferProgressWindow& window) {
                                          // The event goes to the window handle and not to the
                                          // button, so it has to pass through whatever the wait
                                          // does with window input. The position is the button's
                                          // centre in the window's coordinates.
                                          QTest::mouseClick(
                                              window.windowHandle(), Qt::LeftButton, {},
                                              window.StopButton()->geometry().center());
                                      }},
                                     {"Escape", [](TransferProgressWindow& window) {
                                          QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
                                      }}};
    for (const Step& step : steps) {
        // Each step needs a window of its own, since a stop asked for with the button cannot be
        // taken back and would make the Escape step pass without any input.
        TransferProgressWindow window(&owner, TransferTexts::Upload("c", "e", "Stop Uploading"),
                                      nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.SetPhotoCount(2);
        // The input is sent in the first call of the condition, when the wait is already running.
        // Without a cancel the ninth call gives up, as ++passes then reaches 9; giving up also
        // ends the wait with true, so the check after it has to tell the two apart.
        int passes = 0;
        ASSERT_TRUE(WaitWhileRunningEvents([&] {
            if (passes == 0) {
                // The owner is disabled by the window; enabled, it still must not be reached.
                owner.setEnabled(true);
                QTest::mouseClick(ownerWindow, Qt::LeftButton, {}, QPoint(60, 25));
                step.input(window);
            }
            return window.IsCancelled() || ++passes > 8;
        })) << step.name;
        EXPECT_TRUE(window.IsCancelled()) << step.name << " during the wait asks to stop";
        EXPECT_EQ(ownerClicks, 0) << "the waiting window takes no input (" << step.name << ")";
    }
}

// The owner is disabled while the window lives, which takes the keyboard from it; when
// the transfer ends the keys must go where they went before (not to the first field of
// the window, where End or Home would change a choice).
TEST(TransferProgressWindowTest, GivesTheKeyboardBackToWhereItWas) {
    QWidget owner;
    auto* first = new QComboBox(&owner);
    first->addItems({"a", "b"});
    auto* strip = new QWidget(&owner);
    // A plain QWidget accepts no focus by default; without this policy setFocus() below would have
    // no effect and the focus could not be tested on anything but the combo box.
    strip->setFocusPolicy(Qt::StrongFocus);
    strip->setGeometry(0, 40, 100, 40);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    strip->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), strip);
    {
        TransferProgressWindow window(&owner, TransferTexts::Copy(), nullptr);
        window.SetPhotoCount(1);
        EXPECT_FALSE(owner.isEnabled());
    }
    // Activation and focus changes may still be queued when the window is gone, so the event loop
    // gets a turn before the focus is compared.
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), strip);
}

// Without a Stop button there is nothing to cancel, and Escape must not bring in a cancel through
// the back door: the key is sent and the window still reports that it goes on.
TEST(TransferProgressWindowTest, CopyModeHasNoStop) {
    TransferProgressWindow window(nullptr, TransferTexts::Copy(), nullptr);
    EXPECT_EQ(window.StopButton(), nullptr);
    EXPECT_EQ(window.windowTitle(), "Copying photos");
    window.SetPhotoCount(4);
    EXPECT_EQ(window.StatusLine(), "4 photos to copy");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.IsCancelled());
}

// Whole uploads: one reference service for the suite, a fresh catalog and preferences
// below a temporary folder for each test.
class UploadCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once because it is a separate process and shared by the tests of the suite. A
        // service that did not come up is reported by the check in SetUp(), not here.
        s_service = new ReferencePrintService({"--account", std::string(kUser) + ":" + kPassword});
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_service->IsRunning()) << "python3 tools/print_service.py did not start";
        // A script outlives the test that set it, as the service is shared; without this a stall
        // from one test would hold up the uploads of the next.
        s_service->ClearScripts();
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
        ProcessRoute::ResetForTesting();
        // The service listens on this machine, so a proxy from the machine's own settings must not
        // come between; the reset before it drops the route an earlier test may have left.
        ProcessRoute::SetForTesting(ProxyRoute::Direct());
        ASSERT_TRUE(m_catalog.Open(m_dir.File("tarnwell.db")));
        // Three flagged photos are the starting stock of the Print tab: TabCount() is 3 until an
        // upload succeeds, and 0 after it.
        for (int i = 0; i < 3; ++i) {
            const std::string path = m_dir.File("p" + std::to_string(i) + ".jpg");
            WriteFlatJpeg(path, 60 + i, 40, Qt::red);
            m_catalog.AddAsset(path, false).SetFlag(kFlagToRemotePrint, true);
        }
        m_owner.show();
    }
    void TearDown() override {
        m_timer.stop();
        SetProcessPreferenceStore(nullptr);
        ProcessRoute::ResetForTesting();
    }

    // Answers the login dialog when it comes up: types the password (and the user name
    // when the field is empty) and clicks Login.
    void AnswerLogin(const std::string& password) {
        m_timer.setInterval(10);
        // Run() blocks inside the dialog's own event loop, so the answer has to come from a timer
        // started beforehand. The password is captured by value because the callback runs after
        // AnswerLogin() has returned. A tick that finds no login dialog does nothing and leaves
        // the work to a later one.
        QObject::connect(&m_timer, &QTimer::timeout, [this, password] {
            auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before anything is typed, so that a tick during the simulated input cannot
            // answer the dialog a second time. The offered name and the focus are noted next,
            // while they are still as the dialog set them.
            m_timer.stop();
            m_offeredName = dialog->UserNameField()->text().toStdString();
            m_focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : "";
            if (dialog->UserNameField()->text().isEmpty())
                QTest::keyClicks(dialog->UserNameField(), kUser);
            QTest::keyClicks(dialog->PasswordField(), QString::fromStdString(password));
            QTest::mouseClick(dialog->LoginButton(), Qt::LeftButton);
        });
        m_timer.start();
    }

    UploadOutcome Run(UploadKind kind) {
        UploadJobSettings settings;
        // Both hosts point to the one local service. The timeout of a minute is far longer than
        // the 20 ms ticks of the Stop test, so that a stalled upload there ends by the click and
        // not by the timeout.
        settings.serviceHost = s_service->Host();
        settings.counterHost = s_service->Host();
        settings.uploadTimeoutMs = 60000;
        return RunUploadCommand(&m_owner, m_catalog, nullptr, m_host, m_messages, m_opener, kind,
                                settings);
    }

    int TabCount() { return PhotoSet(&m_catalog, kSetToPrint).Count(); }

    // Whether any file below the test's folder holds `text`.
    bool AnyFileHolds(const std::string& text) const {
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path())) {
            if (entry.is_regular_file() &&
                ReadFileBytes(entry.path()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    static ReferencePrintService* s_service;
    TempDir m_dir;
    // Initialised from m_dir, so it must stay declared after it. Members are destroyed in reverse
    // order, which also means that the environment and the catalog go before the folder they use.
    ScopedUserEnvironment m_user{m_dir.Path()};
    PhotoCatalog m_catalog;
    QWidget m_owner;
    BusyHost m_host;
    RecordingMessages m_messages;
    RecordingOpener m_opener;
    QTimer m_timer;
    std::string m_offeredName;
    QString m_focused;
};

ReferencePrintService* UploadCommandTest::s_service = nullptr;

TEST_F(UploadCommandTest, UploadsTheTabKeepsTheNameAndNeverThePassword) {
    // The answer is armed before Run(), which does not return until the upload is over.
    AnswerLogin(kPassword);
    const UploadOutcome outcome = Run(UploadKind::kOrder);
    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kFinished);
    EXPECT_EQ(outcome.uploaded, 3);
    EXPECT_EQ(TabCount(), 0);
    EXPECT_TRUE(m_messages.texts.empty());
    EXPECT_EQ(m_focused, "UserName");
    EXPECT_EQ(m_host.busy_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(Preferences().ReadString("Login"), kUser);
    // The catalog's database lies in the searched folder too, so it is closed before its files are
    // read.
    m_catalog.Close();
    EXPECT_FALSE(AnyFileHolds(kPassword)) << "the password is never written";
    EXPECT_FALSE(AnyFileHolds(EncodeUrlValue(kPassword)));
    ASSERT_EQ(m_opener.urls.size(), 1u);
    EXPECT_EQ(m_opener.urls[0].find(EncodeUrlValue(kPassword)), std::string::npos);
    // The piece before the space is looked for as well: it would still match if the address held
    // the password with just the space escaped.
    EXPECT_EQ(m_opener.urls[0].find("se&cret"), std::string::npos)
        << "the browser gets a one-time address, not the page with the password";
    EXPECT_EQ(m_opener.urls[0].rfind("http://127.0.0.1:", 0), 0u) << m_opener.urls[0];
}

TEST_F(UploadCommandTest, TheNextLoginOffersTheNameAndAWrongPasswordIsSaid) {
    // A stored name fills the name field, so the dialog starts in the password field and
    // AnswerLogin() types no name. The failed login must leave all three photos in the tab and
    // open no page.
    ASSERT_TRUE(Preferences().WriteString("Login", kUser));
    AnswerLogin("wrong");
    const UploadOutcome outcome = Run(UploadKind::kAlbum);
    EXPECT_EQ(m_offeredName, kUser);
    EXPECT_EQ(m_focused, "Password");
    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kLoginFailed);
    ASSERT_EQ(m_messages.texts.size(), 1u);
    EXPECT_EQ(m_messages.texts[0].rfind("You could not be logged into dotPhoto", 0), 0u);
    EXPECT_EQ(TabCount(), 3);
    EXPECT_EQ(m_host.busy_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_opener.urls.empty());
}

// A service that stalls: the window's Stop ends the job, the photos stay in the tab, and
// no failure is reported for what the user chose.
TEST_F(UploadCommandTest, StopOnAStalledUploadLeavesTheTab) {
    s_service->SetScript("upload=stall");
    AnswerLogin(kPassword);
    QTimer stopper;
    bool clicked = false;
    stopper.setInterval(20);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // The progress window is created inside the command, so no pointer to it can be had
        // beforehand; it is looked up among the top-level windows at each tick until it shows the
        // first photo.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<TransferProgressWindow*>(top);
            // Stopped once the first photo is under way (the stall holds it there).
            if (window && window->isVisible() && window->StopButton() &&
                window->StatusLine() == "Photo 1 of 3") {
                stopper.stop();
                EXPECT_FALSE(m_owner.isEnabled());
                QTest::mouseClick(window->StopButton(), Qt::LeftButton);
                clicked = true;
                return;
            }
        }
    });
    stopper.start();
    const UploadOutcome outcome = Run(UploadKind::kAlbum);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(outcome.ending, UploadOutcome::Ending::kStopped);
    EXPECT_EQ(TabCount(), 3);
    EXPECT_TRUE(m_messages.texts.empty());
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(m_host.busy_changes, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace kestrova::test

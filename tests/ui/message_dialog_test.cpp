/*
 * Drives a real message box from inside its own blocking call. Show does not return until the box
 * is answered, so the tests queue a timer beforehand; it fires while the box is up, notes what it
 * shows and presses a key or button. The value Show returns is then compared with the expected
 * choice. The last test calls Show from a worker thread while the main thread keeps handling
 * events.
 */
#include "ui/dialogs/qt_message_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrova {
namespace {

// Runs `answer` on the box once it is up, and records what the box looked like.
struct Seen {
    QString title;
    QString objectName;
    QString text;
    bool hasCancel = false;
    QString okText;
};

// One way to answer the box and the result Show must give for it; withCancel is passed on to Show.
struct KeyCase {
    const char* name;
    bool withCancel;
    std::function<void(QDialog&)> answer;
    bool ok;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in KeyCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageDialogAnswers : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MessageDialogAnswers, ReturnsTheChoice) {
    const KeyCase& c = GetParam();
    QtMessageDialog dialog;
    auto seen = std::make_shared<Seen>();
    // Must be queued before Show, which blocks. The shared pointer keeps the record alive for as
    // long as the callback exists.
    QTimer::singleShot(0, [seen, &c] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->title = box->windowTitle();
        seen->objectName = box->objectName();
        if (auto* label = box->findChild<QLabel*>("MessageText"))
            seen->text = label->text();
        seen->hasCancel = box->findChild<QPushButton*>("CancelButton") != nullptr;
        if (auto* ok = box->findChild<QPushButton*>("OkButton"))
            seen->okText = ok->text();
        c.answer(*box);
    });
    // The tags and the blank line must reach the label unchanged.
    EXPECT_EQ(dialog.Show("Line one.\n\nLine <b>two</b>.", c.withCancel), c.ok);
    EXPECT_EQ(seen->objectName, "MessageDialog");
    EXPECT_EQ(seen->title, "Kestrova");
    EXPECT_EQ(seen->text, "Line one.\n\nLine <b>two</b>.");
    EXPECT_EQ(seen->okText, "OK");
    EXPECT_EQ(seen->hasCancel, c.withCancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is gone";
}

void Key(QDialog& box, Qt::Key key) {
    QTest::keyClick(&box, key);
}

void Click(QDialog& box, const char* name) {
    QPushButton* button = box.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Without a Cancel button there is nothing to refuse, so dismissing the box counts as OK: Escape
// gives false with Cancel and true alone.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageDialogAnswers,
    ::testing::Values(
        KeyCase{"enter_is_ok", true, [](QDialog& b) { Key(b, Qt::Key_Return); }, true},
        KeyCase{"escape_is_cancel", true, [](QDialog& b) { Key(b, Qt::Key_Escape); }, false},
        KeyCase{"ok_button", true, [](QDialog& b) { Click(b, "OkButton"); }, true},
        KeyCase{"cancel_button", true, [](QDialog& b) { Click(b, "CancelButton"); }, false},
        KeyCase{"closed_is_cancel", true, [](QDialog& b) { b.close(); }, false},
        KeyCase{"alone_enter_is_ok", false, [](QDialog& b) { Key(b, Qt::Key_Enter); }, true},
        KeyCase{"alone_escape_is_ok", false, [](QDialog& b) { Key(b, Qt::Key_Escape); }, true},
        KeyCase{"alone_closed_is_ok", false, [](QDialog& b) { b.close(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageDialog, OwnedByTheGivenWindowAndShowsTheArrowCursor) {
    QWidget owner;
    owner.show();
    QtMessageDialog dialog(&owner);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* parent = nullptr;
    // Starts as the wrong shape, so the check below fails if the callback never ran.
    Qt::CursorShape cursor = Qt::WaitCursor;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        cursor = QApplication::overrideCursor()->shape();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.Show("Sure?", true));
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(cursor, Qt::ArrowCursor);
    // Override cursors form a stack: Show may put an arrow on top but must take off just that one,
    // leaving the wait cursor set above.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the caller's cursor";
    QApplication::restoreOverrideCursor();
}

TEST(MessageDialog, AskedFromAnotherThreadIsShownOnTheGuiThread) {
    QtMessageDialog dialog;
    bool answer = true;
    bool shownOnGui = false;
    QTimer poll;
    // The timer belongs to the main thread, so this runs there and currentThread() is the GUI
    // thread.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shownOnGui = box->thread() == QThread::currentThread();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    poll.start(5);
    std::atomic<bool> done{false};
    std::thread asker([&] {
        answer = dialog.Show("From a worker", true);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The worker's box needs this thread's events, so joining before the loop would leave both
    // threads waiting for each other.
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    asker.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(shownOnGui);
}

} // namespace
} // namespace kestrova

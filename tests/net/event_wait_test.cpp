// A network wait on the GUI thread drops the user's input, except for the window that may
// stop the wait and for windows the work opens meanwhile (a question, a login).

#include "net/event_wait.h"
#include "qt_application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace kestrova {
namespace {

class InputCounter final : public QObject {
public:
    using QObject::QObject;
    int keys = 0;
    int clicks = 0;
    int others = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            ++keys;
        else if (event->type() == QEvent::MouseButtonPress)
            ++clicks;
        else if (event->type() == QEvent::User)
            ++others;
        return QObject::event(event);
    }
};

void PostInput(QObject* target) {
    QCoreApplication::postEvent(target, new QEvent(QEvent::KeyPress));
    QCoreApplication::postEvent(target, new QEvent(QEvent::MouseButtonPress));
    QCoreApplication::postEvent(target, new QEvent(QEvent::User));
}

TEST(EventWait, InputReachesOnlyTheLiveWindowAndWindowsThatTakeInput) {
    InputCounter window;   // the main window, waiting
    InputCounter progress; // its progress window with Stop
    auto* stop = new InputCounter(&progress);
    InputCounter question; // a message box opened during the wait
    question.setProperty(kTakesInputDuringWaits, true);
    auto* button = new InputCounter(&question);

    int passes = 0;
    ASSERT_TRUE(WaitWhileRunningEvents(
        [&] {
            if (passes++ == 0) {
                for (QObject* target : {static_cast<QObject*>(&window), static_cast<QObject*>(stop),
                                        static_cast<QObject*>(button)})
                    PostInput(target);
            }
            return button->others > 0 && stop->others > 0 && window.others > 0;
        },
        &progress));

    EXPECT_EQ(window.keys + window.clicks, 0) << "the waiting window takes no input";
    EXPECT_EQ(stop->keys, 1);
    EXPECT_EQ(stop->clicks, 1);
    EXPECT_EQ(button->keys, 1) << "a question asked during the wait can be answered";
    EXPECT_EQ(button->clicks, 1);

    // After the wait the filter is gone: input reaches every window again.
    PostInput(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.keys, 1);
}

} // namespace
} // namespace kestrova

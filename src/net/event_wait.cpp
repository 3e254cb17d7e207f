#include "net/event_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVariant>

namespace kestrova {

namespace {

// Eats keyboard and mouse input while a network wait runs, as the user cannot act on the
// window meanwhile; everything else is dispatched normally.
class InputDropper final : public QObject {
public:
    explicit InputDropper(QObject* liveWindow) : m_liveWindow(liveWindow) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return !IsInLiveWindow(watched);
        default:
            return false;
        }
    }

private:
    bool IsInLiveWindow(const QObject* object) const {
        // The window system hands input to a top-level's window object first, which has
        // no parent; Qt then delivers it again to the widget under the pointer or with the
        // focus, and that delivery is the one judged here.
        if (object != nullptr && object->isWindowType())
            return true;
        for (; object != nullptr; object = object->parent()) {
            if (object == m_liveWindow || object->property(kTakesInputDuringWaits).toBool())
                return true;
        }
        return false;
    }

    QObject* m_liveWindow;
};

} // namespace

bool WaitWhileRunningEvents(const std::function<bool()>& finished, QObject* liveWindow) {
    QEventLoop loop; // makes sure this thread has an event dispatcher
    if (QThread::currentThread()->eventDispatcher() == nullptr)
        return false;
    InputDropper dropper(liveWindow);
    QCoreApplication* app = QCoreApplication::instance();
    // A filter on the application object sees only events of objects in the application's thread,
    // so waits on other threads install none.
    const bool onAppThread = app != nullptr && app->thread() == QThread::currentThread();
    if (onAppThread)
        app->installEventFilter(&dropper);
    QTimer wake;
    // Without this timer WaitForMoreEvents could sleep on after another thread has set a flag, as
    // that posts no event.
    wake.start(kWaitRecheckMs);
    // The condition is tested first, so one that already holds returns without running any events.
    while (!finished())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (onAppThread)
        app->removeEventFilter(&dropper);
    return true;
}

} // namespace kestrova

#pragma once
// The events by which the user acts on a window: keys, mouse and wheel, touch and tablet,
// drag and drop, the title bar's buttons. Windows that make the user wait (the search and
// print progress windows) drop these for every other window while they work.

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace kestrova {

inline bool IsUserInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// Whether input for `widget` is the waiting window's own: it lies in `window`, or in the
// modal box shown meanwhile (a question asked while the window works is answered there).
inline bool IsInWindowOrItsQuestion(const QWidget* widget, const QWidget* window) {
    const QWidget* modal = QApplication::activeModalWidget();
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == window || (modal != nullptr && w == modal))
            return true;
    return false;
}

} // namespace kestrova

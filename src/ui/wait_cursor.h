#pragma once
// Cursors for a stretch of work on the GUI thread: shown while the guard lives, the
// previous cursor back on every way out, exceptions included. The wait cursor for a long
// step; the arrow over it while a dialog of that step waits for the user.

#include <QApplication>

namespace kestrova {

class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

class WaitCursor : public OverrideCursor {
public:
    WaitCursor() : OverrideCursor(Qt::WaitCursor) {}
};

class ArrowCursor : public OverrideCursor {
public:
    ArrowCursor() : OverrideCursor(Qt::ArrowCursor) {}
};

} // namespace kestrova

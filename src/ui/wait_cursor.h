#pragma once
// The wait cursor for a long step on the GUI thread: shown while the guard lives, the
// previous cursor back on every way out, exceptions included.

#include <QApplication>

namespace kestrova {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace kestrova

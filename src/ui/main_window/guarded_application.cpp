/*
 * Events are delivered inside a try block, and the error kept there is thrown again by
 * RunMessageLoop() once the loop has returned.
 */
#include "ui/main_window/guarded_application.h"

namespace kestrova {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!m_error)
            m_error = std::current_exception();
        exit(0);
        return false;
    }
}

void GuardedApplication::RethrowError() {
    if (!m_error)
        return;
    std::exception_ptr error = m_error;
    m_error = nullptr;
    std::rethrow_exception(error);
}

} // namespace kestrova

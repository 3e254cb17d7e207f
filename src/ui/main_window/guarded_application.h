#pragma once
// The program's QApplication. An error that escapes an event handler cannot cross Qt's
// event loop; this one catches it in notify(), keeps the first, and ends the loop, so
// that the start-up sequence reports it the way it reports every error of the run.
//
// GUI thread only.

#include <QApplication>

#include <exception>

namespace kestrova {

class GuardedApplication final : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    // Throws the kept error, once; nothing when none was kept.
    void RethrowError();

private:
    std::exception_ptr m_error;
};

} // namespace kestrova

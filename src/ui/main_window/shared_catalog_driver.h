#pragma once
// SharedCatalogDriver: a catalog on a server shared with other programs and machines, on the
// window's event loop. Other programs' commits arrive on the catalog's socket (a socket
// notifier) and reach the windows as change events at once; photos they added or removed
// rebuild the filmstrip's set, gathered, keeping the current photo. A server that goes
// away leaves the catalog readable from what the windows hold and every change refused
// with a message saying so (shown once); the connection is tried again every few seconds,
// and its return is said too. For a catalog file it does nothing.
//
// GUI thread only.

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace kestrova {

class MainWindow;
class ProgramSession;

class SharedCatalogDriver final : public QObject {
    Q_OBJECT
public:
    SharedCatalogDriver(ProgramSession& session, MainWindow& window);
    ~SharedCatalogDriver() override;

private:
    void Receive();
    void WatchSocket();
    void CheckConnection();
    void ShowNotice(const QString& objectName, const std::string& text);

    ProgramSession& m_session;
    MainWindow& m_window;
    QSocketNotifier* m_notifier = nullptr;
    int m_socket = -1;
    QTimer m_connection; // the server's presence, checked
    bool m_away = false;
};

} // namespace kestrova

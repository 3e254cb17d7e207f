#pragma once
// DeviceImportDriver: offers to import when a camera, a phone or a card appears while the
// program runs (discovery/device_watch.h on socket notifiers). On yes it reads the device
// under a progress window (Stop ends the reading), shows DeviceImportDialog, and copies
// and records what the user ticked under a progress window with Stop, with the main window
// busy meanwhile; then the strip shows the new roll, and a message says how many were
// imported or why the import ended. The destination and the pattern chosen are kept in the
// preferences DeviceImportFolder and DeviceImportPattern.
//
// GUI thread only. Blocks on the device while it reads and copies (the progress windows
// keep painting).

#include "discovery/device_watch.h"

#include <QObject>

#include <memory>

namespace kestrova {

class MainWindow;
class ProgramSession;

class DeviceImportDriver final : public QObject {
    Q_OBJECT
public:
    DeviceImportDriver(ProgramSession& session, MainWindow& window,
                       std::unique_ptr<DeviceWatch> watch = nullptr);
    ~DeviceImportDriver() override;

    // Offers the import from one device (what an arrival does).
    void Offer(const DeviceArrival& device);

private:
    void Look();

    ProgramSession& m_session;
    MainWindow& m_window;
    std::unique_ptr<DeviceWatch> m_watch;
    bool m_offering = false;
    bool m_lookAgain = false; // a change came while an offer was open
};

} // namespace kestrova

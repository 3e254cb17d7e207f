#pragma once
// LiveLibraryDriver: runs the live library (discovery/live_library.h) on the window's event
// loop. Its descriptors become socket notifiers and its next wake-up a timer; after a change
// the filmstrip's set is rebuilt (MainWindow::RebuildStripSetSoon: gathered, keeping the
// current photo), and a message about a watched folder that went away is shown without
// stopping the user.
// The folders followed are the folder list and the pictures folder, taken again when the
// folder list changes. While the window is busy (a copy run, an upload) nothing runs.
//
// GUI thread only; the live library's workers read photo files on their own threads.

#include "catalog/catalog_events.h"
#include "discovery/live_library.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace kestrova {

class MainWindow;
class ProgramSession;

class LiveLibraryDriver final : public QObject {
    Q_OBJECT
public:
    LiveLibraryDriver(ProgramSession& session, MainWindow& window,
                      LiveLibraryOptions options = DefaultOptions());
    ~LiveLibraryDriver() override;

    // The options of the program: the re-scan interval from the preference RescanMinutes
    // (kDefaultRescanMinutes when unset or below 1).
    static LiveLibraryOptions DefaultOptions();

    LiveLibrary& Library() { return *m_library; }

private:
    void Run();
    void WatchFolders();
    void ShowNotice(const std::string& text);

    ProgramSession& m_session;
    MainWindow& m_window;
    std::unique_ptr<LiveLibrary> m_library;
    std::vector<QSocketNotifier*> m_notifiers;
    QTimer m_wake;
    CatalogSubscription m_folderListChanges;
};

} // namespace kestrova

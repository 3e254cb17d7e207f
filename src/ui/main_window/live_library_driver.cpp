/*
 * Runs the LiveLibrary from the GUI's event loop. Descriptor activity, the wake timer and a new
 * folder list all lead to Run, which lets the library work and sets the timer by the wait it
 * returns. Results come back through two callbacks: changes rebuild the strip, notices open a box.
 * A text change in the catalog leads to WatchFolders, which hands over the folders afresh.
 */
#include "ui/main_window/live_library_driver.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "discovery/import_coordinator.h"
#include "discovery/photo_folders.h"
#include "discovery/program_startup.h"
#include "ui/main_window/program_window.h"

#include <QMessageBox>
#include <QSocketNotifier>

namespace kestrova {

namespace {

// While the window is busy, how often the library asks again.
constexpr int kBusyRetryMs = 500;

} // namespace

LiveLibraryOptions LiveLibraryDriver::DefaultOptions() {
    LiveLibraryOptions options;
    std::int32_t minutes = kDefaultRescanMinutes;
    if (Preferences().Exists(kRescanMinutesPreference))
        minutes = Preferences().ReadInt(kRescanMinutesPreference);
    // A stored 0 or -5 gives the default interval, a stored 15 gives 15 minutes.
    if (minutes < 1)
        minutes = kDefaultRescanMinutes;
    options.rescanInterval = std::chrono::minutes(minutes);
    return options;
}

LiveLibraryDriver::LiveLibraryDriver(ProgramSession& session, MainWindow& window,
                                     LiveLibraryOptions options)
    : QObject(&window), m_session(session), m_window(window) {
    setObjectName("LiveLibrary");
    options.removableMedia = session.RemovableMedia();
    m_library = std::make_unique<LiveLibrary>(session.Catalog(), session.Cache(), options);
    // Both callbacks are set before WatchFolders makes the first Run at the end of the
    // constructor. A report in which nothing changed leaves the strip alone.
    m_library->changed = [this](const LiveLibraryReport& report) {
        if (report.added || report.moved || report.missing || report.found || report.rollAdvanced)
            m_window.RebuildStripSetSoon();
    };
    m_library->notice = [this](const std::string& text) { ShowNotice(text); };

    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, [this] { Run(); });
    for (const int fd : m_library->Descriptors()) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { Run(); });
        m_notifiers.push_back(notifier);
    }
    // The folder list is a persisted list: its changes come as shared texts.
    m_folderListChanges =
        session.Catalog().Events().Subscribe([this](const CatalogChangeSet& changes) {
            for (const CatalogEvent& change : changes)
                if (change.kind == CatalogEventKind::TextsChanged) {
                    // Queued, so that the folders are read after the catalog has finished
                    // reporting, not in the middle of it. The return makes this one call per
                    // change set, however many texts changed.
                    QMetaObject::invokeMethod(
                        this, [this] { WatchFolders(); }, Qt::QueuedConnection);
                    return;
                }
        });
    WatchFolders();
}

LiveLibraryDriver::~LiveLibraryDriver() = default;

void LiveLibraryDriver::WatchFolders() {
    std::vector<std::string> folders;
    StringList& list = m_session.Coordinator().FolderList();
    for (std::int32_t i = 0, count = list.Count(); i < count; ++i)
        folders.push_back(list.Item(i));
    folders.push_back(MyPicturesFolder());
    if (m_session.RemovableMedia())
        folders.push_back(m_session.Coordinator().ProgramDriveRoot());
    m_library->Watch(folders);
    // Runs at once, so the new folders need not wait for the timer or a descriptor.
    Run();
}

void LiveLibraryDriver::Run() {
    if (m_window.IsBusy()) {
        // Starting the timer again replaces a wait still pending, so there is at most one wake-up
        // ahead.
        m_wake.start(kBusyRetryMs);
        return;
    }
    std::optional<std::chrono::milliseconds> wait;
    try {
        wait = m_library->Run();
    } catch (const std::exception& e) {
        // A catalog that cannot be written now (another program holds it): tried again.
        WriteLog("Watched folders: %s\n", e.what());
        wait = std::chrono::milliseconds(kBusyRetryMs);
    }
    // QTimer takes an int, so longer waits are cut to its maximum, about 24.8 days: a wait of 30
    // days (2,592,000,000 ms) wakes early, and that Run sets the next one. No wait at all stops
    // the timer, leaving the descriptors and folder changes to trigger the next Run.
    if (wait)
        m_wake.start(static_cast<int>(std::min<std::int64_t>(wait->count(), INT32_MAX)));
    else
        m_wake.stop();
}

void LiveLibraryDriver::ShowNotice(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(ExpandBrandText("%1")),
                                QString::fromStdString(text), QMessageBox::Ok, &m_window);
    box->setObjectName("LiveLibraryNotice");
    // The box is shown without waiting, so the library's callback returns at once; nothing here
    // keeps the pointer, and closing the box deletes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace kestrova

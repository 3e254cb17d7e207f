/*
 * Keeps the window in step with a server catalog by two routes: a socket notifier that fires when
 * other programs' changes arrive, and a timer that checks the connection every three seconds. Both
 * can end in CheckConnection, where m_away turns a lasting loss into a single notice and its end
 * into another. A loss drops the notifier, and a return makes a new one and rebuilds the strip's
 * set.
 */
#include "ui/main_window/shared_catalog_driver.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "discovery/program_startup.h"
#include "ui/main_window/program_window.h"

#include <QMessageBox>
#include <QSocketNotifier>

namespace kestrova {

namespace {

constexpr int kConnectionCheckMs = 3000;

} // namespace

SharedCatalogDriver::SharedCatalogDriver(ProgramSession& session, MainWindow& window)
    : QObject(&window), m_session(session), m_window(window) {
    if (!session.Catalog().OnServer())
        return;
    connect(&m_connection, &QTimer::timeout, this, [this] { CheckConnection(); });
    m_connection.start(kConnectionCheckMs);
    WatchSocket();
}

SharedCatalogDriver::~SharedCatalogDriver() = default;

void SharedCatalogDriver::WatchSocket() {
    const int socket = m_session.Catalog().ChangesFromOthersSocket();
    // Nothing changes while the same socket is already watched. After a loss the notifier is null,
    // so even a reused socket number gets a new one.
    if (socket == m_socket && m_notifier != nullptr)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    m_socket = socket;
    if (socket < 0)
        return;
    m_notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Receive(); });
}

void SharedCatalogDriver::Receive() {
    // Declared outside the try block, so sets received before an exception are still handled
    // below.
    std::vector<CatalogChangeSet> sets;
    try {
        m_session.Catalog().ReceiveChangesFromOthers(&sets);
    } catch (const std::exception& e) {
        WriteLog("Changes of other programs: %s\n", e.what());
    }
    for (const CatalogChangeSet& set : sets) {
        for (const CatalogEvent& event : set) {
            // These kinds can change which photos the strip shows. Calling once per event is
            // cheap, because the window gathers the requests into one rebuild.
            if (event.kind == CatalogEventKind::PhotosAdded ||
                event.kind == CatalogEventKind::PhotosRemoved ||
                event.kind == CatalogEventKind::MissingChanged)
                m_window.RebuildStripSetSoon();
        }
    }
    // A connection found lost while reading is dealt with now, not at the next timer tick.
    if (!m_session.Catalog().IsConnectedToServer())
        CheckConnection();
}

void SharedCatalogDriver::CheckConnection() {
    PhotoCatalog& catalog = m_session.Catalog();
    const bool connected = catalog.KeepServerConnection();
    if (!connected && !m_away) {
        m_away = true;
        delete m_notifier;
        m_notifier = nullptr;
        m_socket = -1;
        ShowNotice("ServerAwayNotice", catalog.ReadOnlyReason());
    } else if (connected && m_away) {
        // Changes made during the absence may not have come through the old socket, so the set is
        // built again as well.
        m_away = false;
        WatchSocket();
        m_window.RebuildStripSetSoon();
        ShowNotice("ServerBackNotice",
                   catalog.Path() + ": the catalog's server is back; changes are kept again");
    }
}

void SharedCatalogDriver::ShowNotice(const QString& objectName, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(ExpandBrandText("%1")),
                                QString::fromStdString(text), QMessageBox::Ok, &m_window);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace kestrova

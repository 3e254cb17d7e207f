#include "discovery/program_startup.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/program_medium.h"
#include "app/string_table.h"
#include "catalog/catalog_snapshots.h"
#include "discovery/embedding_pass.h"
#include "discovery/photo_folders.h"
#include "platform/special_folders.h"

#include <exception>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr int kDiskNotWritable = 118;
constexpr int kProblemMessage = 134;
constexpr int kCatalogFileName = 107;
constexpr int kOpenThisComputerInsteadText = 23423;

std::string ProblemText(const std::string& what) {
    return FillMessage(LoadBrandText(kProblemMessage), {what});
}

// The message of a damaged catalog file (the catalog's damage messages begin with the
// file's path and say "damaged") names the newest snapshot and how to put it back, unless
// it does already.
std::string WithSnapshotAdvice(const std::string& what) {
    if (!PhotoCatalog::ChosenServer().empty())
        return what;
    const std::string path = ProgramCatalogPath();
    if (what.rfind(path + ":", 0) != 0 || what.find("damaged") == std::string::npos ||
        what.find(SnapshotFolder(path)) != std::string::npos)
        return what;
    return what + "\n\n" + SnapshotAdvice(path);
}

// Ends the progress window's thread, once, before anything else is shown or closed.
void StopProgress(std::unique_ptr<StartupProgressWindow>& progress, ProgramSession& session) {
    if (!progress)
        return;
    // The coordinator lets go of the window before it stops, so that it does not report to a
    // stopped window. Moving the pointer out leaves `progress` null, which makes a later call from
    // a catch block return at once.
    session.Coordinator().SetProgress(nullptr);
    std::unique_ptr<StartupProgressWindow> stopping = std::move(progress);
    stopping->Stop();
}

} // namespace

ProgramSession::ProgramSession(MessageDialog& messages)
    : m_messages(messages), m_coordinator(m_catalog, m_cache, messages) {}

ProgramSession::~ProgramSession() = default;

ProgramSession::Opening ProgramSession::Open(bool withThumbnails, bool offerThisComputer) {
    m_removableMedia = SettleProgramMedium();
    m_coordinator.SetRemovableMediaMode(m_removableMedia);
    WriteLogText("Opening Database...\n");
    if (m_removableMedia && !CanWriteToFolder(ProgramFolder())) {
        m_messages.Show(LoadBrandText(kDiskNotWritable), false);
        return Opening::DiskNotWritable;
    }
    bool opened = false;
    try {
        opened = m_catalog.OpenAtStartup(&m_messages);
    } catch (const std::runtime_error& error) {
        if (!offerThisComputer || PhotoCatalog::ChosenServer().empty() ||
            !m_messages.Show(FillMessage(LoadString(kOpenThisComputerInsteadText), {error.what()}),
                             true))
            throw;
        WriteLog("The catalog on the server was not opened (%s); this computer's is.\n",
                 error.what());
        opened = m_catalog.OpenFileAtStartup(&m_messages);
    }
    if (!opened)
        return Opening::Failed;
    if (withThumbnails)
        m_cache.Open(m_catalog.ThumbnailCachePath(), m_catalog.CatalogGuid());
    return Opening::Opened;
}

std::string ProgramSession::RunStartupImport() {
    WriteLogText("Starting import cycle...\n");
    m_coordinator.HideRemovableFolders();
    return m_coordinator.StartupImport();
}

std::string ProgramCatalogPath() {
    return PhotoCatalog::CatalogFolder() + "/" + LoadString(kCatalogFileName);
}

int StartupSequence::Run(const std::string& commandLine) {
    MessageDialog& messages = m_windows.Messages();
    ProgramSession session(messages);
    std::unique_ptr<StartupProgressWindow> progress;
    std::unique_ptr<StartupMainWindow> mainWindow;
    // Shut-down frees the preference store before the main window and the catalog go.
    const auto shutDown = [&] {
        SetProcessPreferenceStore(nullptr);
        mainWindow.reset();
    };

    ProgramSession::Opening opening = ProgramSession::Opening::Failed;
    try {
        opening = session.Open(true, true);
    } catch (const std::exception& error) {
        // A catalog that cannot be read at all: the user learns why before the run ends.
        WriteLog("Opening the catalog failed: %s\n", error.what());
        messages.Show(ProblemText(WithSnapshotAdvice(error.what())), false);
    }
    if (opening == ProgramSession::Opening::DiskNotWritable) {
        shutDown();
        return 0;
    }
    if (opening != ProgramSession::Opening::Opened) {
        shutDown();
        return -1;
    }

    WriteLogText("====================================\n");
    WriteLogText(ExpandBrandText("Starting %1, Version %2\n"));
    try {
        progress = m_windows.CreateProgressWindow();
        if (progress)
            progress->UseThumbnailCache(&session.Cache());
        session.Coordinator().SetProgress(progress.get());
        session.Coordinator().RefreshMissing();
        RunEmbeddingPassIfNeeded(session.Catalog(), messages, progress.get());
        if (progress && !progress->IsVisible())
            progress->ShowNow();
        mainWindow = m_windows.CreateMainWindow(session);
        if (!mainWindow)
            throw std::runtime_error("Could not create the main window.");
        StopProgress(progress, session);
        WriteLogText("Import completed. Creating main window.\n");
        mainWindow->PostCommandLine(commandLine);
        const int code = mainWindow->RunMessageLoop();
        WriteLogText("Gracefully closing.\n");
        shutDown();
        // A clean end keeps the day's copy of the catalog (read from a connection of its
        // own; a failure is logged and never keeps the program from ending).
        TakeDailySnapshotQuietly(session.Catalog().Place());
        return code;
    } catch (const std::exception& error) {
        WriteLogText("Exception caught.\n");
        StopProgress(progress, session);
        messages.Show(ProblemText(WithSnapshotAdvice(error.what())), false);
    } catch (...) {
        WriteLogText("\r\rUnhandled exception caught.\n");
        // The progress thread must end before its object goes, whatever was thrown.
        StopProgress(progress, session);
    }
    shutDown();
    return 0;
}

} // namespace kestrova

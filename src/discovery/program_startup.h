#pragma once
// The start-up of the program, and the one way every program opens the catalog.
//
// ProgramSession settles the medium (removable-media mode and the preference store, see
// SettleProgramMedium), tests a removable medium for writing, and opens the catalog and
// the thumbnail cache the way start-up does. The desktop program and every kestrova-cli
// command that opens a catalog go through it, so that all of them use the same catalog,
// beside the program on an Active Disk and in the data folder otherwise.
//
// StartupSequence::Run is the desktop program's start-up, message loop and shut-down.
// What needs a window (the progress window and the main window) comes in through
// StartupWindows, messages through its MessageDialog, so the sequence runs and is tested
// without a display.
//
// Main thread only; blocks on the file system and the catalog.

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_coordinator.h"
#include "discovery/import_progress.h"

#include <memory>
#include <string>

namespace kestrova {

class MessageDialog;

// The catalog, the thumbnail cache and the import coordinator of one run of a program.
class ProgramSession {
public:
    enum class Opening {
        Opened,
        // The catalog or the thumbnail cache cannot be opened; the catalog has told the
        // user why (a catalog too new, for example) through the session's MessageDialog.
        Failed,
        // Removable-media mode and the program's folder cannot be written: string 118 has
        // been shown.
        DiskNotWritable,
    };

    // Nothing is opened yet; `messages` receives what opening has to tell the user and is
    // the import coordinator's message dialog.
    explicit ProgramSession(MessageDialog& messages);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Settles the medium, logs "Opening Database...\n", tests a removable medium for
    // writing ("x###x" in the program's folder) and opens the catalog with the start-up
    // procedure, then (with `withThumbnails`) the thumbnail cache beside it. The
    // writability test comes first so that a write-protected medium is reported as such
    // rather than as a catalog that cannot be created. Throws std::runtime_error or
    // std::domain_error when a file cannot be read at all.
    //
    // With `offerThisComputer` (the desktop program), a catalog on a server that cannot be
    // opened (the server away, a password it asks for) is named with the reason and the
    // question whether to open this computer's catalog for this run; the kept choice of
    // the server stays. Without it (kestrova-cli, whose --catalog must be what it changes)
    // the failure is thrown.
    Opening Open(bool withThumbnails = true, bool offerThisComputer = false);

    bool RemovableMedia() const { return m_removableMedia; }
    PhotoCatalog& Catalog() { return m_catalog; }
    ThumbnailCache& Cache() { return m_cache; }
    ImportCoordinator& Coordinator() { return m_coordinator; }
    MessageDialog& Messages() { return m_messages; }

    // The import the main window's creation runs: logs "Starting import cycle...\n", takes
    // removable folders off the folder list and runs the start-up import. Returns the
    // folder to show first ("" = all folders).
    std::string RunStartupImport();

private:
    MessageDialog& m_messages;
    bool m_removableMedia = false;
    PhotoCatalog m_catalog;
    ThumbnailCache m_cache;
    ImportCoordinator m_coordinator;
};

// The catalog folder and file name a failed opening names in its error text.
std::string ProgramCatalogPath();

// The splash-and-progress window of the first import, with its own thread. Created
// hidden; shows itself at the first report.
class StartupProgressWindow : public ImportProgress {
public:
    // Where the window finds the thumbnails of the photos reported to it (the session's
    // open cache, which outlives the window). Without one it shows no thumbnails.
    virtual void UseThumbnailCache(ThumbnailCache* cache) = 0;
    virtual bool IsVisible() const = 0;
    // Shows the window and paints it at once.
    virtual void ShowNow() = 0;
    // Ends the window's thread and waits for it without a time limit. Called once.
    virtual void Stop() = 0;
};

// The main window as start-up sees it.
class StartupMainWindow {
public:
    virtual ~StartupMainWindow() = default;
    // Takes a command line (this process's, or one a second instance handed over) as a
    // request to import a folder or view a photo.
    virtual void PostCommandLine(const std::string& commandLine) = 0;
    // Runs the message loop until the quit message arrives; returns its code.
    virtual int RunMessageLoop() = 0;
};

// What start-up needs from the desktop.
class StartupWindows {
public:
    virtual ~StartupWindows() = default;
    // The program's message box.
    virtual MessageDialog& Messages() = 0;
    // The progress window in its splash form, hidden, with its thread started. Nullptr
    // when there is none.
    virtual std::unique_ptr<StartupProgressWindow> CreateProgressWindow() = 0;
    // Creates the main window over `session`; its creation runs the start-up import
    // (ProgramSession::RunStartupImport), shows the window and brings it to the front.
    // Nullptr when the window cannot be created.
    virtual std::unique_ptr<StartupMainWindow> CreateMainWindow(ProgramSession& session) = 0;
};

class StartupSequence {
public:
    explicit StartupSequence(StartupWindows& windows) : m_windows(windows) {}

    // Opens the catalog (see ProgramSession::Open), refreshes the Missing flags, offers
    // the one-time embedding pass, creates the main window, hands it `commandLine`, runs
    // the message loop and shuts down (the process-wide preference store is freed).
    // Returns -1 when the catalog cannot be opened, 0 when the program's disk cannot be
    // written in removable-media mode or after an error was reported, and otherwise the
    // message loop's quit code. An error raised after the catalog is open is logged
    // ("Exception caught.\n"), shown with string 134 and ends the run with 0; anything
    // else thrown is logged ("\r\rUnhandled exception caught.\n") and ends it with 0.
    int Run(const std::string& commandLine);

private:
    StartupWindows& m_windows;
};

} // namespace kestrova

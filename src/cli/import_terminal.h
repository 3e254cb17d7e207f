#pragma once
// What the import, folder and embedding commands of kestrova-cli share: the user's
// catalog and thumbnail cache opened the way the program starts, questions asked on the
// terminal, and a progress bar on the terminal that Ctrl-C cancels like "Stop Searching".

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "cli/interrupt_request.h"
#include "discovery/import_progress.h"
#include "discovery/import_scanner.h"
#include "discovery/program_startup.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace kestrova::cli {

// Collects what opening the catalog would have shown in a message box, as one line for a
// command's error message.
class OneLineDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The program's catalog and, unless asked not to, its thumbnail cache, opened through the
// same session as the desktop program's start-up: the same medium decision, preference
// store and catalog folder. Throws with the catalog's path (or, on a write-protected
// removable medium, the program's folder) and the reason when they cannot be opened.
class OpenedCatalog {
public:
    explicit OpenedCatalog(bool withThumbnails = true);

private:
    OneLineDialog m_dialog;
    ProgramSession m_session;

public:
    const bool removableMedia;
    PhotoCatalog& catalog;
    ThumbnailCache& cache;
};

// The catalog an OpenedCatalog of this run opened (empty when none did): the one whose
// daily snapshot a clean exit takes.
const CatalogPlace& CatalogOpenedByThisRun();

// Asks on the terminal: "TEXT [OK/Cancel]". With `answerYes` every question is answered
// OK without asking; without a terminal on stdin, questions with Cancel are answered
// Cancel (and the text is shown on stderr), so scripts never hang.
class TerminalDialog final : public MessageDialog {
public:
    explicit TerminalDialog(bool answerYes) : m_answerYes(answerYes) {}
    bool Show(const std::string& text, bool withCancel) override;

private:
    bool m_answerYes;
};

// A progress bar on stderr when it is a terminal (count, photos per second, the current
// file), nothing otherwise. While it lives, Ctrl-C sets the cancellation flag instead of
// ending the program; a second Ctrl-C ends it at once.
class TerminalProgress final : public ImportProgress {
public:
    explicit TerminalProgress(MessageDialog* owner);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    bool SetTotal(std::int32_t count) override;
    bool Step(std::int32_t index, bool withThumbnail, const AssetRef& photo) override;
    bool IsCancelled() const override;
    MessageDialog* Owner() override { return m_owner; }
    // Ends the bar's line.
    void Finish();

private:
    void Draw(const std::string& current);

    MessageDialog* m_owner;
    bool m_terminal;
    std::int32_t m_total = 0;
    std::int32_t m_done = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    bool m_drawn = false;
    InterruptRequest m_interrupt;
};

// Names on stderr what the import could not read ("kestrova-cli COMMAND: could not read N
// items:" and one "  PATH: REASON" line each); nothing when all was read.
void ReportUnreadable(const std::string& command, const std::vector<UnreadableItem>& items);

// An absolute, normalised folder or file path without trailing "/" for a path typed on the
// command line.
std::string AbsolutePath(const std::string& path);

} // namespace kestrova::cli

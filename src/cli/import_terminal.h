#pragma once
// What the import, folder and embedding commands of kestrova-cli share: the user's
// catalog and thumbnail cache opened the way the program starts, questions asked on the
// terminal, and a progress bar on the terminal that Ctrl-C cancels like "Stop Searching".

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_progress.h"
#include "discovery/import_scanner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace kestrova::cli {

// The catalog and the thumbnail cache of the data folder, opened as at start-up, after
// deciding removable-media mode and installing the process-wide preference store as
// start-up does. Throws with the catalog's path and the reason when either cannot be
// opened.
struct OpenedCatalog {
    OpenedCatalog();
    bool removableMedia = false;
    PhotoCatalog catalog;
    ThumbnailCache cache;
};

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
    struct sigaction m_previous {};
};

// Names on stderr what the import could not read ("kestrova-cli COMMAND: could not read N
// items:" and one "  PATH: REASON" line each); nothing when all was read.
void ReportUnreadable(const std::string& command, const std::vector<UnreadableItem>& items);

// An absolute, normalised folder or file path without trailing "/" for a path typed on the
// command line.
std::string AbsolutePath(const std::string& path);

} // namespace kestrova::cli

/*
 * Connects the commands to the catalog and the terminal. Constructing an OpenedCatalog opens the
 * session, asking once for a server password if one is needed, and turns a failure into an
 * exception carrying the text OneLineDialog caught. TerminalDialog puts questions to the user,
 * while TerminalProgress draws a bar on stderr and reports Ctrl-C through the return values of
 * SetTotal and Step, so the work has to check them to stop.
 */
#include "cli/import_terminal.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "catalog/postgres_database.h"
#include "cli/password_prompt.h"
#include "platform/special_folders.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova::cli {
namespace {} // namespace

// Flattens the message: line breaks become spaces and runs of spaces shrink to one, so "Disk
// full.\n\nRetry?" is kept as "Disk full. Retry?". Each call replaces the previous text, and the
// answer is Cancel because nobody is asked.
bool OneLineDialog::Show(const std::string& text, bool) {
    m_text.clear();
    for (char c : text) {
        if (c == '\n')
            c = ' ';
        if (c == ' ' && !m_text.empty() && m_text.back() == ' ')
            continue;
        m_text += c;
    }
    return false;
}

namespace {

ProgramSession::Opening OpenAskingThePassword(ProgramSession& session, bool withThumbnails) {
    try {
        return session.Open(withThumbnails);
    } catch (const ServerPasswordNeeded& needed) {
        // Neither the address nor ~/.pgpass had it: ask, once, and keep it in memory only.
        std::string password;
        if (!ReadPassword("Password for " + DisplayLocation(PhotoCatalog::ChosenServer()) + ": ",
                          password) ||
            password.empty())
            throw std::runtime_error(std::string(needed.what()) +
                                     " (none was given; ~/.pgpass or PGPASSFILE can hold it)");
        session.Catalog().SetServerPassword(std::move(password));
        // This call is outside the try block, so a second ServerPasswordNeeded reaches the caller
        // instead of another prompt.
        return session.Open(withThumbnails);
    }
}

ProgramSession& Opened(ProgramSession& session, const OneLineDialog& dialog, bool withThumbnails) {
    switch (OpenAskingThePassword(session, withThumbnails)) {
    case ProgramSession::Opening::Opened:
        return session;
    case ProgramSession::Opening::DiskNotWritable:
        throw std::runtime_error(ProgramFolder() + ": " + dialog.Text());
    case ProgramSession::Opening::Failed:
        break;
    }
    const std::string server = PhotoCatalog::ChosenServer();
    throw std::runtime_error((server.empty() ? ProgramCatalogPath() : DisplayLocation(server)) +
                             ": " + dialog.Text());
}

} // namespace

namespace {
std::string g_openedCatalog;
} // namespace

// Members initialise in their declared order: the dialog and session come first, and
// removableMedia opens the session before catalog and cache are fetched from it. Opened throws on
// failure, so the path below is recorded only for a catalog that did open.
OpenedCatalog::OpenedCatalog(bool withThumbnails)
    : m_session(m_dialog),
      removableMedia(Opened(m_session, m_dialog, withThumbnails).RemovableMedia()),
      catalog(m_session.Catalog()), cache(m_session.Cache()) {
    g_openedCatalog = catalog.Path();
}

const std::string& CatalogOpenedByThisRun() {
    return g_openedCatalog;
}

bool TerminalDialog::Show(const std::string& text, bool withCancel) {
    if (m_answerYes || !withCancel) {
        std::cerr << text << "\n";
        return true;
    }
    if (!isatty(STDIN_FILENO)) {
        std::cerr << text << "\n(no terminal to answer on: Cancel; --yes answers OK)\n";
        return false;
    }
    // Asks again after an answer it does not recognise, an empty line included; end of input
    // counts as Cancel.
    for (;;) {
        std::cerr << text << "\n[OK/Cancel] " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer))
            return false;
        for (char& c : answer)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer == "ok" || answer == "o" || answer == "y" || answer == "yes")
            return true;
        if (answer == "cancel" || answer == "c" || answer == "n" || answer == "no")
            return false;
    }
}

TerminalProgress::TerminalProgress(MessageDialog* owner)
    : m_owner(owner), m_terminal(isatty(STDERR_FILENO) != 0),
      m_start(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    Finish();
}

bool TerminalProgress::IsCancelled() const {
    return m_interrupt.Requested();
}

bool TerminalProgress::SetTotal(std::int32_t count) {
    m_total = count;
    m_done = 0;
    // The clock restarts with each total, so the rate in Draw covers only the current count.
    m_start = std::chrono::steady_clock::now();
    return !IsCancelled();
}

bool TerminalProgress::Step(std::int32_t index, bool, const AssetRef& photo) {
    m_done = index + 1;
    const auto now = std::chrono::steady_clock::now();
    // Redrawing costs a write to the terminal: at most ten times a second, and the last.
    if (m_terminal && (m_done == m_total || now - m_lastDraw > std::chrono::milliseconds(100))) {
        m_lastDraw = now;
        Draw(photo.IsValid() ? photo.FileName() : std::string());
    }
    return !IsCancelled();
}

void TerminalProgress::Draw(const std::string& current) {
    constexpr int kWidth = 30;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // Rounds down: 5 of 20 gives 7.5, so 7 marks and 23 spaces. A total of 0 draws an empty bar
    // and avoids the division.
    const int filled =
        m_total > 0 ? static_cast<int>(static_cast<double>(m_done) * kWidth / m_total) : 0;
    std::string name = current;
    // A 50-byte name becomes "..." plus its last 37 bytes, 40 in all, matching the padded field
    // below, which blanks out what a longer earlier name left on the line.
    if (name.size() > 40)
        name = "..." + name.substr(name.size() - 37);
    char line[256];
    std::snprintf(line, sizeof line, "\r[%s%s] %d/%d  %.1f photos/s  %-40s",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), m_done,
                  m_total, seconds > 0 ? m_done / seconds : 0.0, name.c_str());
    std::cerr << line << std::flush;
    m_drawn = true;
}

void TerminalProgress::Finish() {
    if (m_drawn)
        std::cerr << "\n" << std::flush;
    // Cleared so that the destructor's call prints no second line break after an explicit Finish.
    m_drawn = false;
}

void ReportUnreadable(const std::string& command, const std::vector<UnreadableItem>& items) {
    if (items.empty())
        return;
    std::cerr << "kestrova-cli " << command << ": could not read " << items.size()
              << (items.size() == 1 ? " item" : " items") << ":\n";
    for (const UnreadableItem& item : items)
        std::cerr << "  " << item.path << ": " << item.reason << "\n";
}

std::string AbsolutePath(const std::string& path) {
    std::string text = std::filesystem::absolute(path).lexically_normal().string();
    // The size test keeps the root "/" itself from being emptied.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace kestrova::cli

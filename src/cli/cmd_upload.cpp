// kestrova-cli upload --album|--order [--user NAME] [--open]: the Print tab's photos sent
// to the print service (host: preference "PrintServiceHost"), as the tab's "Upload" and
// "Order Prints" buttons do. The password is asked on the terminal without echo; when
// stdin is not a terminal, its first line is the password (for scripts and tests). It is
// kept in memory for this job only. Ctrl-C stops like the progress window's Stop button.
//
// Prints on stdout, tab-separated: "uploaded N", "left N", "album NAME" (album uploads)
// and "page URL" with the password shown as "***" when a result page was opened. With
// --open the page is also opened in the desktop's browser.

#include "app/preference_store.h"
#include "catalog/photo_set.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/interrupt_request.h"
#include "cli/net_command_support.h"
#include "cli/password_prompt.h"
#include "net/page_handoff.h"
#include "net/print_service_client.h"
#include "net/upload_job.h"
#include "net/web_address.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace kestrova::cli {

namespace {

// The progress window on the terminal: one line per photo, a live percentage when
// stderr is a terminal. Ctrl-C asks to stop.
class TerminalUploadProgress final : public TransferProgress {
public:
    TerminalUploadProgress() : m_terminal(isatty(STDERR_FILENO) != 0) {}
    ~TerminalUploadProgress() override {
        if (m_terminal && m_count > 0)
            std::cerr << "\n";
    }
    TerminalUploadProgress(const TerminalUploadProgress&) = delete;
    TerminalUploadProgress& operator=(const TerminalUploadProgress&) = delete;

    bool SetPhotoCount(int count) override {
        m_count = count;
        std::cerr << count << " photos to upload\n";
        return !IsCancelled();
    }
    bool BeginPhoto(int index, const TransferPhoto& photo) override {
        m_index = index;
        m_name = photo.fileName;
        if (m_terminal)
            std::cerr << "\n";
        std::cerr << "Photo " << index + 1 << " of " << m_count << ": " << m_name
                  << (m_terminal ? "" : "\n") << std::flush;
        return !IsCancelled();
    }
    bool SetPhotoPercent(int percent) override {
        if (m_terminal && m_count > 0) {
            const int overall = (percent + m_index * 100) / m_count;
            std::cerr << "\rPhoto " << m_index + 1 << " of " << m_count << ": " << m_name << "  "
                      << percent << "% (overall " << overall << "%)   " << std::flush;
        }
        return !IsCancelled();
    }
    bool IsCancelled() override { return m_interrupt.Requested(); }

private:
    bool m_terminal;
    InterruptRequest m_interrupt;
    int m_count = 0;
    int m_index = 0;
    std::string m_name;
};

class TerminalUploadHost final : public UploadJobHost {
public:
    explicit TerminalUploadHost(std::optional<std::string> userName)
        : m_userName(std::move(userName)) {}

    bool AskLogin(PrintServiceClient&, std::string& userName, std::string& password) override {
        if (m_userName) {
            userName = *m_userName;
        } else if (userName.empty()) {
            std::cerr << "User name: " << std::flush;
            if (!ReadLine(userName))
                return false;
        }
        if (userName.empty() || !ReadPassword("Password for " + userName + ": ", password) ||
            password.empty())
            return false;
        return true;
    }
    std::unique_ptr<TransferProgress> OpenProgress(const std::string&, const std::string&,
                                                   const std::string&) override {
        return std::make_unique<TerminalUploadProgress>();
    }
    void SetBusy(bool) override {}

private:
    std::optional<std::string> m_userName;
};

// The last message the job showed, on one line.
class CollectingMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        m_text.clear();
        for (char c : text) {
            if (c == '\n')
                c = ' ';
            if (c == ' ' && !m_text.empty() && m_text.back() == ' ')
                continue;
            m_text += c;
        }
        return true;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The result page: printed by the command (without the password); opened in the browser
// only with --open, through a one-time local address that keeps the password off the
// browser's command line.
class CommandLineOpener final : public UrlOpener {
public:
    explicit CommandLineOpener(bool open) : m_open(open) {}
    bool Open(const std::string& url) override {
        if (!IsWebAddress(url))
            return false;
        return !m_open || DesktopUrlOpener().Open(url);
    }
    bool OpenSecret(const std::string& url) override {
        if (!IsWebAddress(url))
            return false;
        return !m_open || UrlOpener::OpenSecret(url);
    }

private:
    bool m_open;
};

} // namespace

int RunUpload(CliArgs& args) {
    const bool album = args.TakeFlag("--album");
    const bool order = args.TakeFlag("--order");
    const std::optional<std::string> user = args.TakeOption("--user");
    const bool open = args.TakeFlag("--open");
    args.ExactPositionals(0);
    if (album == order)
        throw UsageError("give one of --album and --order");
    if (user && user->empty())
        throw UsageError("--user needs a name");

    OpenedCatalog opened;
    PhotoSet tab(&opened.catalog, kSetToPrint);
    EnsureNetworkEventLoop();
    TerminalUploadHost host(user);
    CollectingMessages messages;
    CommandLineOpener opener(open);
    const UploadJobSettings settings = UploadJobSettings::FromPreferences();
    UploadJob job(host, messages, opener, settings);
    const UploadOutcome outcome = job.Run(tab, album ? UploadKind::kAlbum : UploadKind::kOrder);

    using Ending = UploadOutcome::Ending;
    switch (outcome.ending) {
    case Ending::kNoPhotos:
        throw std::runtime_error(messages.Text());
    case Ending::kUnreachable:
        throw std::runtime_error(settings.serviceHost + ": " + messages.Text());
    case Ending::kLoginCancelled:
        throw std::runtime_error("No user name or password given; nothing was uploaded.");
    case Ending::kLoginFailed:
        throw std::runtime_error(settings.serviceHost + ": " + messages.Text());
    case Ending::kFinished:
    case Ending::kFailed:
    case Ending::kStopped:
        break;
    }
    std::cout << "uploaded\t" << outcome.uploaded << "\n"
              << "left\t" << outcome.left << "\n";
    if (album)
        std::cout << "album\t" << outcome.albumName << "\n";
    if (outcome.pageOpened)
        std::cout << "page\t" << outcome.resultPage << "\n";
    std::cout << std::flush;
    if (open && outcome.pageOpened && PageHandoff::Pending() > 0) {
        // The browser fetches the page through this process; stay until it has.
        std::cerr << "Waiting for the browser to open the page...\n";
        PageHandoff::WaitUntilNonePending(60000);
    }
    if (outcome.ending == Ending::kStopped)
        throw std::runtime_error("Uploading was stopped; the photos not uploaded stay in the "
                                 "Print tab.");
    if (outcome.ending == Ending::kFailed)
        throw std::runtime_error(settings.serviceHost + ": " + messages.Text());
    return kExitOk;
}

} // namespace kestrova::cli

// kestrova-cli check-update [--automatic] [--open]: fetches the update file from the
// maker's web server (host: preference "UpdateHost") and decides as the program does.
// Without --automatic it is the "Check for update" command (a declined version is offered
// again at once, failure after 30 s); with it, the automatic check (a version declined
// less than a day ago is not offered; nothing runs when "AutoUpdateDisabled" is set).
//
// The new-version dialog is a question on the terminal; without a terminal on stdin its
// first line answers ("u" update now, "m" more info, anything else or nothing: remind me
// later). Prints on stdout, tab-separated: "title", "message" and the choices offered
// when an update is announced, "open URL" for a page the answer opens (opened in the
// browser too with --open), and "decision D" with D one of up-to-date, already-declined,
// update-now, remind-later, more-info, switched-off.

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/program_medium.h"
#include "cli/commands.h"
#include "cli/net_command_support.h"
#include "net/update_check.h"
#include "net/web_address.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova::cli {

namespace {

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
        if (c == ' ' && !line.empty() && line.back() == ' ')
            continue;
        line += c;
    }
    return line;
}

class CollectingMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        m_text = OneLine(text);
        return true;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

class TerminalUpdateDialog final : public UpdateDialog {
public:
    Choice Show(const std::string& title, const std::string& message, bool withMoreInfo) override {
        std::cout << "title\t" << OneLine(title) << "\n"
                  << "message\t" << OneLine(message) << "\n"
                  << "choices\tupdate-now,remind-later" << (withMoreInfo ? ",more-info" : "")
                  << "\n"
                  << std::flush;
        if (isatty(STDIN_FILENO)) {
            std::cerr << "Update now (u), remind me later (r)"
                      << (withMoreInfo ? ", more info (m)" : "") << "? " << std::flush;
        }
        std::string answer;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n')
            answer += static_cast<char>(c);
        if (answer == "u" || answer == "update-now")
            return Choice::kUpdateNow;
        if (withMoreInfo && (answer == "m" || answer == "more-info"))
            return Choice::kMoreInfo;
        return Choice::kRemindLater;
    }
};

// Prints the page an answer opens; opens it only with --open.
class CommandLineOpener final : public UrlOpener {
public:
    explicit CommandLineOpener(bool open) : m_open(open) {}
    bool Open(const std::string& url) override {
        if (!IsWebAddress(url))
            return false;
        std::cout << "open\t" << url << "\n" << std::flush;
        return !m_open || DesktopUrlOpener().Open(url);
    }

private:
    bool m_open;
};

const char* DecisionName(UpdateDecision decision) {
    switch (decision) {
    case UpdateDecision::kUpToDate:
        return "up-to-date";
    case UpdateDecision::kAlreadyDeclined:
        return "already-declined";
    case UpdateDecision::kUpdateNow:
        return "update-now";
    case UpdateDecision::kRemindLater:
        return "remind-later";
    case UpdateDecision::kMoreInfo:
        return "more-info";
    }
    return "?";
}

} // namespace

int RunCheckUpdate(CliArgs& args) {
    const bool automatic = args.TakeFlag("--automatic");
    const bool open = args.TakeFlag("--open");
    args.ExactPositionals(0);
    SettleProgramMedium();
    EnsureNetworkEventLoop();

    CollectingMessages messages;
    TerminalUpdateDialog dialog;
    CommandLineOpener opener(open);
    UpdateEnvironment environment;
    environment.messages = &messages;
    environment.dialog = &dialog;
    environment.opener = &opener;
    const std::string fileUrl = UpdateFileUrl(UpdateHost());

    if (automatic) {
        Preferences preferences;
        if (preferences.Exists("AutoUpdateDisabled") &&
            preferences.ReadIntOrZero("AutoUpdateDisabled") != 0) {
            std::cout << "decision\tswitched-off\n";
            return kExitOk;
        }
        // As the schedule's ticks would: start, wait for the worker, stop it.
        UpdateCheck check(fileUrl);
        if (!check.StartRetrieval())
            throw std::runtime_error(fileUrl + ": the check could not be started");
        while (!check.WaitForWorker(1000)) {
        }
        const UpdateState state = check.State();
        check.StopRetrieval();
        if (state != UpdateState::kRetrieved) {
            throw std::runtime_error(fileUrl + (state == UpdateState::kNoConnection
                                                    ? ": the update server cannot be reached"
                                                    : ": the update file could not be retrieved"));
        }
        std::cout << "decision\t" << DecisionName(EvaluateUpdate(check.Info(), true, environment))
                  << "\n";
        return kExitOk;
    }

    const std::optional<UpdateDecision> decision = CheckForUpdateNow(environment, fileUrl);
    if (!decision) {
        if (UpdateCheck::RunningWorkers() > 0) {
            // A worker that did not finish in time is left alone; ending the program
            // normally would tear its event loop down under it.
            std::cerr << "kestrova-cli check-update: " << fileUrl << ": " << messages.Text() << "\n"
                      << std::flush;
            std::cout << std::flush;
            std::_Exit(kExitFailure);
        }
        throw std::runtime_error(fileUrl + ": " + messages.Text());
    }
    if (*decision == UpdateDecision::kUpToDate)
        std::cout << "message\t" << messages.Text() << "\n";
    std::cout << "decision\t" << DecisionName(*decision) << "\n";
    return kExitOk;
}

} // namespace kestrova::cli

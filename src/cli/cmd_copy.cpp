// kestrova-cli copy: the Copy tab's photos copied to a folder, with the copy dialog's
// checks and choices, a progress bar on the terminal, and the photos copied on stdout
// ("PHOTO<TAB>COPY", one line each).

#include "app/preference_store.h"
#include "app/transfer_progress.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "output/copy_photos.h"
#include "platform/child_program.h"
#include "platform/special_folders.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova::cli {

namespace {

// "Photo 3 of 12" and the file on one line of stderr, when it is a terminal.
class TerminalTransferProgress final : public TransferProgress {
public:
    TerminalTransferProgress() : m_terminal(isatty(STDERR_FILENO) != 0) {}
    ~TerminalTransferProgress() override {
        if (m_terminal && m_count > 0)
            std::cerr << "\n";
    }
    bool SetPhotoCount(int count) override {
        m_count = count;
        return true;
    }
    bool BeginPhoto(int index, const TransferPhoto& photo) override {
        if (m_terminal) {
            std::string line = "Photo " + std::to_string(index + 1) + " of " +
                               std::to_string(m_count) + "  " + photo.fileName;
            if (line.size() > 78)
                line.resize(78);
            std::cerr << "\r\033[K" << line << std::flush;
        }
        return true;
    }
    bool SetPhotoPercent(int) override { return true; }
    bool IsCancelled() override { return false; }

private:
    bool m_terminal;
    int m_count = 0;
};

// A command-line run waits for the installer copy: the empty string when it completed,
// else why not (kestrova-setup has written its own reason on stderr).
std::string RunInstallerCopy(const std::string& folder) {
    const std::string program = ProgramFolder() + "/kestrova-setup";
    const ProgramEnd end = RunProgramAndWait({program, "/copy", folder});
    if (end.startError != 0)
        return program + ": " + std::strerror(end.startError);
    if (end.signal != 0)
        return program + " ended by signal " + std::to_string(end.signal);
    if (!end.Succeeded())
        return program + " ended with status " + std::to_string(end.exitCode);
    return {};
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n')
            c = ' ';
        if (c != ' ' || (!line.empty() && line.back() != ' '))
            line += c;
    }
    return line;
}

} // namespace

int RunCopy(CliArgs& args) {
    const auto to = args.TakeOption("--to");
    const auto subfolder = args.TakeOption("--subfolder");
    const bool shrink = args.TakeFlag("--shrink");
    const bool archive = args.TakeFlag("--archive");
    const bool installer = args.TakeFlag("--installer");
    const bool yes = args.TakeFlag("--yes");
    args.ExactPositionals(0);
    if (!to || to->empty())
        throw UsageError("--to DIR is required");
    if (subfolder && subfolder->empty())
        throw UsageError("--subfolder needs a name");

    OpenedCatalog opened;
    TerminalDialog dialog(yes);
    // An archive run that was stopped after its last photo left the catalog may still have
    // files to delete; that finishes its job even when the tab is empty now.
    const int finished = FinishArchivedPhotos(opened.catalog);
    if (finished > 0)
        std::cerr << "Deleted " << finished << " photo file" << (finished == 1 ? "" : "s")
                  << " that a stopped archive run had copied\n";
    if (CopyTabPhotos(opened.catalog).empty()) {
        if (finished > 0)
            return kExitOk;
        throw std::runtime_error(LoadString(kNoPhotosToCopyText));
    }
    Preferences preferences;
    CopyOptionsForm form(opened.catalog, preferences, dialog);
    const std::string target = AbsolutePath(*to);
    form.TargetTextChanged(target);
    const auto options =
        form.StartCopying(target, subfolder.has_value(), subfolder.value_or(std::string()), shrink,
                          archive, installer);
    if (!options)
        return kExitFailure;

    CopyRunHooks hooks;
    // The folder is printed, not opened: the tool may run without a desktop.
    hooks.openFolder = [](const std::string&) {};
    hooks.startInstaller = RunInstallerCopy;
    CopyRunResult result;
    {
        TerminalTransferProgress progress;
        // The run's own messages go to stderr; the end's error text is raised below.
        class Quiet final : public MessageDialog {
        public:
            bool Show(const std::string&, bool) override { return true; }
        } quiet;
        result = RunCopyPhotos(opened.catalog, *options, &progress, quiet, hooks);
    }
    for (const auto& [photo, copy] : result.copies)
        std::cout << TabField(photo) << "\t" << TabField(copy) << "\n";
    for (const CopyError& error : result.errors)
        std::cerr << "error: " << error.reason << "\n";
    if (!result.errors.empty())
        throw std::runtime_error(OneLine(CopyErrorsHeading(result.errors)));
    std::cerr << "Copied " << result.copies.size() << " photo"
              << (result.copies.size() == 1 ? "" : "s") << " to " << result.folder
              << (result.archived > 0 ? " (originals deleted)" : "") << "\n";
    return options->copyInstaller && !result.installerStarted ? kExitFailure : kExitOk;
}

} // namespace kestrova::cli

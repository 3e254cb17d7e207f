// MainWindow: its messages, dialogs, links, the quick-start page and the update check.

#include "ui/main_window/program_window.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "output/mail_sender.h"
#include "ui/dialogs/add_folder_tip_dialog.h"
#include "ui/dialogs/information_dialog.h"
#include "ui/dialogs/new_version_dialog.h"
#include "ui/dialogs/server_catalog_dialog.h"
#include "ui/wait_cursor.h"
#include "window_models/program_window_model.h"

#include <QUrl>

#include <filesystem>
#include <memory>
#include <vector>

namespace kestrova {

MessageDialog& MainWindow::Messages() {
    return m_session.Messages();
}

// The mail sender is made at the first mail link and kept for the later ones. True means the
// message was handed over; every other outcome counts as false.
bool MainWindow::OpenMailLink(const std::string& url) {
    if (!m_mail)
        m_mail = std::make_unique<MailSender>(Messages());
    return m_mail->OpenMailtoLink(url).outcome == MailSendResult::Outcome::kHandedOver;
}

void MainWindow::ShowInformation() {
    // Help, the update check and the support page go through Command, so they run the same code as
    // those commands given elsewhere.
    InformationDialog dialog(
        [this](InformationDialog::Entry entry) {
            switch (entry) {
            case InformationDialog::Entry::Help:
                Command(kCmdQuickStart);
                break;
            case InformationDialog::Entry::CheckForUpdates:
                Command(kCmdCheckUpdate);
                break;
            case InformationDialog::Entry::Support:
                Command(kCmdSupportPage);
                break;
            case InformationDialog::Entry::Privacy:
                m_links->OpenLink(PrivacyPageAddress(), true);
                break;
            case InformationDialog::Entry::Promotions:
            case InformationDialog::Entry::TellAFriend:
                // Their links are empty: nothing opens.
                m_links->OpenLink("", true);
                break;
            case InformationDialog::Entry::LibraryOnServer: {
                ServerCatalogDialog where(this);
                where.exec();
                break;
            }
            case InformationDialog::Entry::Close:
                break;
            }
        },
        this);
    dialog.exec();
}

void MainWindow::ShowAddFolderTip() {
    PhotoCatalog& catalog = m_session.Catalog();
    // The decision is left to ShouldShowAddFolderTip, which is given the removable media, the
    // current photo folder, the program's drive and the stored "don't show" choice.
    if (!ShouldShowAddFolderTip(m_session.RemovableMedia(), catalog.CurrentPhotoFolder(),
                                catalog.ProgramDrive(),
                                Preferences().ReadBool("DontShowAddFolderTip")))
        return;
    AddFolderTipDialog dialog(this);
    dialog.exec();
}

void MainWindow::OpenQuickStart() {
    std::vector<std::string> candidates = m_options.quickStartPaths;
    // A list in the options replaces the built-in places entirely. Without one, a program in
    // /opt/k/bin passes /opt/k/bin and /opt/k/bin/.. to QuickStartCandidates.
    if (candidates.empty()) {
        const std::string folder = QCoreApplication::applicationDirPath().toStdString();
        candidates = QuickStartCandidates(folder, folder + "/..");
    }
    for (const std::string& path : candidates) {
        // With an error code the check does not throw: a path that cannot be examined counts as no
        // file, and the next one is tried.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            const std::string link =
                QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
            // The first file found ends the search even if it cannot be opened. Text 21441
            // therefore means found but not opened, and 21440 below means found nowhere.
            if (!m_links->OpenLink(link, true))
                Messages().Show(LoadBrandText(21441), false);
            return;
        }
    }
    Messages().Show(LoadBrandText(21440), false);
}

UpdateEnvironment MainWindow::UpdateEnv() {
    UpdateEnvironment environment;
    environment.messages = &Messages();
    // A dialog given in the options goes before the window's own. The environment gets plain
    // pointers, and the window keeps its own dialog and links.
    environment.dialog =
        m_options.updateDialog != nullptr ? m_options.updateDialog : m_newVersionDialog.get();
    environment.opener = m_links.get();
    return environment;
}

void MainWindow::EvaluateAutomaticUpdate(const UpdateInfo& info) {
    // While the window is busy the result is put aside instead of being evaluated. There is room
    // for one, so a later result replaces an earlier one.
    if (m_busy) {
        m_pendingUpdate = info;
        return;
    }
    EvaluateUpdate(info, true, UpdateEnv());
}

void MainWindow::CheckForUpdateNow() {
    UpdateCheck::ReapAbandonedWorkers(false);
    UpdateCheck check(m_options.updateFileUrl);
    // Stays false when the retrieval does not start, when the wait ends early, or when the check
    // ends in a state other than kRetrieved.
    bool retrieved = false;
    {
        // The inner block ends the wait cursor before a message or the new-version dialog can come
        // up.
        WaitCursor wait;
        if (check.StartRetrieval(false)) {
            const UpdateWaitEnd end = WaitForUpdateCheck(check, m_options.updateWaitMs, this);
            if (end == UpdateWaitEnd::kEnded) {
                check.StopRetrieval();
                retrieved = check.State() == UpdateState::kRetrieved;
            } else {
                // The worker runs out on its own and no longer touches this check.
                check.Abandon();
                // A stopped wait ends the command without a message. Other early ends fall through
                // to the failure text below.
                if (end == UpdateWaitEnd::kStopped)
                    return;
            }
        }
    }
    if (!retrieved) {
        Messages().Show(LoadString(kUpdateFailedText), false);
        return;
    }
    EvaluateUpdate(check.Info(), false, UpdateEnv());
}

} // namespace kestrova

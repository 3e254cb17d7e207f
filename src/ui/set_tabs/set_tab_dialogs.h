#pragma once
// The windows of the Share and Organize tabs' actions: the email tip shown before photos
// are sent, the copy options dialog, and the progress window of a copy run.
//
// GUI thread only.

#include "app/transfer_progress.h"
#include "output/copy_options.h"
#include "output/copy_photos.h"
#include "output/email_photos.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace kestrova {

class PhotoCatalog;
class PreferenceStore;
class MessageDialog;

// The email tip's third button.
inline constexpr int kMoreInfoText = 21903;

// "Tip:  Emailing photos" with "Don't show this message again", OK, Cancel and "More Info"
// (which opens the supported mail programs' page and leaves the tip open).
class EmailTipDialog final : public QDialog {
public:
    // `openLink` opens an address in the browser.
    EmailTipDialog(std::function<bool(const std::string&)> openLink, QWidget* parent = nullptr);
    bool DontShowAgain() const;
    QCheckBox* DontShowBox() const { return m_dontShow; }
    // The page "More Info" opens.
    static std::string MoreInfoAddress();

private:
    QCheckBox* m_dontShow = nullptr;
};

// EmailTip through the dialog; the pointer is an arrow while the tip is up, whatever
// cursor the send shows around it.
class EmailTipWindow final : public EmailTip {
public:
    EmailTipWindow(QWidget* owner, std::function<bool(const std::string&)> openLink)
        : m_owner(owner), m_openLink(std::move(openLink)) {}
    std::optional<bool> Show() override;

private:
    QWidget* m_owner;
    std::function<bool(const std::string&)> m_openLink;
};

// The copy options: "Copy photos to" with its history and "Browse...", the new subfolder
// with its history, the three boxes, "Start Copying" and "Cancel". The rules are
// CopyOptionsForm's.
class CopyOptionsDialog final : public QDialog {
public:
    // `chooseFolder` asks for a folder (title, start folder); "" when cancelled.
    using FolderChooser = std::function<std::string(const QString& title, const QString& start)>;

    CopyOptionsDialog(PhotoCatalog& catalog, PreferenceStore& preferences, MessageDialog& dialog,
                      QWidget* parent = nullptr, FolderChooser chooseFolder = {});
    // The options of "Start Copying"; none after Cancel.
    const std::optional<CopyOptions>& Options() const { return m_options; }

    QComboBox* TargetBox() const { return m_target; }
    QComboBox* SubfolderBox() const { return m_subfolder; }
    QCheckBox* NewFolderBox() const { return m_newFolder; }
    QCheckBox* ShrinkBox() const { return m_shrink; }
    QCheckBox* ArchiveBox() const { return m_archive; }
    QCheckBox* InstallerBox() const { return m_installer; }
    void StartCopying();

private:
    void FillTargets(const std::string& text);
    void TargetChosen(int index);

    CopyOptionsForm m_form;
    FolderChooser m_chooseFolder;
    QComboBox* m_target = nullptr;
    QComboBox* m_subfolder = nullptr;
    QCheckBox* m_newFolder = nullptr;
    QCheckBox* m_shrink = nullptr;
    QCheckBox* m_archive = nullptr;
    QCheckBox* m_installer = nullptr;
    std::optional<CopyOptions> m_options;
    bool m_filling = false;
};

} // namespace kestrova

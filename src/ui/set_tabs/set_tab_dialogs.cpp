/*
 * Builds two dialogs from numbered texts: a tip to confirm before photos are emailed, and a form
 * that gathers the options of a copy run. EmailTipWindow runs the tip and turns its outcome into
 * an optional. The copy dialog holds only widgets; history and checks are left to m_form. A new
 * target goes to the form first and comes back into the combo box through FillTargets, with
 * m_filling set so that signals raised by the refill are not taken for user input.
 */
#include "ui/set_tabs/set_tab_dialogs.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "platform/special_folders.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace kestrova {
namespace {

QString Brand(int number) {
    return QString::fromStdString(LoadBrandText(number));
}

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// --- The email tip

EmailTipDialog::EmailTipDialog(std::function<bool(const std::string&)> openLink, QWidget* parent)
    : QDialog(parent) {
    // Object names give findChild and style sheets a handle that does not change with the texts
    // shown.
    setObjectName("EmailTip");
    setWindowTitle(Brand(kMessageCaption));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(Brand(kEmailTipHeading), this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    for (const int text : kEmailTipTexts)
        layout->addWidget(WrappedLabel(Brand(text), this));
    m_dontShow = new QCheckBox(LabelText(Brand(kDontShowAgainText)), this);
    m_dontShow->setObjectName("DontShowAgain");
    layout->addWidget(m_dontShow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(LabelText(Brand(kOkText)), this);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton(LabelText(Brand(kCancelText)), this);
    cancel->setObjectName("CancelButton");
    auto* more = new QPushButton(LabelText(Brand(kMoreInfoText)), this);
    more->setObjectName("MoreInfoButton");
    for (QPushButton* button : {ok, cancel, more})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The handler calls neither accept nor reject, so exec keeps running. The function is moved
    // into the lambda, which leaves the parameter unusable below; an empty one is skipped, since
    // calling it would throw.
    connect(more, &QPushButton::clicked, this, [open = std::move(openLink)] {
        if (open)
            open(MoreInfoAddress());
    });
    // The limit makes the word-wrapped labels break into lines instead of stretching the window.
    setMaximumWidth(480);
}

bool EmailTipDialog::DontShowAgain() const {
    return m_dontShow->isChecked();
}

std::string EmailTipDialog::MoreInfoAddress() {
    // The page is appended after the expansion, so nothing in it is treated as a placeholder.
    return ExpandBrandText("https://%6") + kEmailTipMoreInfoPage;
}

// No value means the tip was cancelled, closed or left with Escape, and a tick in the box is then
// dropped. After OK the value is the state of the box, so false still means "go on". The link
// function is copied into the dialog, which lets Show run more than once.
std::optional<bool> EmailTipWindow::Show() {
    ArrowCursor arrow;
    EmailTipDialog dialog(m_openLink, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.DontShowAgain();
}

// --- The copy options

CopyOptionsDialog::CopyOptionsDialog(PhotoCatalog& catalog, PreferenceStore& preferences,
                                     MessageDialog& dialog, QWidget* parent,
                                     FolderChooser chooseFolder)
    : QDialog(parent), m_form(catalog, preferences, dialog),
      m_chooseFolder(std::move(chooseFolder)) {
    setObjectName("CopyOptions");
    setWindowTitle(Brand(kMessageCaption));
    // The fallback returns an empty string when the user cancels, which TargetChosen relies on. It
    // may capture this because the dialog itself owns the function.
    if (!m_chooseFolder) {
        m_chooseFolder = [this](const QString& title, const QString& start) {
            ArrowCursor arrow;
            return QFileDialog::getExistingDirectory(this, title, start).toStdString();
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Brand(kCopyToLabel), this));
    m_target = new QComboBox(this);
    m_target->setObjectName("CopyTarget");
    m_target->setEditable(true);
    // With the default policy, Enter would append the typed text below the "Browse..." entry, and
    // TargetChosen recognises that entry by its being last.
    m_target->setInsertPolicy(QComboBox::NoInsert);
    m_target->setMinimumWidth(360);
    layout->addWidget(m_target);
    m_newFolder = new QCheckBox(LabelText(Brand(kCopyNewFolderLabel)), this);
    m_newFolder->setObjectName("NewFolderBox");
    // The boxes take their first state from the form and report back only in StartCopying, so
    // ticks changed before Cancel never reach it. The target differs: its text goes to the form as
    // soon as it is edited or chosen.
    m_newFolder->setChecked(m_form.NewFolderBox());
    layout->addWidget(m_newFolder);
    m_subfolder = new QComboBox(this);
    m_subfolder->setObjectName("CopySubfolder");
    m_subfolder->setEditable(true);
    m_subfolder->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& name : m_form.SubfolderHistory())
        m_subfolder->addItem(QString::fromStdString(name));
    // Shows the first remembered name; without a history the box stays empty and can still be
    // typed into.
    m_subfolder->setCurrentIndex(0);
    layout->addWidget(m_subfolder);
    m_shrink = new QCheckBox(LabelText(Brand(kCopyShrinkLabel)), this);
    m_shrink->setObjectName("ShrinkBox");
    m_shrink->setChecked(m_form.ShrinkBox());
    m_archive = new QCheckBox(LabelText(Brand(kCopyArchiveLabel)), this);
    m_archive->setObjectName("ArchiveBox");
    m_archive->setChecked(m_form.ArchiveBox());
    m_installer = new QCheckBox(LabelText(Brand(kCopyInstallerLabel)), this);
    m_installer->setObjectName("InstallerBox");
    m_installer->setChecked(m_form.InstallerBox());
    for (QCheckBox* box : {m_shrink, m_archive, m_installer})
        layout->addWidget(box);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* start = new QPushButton(LabelText(Brand(kCopyStartButton)), this);
    start->setObjectName("StartCopyingButton");
    start->setDefault(true);
    auto* cancel = new QPushButton(LabelText(Brand(kCancelText)), this);
    cancel->setObjectName("CancelButton");
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    const std::vector<std::string> paths = m_form.PathHistory();
    FillTargets(paths.empty() ? std::string() : paths.front());
    // The activated signal comes only from a user's choice, and also when the same entry is chosen
    // again, so "Browse..." can be used repeatedly.
    connect(m_target, &QComboBox::activated, this, [this](int index) { TargetChosen(index); });
    connect(m_target->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_filling)
            return;
        const std::string text = m_target->currentText().toStdString();
        const std::vector<std::string> history = m_form.PathHistory();
        // editingFinished comes on Enter and again when the focus leaves, so the same text can
        // arrive twice. With "/a" at the front of the history, "/a" is ignored, while "/b" goes to
        // the form and the list is rebuilt. Empty text is ignored too.
        if (!text.empty() && (history.empty() || history.front() != text)) {
            m_form.TargetTextChanged(text);
            FillTargets(text);
        }
    });
    connect(start, &QPushButton::clicked, this, [this] { StartCopying(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Rebuilds the list from the form's history and puts "Browse..." last, where TargetChosen expects
// it: two paths give indexes 0 and 1, and "Browse..." is 2 of a count of 3. The text shown need
// not be in the list.
void CopyOptionsDialog::FillTargets(const std::string& text) {
    m_filling = true;
    m_target->clear();
    for (const std::string& path : m_form.PathHistory())
        m_target->addItem(QString::fromStdString(path));
    m_target->addItem(Brand(kCopyBrowseEntry));
    // Adding the first item to an empty combo box selects it, so the selection is cleared before
    // the edit text is set.
    m_target->setCurrentIndex(-1);
    m_target->setEditText(QString::fromStdString(text));
    m_filling = false;
}

void CopyOptionsDialog::TargetChosen(int index) {
    if (m_filling)
        return;
    const bool browse = index == m_target->count() - 1;
    std::string text = m_target->itemText(index).toStdString();
    if (browse) {
        const std::vector<std::string> history = m_form.PathHistory();
        const QString start = QString::fromStdString(history.empty() ? "" : history.front());
        text = m_chooseFolder(Brand(kCopyBrowseTitle), start);
        // Choosing "Browse..." has put its label into the edit field; after a cancelled choice the
        // refill replaces it with the first path of the history, or with nothing.
        if (text.empty()) {
            FillTargets(history.empty() ? "" : history.front());
            return;
        }
    }
    // The form must learn the path before the refill, because FillTargets lists what the form
    // holds.
    m_form.TargetTextChanged(text);
    FillTargets(text);
}

void CopyOptionsDialog::StartCopying() {
    std::optional<CopyOptions> options;
    {
        // The form's messages wait for the user under an arrow.
        options =
            m_form.StartCopying(m_target->currentText().toStdString(), m_newFolder->isChecked(),
                                m_subfolder->currentText().toStdString(), m_shrink->isChecked(),
                                m_archive->isChecked(), m_installer->isChecked());
    }
    if (!options) {
        // An unwritable folder left the history: show the list as it is now.
        FillTargets(m_target->currentText().toStdString());
        return;
    }
    // Stored before accept ends the dialog, so a caller finds the options once exec returns. A
    // refused start returns above, leaving m_options empty and the dialog open for another try.
    m_options = std::move(options);
    accept();
}

// --- The copy progress window

} // namespace kestrova

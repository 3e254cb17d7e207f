/*
 * Lets the user choose a folder, either from a given list or through the system's folder chooser.
 * FolderListPicker runs a FolderListDialog and uses the position it returns to take the name from
 * the caller's own vector, so the text on screen is not turned back into a path.
 * SystemFolderBrowser opens Qt's directory chooser and converts names through QFile in both
 * directions. Both return nullopt when nothing was chosen.
 */
#include "ui/dialogs/folder_list_dialog.h"

#include "app/string_table.h"
#include "discovery/photo_folders.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/info_card/filter_art.h"
#include "ui/label_text.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

constexpr int kPictureWidth = 96;
constexpr int kPictureHeight = 160;
constexpr int kIndexRole = Qt::UserRole;

} // namespace

// For display only: two different byte names can come out as the same text, so the result must not
// be used to find a folder again.
QString DisplayName(const std::string& bytes) {
    // fromUtf8 puts U+FFFD in place of every byte sequence that is not UTF-8.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

FolderListDialog::FolderListDialog(const std::vector<std::string>& folders,
                                   const std::string& title, const std::string& buttonText,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName("FolderListDialog");
    setWindowTitle(Text(title));

    auto* picture = new QLabel(this);
    picture->setObjectName("FolderListPicture");
    picture->setPixmap(FolderListPicture(kPictureWidth, kPictureHeight, devicePixelRatioF()));
    picture->setFixedSize(kPictureWidth, kPictureHeight);

    m_list = new QListWidget(this);
    m_list->setObjectName("FolderList");
    const QIcon folderIcon = FolderChoiceIcon(3);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto* item = new QListWidgetItem(folderIcon, DisplayName(folders[i]), m_list);
        // The position, not the name: a name that is not UTF-8 does not survive QString.
        item->setData(kIndexRole, static_cast<qulonglong>(i));
    }
    if (!folders.empty())
        m_list->setCurrentRow(0);

    auto* buttons = new QDialogButtonBox(this);
    m_pick = buttons->addButton(Text(buttonText), QDialogButtonBox::AcceptRole);
    m_pick->setObjectName("PickButton");
    m_pick->setDefault(true);
    // The first row was selected before currentItemChanged is connected, so the button's first
    // state has to be set here; with an empty list it starts disabled.
    m_pick->setEnabled(m_list->currentItem() != nullptr);
    QPushButton* cancel =
        buttons->addButton(Text(LoadString(kCancelText)), QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click closes the dialog with the same result as the pick button.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { m_pick->setEnabled(current != nullptr); });

    auto* side = new QVBoxLayout;
    side->addWidget(m_list);
    side->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addLayout(side, 1);
    resize(460, 240);
}

// A row is current from the start when the list has folders, so the result is checked as well:
// otherwise Cancel would still return the highlighted folder.
std::optional<std::size_t> FolderListDialog::PickedIndex() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (result() != QDialog::Accepted || item == nullptr)
        return std::nullopt;
    return static_cast<std::size_t>(item->data(kIndexRole).toULongLong());
}

std::optional<std::string> FolderListPicker::PickFolder(const std::vector<std::string>& folders,
                                                        const std::string& title,
                                                        const std::string& buttonText) {
    FolderListDialog dialog(folders, title, buttonText, m_parent);
    // Blocks until the dialog is closed; the choice is then read while the dialog and its list
    // still exist.
    dialog.exec();
    const std::optional<std::size_t> index = dialog.PickedIndex();
    // Cancel and an empty list both arrive here as no index, and the range check guards the access
    // below.
    if (!index || *index >= folders.size())
        return std::nullopt;
    return folders[*index];
}

std::optional<std::string> SystemFolderBrowser::BrowseForFolder(const std::string& title) {
    // It opens in the pictures folder, where photos are, not in the program's working folder.
    const QString start = QFile::decodeName(QByteArray::fromStdString(MyPicturesFolder()));
    const QString folder = QFileDialog::getExistingDirectory(m_parent, Text(title), start);
    if (folder.isEmpty())
        return std::nullopt;
    // Converts with the file name encoding, the counterpart of decodeName above, since the caller
    // gets bytes for the file system rather than text to show.
    const QByteArray bytes = QFile::encodeName(folder);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace kestrova

/*
 * Shows the items found on a device as a grid of pictures with check boxes, and hands back the
 * ticks and the import options. The constructor fills the widgets from the items and defaults it
 * is given, with ItemPicture painting each icon. The dialog keeps its own copy of both; Items and
 * Options merge the widgets' current state into fresh copies, so they can be called repeatedly
 * without changing the members. Neither looks at the dialog's result, so the caller has to tell
 * Import from Cancel itself.
 */
#include "ui/dialogs/device_import_dialog.h"

#include "app/string_table.h"
#include "discovery/photo_folders.h"
#include "imaging/thumbnail_picture.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/label_text.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

constexpr int kTitleText = 23104;
constexpr int kExplanationText = 23105;
constexpr int kInLibraryText = 23106;
constexpr int kCopyIntoText = 23107;
constexpr int kPatternText = 23108;
constexpr int kDeleteAfterText = 23109;
constexpr int kImportText = 23110;
constexpr int kBrowseText = 21539;
constexpr int kChooseFolderText = 23120;
// Holds a row's position in m_items, which ties the row to its item without relying on the label.
constexpr int kIndexRole = Qt::UserRole;

// The item's picture in the thumbnail box: its thumbnail, a film strip for a clip, or the
// plain box for a photo that could not be read.
QPixmap ItemPicture(const DeviceItem& item, qreal ratio) {
    // The pixmap is sized in physical pixels, while the painter works in logical ones once the
    // ratio is set: at a ratio of 2 the box has twice the pixels each way and the coordinates
    // below stay the same.
    QPixmap box(QSize(kThumbnailWidth, kThumbnailHeight) * ratio);
    box.setDevicePixelRatio(ratio);
    box.fill(QColor(186, 188, 190));
    QPainter painter(&box);
    // Stays null when there are no bytes or they do not decode as JPEG, which leads to the film
    // strip or the plain box.
    QImage thumbnail;
    if (!item.thumbnail.empty())
        thumbnail.loadFromData(item.thumbnail.data(), static_cast<int>(item.thumbnail.size()),
                               "JPEG");
    if (!thumbnail.isNull()) {
        // Fitted to the box with its proportions kept, then centred by halving the space left
        // over: a picture as wide as the box but 20 lower starts 10 down.
        const QSize size =
            thumbnail.size().scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((kThumbnailWidth - size.width()) / 2,
                                       (kThumbnailHeight - size.height()) / 2),
                                size),
                          thumbnail);
    } else if (item.clip) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(60, 60, 60));
        painter.drawRect(QRect(20, 25, kThumbnailWidth - 40, kThumbnailHeight - 50));
        painter.setBrush(QColor(222, 222, 222));
        // The holes are 6 wide at a step of 12, so they start at x 24, 36, 48 and so on. The upper
        // row begins 4 below the strip's top edge and the lower one ends 4 above its bottom edge.
        for (int x = 24; x < kThumbnailWidth - 24; x += 12) {
            painter.drawRect(QRect(x, 29, 6, 5));
            painter.drawRect(QRect(x, kThumbnailHeight - 34, 6, 5));
        }
    }
    return box;
}

} // namespace

DeviceImportDialog::DeviceImportDialog(const std::string& deviceName, std::vector<DeviceItem> items,
                                       const DeviceImportOptions& defaults, QWidget* parent)
    : QDialog(parent), m_items(std::move(items)), m_defaults(defaults) {
    setObjectName("DeviceImportDialog");
    setWindowTitle(Text(FillMessage(LoadString(kTitleText), {deviceName})));

    auto* explanation =
        new QLabel(Text(FillMessage(LoadString(kExplanationText), {deviceName})), this);
    explanation->setWordWrap(true);

    m_list = new QListWidget(this);
    m_list->setObjectName("DeviceItems");
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kThumbnailWidth, kThumbnailHeight));
    m_list->setGridSize(QSize(kThumbnailWidth + 24, kThumbnailHeight + 52));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setMinimumSize(4 * (kThumbnailWidth + 24) + 24, 2 * (kThumbnailHeight + 52) + 8);
    const qreal ratio = devicePixelRatioF();
    // Reads m_items because the parameter was already moved from in the initializer list.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const DeviceItem& item = m_items[i];
        QString label = Text(item.name);
        if (!item.inLibrary.empty())
            label += "\n(" + Text(LoadString(kInLibraryText)) + ")";
        // Passing the list as parent appends the row to it and makes the list its owner.
        auto* row = new QListWidgetItem(QIcon(ItemPicture(item, ratio)), label, m_list);
        row->setData(kIndexRole, static_cast<int>(i));
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        row->setCheckState(item.ticked ? Qt::Checked : Qt::Unchecked);
        if (!item.inLibrary.empty())
            row->setToolTip(Text(item.inLibrary));
    }

    m_destination = new QLineEdit(Text(defaults.destination), this);
    m_destination->setObjectName("DeviceDestination");
    auto* browse = new QPushButton(Text(LoadString(kBrowseText)), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, Text(LoadString(kChooseFolderText)), m_destination->text());
        // An empty answer means that the chooser was cancelled; the folder in the field is then
        // kept.
        if (!chosen.isEmpty())
            m_destination->setText(chosen);
    });
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(m_destination, 1);
    destinationRow->addWidget(browse);
    m_pattern = new QLineEdit(Text(defaults.pattern), this);
    m_pattern->setObjectName("DevicePattern");
    auto* form = new QFormLayout;
    form->addRow(Text(LoadString(kCopyIntoText)), destinationRow);
    form->addRow(Text(LoadString(kPatternText)), m_pattern);

    m_delete = new QCheckBox(Text(LoadString(kDeleteAfterText)), this);
    m_delete->setObjectName("DeviceDeleteAfter");
    // Starts clear whatever the defaults hold in deleteAfter, so deleting takes a tick by the
    // user.
    m_delete->setChecked(false);

    m_import = new QPushButton(Text(LoadString(kImportText)), this);
    m_import->setObjectName("DeviceImportButton");
    m_import->setDefault(true);
    auto* cancel = new QPushButton(Text(LoadString(kCancelText)), this);
    connect(m_import, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(m_list, 1);
    layout->addLayout(form);
    layout->addWidget(m_delete);
    layout->addLayout(buttons);
}

std::vector<DeviceItem> DeviceImportDialog::Items() const {
    // Only the ticks are overwritten in this copy; the order and the other fields stay as they
    // were passed in.
    std::vector<DeviceItem> items = m_items;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* row = m_list->item(i);
        const auto index = static_cast<std::size_t>(row->data(kIndexRole).toInt());
        if (index < items.size())
            items[index].ticked = row->checkState() == Qt::Checked;
    }
    return items;
}

DeviceImportOptions DeviceImportDialog::Options() const {
    // Starting from the defaults carries over whatever the three assignments below do not set.
    DeviceImportOptions options = m_defaults;
    options.destination = m_destination->text().toStdString();
    options.pattern = m_pattern->text().toStdString();
    options.deleteAfter = m_delete->isChecked();
    return options;
}

} // namespace kestrova

/*
 * Implements plain widgets that take the places of the main window's strip, card, photo view and
 * set tabs, and hands them over as factories that build each one from a context. The strip keeps
 * its own copy of a photo set plus an index into it; its moves end in one bounds-checked step that
 * repaints and tells the host, which then asks for the current photo. A timer drives the slideshow
 * through the same step, while moves by hand stop it first. The card reports a new folder to the
 * host, and its filter is applied to a set only when the window asks. Set tabs show a snapshot of
 * their photos that changes on refresh.
 */
#include "support/ui_stand_ins.h"

#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "ui/main_window/program_window.h"
#include "ui/program_palette.h"
#include "window_models/program_window_model.h"

#include <QImageReader>
#include <QPainter>

#include <filesystem>

namespace kestrova {
namespace {

constexpr int kCellPitch = 151;
constexpr int kThumbWidth = 140;
constexpr int kThumbHeight = 105;

QColor StripBackground() {
    return QColor(161, 163, 165);
}

} // namespace

// --- StandInStrip

StandInStrip::StandInStrip(PartsHost& host, ThumbnailCache* cache, QWidget* parent)
    : QWidget(parent), m_host(host), m_cache(cache) {
    setObjectName("StripWindow");
    setFixedHeight(128 + 28);
    m_timer.setInterval(kPlayIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

// Replaces the set while keeping the same photo current if the new set still has it. Otherwise
// date order starts at the last photo and other orders at the first. With showNewestRoll the old
// photo is ignored, and the index walks back from the last photo to the start of its group. The
// host is told even when the current photo stays the same.
void StandInStrip::SetPhotoSet(const PhotoSet& set, bool showNewestRoll) {
    // Read before m_set is replaced, because the ID is looked up through the old set with the old
    // index.
    const std::int32_t previous = CurrentAssetId();
    m_set = set;
    m_thumbnails.clear();
    std::int32_t index = -1;
    if (m_set.Count() > 0) {
        index = m_set.IndexOf(previous);
        if (showNewestRoll) {
            index = m_set.Count() - 1;
            while (index > 0 && !m_set.StartsGroup(index))
                --index;
        } else if (index < 0) {
            index = m_set.Order() == kOrderDate ? m_set.Count() - 1 : 0;
        }
    }
    // A slideshow goes on across a change of set and ends here only when no photo is left to show.
    if (index < 0 && m_timer.isActive())
        StopPlay();
    m_index = index;
    update();
    m_host.CurrentPhotoChanged();
}

std::int32_t StandInStrip::CurrentAssetId() const {
    return m_index < 0 ? -1 : m_set.AssetIdAt(m_index);
}

// Ignores an index out of range or already current, so callers may pass -1 from a failed lookup,
// or Count() - 1 of an empty set, without checking. The host hears of real changes only.
void StandInStrip::MoveTo(std::int32_t index) {
    if (index < 0 || index >= m_set.Count() || index == m_index)
        return;
    m_index = index;
    update();
    m_host.CurrentPhotoChanged();
}

void StandInStrip::Previous(bool wrap) {
    StopPlay();
    if (m_set.Count() <= 1)
        return;
    if (m_index > 0)
        MoveTo(m_index - 1);
    else if (wrap)
        MoveTo(m_set.Count() - 1);
}

void StandInStrip::Next(bool wrap) {
    StopPlay();
    if (m_set.Count() <= 1)
        return;
    if (m_index + 1 < m_set.Count())
        MoveTo(m_index + 1);
    else if (wrap)
        MoveTo(0);
}

void StandInStrip::First() {
    StopPlay();
    MoveTo(0);
}

void StandInStrip::Last() {
    StopPlay();
    MoveTo(m_set.Count() - 1);
}

void StandInStrip::PreviousGroup() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(m_set.PreviousGroup(m_index));
}

void StandInStrip::NextGroup() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(m_set.NextGroup(m_index));
}

// Finds the smallest odd number of cells whose pitch covers the width less 6, odd so that one cell
// sits in the middle. At 600 pixels, 3 cells give 453, short of 594, so the answer is 5; at 459
// pixels, 3 cells give exactly 453 and are enough.
int StandInStrip::VisibleCells() const {
    int cells = 1;
    while (cells * kCellPitch < width() - 6)
        cells += 2;
    return cells;
}

// Moves by as many photos as there are cells and stops at the first one instead of wrapping: with
// 5 cells, index 3 goes to 0.
void StandInStrip::PageBack() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(std::max(0, m_index - VisibleCells()));
}

void StandInStrip::PageOn() {
    StopPlay();
    if (m_index >= 0)
        MoveTo(std::min(m_set.Count() - 1, m_index + VisibleCells()));
}

void StandInStrip::JumpToAssetId(std::int32_t assetId) {
    MoveTo(m_set.IndexOf(assetId));
}

// Keeps the index, so the following photo moves into its place; after the last photo is removed,
// the one before becomes current. With 4 photos and index 3, the index becomes 2; removing the
// only photo gives -1, the empty state. MoveTo would not do here, as it stays silent when the
// index is unchanged although the photo is a different one.
void StandInStrip::RemoveCurrent() {
    if (m_set.Count() == 0)
        return;
    const std::int32_t index = m_index;
    m_set.RemoveAt(index);
    m_index = std::min(index, m_set.Count() - 1);
    update();
    m_host.CurrentPhotoChanged();
}

bool StandInStrip::Play() {
    if (m_timer.isActive())
        return true;
    if (m_set.Count() == 0)
        return false;
    // The first step comes at once instead of after a full interval, so playing from the last
    // photo begins at the first. The host hears of this move before it hears that playing has
    // begun.
    Tick();
    m_timer.start();
    m_host.PlayingChanged(true);
    return true;
}

void StandInStrip::StopPlay() {
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_host.PlayingChanged(false);
}

void StandInStrip::Tick() {
    if (m_set.Count() == 0)
        return;
    // Goes through MoveTo because Next would stop the slideshow that this step belongs to.
    MoveTo(m_index + 1 >= m_set.Count() ? 0 : m_index + 1);
}

QImage StandInStrip::Thumbnail(std::int32_t assetId) {
    const auto found = m_thumbnails.find(assetId);
    if (found != m_thumbnails.end())
        return found->second;
    QImage image;
    if (m_cache != nullptr && m_cache->IsOpen()) {
        try {
            const std::vector<std::uint8_t> bytes = m_cache->GetEncoded(assetId);
            image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
        } catch (const std::exception&) {
            // Drawn without a thumbnail.
        }
    }
    // An empty image is stored too, so a photo without a readable thumbnail is looked up once and
    // not at every repaint. SetPhotoSet clears the map, and only then are thumbnails fetched
    // again.
    m_thumbnails[assetId] = image;
    return image;
}

void StandInStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StripBackground());
    if (m_index < 0) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(LoadString(5077)));
        return;
    }
    const int cells = VisibleCells();
    // Negative when the cells are wider than the widget, which cuts the outer cells off on both
    // sides: 5 cells at 600 pixels start at -77.
    const int left = (width() - cells * kCellPitch) / 2;
    for (int k = 0; k < cells; ++k) {
        // Puts the current photo in the middle cell: with 5 cells, k = 2 gives m_index itself.
        // Places before the first or past the last photo stay background.
        const std::int32_t index = m_index - cells / 2 + k;
        if (index < 0 || index >= m_set.Count())
            continue;
        const QRect box(left + k * kCellPitch + 6, 8, kThumbWidth, kThumbHeight);
        painter.fillRect(box, QColor(186, 188, 190));
        const QImage thumbnail = Thumbnail(m_set.AssetIdAt(index));
        if (!thumbnail.isNull()) {
            // Fits the thumbnail into the box with its proportions kept, enlarging small ones: 100
            // x 60 becomes 140 x 84.
            const QSize size = thumbnail.size().scaled(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRect(box.center() - QPoint(size.width() / 2, size.height() / 2), size), thumbnail);
        }
        if (index == m_index) {
            painter.setPen(QPen(ProgramPalette::Accent(), 4));
            painter.drawRect(box.adjusted(-3, -3, 3, 3));
        }
    }
}

// --- StandInPhotoView

StandInPhotoView::StandInPhotoView(QWidget* parent) : QWidget(parent) {
    setObjectName("SlideVue");
}

void StandInPhotoView::ShowPhoto(const AssetRef& photo) {
    // Cleared first, so that an invalid photo leaves a blank view and not the previous picture. A
    // file that cannot be read gives a null image, with the same result.
    m_picture = QImage();
    if (photo.IsValid()) {
        QImageReader reader(QString::fromStdString(photo.FullPath()));
        // Applies the orientation stored in the file, which QImageReader otherwise leaves alone.
        reader.setAutoTransform(true);
        m_picture = reader.read();
    }
    update();
}

void StandInPhotoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ProgramPalette::Text());
    if (m_picture.isNull())
        return;
    const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
        m_picture);
}

// --- StandInSetTab

namespace {

struct SetTabKind {
    int tabNumber;
    const char* windowName;
    std::int32_t setKind;
    int labelText;
    int flag;
};

// One row per tab ties its number to the object name, the set it lists, its label's text number
// and the flag it toggles. The first row also answers for an unknown tab number.
constexpr SetTabKind kSetTabKinds[] = {
    {kTabPrint, "PrintVue", kSetToPrint, 109, kFlagToRemotePrint},
    {kTabEmail, "EmailVue", kSetToEmail, 500, kFlagToEmail},
    {kTabCopy, "CopyVue", kSetToCopy, 5171, kFlagToCopy},
    {kTabDeleted, "TossedVue", kSetDeleted, 501, kFlagTossed}};

const SetTabKind& KindOf(int tabNumber) {
    for (const SetTabKind& kind : kSetTabKinds) {
        if (kind.tabNumber == tabNumber)
            return kind;
    }
    return kSetTabKinds[0];
}

} // namespace

StandInSetTab::StandInSetTab(PhotoCatalog& catalog, int tabNumber, QWidget* parent)
    : QWidget(parent), m_catalog(catalog), m_tabNumber(tabNumber),
      m_set(&catalog, KindOf(tabNumber).setKind) {
    setObjectName(KindOf(tabNumber).windowName);
    setFocusPolicy(Qt::ClickFocus);
}

int StandInSetTab::LabelText() const {
    return KindOf(m_tabNumber).labelText;
}

// Takes the count and the names together, so both describe the same moment. Count() and painting
// use this snapshot and do not follow later flag changes until the next call.
void StandInSetTab::Refresh() {
    m_set.Rebuild();
    m_count = m_set.Count();
    m_names.clear();
    for (std::int32_t i = 0; i < m_count; ++i)
        m_names << QString::fromStdString(m_set.AssetAt(i).FileName());
    update();
}

// Flips the flag of this one photo and ignores the extend argument. The tab's own list is not
// rebuilt here.
void StandInSetTab::Toggle(std::int32_t assetId, bool) {
    AssetRef photo = m_catalog.FindAssetByID(assetId);
    const int flag = KindOf(m_tabNumber).flag;
    if (photo.IsValid())
        photo.SetFlag(flag, !photo.Flag(flag));
}

void StandInSetTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(ProgramPalette::Text());
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop,
                     m_names.join('\n'));
}

// --- StandInCard

StandInCard::StandInCard(PartsHost& host, std::string folder, QWidget* parent)
    : QWidget(parent), m_host(host), m_folder(std::move(folder)) {
    setObjectName("Versonote");
}

// Sets only the filter and the order; the set is not rebuilt here.
void StandInCard::ApplyTo(PhotoSet& set) const {
    set.SetFolderFilter(m_folder);
    set.SetOrder(kOrderRoll);
}

void StandInCard::ImportRequest(const std::string& text) {
    std::error_code error;
    const std::filesystem::path path(text);
    // A file stands for the folder it lies in, so "/a/b/p.jpg" gives "/a/b"; other text is taken
    // as the folder unchanged. The error_code overload keeps a path that cannot be examined from
    // throwing, and such a path counts as not being a file.
    m_folder = std::filesystem::is_regular_file(path, error) ? path.parent_path().string() : text;
    m_host.FiltersChanged(true);
}

void StandInCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ProgramPalette::Light());
    if (!m_photo.IsValid())
        return;
    painter.setPen(ProgramPalette::Text());
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(m_photo.FileName()));
}

} // namespace kestrova

namespace kestrova {

// --- The stand-ins as the main window's parts

MainWindowParts StandInParts() {
    MainWindowParts parts;
    parts.strip = [](const PartContext& context) {
        return std::make_unique<StandInStrip>(context.host, &context.session.Cache(),
                                              context.parent);
    };
    parts.card = [](const PartContext& context) {
        return std::make_unique<StandInCard>(context.host, context.startupFolder, context.parent);
    };
    parts.photoView = [](const PartContext& context) {
        return std::make_unique<StandInPhotoView>(context.parent);
    };
    parts.setTab = [](const PartContext& context, int tabNumber) {
        return std::make_unique<StandInSetTab>(context.session.Catalog(), tabNumber,
                                               context.parent);
    };
    return parts;
}

} // namespace kestrova

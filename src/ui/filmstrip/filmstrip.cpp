/*
 * Keeps the strip's set, current index and current id in step with each other, and paints the band
 * from an off-screen picture of rendered cells. A new set passes through SetPhotoSet to Refresh,
 * which shows or hides the child widgets, picks the photo to stand on and jumps to it. Catalog and
 * thumbnail events redraw the affected cells or take photos out of the set in place. An
 * application-wide event filter tracks held keys and delivers a pending selection before other
 * input can act on the current photo. Layout places the lens and bars around the centre cell and
 * remakes the cell cache when the cell count or pixel ratio changes.
 */
#include "ui/filmstrip/filmstrip.h"

#include "ui/filmstrip/strip_drawing.h"

#include "catalog/thumbnail_cache.h"
#include "ui/filmstrip/strip_art.h"
#include "ui/filmstrip/strip_thumbnails.h"
#include "ui/filmstrip/strip_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kestrova {

using G = StripGeometry;

using strip_detail::LensButton;
using strip_detail::LensPiece;
using strip_detail::PositionBar;
using strip_detail::StripView;

// --- Filmstrip

Filmstrip::Filmstrip(PartsHost& host, PhotoCatalog& catalog, ThumbnailCache* cache, QWidget* parent)
    : QWidget(parent), m_host(host), m_catalog(catalog) {
    setObjectName(QStringLiteral("StripWindow"));
    setFixedHeight(G::kHeight + G::kContainerExtra);
    setMinimumWidth(G::kPitch);

    // A null or closed cache leaves the path empty, but the object is made in either case, so the
    // handlers below use m_thumbnails without a null check.
    m_thumbnails = std::make_unique<StripThumbnails>(
        cache != nullptr && cache->IsOpen() ? cache->Path() : std::string());
    m_thumbnails->arrived = [this](std::int32_t assetId) { ThumbnailArrived(assetId); };
    ServeSharperThumbnails(*m_thumbnails, catalog, cache);
    m_catalogEvents =
        catalog.Events().Subscribe([this](const CatalogChangeSet& set) { OnCatalogChange(set); });
    if (cache != nullptr)
        m_thumbnailEvents = cache->Events().Subscribe(
            [this](const CatalogChangeSet& set) { OnThumbnailChange(set); });

    // Has to follow the creation of m_thumbnails, because MakeArt ends by handing it the pixel
    // ratio.
    MakeArt();

    m_view = new StripView(*this, this);
    m_lens = {new LensPiece("LensLeft", false, this), new LensPiece("LensTop", false, this),
              new LensPiece("LensRight", false, this), new LensPiece("LensBottom", true, this)};
    struct ButtonKind {
        int command;
        int tip;
        int x;
        const char* name;
    };
    constexpr int kLastRight = 147;
    // x is the button's left edge inside the bottom lens piece: the previous-photo button ends at
    // 76, where the next-photo button begins, and the last one ends at 147. Command and tip are
    // separate numbers because the two photo buttons run 1000 and 1001 but take their tips from
    // 354 and 353.
    const ButtonKind buttons[] = {
        {5040, 5040, 6, "PreviousGroupButton"},
        {1000, 354, 76 - strip_art::kButtonWidth, "PreviousPhotoButton"},
        {1001, 353, 76, "NextPhotoButton"},
        {5039, 5039, kLastRight - strip_art::kButtonWidth, "NextGroupButton"},
    };
    for (int kind = 0; kind < 4; ++kind) {
        const ButtonKind& b = buttons[kind];
        auto* button = new LensButton(kind, m_lens[3]);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setToolTip(TipOf(b.tip));
        button->move(b.x, (G::kBarHeight - strip_art::kButtonHeight) / 2);
        // The lambda outlives the local array, so it carries its own copy of the number.
        const int command = b.command;
        connect(button, &QAbstractButton::clicked, this,
                [this, command] { m_host.RunCommand(command); });
    }
    m_leftBar = new PositionBar(*this, false, this);
    m_rightBar = new PositionBar(*this, true, this);

    m_positionLabel = new QLabel(m_rightBar);
    m_positionLabel->setObjectName(QStringLiteral("ScrollPosLabel"));
    QFont labelFont = PixelFont("SmallFonts", 12);
    m_positionLabel->setFont(labelFont);
    QPalette palette = m_positionLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, strip_art::Background());
    m_positionLabel->setPalette(palette);
    m_positionLabel->setAutoFillBackground(true);
    const QFontMetrics metrics(labelFont);
    // Sized once for six digits in both numbers plus 2 pixels, so the label keeps its width while
    // SetIndex changes only its text.
    m_positionLabel->setFixedSize(
        metrics.horizontalAdvance(Text(FillNumbers(LoadString(kPositionText), {999999, 999999}))) +
            2,
        12);
    m_positionLabel->move(2, G::kBarHeight - m_positionLabel->height());

    // Single shot, so each start tells the host of the current photo at most once.
    m_selectTimer.setSingleShot(true);
    m_selectTimer.setInterval(kSelectDelayMs);
    connect(&m_selectTimer, &QTimer::timeout, this, [this] { m_host.CurrentPhotoChanged(); });
    m_playTimer.setInterval(kPlayIntervalMs);
    connect(&m_playTimer, &QTimer::timeout, this, [this] { PlayTick(); });
    m_moveTimer.setInterval(G::kStepIntervalMs);
    m_moveTimer.setTimerType(Qt::PreciseTimer);
    // A tick with no move under way does nothing. With the strip hidden the move still advances,
    // only without drawing.
    connect(&m_moveTimer, &QTimer::timeout, this, [this] {
        if (m_moving)
            Step(isVisible() && m_view->isVisible());
    });

    // The strip starts with no set, so its children stay hidden until Refresh finds photos. Layout
    // then makes the first cell cache, since m_cache is still null.
    ShowStrip(false);
    Layout();
    // On the application rather than this widget, so that the filter sees input meant for widgets
    // outside the strip. Qt drops the filter when the strip is destroyed.
    qApp->installEventFilter(this);
}

// Defined here because unique_ptr needs the complete StripThumbnails type to delete it. Members
// are destroyed in reverse order of declaration, so both event subscriptions go before the
// thumbnails their handlers use.
Filmstrip::~Filmstrip() = default;

std::size_t Filmstrip::ThumbnailBytes() const {
    return m_thumbnails->Bytes();
}

std::size_t Filmstrip::ThumbnailByteBound() {
    return StripThumbnails::kByteBound;
}

// --- The set

void Filmstrip::SetPhotoSet(const PhotoSet& set, bool showNewestRoll) {
    // Read before m_set is replaced, since the index only has meaning in the old set; Refresh
    // looks the id up again in the new one.
    m_currentId = CurrentAssetId();
    m_set = set;
    Refresh(showNewestRoll);
}

// Returns -1 with no current photo. Otherwise it also records, through a mutable flag, that the
// photo has been asked for, so the call is not a pure read.
std::int32_t Filmstrip::CurrentAssetId() const {
    if (m_index < 0)
        return -1;
    m_photoCached = true;
    return m_set.AssetIdAt(static_cast<std::int32_t>(m_index));
}

AssetRef Filmstrip::CurrentPhoto() {
    const std::int32_t id = CurrentAssetId();
    return id < 0 ? AssetRef() : m_catalog.FindAssetByID(id);
}

// Sets the index, the id and the label text together so that they cannot disagree. A negative
// index means no photo and clears the label; any other must lie inside m_set. The label counts
// from 1: index 4 in a set of 20 fills in 5 and 20.
void Filmstrip::SetIndex(std::int64_t index) {
    m_index = index;
    m_currentId = index < 0 ? -1 : m_set.AssetIdAt(static_cast<std::int32_t>(index));
    if (m_positionLabel != nullptr)
        m_positionLabel->setText(
            index < 0 ? QString()
                      : Text(FillNumbers(LoadString(kPositionText), {index + 1, m_set.Count()})));
}

// The buttons and the position label need no calls of their own: they are children of the bottom
// lens piece and the right bar, and hide and show with them.
void Filmstrip::ShowStrip(bool shown) {
    m_view->setVisible(shown);
    for (LensPiece* piece : m_lens)
        piece->setVisible(shown);
    m_leftBar->setVisible(shown);
    m_rightBar->setVisible(shown);
}

// Starts again on the present m_set, using m_currentId to find the former photo. Group extent,
// move, pending selection and rendered cells all refer to old indices, so they are dropped before
// a new index is chosen.
void Filmstrip::Refresh(bool showNewestRoll) {
    m_groupFrom = m_groupTo = -1;
    CancelMove();
    m_selectTimer.stop();
    EmptyCache();
    const std::int32_t count = m_set.Count();
    if (count == 0) {
        // With nothing to show, play ends and the host is told at once instead of through the
        // selection timer. The index of -1 makes paintEvent draw the no-photos text.
        StopPlay();
        SetIndex(-1);
        ShowStrip(false);
        UpdatePosition(0);
        update();
        m_host.CurrentPhotoChanged();
        return;
    }
    ShowStrip(true);
    // The former photo is kept if the new set has it. With showNewestRoll the walk goes back from
    // the end to the start of the last group: 10 photos with groups starting at 0, 4 and 7 give 9,
    // 8, then 7. A photo that is not found gives the last index in date order, and 0 in other
    // orders.
    std::int64_t index = m_set.IndexOf(m_currentId);
    if (showNewestRoll) {
        index = count - 1;
        while (index > 0 && !m_set.StartsGroup(static_cast<std::int32_t>(index)))
            --index;
    } else if (index < 0) {
        index = m_set.Order() == kOrderDate ? count - 1 : 0;
    }
    m_photoCached = false;
    m_index = -1;
    JumpTo(index);
    update();
}

// --- Painting and layout

void Filmstrip::PaintStrip(QPainter& painter, int width) {
    if (m_cache.isNull() || m_index < 0) {
        painter.fillRect(QRect(0, 0, width, G::kHeight), strip_art::Background());
    } else {
        const int h = m_n / 2;
        // During a move nothing is rendered here; painting copies what the cache already holds. At
        // rest, 7 cells around index 10 give h = 3 and ask for photos 7 to 14.
        if (!m_moving)
            EnsureRendered(m_index - h, m_index + h + 1);
        // The cache column that falls on the view's left edge. With index 10, the window's first
        // cell 5 and a pitch of 151, the current cell starts at 755 plus the separator; if the
        // centre area begins at 400, the view starts 400 columns before that, shifted by the
        // move's offset. Near the cache's left end the result can be negative.
        const std::int64_t sourceX = (m_index - m_window.first) * G::kPitch + G::kSeparator -
                                     G::CentreAreaLeft(m_n, width) + m_offset;
        // The picture's width is in device pixels, so it is divided by the ratio to match the
        // logical coordinates used here.
        const qreal cacheWidth = m_cache.width() / m_cache.devicePixelRatio();
        const qreal from = std::max<qreal>(0, static_cast<qreal>(sourceX));
        const qreal to = std::min<qreal>(cacheWidth, static_cast<qreal>(sourceX + width));
        // Background fills what the cache does not reach. With sourceX -50, a view 1000 wide and a
        // cache 800 wide, the copy covers view columns 50 to 849 and the rest stays background.
        if (from > static_cast<qreal>(sourceX) || to < static_cast<qreal>(sourceX + width))
            painter.fillRect(QRect(0, 0, width, G::kHeight), strip_art::Background());
        if (to > from)
            DrawPiece(painter, QRectF(from - static_cast<qreal>(sourceX), 0, to - from, G::kHeight),
                      m_cache, QRectF(from, 0, to - from, G::kHeight));
    }
    // The edge lines are drawn after the cells, which would otherwise cover them.
    painter.fillRect(QRect(0, 0, width, 2), QColor(222, 222, 222));
    painter.fillRect(QRect(0, 2, width, 1), QColor(205, 205, 205));
    painter.fillRect(QRect(0, 125, width, 1), QColor(132, 132, 132));
    painter.fillRect(QRect(0, 126, width, 2), QColor(60, 60, 60));
}

void Filmstrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), strip_art::Background());
    if (m_index >= 0)
        return;
    painter.setFont(PixelFont("Arial", 18));
    painter.setPen(strip_art::CellText());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Text(LoadString(kNoPhotosText)));
}

// Returns false on every path, so input still reaches its target. Qt can pass one key press
// through this filter several times, as it goes from window to widget to parent; NoteKey only
// overwrites its state, and after a flush the check below finds nothing pending.
bool Filmstrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        NoteKey(*static_cast<QKeyEvent*>(event));
    else if (event->type() == QEvent::ApplicationDeactivate)
        m_heldDirection = 0;
    if (!m_selectTimer.isActive() && !m_moving)
        return false;
    bool flush = false;
    if (event->type() == QEvent::KeyPress) {
        // Moving on does not need the photo moved past; everything else may act on it.
        // Space moves on too when held, but a press of its own plays a clip come to.
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
            flush = !key->isAutoRepeat();
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
            break;
        default:
            flush = true;
            break;
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A press on the strip or its children does not flush. The widget check above also passes
        // over the QWindow that receives the press first, for which this cast would be invalid.
        const auto* widget = static_cast<QWidget*>(watched);
        flush = widget != this && !isAncestorOf(widget);
    }
    if (flush) {
        // A move under way ends on its photo first, so that the input acts on it.
        if (m_moving) {
            // Puts the motion at its full distance, so FinishMove lands on the target photo
            // instead of the one passing under the lens. The selection goes with it, which is why
            // the code returns before the call below.
            m_motion.moved = m_motion.Distance();
            m_moveSelectNow = true;
            FinishMove();
            return false;
        }
        // Stopped first, so that the timer does not report the same photo a second time.
        m_selectTimer.stop();
        m_host.CurrentPhotoChanged();
    }
    return false;
}

// Records which way a key is holding the strip on: 1 for Right or Space, -1 for Left or
// Shift+Space. Other keys leave the record as it is.
void Filmstrip::NoteKey(const QKeyEvent& key) {
    int direction = 0;
    switch (key.key()) {
    case Qt::Key_Right:
        direction = 1;
        break;
    case Qt::Key_Left:
        direction = -1;
        break;
    case Qt::Key_Space:
        direction = (key.modifiers() & Qt::ShiftModifier) != 0 ? -1 : 1;
        break;
    default:
        return;
    }
    if (key.type() == QEvent::KeyPress) {
        // The clock restarts at each press and each repeat, so the held time counts from the
        // latest one.
        m_keyRepeat = key.isAutoRepeat();
        m_heldDirection = direction;
        m_heldClock.start();
    } else if (!key.isAutoRepeat()) {
        // Let go (a repeat's own release comes with the repeat flag).
        m_keyRepeat = false;
        m_heldDirection = 0;
    }
}

void Filmstrip::resizeEvent(QResizeEvent*) {
    Layout();
}

void Filmstrip::showEvent(QShowEvent*) {
    Layout();
}

// Makes all the pictures at one pixel ratio and stores it in m_artRatio, which Layout compares
// with the widget's ratio. Rendered cells still hold the old art afterwards, so Layout follows
// this with MakeCache.
void Filmstrip::MakeArt() {
    const qreal ratio = devicePixelRatioF();
    m_artRatio = ratio;
    for (int icon = 0; icon < 3; ++icon)
        m_icons[static_cast<std::size_t>(icon)] = strip_art::TabIcons(icon, ratio);
    m_separators = strip_art::SeparatorStrip(ratio);
    m_shadow = strip_art::ShadowPieces(ratio);
    m_stars = strip_art::StarStrip(ratio);
    m_barPieces = strip_art::BarPieces(ratio);
    m_thumbnails->SetPixelRatio(ratio);
}

void Filmstrip::Layout() {
    const int width = this->width();
    m_view->setGeometry(0, 1, width, G::kHeight);
    const int n = G::VisibleCells(width);
    // On another screen the pictures are made again for its pixel ratio.
    const bool newRatio = devicePixelRatioF() != m_artRatio;
    if (newRatio)
        MakeArt();
    // An ordinary resize that leaves the cell count alone keeps the rendered cells and only moves
    // the widgets.
    if (n != m_n || m_cache.isNull() || newRatio) {
        m_n = n;
        MakeCache();
    }
    // The four lens pieces form a frame 4 pixels thick around the centre area: if it starts at x
    // 400, the left piece covers 396 to 399. The 1 added to the vertical positions matches the
    // view, which sits one pixel down.
    const int area = G::CentreAreaLeft(m_n, width);
    const int top = 1 + G::kAreaTop;
    m_lens[0]->setGeometry(area - 4, top, 4, G::kAreaBottom - G::kAreaTop);
    m_lens[1]->setGeometry(area - 4, top - 4, G::kAreaWidth + 8, 4);
    m_lens[2]->setGeometry(area + G::kAreaWidth, top, 4, G::kAreaBottom - G::kAreaTop);
    m_lens[3]->setGeometry(area - 4, 1 + G::kAreaBottom, G::kAreaWidth + 8, G::kBarHeight);
    const int barTop = 1 + G::kHeight;
    // A narrow strip can leave no room beside the lens; the bound at 0 keeps the widths from going
    // negative.
    m_leftBar->setGeometry(0, barTop, std::max(0, area - 4), G::kBarHeight);
    const int rightFrom = area + G::kAreaWidth + 4;
    m_rightBar->setGeometry(rightFrom, barTop, std::max(0, width - rightFrom), G::kBarHeight);
    for (LensPiece* piece : m_lens)
        piece->raise();
    m_view->update();
}

void Filmstrip::UpdatePosition(int percent) {
    m_percent = percent;
    m_leftBar->update();
    m_rightBar->update();
}

void Filmstrip::SetHover(std::int64_t index, int icon) {
    if (index == m_hoverIndex && icon == m_hoverIcon)
        return;
    const std::int64_t old = m_hoverIndex;
    // Changed before the cells are rendered, so that the old cell is drawn against the new hover
    // state. Cells outside the cache are skipped.
    m_hoverIndex = index;
    m_hoverIcon = icon;
    if (Rendered(old))
        RenderCell(old);
    if (index >= 0 && Rendered(index))
        RenderCell(index);
    m_view->update();
}

// icon is used directly as an array index and must be 0, 1 or 2.
QString Filmstrip::TabTip(int icon) const {
    static constexpr int kTips[] = {5073, 362, 403};
    return Text(LoadString(kTips[icon]));
}

// --- Changes elsewhere

void Filmstrip::RenderCellsOf(const std::vector<std::int32_t>& assets) {
    // assets must be in ascending order for the binary search. Only cells in the cache window are
    // visited, so the cost does not grow with the set. Indices outside the set, which the window
    // may include, are passed over by the id check.
    bool any = false;
    for (std::int64_t i = m_window.lo; i <= m_window.hi; ++i) {
        const std::int32_t id = m_set.AssetIdAt(static_cast<std::int32_t>(i));
        if (id >= 0 && std::binary_search(assets.begin(), assets.end(), id)) {
            RenderCell(i);
            any = true;
        }
    }
    if (any)
        m_view->update();
}

void Filmstrip::OnCatalogChange(const CatalogChangeSet& changes) {
    for (const CatalogEvent& change : changes) {
        switch (change.kind) {
        // These kinds alter what a cell shows; the photos keep their places in m_set.
        case CatalogEventKind::FlagChanged:
        case CatalogEventKind::InformationChanged:
        case CatalogEventKind::PhotosMoved:
            RenderCellsOf(change.assets);
            break;
        case CatalogEventKind::PhotosRemoved:
            RemovePhotos(change.assets);
            break;
        default:
            // New photos join through the main window's next set (an import ends with
            // one), which places them by the set's filters and order.
            break;
        }
    }
}

void Filmstrip::OnThumbnailChange(const CatalogChangeSet& changes) {
    for (const CatalogEvent& change : changes) {
        if (change.kind != CatalogEventKind::ThumbnailsStored &&
            change.kind != CatalogEventKind::PhotosRemoved)
            continue;
        // Forgets photos without a cell on show too, so that a later request for them does not get
        // the old picture.
        for (std::int32_t id : change.assets)
            m_thumbnails->Forget(id);
        // Cells on show ask again at once; they keep the old picture until the new one is
        // decoded.
        for (std::int64_t i = m_window.lo; i <= m_window.hi; ++i) {
            const std::int32_t id = m_set.AssetIdAt(static_cast<std::int32_t>(i));
            if (id >= 0 && std::binary_search(change.assets.begin(), change.assets.end(), id)) {
                // The result and the state go unused: the call is made for the request it starts.
                // The decoded picture comes back through ThumbnailArrived, which redraws the cell.
                StripThumbnails::State state;
                m_thumbnails->Find(id, &state);
            }
        }
    }
}

void Filmstrip::ThumbnailArrived(std::int32_t assetId) {
    RenderCellsOf({assetId});
}

void Filmstrip::RemovePhotos(const std::vector<std::int32_t>& assets) {
    if (m_index < 0)
        return;
    if (m_moving) {
        // The move's photos may be among them: it ends where it is.
        CancelMove();
        m_photoCached = false;
    }
    // The call is queued, so it runs after this change event has been handled, and Qt discards it
    // if the strip is destroyed first. Until then the set keeps the removed photos.
    if (assets.size() > kLargestRemovalInPlace) {
        // Taking many photos out one by one costs a pass over the set for each; the main
        // window builds the set again once the writer is done.
        QMetaObject::invokeMethod(
            this, [this] { m_host.FiltersChanged(false); }, Qt::QueuedConnection);
        return;
    }
    // Both are saved before the loop, because each RemoveAt shifts the photos behind it. For the
    // same reason every id is looked up afresh.
    const std::int64_t index = m_index;
    const std::int32_t current = m_currentId;
    bool removed = false;
    for (std::int32_t id : assets) {
        const std::int32_t at = m_set.IndexOf(id);
        if (at >= 0) {
            m_set.RemoveAt(at);
            removed = true;
        }
    }
    if (!removed)
        return;
    m_groupFrom = m_groupTo = -1;
    const std::int32_t count = m_set.Count();
    if (count == 0) {
        // Cleared so that Refresh does not look for a photo that is gone; with the set empty it
        // hides the strip and tells the host.
        m_currentId = -1;
        Refresh();
        return;
    }
    // A surviving current photo is followed to its new place: at index 10, with two photos before
    // it removed, it is now at 8. If only the current photo went, index 10 now holds the one that
    // came after it; at the end, index 19 of 20 becomes 18.
    std::int64_t next = m_set.IndexOf(current);
    const bool currentGone = next < 0;
    if (currentGone)
        next = std::min<std::int64_t>(index, count - 1);
    // Cells are cached by index, and the indices have shifted, so none of them can be kept.
    EmptyCache();
    SetIndex(next);
    UpdatePosition(G::RestingPercent(next, count));
    m_view->update();
    // If the current photo survived, only its index changed and the host is not told.
    if (currentGone) {
        m_photoCached = false;
        m_host.CurrentPhotoChanged();
    }
}

} // namespace kestrova

// Filmstrip: the picture of rendered cells and how each cell is drawn into it.

#include "ui/filmstrip/filmstrip.h"

#include "ui/filmstrip/strip_drawing.h"

#include "catalog/format_date.h"
#include "imaging/video_clip.h"
#include "ui/filmstrip/strip_art.h"
#include "ui/filmstrip/strip_thumbnails.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrova {

using G = StripGeometry;

// The picture is two views' worth of cells wide (2 * m_n) plus one more separator to close the
// last cell. It is allocated in physical pixels and then given the ratio, so later painting uses
// device-independent coordinates: at ratio 2, a logical width of 600 becomes 1200 pixels.
void Filmstrip::MakeCache() {
    const qreal ratio = devicePixelRatioF();
    const int width = m_n * 2 * G::kPitch + G::kSeparator;
    m_cache = QImage(QSize(static_cast<int>(width * ratio), static_cast<int>(G::kHeight * ratio)),
                     QImage::Format_RGB32);
    if (m_cache.isNull())
        throw std::runtime_error(LoadString(kNoStripCacheText));
    m_cache.setDevicePixelRatio(ratio);
    // A new image holds no usable cells yet, so the window must say that nothing is rendered.
    EmptyCache();
}

// Empties the window by putting hi below lo. The old pixels stay in the image but no longer count
// as rendered, so the next EnsureRendered draws what it needs afresh.
void Filmstrip::EmptyCache() {
    m_window.lo = 0;
    m_window.hi = -1;
}

// Makes cells lo to hi, both included, present in the cache. PlanCache chooses the new window, how
// far the existing pixels shift and which ranges must still be drawn. The order matters: pixels
// move first, then the new window start is set, then the missing cells are rendered against it.
void Filmstrip::EnsureRendered(std::int64_t lo, std::int64_t hi) {
    if (m_cache.isNull() || lo > hi)
        return;
    const qreal ratio = m_cache.devicePixelRatio();
    // The last argument tells the plan whether the ratio is whole. Cells then begin on whole
    // physical pixels, which the byte-wise move below depends on; at 1.5 an odd pitch would end on
    // half a pixel.
    const G::CachePlan plan = G::PlanCache(m_window, lo, hi, 2 * static_cast<std::int64_t>(m_n),
                                           ratio == std::floor(ratio));
    if (plan.shift != 0) {
        const int bytesPerPixel = 4;
        const int cellBytes = static_cast<int>(std::lround(G::kPitch * ratio)) * bytesPerPixel;
        // The shift counts cells, so it becomes bytes per row here. The four bytes per pixel match
        // the RGB32 format chosen in MakeCache; changing the format means changing both places.
        const std::int64_t moveBytes = std::abs(plan.shift) * cellBytes;
        const std::int64_t rowBytes = m_cache.width() * bytesPerPixel;
        for (int y = 0; y < m_cache.height(); ++y) {
            uchar* row = m_cache.scanLine(y);
            // A positive shift moves the pixels left: with a shift of 1, what stood in slot 1
            // lands in slot 0. Source and target overlap within the row, hence memmove and not
            // memcpy.
            if (plan.shift > 0)
                std::memmove(row, row + moveBytes, static_cast<std::size_t>(rowBytes - moveBytes));
            else
                std::memmove(row + moveBytes, row, static_cast<std::size_t>(rowBytes - moveBytes));
        }
    }
    // Cells are drawn at their place in the window as it will be.
    m_window.first = plan.window.first;
    for (const G::Range& range : plan.render)
        for (std::int64_t i = range.lo; i <= range.hi; ++i)
            RenderCell(i);
    // RenderCell needs just the window's start, so lo and hi are taken over once their cells have
    // really been drawn.
    m_window = plan.window;
    // The separator after the last rendered cell closes it on the right.
    QPainter painter(&m_cache);
    // A cell draws the separator on its left, so the right edge of the last one belongs to index
    // hi + 1.
    DrawSeparator(painter, m_window.hi + 1,
                  static_cast<int>((m_window.hi + 1 - m_window.first) * G::kPitch));
}

// Here `index` is the cell to the right of the separator, so a value equal to the count means the
// separator after the last photo.
void Filmstrip::DrawSeparator(QPainter& painter, std::int64_t index, int x) {
    const std::int64_t count = m_set.Count();
    // The bounds are tested first so that StartsGroup is asked about existing photos, and so that
    // the narrowing cast gets a value in range.
    const bool starts =
        index > 0 && index < count && m_set.StartsGroup(static_cast<std::int32_t>(index));
    const int column = G::SeparatorColumn(index, count, starts);
    // A negative column means no separator picture belongs here, and the gap is painted as plain
    // background.
    if (column < 0)
        painter.fillRect(QRect(x, 0, G::kSeparator, G::kHeight), strip_art::Background());
    else
        DrawPiece(painter, QRectF(x, 0, G::kSeparator, G::kHeight), m_separators,
                  QRectF(column * G::kSeparator, 0, G::kSeparator, G::kHeight));
}

// Draws one cell into the cache from back to front: separator, background, thumbnail box, then the
// band with icons and label. The slot is relative to m_window.first, so with a start of 10, index
// 12 goes to slot 2. An index that falls outside the cache draws nothing.
void Filmstrip::RenderCell(std::int64_t index) {
    const std::int64_t slot = index - m_window.first;
    if (slot < 0 || slot >= 2 * static_cast<std::int64_t>(m_n))
        return;
    const int x = static_cast<int>(slot * G::kPitch);
    const int area = x + G::kSeparator;
    QPainter painter(&m_cache);
    DrawSeparator(painter, index, x);
    painter.fillRect(QRect(area, 0, G::kAreaWidth, G::kHeight), strip_art::Background());
    // Positions before the first photo and after the last keep the background just painted, which
    // also clears pixels left from an earlier window.
    if (index < 0 || index >= m_set.Count())
        return;
    const std::int32_t assetId = m_set.AssetIdAt(static_cast<std::int32_t>(index));
    const AssetRef photo = m_catalog.FindAssetByID(assetId);

    // The thumbnail box.
    const QRect box(area, G::kAreaTop, G::kAreaWidth, G::kBandTop - G::kAreaTop);
    painter.fillRect(box, strip_art::BoxBackground());
    // The larger margin at the right and bottom leaves exactly the 4 pixels that the drop shadow
    // takes outside the picture.
    const QRect inner = box.adjusted(1, 1, -4, -4);
    // While the state stays Waiting and there is no picture, none of the branches below applies
    // and the box stays empty.
    StripThumbnails::State state = StripThumbnails::State::Waiting;
    const QImage* picture = m_thumbnails->Find(assetId, &state);
    painter.setFont(CellFont());
    painter.setPen(strip_art::CellText());
    if (picture != nullptr) {
        QSize size = picture->size() / picture->devicePixelRatio();
        // Pictures are shrunk to fit but not enlarged. In an inner box of 100 x 80, a 200 x 100
        // picture becomes 100 x 50 and is centred 15 pixels down.
        if (size.width() > inner.width() || size.height() > inner.height())
            size = size.scaled(inner.size(), Qt::KeepAspectRatio);
        const QRect at(inner.x() + (inner.width() - size.width()) / 2,
                       inner.y() + (inner.height() - size.height()) / 2, size.width(),
                       size.height());
        painter.drawImage(at, *picture);
        const int s = 4;
        // QRect's right() and bottom() name the last pixel inside, so + 1 starts the shadow just
        // outside the picture. The source offsets 0, 4, 8, 12 and 16 follow the order in which
        // ShadowPieces paints them.
        DrawPiece(painter, QRectF(at.left(), at.bottom() + 1, s, s), m_shadow, QRectF(0, 0, 4, 4));
        DrawPiece(painter, QRectF(at.left() + s, at.bottom() + 1, at.width() - s, s), m_shadow,
                  QRectF(4, 0, 4, 4));
        DrawPiece(painter, QRectF(at.right() + 1, at.bottom() + 1, s, s), m_shadow,
                  QRectF(8, 0, 4, 4));
        DrawPiece(painter, QRectF(at.right() + 1, at.top() + s, s, at.height() - s), m_shadow,
                  QRectF(12, 0, 4, 4));
        DrawPiece(painter, QRectF(at.right() + 1, at.top(), s, s), m_shadow, QRectF(16, 0, 4, 4));
        if (photo.IsClip())
            strip_art::DrawFilmMark(painter, at, Text(FormatClipDuration(photo.Clip().durationMs)));
    } else if (state == StripThumbnails::State::None && photo.IsClip()) {
        // A clip that could not be read: a plain film icon and its name.
        const QFontMetrics metrics(painter.font());
        const int line = metrics.height();
        strip_art::DrawFilmIcon(painter, box.adjusted(0, 0, 0, -line));
        painter.drawText(
            QRect(box.x(), box.bottom() - line - 4, box.width(), line),
            Qt::AlignHCenter | Qt::AlignVCenter,
            metrics.elidedText(Text(photo.FileName()), Qt::ElideMiddle, inner.width()));
    } else if (state == StripThumbnails::State::None && photo.IsValid()) {
        const QFontMetrics metrics(painter.font());
        const QString path =
            metrics.elidedText(Text(photo.FullPath()), Qt::ElideMiddle, inner.width());
        const int line = metrics.height();
        // Centres the two text lines together: a box 90 high with lines of 14 leaves 62, so the
        // first starts 31 below the box's top.
        const int top = box.y() + (box.height() - 2 * line) / 2;
        painter.drawText(QRect(box.x(), top, box.width(), line),
                         Qt::AlignHCenter | Qt::AlignVCenter, Text(LoadString(kNoThumbnailText)));
        painter.drawText(QRect(box.x(), top + line, box.width(), line),
                         Qt::AlignHCenter | Qt::AlignVCenter, path);
    }

    // The band: icons right-aligned, the label up to the first icon.
    const QRect band(area, G::kBandTop, G::kAreaWidth, G::kAreaBottom - G::kBandTop);
    painter.fillRect(band, strip_art::BoxBackground());
    for (int icon = 0; icon < G::kIconCount; ++icon) {
        const bool in = photo.IsValid() && photo.Flag(FlagOfIcon(icon));
        const bool hover = m_hoverIndex == index && m_hoverIcon == icon;
        // Selects one of the four states side by side in a TabIcons picture: a photo in the tab
        // with the mouse over its icon gives 1 + 2 = 3, read from x = 48.
        const int image = (in ? 1 : 0) + (hover ? 2 : 0);
        DrawPiece(painter, QRectF(G::IconLeft(area, icon), G::kBandTop, 16, strip_art::kIconHeight),
                  m_icons[static_cast<std::size_t>(icon)],
                  QRectF(image * 16, 0, 16, strip_art::kIconHeight));
    }
    const QRect labelBox(area + 2, G::kBandTop, G::IconLeft(area, 0) - area - 2, band.height());
    if (m_set.Order() == kOrderRating) {
        // The star picture has rows for 0 to 4, so the rating is held to that range before it
        // selects one.
        const int rating = photo.IsValid() ? std::clamp(photo.CachedRating(), 0, 4) : 0;
        if (rating > 0) {
            // Stars have a fixed width, unlike the elided label, so clipping keeps them from
            // running under the icons.
            painter.setClipRect(labelBox);
            DrawPiece(painter,
                      QRectF(labelBox.x(), labelBox.y(), strip_art::kStarsPictureWidth,
                             strip_art::kIconHeight),
                      m_stars,
                      QRectF(0, rating * strip_art::kIconHeight, strip_art::kStarsPictureWidth,
                             strip_art::kIconHeight));
            painter.setClipping(false);
        }
    } else {
        const QString label = Label(index);
        painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(label, Qt::ElideRight, labelBox.width()));
    }
}

// Gives the band's text for the current sort order. It is empty for an index outside the set, for
// an asset that is not valid, and for the rating order, where RenderCell draws stars instead.
QString Filmstrip::Label(std::int64_t index) {
    if (index < 0 || index >= m_set.Count())
        return {};
    const std::int32_t i = static_cast<std::int32_t>(index);
    const AssetRef photo = m_catalog.FindAssetByID(m_set.AssetIdAt(i));
    if (!photo.IsValid())
        return {};
    switch (m_set.Order()) {
    case kOrderDate:
        return Text(FormatDate(photo.CachedDate(), false));
    case kOrderFolder:
        return Text(photo.FolderPath());
    case kOrderRating:
        return {};
    case kOrderRoll: {
        // The bounds of the last group looked up are kept, so neighbouring cells of one roll share
        // a single walk. They are positions in the set, so a change to the set must reset them, as
        // RemoveCurrent does with -1.
        if (index < m_groupFrom || index > m_groupTo) {
            std::int32_t from = i;
            while (from > 0 && !m_set.StartsGroup(from))
                --from;
            std::int32_t to = i;
            while (to + 1 < m_set.Count() && !m_set.StartsGroup(to + 1))
                ++to;
            m_groupFrom = from;
            m_groupTo = to;
        }
        // Numbers are shown counting from 1: RollID 4 with a group at 10 to 14 and index 12 fills
        // in 5, 3 and 5.
        return Text(
            FillNumbers(LoadString(kRollLabelText), {photo.RollID() + 1LL, index - m_groupFrom + 1,
                                                     m_groupTo - m_groupFrom + 1}));
    }
    default:
        return Text(photo.FileName());
    }
}

} // namespace kestrova

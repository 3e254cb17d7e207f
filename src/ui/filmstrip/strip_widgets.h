/*
 * Draws the visible parts of the filmstrip and turns mouse events into calls on the Filmstrip. The
 * strip and the bars keep no copy of its state: they read the current index, the cell count and
 * the percent at each event or paint, so the Filmstrip must outlive them. In the strip a point
 * goes through the geometry's hit test to a cell and then to a photo index, where -1 means there
 * is nothing to act on. The lens pieces and buttons just draw and hold no reference to it.
 */
#pragma once
// The filmstrip's own widgets: the strip of cells, the position bars at its ends and the
// lens around the current photo. Filmstrip owns them and draws through them; they read its
// state as friends and forward the mouse to it.

#include "ui/filmstrip/filmstrip.h"
#include "ui/filmstrip/strip_art.h"
#include "ui/filmstrip/strip_drawing.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

#include <cstdint>

namespace kestrova {

namespace strip_detail {

using G = StripGeometry;

// The strip of cells ("Filmstrip"): paints from the cache and takes the mouse.
class StripView final : public QWidget {
public:
    StripView(Filmstrip& strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
        setObjectName(QStringLiteral("Filmstrip"));
        // Qt does not clear the background of an opaque widget, so PaintStrip has to cover the
        // whole strip.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_strip.PaintStrip(painter, width());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const std::int64_t index = CellIndex(event->position().toPoint());
        if (index < 0)
            return;
        const G::Hit hit = Hit(event->position().toPoint());
        if (hit.inBand) {
            // The band takes the click even between its icons, so a near miss does not scroll the
            // strip.
            if (hit.icon < 0)
                return;
            const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
            m_strip.m_host.ToggleInTab(Filmstrip::kIconTabs[static_cast<std::size_t>(hit.icon)],
                                       m_strip.m_set.AssetIdAt(static_cast<std::int32_t>(index)),
                                       extend);
            // The toggle can change the cell's icons, so a cell already rendered is rendered again
            // before update() asks for the paint that shows it.
            if (m_strip.Rendered(index))
                m_strip.RenderCell(index);
            update();
            return;
        }
        // Cell m_n / 2 holds the current photo. With m_n 9 that is cell 4, so a click on cell 6
        // scrolls by 2 and one on cell 1 by -3.
        const int distance = hit.cell - m_strip.m_n / 2;
        if (distance == 0)
            return;
        m_strip.StopPlay();
        m_strip.ScrollBy(distance, false);
    }
    // Qt delivers the second press of a quick pair here and not to mousePressEvent. What this
    // handler does not use it must pass on, or fast clicking on a cell or an icon would lose
    // clicks.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const G::Hit hit = Hit(event->position().toPoint());
        if (CellIndex(event->position().toPoint()) < 0 || hit.inBand ||
            hit.cell != m_strip.m_n / 2) {
            // A quick second click on another cell is one more click on it.
            mousePressEvent(event);
            return;
        }
        m_strip.m_host.RunCommand(kViewPhotoCommand);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint point = event->position().toPoint();
        const std::int64_t index = CellIndex(point);
        const G::Hit hit = Hit(point);
        if (index >= 0 && hit.icon >= 0) {
            // Compared before SetHover overwrites the old values. The tooltip is shown when the
            // cell or icon changes, not again for each pixel the mouse moves.
            const bool changed = m_strip.m_hoverIndex != index || m_strip.m_hoverIcon != hit.icon;
            m_strip.SetHover(index, hit.icon);
            if (changed)
                QToolTip::showText(event->globalPosition().toPoint(), m_strip.TabTip(hit.icon),
                                   this);
        } else if (m_strip.m_hoverIndex >= 0) {
            m_strip.SetHover(-1, -1);
            QToolTip::hideText();
        }
    }
    void leaveEvent(QEvent*) override { m_strip.SetHover(-1, -1); }

private:
    G::Hit Hit(const QPoint& point) const {
        return G::HitTest(point.x(), point.y(), m_strip.m_n, width());
    }
    // The photo index of the cell under `point`; -1 outside the cells and the set.
    std::int64_t CellIndex(const QPoint& point) const {
        const G::Hit hit = Hit(point);
        // While the strip is moving no cell counts, so clicks do nothing and an icon loses its
        // hover.
        if (hit.cell < 0 || m_strip.m_index < 0 || m_strip.m_moving)
            return -1;
        // With m_index 10 and m_n 9, cell 0 is photo 10 - 4 + 0 = 6. With m_index 2 it would be
        // -2, before the first photo, and the result is -1.
        const std::int64_t index = m_strip.m_index - m_strip.m_n / 2 + hit.cell;
        return index >= 0 && index < m_strip.Count() ? index : -1;
    }

    Filmstrip& m_strip;
};

// "PushBarLeft" and "PushBarRight".
class PositionBar final : public QWidget {
public:
    PositionBar(Filmstrip& strip, bool right, QWidget* parent)
        : QWidget(parent), m_strip(strip), m_right(right) {
        setObjectName(right ? QStringLiteral("PushBarRight") : QStringLiteral("PushBarLeft"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Presses and moves share this, so the tooltip names the photo a press would jump to. The
    // callers take a negative result as no target at that point.
    std::int64_t Target(const QPoint& point) const {
        return G::BarTarget(m_right, point.x(), point.y(), width(), m_strip.m_percent,
                            m_strip.m_index, m_strip.Count());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Fills the whole bar first, as an opaque widget must; with no current photo that is all
        // it shows.
        painter.fillRect(rect(), strip_art::Background());
        if (m_strip.m_index < 0)
            return;
        const QImage& pieces = m_strip.m_barPieces;
        const int top = G::TrackTop();
        const G::Track track = m_right ? G::RightTrack(width(), m_strip.m_percent)
                                       : G::LeftTrack(width(), m_strip.m_percent);
        // The track is the one-pixel column at x 12 of m_barPieces, stretched to the track's
        // length; an empty track leaves just the cap. The cap is cut from x 0 for the left bar and
        // x 13 for the right.
        if (track.trackRight > track.trackLeft)
            DrawPiece(
                painter,
                QRectF(track.trackLeft, top, track.trackRight - track.trackLeft, G::kTrackHeight),
                pieces, QRectF(12, 0, 1, G::kTrackHeight));
        DrawPiece(painter, QRectF(track.capLeft, top, G::kCapWidth, G::kTrackHeight), pieces,
                  QRectF(m_right ? 13 : 0, 0, G::kCapWidth, G::kTrackHeight));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const std::int64_t target = Target(event->position().toPoint());
        if (target < 0)
            return;
        m_strip.StopPlay();
        m_strip.JumpTo(target);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const std::int64_t target = Target(event->position().toPoint());
        if (target < 0) {
            QToolTip::hideText();
            return;
        }
        QString label = m_strip.Label(target);
        if (label.isEmpty())
            label =
                Text(m_strip.m_catalog
                         .FindAssetByID(m_strip.m_set.AssetIdAt(static_cast<std::int32_t>(target)))
                         .FileName());
        // The tip follows the mouse sideways but keeps one height, 24 pixels above the bar's top
        // edge.
        QToolTip::showText(mapToGlobal(QPoint(static_cast<int>(event->position().x()), -24)), label,
                           this);
    }

private:
    Filmstrip& m_strip;
    bool m_right;
};

// "LensLeft", "LensTop", "LensRight" and "LensBottom".
class LensPiece final : public QWidget {
public:
    LensPiece(const char* name, bool bottom, QWidget* parent) : QWidget(parent), m_bottom(bottom) {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_bottom)
            strip_art::PaintLensBottom(painter, rect());
        else
            strip_art::PaintLensBorder(painter, rect());
    }

private:
    bool m_bottom;
};

class LensButton final : public QAbstractButton {
public:
    LensButton(int kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
        setFixedSize(strip_art::kButtonWidth, strip_art::kButtonHeight);
        setFocusPolicy(Qt::NoFocus);
        // WA_Hover has Qt repaint the button when the mouse enters or leaves, which paintEvent
        // needs because it picks the picture by underMouse().
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), strip_art::LensButton(m_kind, isDown(), underMouse(),
                                                              devicePixelRatioF()));
    }

private:
    int m_kind;
};

} // namespace strip_detail

} // namespace kestrova

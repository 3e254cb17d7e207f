/*
 * Draws the folder and star icons and a larger folder picture as vector shapes. The Draw functions
 * place their shapes by fractions of a given box, and Painted runs such drawing on a transparent
 * pixmap at one pixel ratio. Icons go through IconAt1xAnd2x, which paints the same drawing at both
 * ratios, while FolderListPicture uses the ratio its caller passes. The shapes set their own pen
 * and brush and do not restore them, so later shapes paint over earlier ones and nothing may rely
 * on the painter's previous state.
 */
#include "ui/info_card/filter_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <functional>

namespace kestrova {
namespace {

// Paints `draw` in logical coordinates of `width` x `height` at the given pixel ratio.
QPixmap Painted(int width, int height, qreal ratio, const std::function<void(QPainter&)>& draw) {
    // Only the pixel count grows with the ratio: a width of 20 at ratio 2 gives 40 pixels, yet
    // `draw` still sees 20 units.
    QPixmap pixmap(qRound(width * ratio), qRound(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

// Calls `draw` twice before returning, so it must paint the same picture each time; references it
// captures need to live only for this call.
QIcon IconAt1xAnd2x(int width, int height, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    icon.addPixmap(Painted(width, height, 1.0, draw));
    icon.addPixmap(Painted(width, height, 2.0, draw));
    return icon;
}

QPen Outline(qreal width = 1.0) {
    QPen pen(art::kSlate, width);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void DrawPicture(QPainter& painter, const QRectF& box) {
    painter.setPen(Outline());
    painter.setBrush(art::kLight);
    painter.drawRect(box);
    // A mountain under the sun: the folder holds photos.
    const QRectF inner = box.adjusted(1.5, 1.5, -1.5, -1.5);
    // The outline climbs to a peak at 40% of the width, dips at 65% and ends halfway up the right
    // side. In a 9 x 7 box the inner area is 6 x 4, with the peak 2.4 across and 1.4 down.
    QPolygonF hills;
    hills << QPointF(inner.left(), inner.bottom())
          << QPointF(inner.left() + inner.width() * 0.4, inner.top() + inner.height() * 0.35)
          << QPointF(inner.left() + inner.width() * 0.65, inner.top() + inner.height() * 0.7)
          << QPointF(inner.right(), inner.top() + inner.height() * 0.5)
          << QPointF(inner.right(), inner.bottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(art::kSlate);
    painter.drawPolygon(hills);
    painter.setBrush(art::kAccent);
    const qreal sun = inner.height() * 0.3;
    painter.drawEllipse(QRectF(inner.right() - sun, inner.top(), sun, sun));
}

void DrawMagnifier(QPainter& painter, const QRectF& box) {
    const qreal lens = box.width() * 0.62;
    const QRectF glass(box.left() + 0.5, box.top() + 0.5, lens, lens);
    painter.setPen(QPen(art::kText, 2.5, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 0.51 lens widths from the centre, just outside the rim. It is
    // painted before the glass, which then covers the inner half of its round cap.
    painter.drawLine(glass.center() + QPointF(lens * 0.36, lens * 0.36),
                     QPointF(box.right() - 1.0, box.bottom() - 1.0));
    painter.setPen(Outline(1.5));
    painter.setBrush(art::kLight);
    painter.drawEllipse(glass);
    // The turning arrow inside the lens: search again.
    QPainterPath arc;
    const QRectF turn = glass.adjusted(lens * 0.25, lens * 0.25, -lens * 0.25, -lens * 0.25);
    // Moving to the arc's start first avoids a stray line from the path's origin. Qt counts angles
    // anticlockwise from three o'clock, so 270 degrees from the top pass the left and the bottom
    // and end at the right, leaving the upper right quarter open.
    arc.arcMoveTo(turn, 90);
    arc.arcTo(turn, 90, 270);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(art::kAccent, 1.2));
    painter.drawPath(arc);
}

void DrawRemovableDisk(QPainter& painter, const QRectF& box) {
    // A memory stick standing upright: its plug on top, its body below.
    const qreal w = box.width();
    const QRectF plug(box.left() + w * 0.3, box.top() + 0.5, w * 0.4, box.height() * 0.3);
    // Starts exactly where the plug ends, so the two outlines share an edge. For a width of 20 the
    // plug spans 6 to 14 and the body 3.6 to 16.4.
    const QRectF body(box.left() + w * 0.18, plug.bottom(), w * 0.64,
                      box.bottom() - plug.bottom() - 0.5);
    painter.setPen(Outline());
    painter.setBrush(art::kLight);
    painter.drawRect(plug);
    painter.setBrush(art::kSlate);
    painter.drawRoundedRect(body, 1.5, 1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(art::kAccent);
    painter.drawEllipse(QPointF(body.center().x(), body.bottom() - body.height() * 0.3), w * 0.1,
                        w * 0.1);
}

void DrawStar(QPainter& painter, const QRectF& box) {
    QPolygonF star;
    const QPointF centre = box.center();
    // The radius comes from the width alone, so the box should be square for the star to fit its
    // height.
    const qreal outer = box.width() / 2.0;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? outer : inner;
        const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
        star << centre + QPointF(radius * qCos(angle), radius * qSin(angle));
    }
    painter.setPen(QPen(art::kSlate, 0.8));
    painter.setBrush(art::kAccent);
    painter.drawPolygon(star);
}

} // namespace

void DrawFolder(QPainter& painter, const QRectF& box, const QColor& fill) {
    const qreal w = box.width();
    const qreal h = box.height();
    // The tab rises two of these heights above the folder's front edge. In a 100 x 100 box the
    // tab's top runs from x = 8 to 40 at y = 0, slopes down to (50, 36), and the front edge
    // continues at y = 36 to the right side.
    const qreal tabHeight = h * 0.18;
    QPainterPath shape;
    shape.moveTo(box.left(), box.top() + tabHeight);
    shape.lineTo(box.left(), box.bottom());
    shape.lineTo(box.right(), box.bottom());
    shape.lineTo(box.right(), box.top() + tabHeight * 2.0);
    shape.lineTo(box.left() + w * 0.5, box.top() + tabHeight * 2.0);
    shape.lineTo(box.left() + w * 0.4, box.top());
    shape.lineTo(box.left() + w * 0.08, box.top());
    shape.closeSubpath();
    // The outline stays 1 unit wide up to a box width of 16 and then grows with it, to 3 at 48.
    painter.setPen(Outline(qMax<qreal>(1.0, w / 16.0)));
    painter.setBrush(fill);
    painter.drawPath(shape);
}

QIcon FolderChoiceIcon(int code) {
    const int s = kFolderIconSize;
    const QRectF full(0.5, 1.5, s - 1.0, s - 3.0);
    switch (code) {
    case 1: // all folders: one folder behind another
        return IconAt1xAnd2x(s, s, [full](QPainter& p) {
            DrawFolder(p,
                       QRectF(full.left() + 3.0, full.top() - 1.0, full.width() - 3.0,
                              full.height() - 3.0),
                       art::kLight);
            // Painted second, so it covers the light folder, which shows 3 units to the right and
            // 4 above. Both are 3 units smaller than `full`, which keeps the pair inside the icon.
            DrawFolder(
                p, QRectF(full.left(), full.top() + 3.0, full.width() - 3.0, full.height() - 3.0),
                art::kAccent);
        });
    case 2: // My Pictures: a folder holding a photo
        return IconAt1xAnd2x(s, s, [full](QPainter& p) {
            DrawFolder(p, full, art::kAccent);
            DrawPicture(p, QRectF(full.left() + 5.0, full.top() + 5.0, 9.0, 7.0));
        });
    case 3: // a listed folder
        return IconAt1xAnd2x(s, s, [full](QPainter& p) { DrawFolder(p, full, art::kAccent); });
    case 4: // search again
        return IconAt1xAnd2x(s, s, [s](QPainter& p) { DrawMagnifier(p, QRectF(0, 0, s, s)); });
    case 5: // removable disk
        return IconAt1xAnd2x(s, s, [s](QPainter& p) { DrawRemovableDisk(p, QRectF(0, 0, s, s)); });
    default:
        return {};
    }
}

QIcon StarsIcon(int count) {
    // No stars gives a null icon, and counts above 4 draw four. The icon's size does not depend on
    // the count: fewer stars leave the right part transparent.
    if (count < 1)
        return {};
    return IconAt1xAnd2x(kStarsWidth, kStarSize, [count](QPainter& p) {
        for (int i = 0; i < qMin(count, 4); ++i)
            DrawStar(p, QRectF(i * (kStarSize + kStarGap), 0, kStarSize, kStarSize));
    });
}

QPixmap FolderListPicture(int width, int height, qreal devicePixelRatio) {
    return Painted(width, height, devicePixelRatio, [width, height](QPainter& p) {
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0.0, art::kSlate);
        sky.setColorAt(1.0, art::kSlate.darker(140));
        p.fillRect(QRectF(0, 0, width, height), sky);
        // The folder takes 70% of the width and is centred; its top is set by the height. At 200 x
        // 300 it spans x 30 to 170 and y 60 to 172, and the photo, 77 x 61.6, ends 14 units, a
        // tenth of the folder's width, from its right and bottom edges.
        const qreal side = width * 0.7;
        const QRectF folder((width - side) / 2.0, height * 0.2, side, side * 0.8);
        DrawFolder(p, folder, art::kAccent);
        const qreal photo = side * 0.55;
        DrawPicture(p, QRectF(folder.right() - photo - side * 0.1,
                              folder.bottom() - photo * 0.8 - side * 0.1, photo, photo * 0.8));
    });
}

} // namespace kestrova

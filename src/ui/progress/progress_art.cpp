/*
 * Paints the program's mark, its icon and the two window backgrounds entirely in code, with no
 * image files. The mark is drawn in a fixed square of units and scaled to whatever box is asked
 * for, so the icon sizes and the splash picture share one drawing. Both backgrounds start from a
 * canvas that carries the screen's pixel ratio, and are then laid out in logical pixels.
 */
#include "ui/progress/progress_art.h"

#include "app/brand_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kestrova {

void PaintProgramMark(QPainter& painter, const QRectF& box) {
    // Drawn on a 256-unit square, the same shapes as kestrova.svg.
    painter.save();
    // Moving comes before scaling, so the offset stays in the caller's units. In the splash
    // picture's 84-wide box a unit is about 0.33 pixels, and the 5-wide quill comes out about 1.6
    // wide.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 256.0, box.height() / 256.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSlateBlue);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    painter.setBrush(kLightBlue);
    painter.drawEllipse(QPointF(128, 128), 84, 84);
    painter.setBrush(kInk);
    painter.drawEllipse(QPointF(128, 128), 64, 64);
    painter.setBrush(kSlateBlue);
    painter.drawEllipse(QPointF(128, 128), 46, 46);
    QPainterPath feather;
    feather.moveTo(84, 184);
    feather.cubicTo(96, 130, 128, 94, 180, 72);
    feather.cubicTo(172, 124, 142, 164, 84, 184);
    painter.setBrush(kAccent);
    painter.drawPath(feather);
    painter.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(84, 184), QPointF(156, 104));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLightBlue);
    painter.drawEllipse(QPointF(106, 104), 9, 9);
    painter.restore();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        PaintProgramMark(painter, QRectF(0, 0, side, side));
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// A picture of `size` pixels with a device pixel for each of a screen of `ratio`'s.
QPixmap Canvas(QSize size, qreal ratio) {
    // 400 x 330 at ratio 1.5 becomes 600 x 495 device pixels. The new pixmap's content is
    // undefined, so callers must paint all of it.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

} // namespace

QPixmap PaintSplashPicture(QSize size, qreal ratio) {
    QPixmap picture = Canvas(size, ratio);
    QPainter painter(&picture);
    constexpr int kBand = 170;
    QLinearGradient band(0, 0, 0, kBand);
    band.setColorAt(0, kSlateBlue.lighter(115));
    band.setColorAt(1, kSlateBlue.darker(120));
    painter.fillRect(0, 0, size.width(), kBand, band);
    painter.fillRect(0, kBand, size.width(), size.height() - kBand, kLightBlue);
    // Covers the top three rows of the light panel, so it has to follow that fill.
    painter.fillRect(0, kBand, size.width(), 3, kAccent);
    PaintProgramMark(painter, QRectF(size.width() - 110, 18, 84, 84));
    QFont name("Liberation Sans");
    name.setPixelSize(54);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(kLightBlue);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawText(QRect(22, 20, 260, 66), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(ExpandBrandText("%4")));
    painter.fillRect(25, 90, 150, 3, kAccent);
    return picture;
}

QPixmap PaintPlainPanel(QSize size, qreal ratio) {
    QPixmap panel = Canvas(size, ratio);
    QPainter painter(&panel);
    QLinearGradient light(0, 0, 0, size.height());
    light.setColorAt(0, kLightBlue);
    light.setColorAt(1, kLightBlue.darker(106));
    painter.fillRect(QRect(QPoint(0, 0), size), light);
    // The stripes lie over the gradient: slate in rows 0 to 7, accent in rows 8 and 9.
    painter.fillRect(0, 0, size.width(), 8, kSlateBlue);
    painter.fillRect(0, 8, size.width(), 2, kAccent);
    return panel;
}

// Light, because the upper part of the splash picture is the slate band.
QColor SplashTextColour() {
    return kLightBlue;
}

} // namespace kestrova

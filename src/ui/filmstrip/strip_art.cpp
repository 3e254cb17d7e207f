/*
 * Paints the filmstrip's small pictures in code, at whatever pixel ratio is asked for. Most
 * functions follow one path: Canvas makes an image filled with a ground colour, a painter working
 * in device-independent pixels draws the pieces side by side, and the finished image is returned
 * for the caller to cut up. Pictures with cut-out shapes start on the key colour and pass through
 * KeyOut once their painter has ended. The lens borders and film marks are instead drawn directly
 * with the caller's painter. Piece positions are fixed numbers that the drawing code must match.
 */
#include "ui/filmstrip/strip_art.h"

#include "ui/program_palette.h"
#include "window_models/strip_geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kestrova::strip_art {
namespace {

const QColor kSlate = ProgramPalette::Slate();
const QColor kLight = ProgramPalette::Light();
const QColor kAccent = ProgramPalette::Accent();
const QColor kText = ProgramPalette::Text();

// Rounds the physical size to the nearest pixel, so 25 x 7 at ratio 1.5 becomes 38 x 11. Setting
// the ratio before painting lets the callers keep using logical coordinates.
QImage Canvas(int width, int height, qreal ratio, const QColor& fill) {
    QImage image(QSize(static_cast<int>(std::lround(width * ratio)),
                       static_cast<int>(std::lround(height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(fill);
    return image;
}

// The edge rows the strip draws over every cell, so the separators' ends meet them.
void PaintEdges(QPainter& painter, int x, int width) {
    // Rows 0 to 2 and 125 to 127 are covered here, which leaves rows 3 to 124, the 122 that
    // SeparatorStrip fills for the middle.
    painter.fillRect(x, 0, width, 2, QColor(222, 222, 222));
    painter.fillRect(x, 2, width, 1, QColor(205, 205, 205));
    painter.fillRect(x, 125, width, 1, QColor(132, 132, 132));
    painter.fillRect(x, 126, width, 2, QColor(60, 60, 60));
}

// Ten corners alternate between the outer radius and 0.45 of it, 36 degrees apart. Since y grows
// downwards, starting at -90 degrees puts the first point at the top: radius 5.5 gives (0, -5.5)
// from the centre, then an inner corner at a distance of 2.475.
void PaintStar(QPainter& painter, const QPointF& centre, qreal radius, const QColor& fill) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? radius : radius * 0.45;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    painter.setPen(QPen(kText, 1));
    painter.setBrush(fill);
    painter.drawPolygon(star);
}

} // namespace

// Matches the key colour exactly, so a pixel blended with it by smoothing would survive as a
// fringe. Expects an image with 32-bit pixels, such as Canvas makes, because rows are read as
// QRgb.
void KeyOut(QImage& image) {
    const QRgb key = Key().rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The first test compares the colour with alpha forced to full, and the second demands
            // that the pixel really is opaque. Zero is fully transparent in the premultiplied
            // format.
            if ((line[x] | 0xff000000u) == key && qAlpha(line[x]) == 255)
                line[x] = 0;
        }
    }
}

// The column order is a contract with DrawSeparator, which cuts out 6 pixels starting at column *
// 6.
QImage SeparatorStrip(qreal ratio) {
    QImage image = Canvas(24, 128, ratio, Background());
    QPainter painter(&image);
    for (int column = 0; column < 4; ++column) {
        const int x = column * 6;
        PaintEdges(painter, x, 6);
        switch (column) {
        case 0: // the film's start: a dark end with a light rim towards the photo
        case 3:
            painter.fillRect(x, 3, 6, 122, kText);
            // The rim lies on the side facing the photos: the last pixel of column 0 (x = 5) and
            // the first of column 3 (x = 18).
            painter.fillRect(column == 0 ? x + 5 : x, 3, 1, 122, kSlate);
            break;
        case 1: // between photos: the strip with a thin groove
            painter.fillRect(x + 2, 3, 2, 122, QColor(140, 142, 145));
            break;
        case 2: // a new group: an accent bar
            painter.fillRect(x + 1, 3, 4, 122, kAccent);
            break;
        }
    }
    return image;
}

// Paints the pieces at x = 0, 4, 8, 12 and 16, the offsets RenderCell reads. They start from a
// transparent canvas and carry real alpha, so no key colour is involved.
QImage ShadowPieces(qreal ratio) {
    QImage image = Canvas(20, 4, ratio, Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Alpha falls off away from the picture; the corners fade both ways.
    const auto alpha = [](int d) { return 110 - d * 26; };
    // Here d is the distance from the picture's edge, and the alpha falls through 110, 84, 58 and
    // 32.
    for (int d = 0; d < 4; ++d) {
        const QColor shade(0, 0, 0, alpha(d));
        painter.fillRect(QRectF(4, d, 4, 1), shade);      // bottom edge, row d below the picture
        painter.fillRect(QRectF(12 + d, 0, 1, 4), shade); // right edge
        for (int e = 0; e < 4; ++e) {
            // bottom-left: fades leftwards into nothing; bottom-right and top-right: corner.
            painter.fillRect(QRectF(e, d, 1, 1), QColor(0, 0, 0, alpha(d) * e / 4));
            // Taking the larger distance makes the corner fade in square rings that meet both
            // edges at equal strength: d = 1 with e = 3 gives 32.
            painter.fillRect(QRectF(8 + e, d, 1, 1), QColor(0, 0, 0, alpha(std::max(d, e))));
            // Fades upwards to nothing, so the shadow seems to start below the picture's top: in
            // the column next to the picture the alpha runs 0, 27, 55, 82.
            painter.fillRect(QRectF(16 + e, d, 1, 1), QColor(0, 0, 0, alpha(e) * d / 4));
        }
    }
    return image;
}

QImage TabIcons(int tab, qreal ratio) {
    QImage image = Canvas(64, kIconHeight, ratio, Key());
    QPainter painter(&image);
    // The state's low bit means in the tab and the next one means under the mouse, the same sum
    // RenderCell uses to select an image. Being in the tab swaps the fill and mark colours;
    // hovering changes just the outline.
    for (int state = 0; state < 4; ++state) {
        const bool in = state % 2 == 1;
        const bool hover = state >= 2;
        // The outline runs from 1.5 to 14.5 within its 16 pixels, so neighbouring images do not
        // touch.
        const QRectF box(state * 16 + 1.5, 0.5, 13, 11);
        painter.setPen(QPen(hover ? kAccent : kSlate, 1));
        painter.setBrush(in ? kSlate : kLight);
        painter.drawRect(box);
        const QColor mark = in ? kLight : kSlate;
        painter.setPen(QPen(mark, 1));
        painter.setBrush(Qt::NoBrush);
        const qreal x = box.left();
        switch (tab) {
        case 0: // Print: a printer
            painter.fillRect(QRectF(x + 3, 2, 7, 3), mark);
            painter.drawRect(QRectF(x + 2.5, 5.5, 8, 3));
            break;
        case 1: // Email: an envelope
            painter.drawRect(QRectF(x + 2.5, 3.5, 8, 5));
            painter.drawLine(QPointF(x + 2.5, 3.5), QPointF(x + 6.5, 6.5));
            painter.drawLine(QPointF(x + 10.5, 3.5), QPointF(x + 6.5, 6.5));
            break;
        default: // Copy: two sheets
            painter.drawRect(QRectF(x + 2.5, 2.5, 5, 6));
            painter.fillRect(QRectF(x + 5, 4, 6, 6), mark);
            break;
        }
    }
    // Painting must be finished before KeyOut edits the image's pixels directly.
    painter.end();
    KeyOut(image);
    return image;
}

// Row r holds r stars, and row 0 is left in the key colour so that it turns fully transparent.
// Centres lie 13 apart: four stars sit at 6, 19, 32 and 45, and the last ends at 50.5, inside the
// width of 52.
QImage StarStrip(qreal ratio) {
    QImage image = Canvas(kStarsPictureWidth, 5 * kIconHeight, ratio, Key());
    QPainter painter(&image);
    for (int rating = 1; rating < 5; ++rating) {
        for (int s = 0; s < rating; ++s)
            PaintStar(painter, QPointF(s * 13 + 6, rating * kIconHeight + 6), 5.5, kAccent);
    }
    painter.end();
    KeyOut(image);
    return image;
}

// The left cap takes x 0 to 11, the middle is the single column 12 and the right cap takes 13 to
// 24. A cap is a circle joined to a rectangle from about its centre, which leaves the outer
// corners in the key colour.
QImage BarPieces(qreal ratio) {
    QImage image = Canvas(25, 7, ratio, Key());
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    // The caps are rounded ends of a slate track with a light top line.
    painter.setBrush(kSlate);
    painter.drawRect(QRectF(3, 0, 9, 7));
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    painter.drawRect(QRectF(12, 0, 1, 7));
    painter.drawRect(QRectF(13, 0, 9, 7));
    painter.drawEllipse(QRectF(18, 0, 7, 7));
    // The light line spans 3 to 22 and stops short of the round ends; going further would paint
    // over corners that must stay transparent.
    painter.fillRect(QRectF(3, 1, 19, 1), kLight);
    painter.end();
    KeyOut(image);
    return image;
}

void PaintLensBorder(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, kSlate);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), kLight);
}

void PaintLensBottom(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, kSlate);
    // QRect::bottom() is the last row inside the rectangle, so the dark line stays within it.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kText);
}

// Kinds 0 and 1 point left, 2 and 3 point right, and the outer two show the group form. Pressing
// darkens the face, while hovering recolours the outline and the arrows, so the two can be
// combined.
QImage LensButton(int kind, bool down, bool hover, qreal ratio) {
    QImage image = Canvas(kButtonWidth, kButtonHeight, ratio, Key());
    QPainter painter(&image);
    const QRectF face(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1);
    painter.setPen(QPen(hover ? kAccent : kLight, 1));
    painter.setBrush(down ? kText : kSlate);
    painter.drawRect(face);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hover ? kAccent : kLight);
    const bool left = kind < 2;
    const qreal cy = kButtonHeight / 2.0;
    // Takes the x of the tip; the back edge lies 6 pixels behind it. A left arrow with its tip at
    // 12 reaches back to 18, where the second arrow of a group button begins.
    const auto arrow = [&](qreal tip) {
        const qreal back = left ? tip + 6 : tip - 6;
        painter.drawPolygon(
            QPolygonF{QPointF(tip, cy), QPointF(back, cy - 5), QPointF(back, cy + 5)});
    };
    if (kind == 0 || kind == 3) {
        // A group: an arrow against a bar.
        const qreal bar = left ? 9 : kButtonWidth - 11;
        painter.drawRect(QRectF(bar, cy - 5, 2, 10));
        arrow(left ? 12 : kButtonWidth - 12);
        arrow(left ? 18 : kButtonWidth - 18);
    } else {
        arrow(left ? 12 : kButtonWidth - 12);
    }
    painter.end();
    KeyOut(image);
    return image;
}

namespace {

// A piece of film `w` x `h` at (x, y): a dark strip, two rows of light sprocket holes and
// a light frame between them.
void PaintFilm(QPainter& painter, const QRectF& at, const QColor& film, const QColor& light) {
    // Saved and restored around the whole drawing, so the smoothing and brush set here do not
    // carry over into the rest of the cell.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(film);
    painter.drawRoundedRect(at, at.height() * 0.12, at.height() * 0.12);
    const double hole = at.height() * 0.14;
    const double row = at.height() * 0.1;
    painter.setBrush(light);
    // The number of holes follows the width but is at least three. For the 16 x 12 mark a hole is
    // 1.68 wide, 16 / 3.696 gives 4 of them, and each is centred in a step of 4.
    const int holes = std::max(3, static_cast<int>(at.width() / (hole * 2.2)));
    const double step = at.width() / holes;
    for (int i = 0; i < holes; ++i) {
        const double x = at.x() + step * i + (step - hole) / 2;
        painter.drawRect(QRectF(x, at.y() + row * 0.6, hole, hole));
        painter.drawRect(QRectF(x, at.bottom() - row * 0.6 - hole, hole, hole));
    }
    const QRectF frame(at.x() + at.width() * 0.12, at.y() + row * 1.2 + hole, at.width() * 0.76,
                       at.height() - 2 * (row * 1.2 + hole));
    painter.drawRect(frame);
    painter.restore();
}

} // namespace

// Draws the film piece in any case and the running time when there is one. The ground is partly
// transparent, so the picture shows through a little.
void DrawFilmMark(QPainter& painter, const QRect& picture, const QString& duration) {
    const QColor ground(20, 22, 28, 200);
    const QColor light(236, 238, 242);
    painter.save();
    const QRectF mark(picture.left() + 3, picture.bottom() - 14, 16, 12);
    PaintFilm(painter, mark, ground, light);
    if (!duration.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // Measured with the same font that draws the text; the extra 6 leaves 3 pixels on both
        // sides.
        const int width = metrics.horizontalAdvance(duration) + 6;
        const QRect label(picture.right() - width - 2, picture.bottom() - 13, width, 12);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(label, 2, 2);
        painter.setPen(light);
        painter.drawText(label, Qt::AlignCenter, duration);
    }
    painter.restore();
}

void DrawFilmIcon(QPainter& painter, const QRect& box) {
    // Limited by both sides of the box so that the 4:3 icon fits: a box of 100 x 60 gives min(50,
    // 36) = 36, an icon of 36 x 27.
    const double w = std::min(box.width() * 0.5, box.height() * 0.6);
    const QRectF icon(box.center().x() - w / 2 + 0.5, box.center().y() - w * 0.375, w, w * 0.75);
    PaintFilm(painter, icon, CellText(), BoxBackground());
}

} // namespace kestrova::strip_art

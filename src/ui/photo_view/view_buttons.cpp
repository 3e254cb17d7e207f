/*
 * Paints the view's tab toggles, builds its small text buttons and renders the strip of shadow
 * pieces that SlideVue cuts up and lays along the picture's left-bottom to right-top outline. The
 * toggles are drawn by hand from their checked and hover state, while the text buttons get their
 * look from a style sheet; both take their colours from ProgramPalette. The shadow strip depends
 * only on the pixel ratio, so a caller can keep it and ask again when the ratio changes.
 */
#include "ui/photo_view/view_buttons.h"

#include "ui/program_palette.h"
#include "window_models/program_window_model.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrova {

void TabToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-wide outline on whole pixels; without it
    // antialiasing would smear the line over two rows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ProgramPalette::Slate(), 1));
    p.setBrush(isChecked() ? ProgramPalette::Accent()
                           : (underMouse() ? ProgramPalette::TabIdle() : ProgramPalette::Light()));
    p.drawRoundedRect(box, 3, 3);
    const QColor ink = isChecked() ? ProgramPalette::Text() : ProgramPalette::Slate();
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (m_command) {
    case kCmdTogglePrint: {
        const QRectF paper(c.x() - 3.5, c.y() - 5.5, 7, 4);
        const QRectF body(c.x() - 7, c.y() - 2, 14, 6);
        p.drawRect(paper);
        p.setBrush(ink);
        p.drawRoundedRect(body, 1.5, 1.5);
        // The lower sheet overlaps the filled body, so it needs its own brush and must be drawn
        // after the body.
        p.setBrush(isChecked() ? ProgramPalette::Accent() : ProgramPalette::Light());
        p.drawRect(QRectF(c.x() - 3.5, c.y() + 1.5, 7, 4));
        break;
    }
    case kCmdToggleEmail: {
        const QRectF env(c.x() - 7, c.y() - 4.5, 14, 9);
        p.drawRect(env);
        QPainterPath flap;
        flap.moveTo(env.topLeft());
        flap.lineTo(c.x(), c.y() + 0.5);
        flap.lineTo(env.topRight());
        p.drawPath(flap);
        break;
    }
    // Any command other than print and e-mail gets the folder.
    default: {
        QPainterPath folder;
        folder.moveTo(c.x() - 7, c.y() + 4.5);
        folder.lineTo(c.x() - 7, c.y() - 4.5);
        folder.lineTo(c.x() - 2.5, c.y() - 4.5);
        folder.lineTo(c.x() - 1, c.y() - 3);
        folder.lineTo(c.x() + 7, c.y() - 3);
        folder.lineTo(c.x() + 7, c.y() + 4.5);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    }
}

QPushButton* SmallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setPixelSize(10);
    button->setFont(font);
    button->setFixedHeight(kViewButtonHeight);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 3px; padding: 0 3px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }")
            .arg(ProgramPalette::Light().name(), ProgramPalette::Text().name(),
                 ProgramPalette::Slate().name(), ProgramPalette::TabIdle().name(),
                 ProgramPalette::Accent().name()));
    return button;
}

QImage MakeShadowPieces(qreal ratio) {
    const int n = kShadowSize;
    // Made with a device pixel for each of the screen's: the shadow's fade stays smooth.
    const int d = std::max(1, static_cast<int>(std::lround(n * ratio)));
    QImage pieces(5 * d, d, QImage::Format_ARGB32_Premultiplied);
    pieces.fill(Qt::transparent);
    // Opacity falls with the square of the distance: 110 at the picture's edge, 28 at distance 4
    // of 8, and 0 from 8 on. The clamp keeps the far corner, where hypot exceeds n, from growing
    // dark again.
    auto strength = [n](double distance) {
        const double t = std::clamp(1.0 - distance / n, 0.0, 1.0);
        return static_cast<int>(std::lround(110 * t * t));
    };
    const double step = static_cast<double>(n) / d; // pixels per device pixel
    for (int j = 0; j < d; ++j)
        for (int i = 0; i < d; ++i) {
            const double x = (i + 0.5) * step;
            const double y = (j + 0.5) * step;
            // Reaches 1 in the last column, so the corner joins the bottom edge without a visible
            // seam.
            const double fadeIn = (i + 1.0) / d;
            const int values[5] = {
                static_cast<int>(strength(y) * fadeIn),          // bottom-left
                strength(y),                                     // bottom
                strength(std::hypot(x, y)),                      // bottom-right
                strength(x),                                     // right
                static_cast<int>(strength(x) * ((j + 1.0) / d)), // top-right
            };
            for (int piece = 0; piece < 5; ++piece)
                pieces.setPixelColor(piece * d + i, j, QColor(0, 0, 0, values[piece]));
        }
    // Taken from the rounded d, not from ratio, so that each piece measures exactly n logical
    // pixels: ratio 1.3 gives d = 10 and a stored ratio of 1.25.
    pieces.setDevicePixelRatio(static_cast<double>(d) / n);
    return pieces;
}

} // namespace kestrova

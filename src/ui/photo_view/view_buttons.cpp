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

QImage MakeShadowPieces() {
    const int n = kShadowSize;
    QImage pieces(5 * n, n, QImage::Format_ARGB32_Premultiplied);
    pieces.fill(Qt::transparent);
    auto strength = [n](double distance) {
        const double t = std::clamp(1.0 - distance / n, 0.0, 1.0);
        return static_cast<int>(std::lround(110 * t * t));
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double fadeIn = (i + 1.0) / n;
            const int values[5] = {
                static_cast<int>(strength(j + 0.5) * fadeIn),          // bottom-left
                strength(j + 0.5),                                     // bottom
                strength(std::hypot(i + 0.5, j + 0.5)),                // bottom-right
                strength(i + 0.5),                                     // right
                static_cast<int>(strength(i + 0.5) * ((j + 1.0) / n)), // top-right
            };
            for (int piece = 0; piece < 5; ++piece)
                pieces.setPixelColor(piece * n + i, j, QColor(0, 0, 0, values[piece]));
        }
    return pieces;
}

} // namespace kestrova

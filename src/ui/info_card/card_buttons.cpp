/*
 * Paints the rating stars and the drop-down button and passes their focus on to the card. A click
 * on a star travels from its clicked signal through RatingStars as StarClicked and does not light
 * anything by itself; the stars change when SetRating is called. Colours are taken from the
 * palette at each paint and faded for a disabled control.
 */
#include "ui/info_card/card_buttons.h"

#include "ui/program_palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace kestrova {

namespace {

constexpr int kStarBox = 21;

// A five-pointed star in a box of `side` pixels, point up.
QPolygonF StarShape(double side) {
    const double centreX = side / 2.0;
    const double centreY = side / 2.0 + 0.5;
    const double outer = side / 2.0 - 1.5;
    const double inner = outer * 0.42;
    QPolygonF shape;
    // Ten corners, 36 degrees apart, alternate between the outer and inner radius, starting
    // straight up. For a side of 21 the centre is (10.5, 11), the radii are 9 and 3.78, and the
    // first point is (10.5, 2).
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -std::numbers::pi / 2.0 + i * std::numbers::pi / 5.0;
        shape << QPointF(centreX + radius * std::cos(angle), centreY + radius * std::sin(angle));
    }
    return shape;
}

// A disabled control is drawn in the same shapes, paler.
QColor Shade(QColor colour, bool enabled) {
    if (!enabled)
        colour.setAlpha(110);
    return colour;
}

} // namespace

StarButton::StarButton(int star, QWidget* parent) : QAbstractButton(parent), m_star(star) {
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("Star%1").arg(315 + star));
    setProperty("command", 315 + star);
    setFixedSize(kStarBox, kStarBox);
    setCursor(Qt::PointingHandCursor);
}

void StarButton::SetLit(bool lit) {
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

QSize StarButton::sizeHint() const {
    return {kStarBox, kStarBox};
}

void StarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    painter.setPen(QPen(Shade(ProgramPalette::Slate(), enabled), 1.0, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(m_lit ? Shade(ProgramPalette::Accent(), enabled)
                           : Shade(ProgramPalette::Light(), enabled));
    painter.drawPolygon(StarShape(kStarBox));
}

// NoFocus stops Tab and clicks, but a setFocus() call can still bring the focus here. It then goes
// to RatingStars, whose own handler sends it on to its parent.
void StarButton::focusInEvent(QFocusEvent*) {
    // The stars never keep the focus: it goes on to the card.
    if (QWidget* holder = parentWidget())
        holder->setFocus(Qt::OtherFocusReason);
}

RatingStars::RatingStars(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    for (int star = 1; star <= 4; ++star) {
        auto* button = new StarButton(star, this);
        button->move((star - 1) * kStarPitch, 0);
        connect(button, &QAbstractButton::clicked, this, [this, star] { emit StarClicked(star); });
        m_stars.at(static_cast<std::size_t>(star - 1)) = button;
    }
    // The stars stand at x 0, 21, 42 and 63, so the width is 63 + 21 = 84.
    setFixedSize(3 * kStarPitch + kStarBox, kStarBox);
}

void RatingStars::SetRating(int rating) {
    m_rating = rating;
    // A rating of 3 lights stars 1 to 3, and 0 lights none. StarClicked is not emitted, so the
    // card can call this while handling a click without starting a loop.
    for (StarButton* star : m_stars)
        star->SetLit(star->Star() <= rating);
}

void RatingStars::focusInEvent(QFocusEvent*) {
    if (QWidget* card = parentWidget())
        card->setFocus(Qt::OtherFocusReason);
}

PickButton::PickButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

QSize PickButton::sizeHint() const {
    return {18, 20};
}

void PickButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // Half a pixel in on each side, so the 1-pixel outline falls on whole pixels inside the
    // widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Shade(ProgramPalette::Slate(), enabled), 1.0));
    painter.setBrush(isDown() ? Shade(ProgramPalette::Slate(), enabled).lighter(170)
                              : Shade(ProgramPalette::Light(), enabled));
    painter.drawRoundedRect(face, 3.0, 3.0);
    // At 18 x 20 the middle is (9, 11), and the arrow runs from (5, 8.5) to (13, 8.5) and down to
    // (9, 13.5).
    const double midX = width() / 2.0;
    const double midY = height() / 2.0 + 1.0;
    QPainterPath arrow;
    arrow.moveTo(midX - 4.0, midY - 2.5);
    arrow.lineTo(midX + 4.0, midY - 2.5);
    arrow.lineTo(midX, midY + 2.5);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Shade(ProgramPalette::Text(), enabled));
    painter.drawPath(arrow);
}

void PickButton::focusInEvent(QFocusEvent*) {
    if (QWidget* card = parentWidget())
        card->setFocus(Qt::OtherFocusReason);
}

} // namespace kestrova

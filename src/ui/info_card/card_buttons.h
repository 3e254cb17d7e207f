#pragma once
// The information card's own buttons, drawn in code in the program's palette: the four
// rating stars and the drop-down button beside the fields that have a pick menu. Neither
// ever takes the keyboard focus, so the user's typing stays in the field being edited.
//
// GUI thread only.

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace kestrova {

// One star of the rating control: filled with the accent colour when lit, else an outline.
class StarButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `star` 1 to 4; the button carries the command 315 + star.
    StarButton(int star, QWidget* parent);

    int Star() const { return m_star; }
    bool IsLit() const { return m_lit; }
    void SetLit(bool lit);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int m_star;
    bool m_lit = false;
};

// The rating control: four stars side by side, kStarPitch pixels apart, lit up to the
// rating. A click reports the star; what the rating becomes is the card's decision.
class RatingStars final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStarPitch = 21;

    explicit RatingStars(QWidget* parent);

    // Lights the stars 1 to `rating` (0 to 4).
    void SetRating(int rating);
    int Rating() const { return m_rating; }
    StarButton* Star(int star) const { return m_stars.at(static_cast<std::size_t>(star - 1)); }

signals:
    void StarClicked(int star);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    std::array<StarButton*, 4> m_stars{};
    int m_rating = 0;
};

// The drop-down button of a pick menu: a small arrow on a light face. It reports a press
// (the menu opens on the press, as a drop-down list does).
class PickButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PickButton(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace kestrova

#pragma once
// The single-photo view's buttons: the tab buttons under the picture, drawn in code, and the
// small text buttons of the mask tool and of Undo and Revert; and the drop shadow's pieces.

#include "window_models/view_layout.h"

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>

namespace kestrova {

// The tab buttons: a printer, an envelope and a folder, light on slate, the accent
// behind them while the photo is in the tab.
class TabToggleButton final : public QAbstractButton {
public:
    TabToggleButton(int command, QWidget* parent) : QAbstractButton(parent), m_command(command) {
        setCheckable(true);
        setFixedSize(kTabButtonWidth, kViewButtonHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    int m_command;
};

QPushButton* SmallButton(const QString& text, QWidget* parent);

// The drop shadow's five 8 × 8 pieces, left to right: the bottom-left corner, the bottom
// edge, the bottom-right corner, the right edge and the top-right corner; made at `ratio`
// device pixels per pixel (the picture's device pixel ratio says so).
QImage MakeShadowPieces(qreal ratio = 1);

} // namespace kestrova

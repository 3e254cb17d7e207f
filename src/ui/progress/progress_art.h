#pragma once
// The program's own pictures: its mark (a lens with a kestrel's feather), the splash
// picture of the start-up window and the plain panel of the search progress window, all
// painted in code in the program's palette. resources/desktop/kestrova.svg is the same
// mark for the desktop.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

class QPainter;
class QRectF;

namespace kestrova {

inline const QColor kSlateBlue{0x3B, 0x5B, 0x92};
inline const QColor kLightBlue{0xE8, 0xEE, 0xF7};
inline const QColor kAccent{0xF2, 0xA9, 0x3B};
inline const QColor kInk{0x1E, 0x24, 0x30};

// The mark drawn into `box` (a square).
void PaintProgramMark(QPainter& painter, const QRectF& box);
// The mark at the usual icon sizes.
QIcon ProgramIcon();
// The background of the splash form: the product's name large over slate blue, with the
// mark, above a light panel.
QPixmap PaintSplashPicture(QSize size, qreal ratio = 1);
// The background of the plain form.
QPixmap PaintPlainPanel(QSize size, qreal ratio = 1);
// The colour of text on the splash picture's upper part.
QColor SplashTextColour();

} // namespace kestrova

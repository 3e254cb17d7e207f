#pragma once
// The filmstrip's own pictures, painted in code in the program's palette at any pixel ratio
// (1x and 2x): the separator strip, the drop shadow pieces, the tab icons, the star
// strip, the position bar pieces, the lens pieces and the lens buttons' arrows. Pictures
// with a key colour are painted on magenta (255, 0, 255) without smoothing and keyed out,
// so no magenta fringe survives.

#include <QColor>
#include <QImage>

class QPainter;
class QRect;
class QString;

namespace kestrova::strip_art {

inline QColor Background() {
    return QColor(161, 163, 165);
}
inline QColor BoxBackground() {
    return QColor(186, 188, 190);
}
inline QColor CellText() {
    return QColor(49, 53, 67);
}
inline QColor Key() {
    return QColor(255, 0, 255);
}

// Four 6 x 128 separator columns side by side (before the first photo, between photos, at
// a new group, after the last), each a 3-row top, a middle stretched over 122 rows and a
// 3-row bottom.
QImage SeparatorStrip(qreal ratio);
// Five 4 x 4 shadow pieces: bottom-left corner, bottom edge, bottom-right corner, right
// edge, top-right corner.
QImage ShadowPieces(qreal ratio);
// One tab's icon: four 16 x 12 images (not in the tab, in it, and both under the mouse).
// `tab` is 0 Print, 1 Email, 2 Copy.
QImage TabIcons(int tab, qreal ratio);
inline constexpr int kIconHeight = 12;
// Five star pictures of kStarsPictureWidth x 12: image r shows r stars (0: none).
QImage StarStrip(qreal ratio);
inline constexpr int kStarsPictureWidth = 52;
// The position bar's three pieces, 12 + 1 + 12 wide and 7 high: the left cap, the middle
// stretched along the track, the right cap.
QImage BarPieces(qreal ratio);

// The lens pieces, painted into their windows' rectangles.
void PaintLensBorder(QPainter& painter, const QRect& rect);
void PaintLensBottom(QPainter& painter, const QRect& rect);
// A lens button's picture: `kind` 0 previous group, 1 previous photo, 2 next photo,
// 3 next group; `down` pressed, `hover` under the mouse.
QImage LensButton(int kind, bool down, bool hover, qreal ratio);
inline constexpr int kButtonWidth = 32;
inline constexpr int kButtonHeight = 19;

// A video clip's marks, drawn straight onto the cell. Over its thumbnail `picture`: a small
// piece of film (a frame between two rows of sprocket holes) in the bottom-left corner
// and the running time `duration` in the bottom-right, light on a dark ground. For a clip
// without a thumbnail: a plain film icon centred in `box`.
void DrawFilmMark(QPainter& painter, const QRect& picture, const QString& duration);
void DrawFilmIcon(QPainter& painter, const QRect& box);

// Every key-coloured pixel of `image` made transparent.
void KeyOut(QImage& image);

} // namespace kestrova::strip_art

#pragma once
// The filter bar's own pictures, painted in code in the program's palette: the five icons of
// the folder choice, the stars of the rating choice and the folder list dialog's picture.
// Each comes at 1x and 2x so that it stays sharp on a high-density screen.

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace kestrova {

namespace art {
inline const QColor kSlate{0x3B, 0x5B, 0x92};
inline const QColor kLight{0xE8, 0xEE, 0xF7};
inline const QColor kAccent{0xF2, 0xA9, 0x3B};
inline const QColor kText{0x1E, 0x24, 0x30};
} // namespace art

// The size of a folder choice icon, in device-independent pixels.
inline constexpr int kFolderIconSize = 16;
// The size of one star of the rating choice, and the gap after it.
inline constexpr int kStarSize = 12;
inline constexpr int kStarGap = 1;

// The icon of a folder choice entry by its code: 1 all folders, 2 My Pictures, 3 a listed
// folder, 4 search again, 5 removable disk. A null icon for any other code.
QIcon FolderChoiceIcon(int code);

// The width of four stars side by side.
inline constexpr int kStarsWidth = 4 * kStarSize + 3 * kStarGap;

// `count` stars (1 to 4) side by side from the left of a picture kStarsWidth wide, so that
// the texts after them line up; a null icon for none.
QIcon StarsIcon(int count);

// A folder drawn into `box` (any size), the shape the icons share.
void DrawFolder(QPainter& painter, const QRectF& box, const QColor& fill);

// The picture beside the folder list dialog's list, `width` x `height`.
QPixmap FolderListPicture(int width, int height, qreal devicePixelRatio);

} // namespace kestrova

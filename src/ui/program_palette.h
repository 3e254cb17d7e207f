#pragma once
// The colours of the program's own art, for every window: slate blue, light, accent and text.

#include <QColor>

namespace kestrova::ProgramPalette {

inline QColor Slate() {
    return QColor(0x3B, 0x5B, 0x92);
}
inline QColor Light() {
    return QColor(0xE8, 0xEE, 0xF7);
}
inline QColor Accent() {
    return QColor(0xF2, 0xA9, 0x3B);
}
inline QColor Text() {
    return QColor(0x1E, 0x24, 0x30);
}
// A tab that is not chosen: the light colour a step towards the slate.
inline QColor TabIdle() {
    return QColor(0xC9, 0xD4, 0xE6);
}

} // namespace kestrova::ProgramPalette

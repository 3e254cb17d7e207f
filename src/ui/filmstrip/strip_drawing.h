#pragma once
// What the filmstrip's parts share for drawing: its texts' numbers, their fill-in, the
// cells' font and pieces of pictures made at a pixel ratio.

#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "ui/label_text.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace kestrova {

inline constexpr int kNoStripCacheText = 21700;
inline constexpr int kNoPhotosText = 5077;
inline constexpr int kNoThumbnailText = 5066;
inline constexpr int kRollLabelText = 5059;
inline constexpr int kPositionText = 238;
inline constexpr int kViewPhotoCommand = 331;
inline constexpr std::size_t kLargestRemovalInPlace = 256;

// The text with each "%d" replaced by the next of `numbers`.
inline std::string FillNumbers(std::string text, std::initializer_list<long long> numbers) {
    std::size_t at = 0;
    for (long long number : numbers) {
        at = text.find("%d", at);
        if (at == std::string::npos)
            break;
        const std::string digits = std::to_string(number);
        text.replace(at, 2, digits);
        at += digits.size();
    }
    return text;
}

inline QFont PixelFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    // Flat text in exactly the cells' colour, as the strip's bitmaps are drawn.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

inline QFont CellFont() {
    return PixelFont("Arial", 12);
}

// A piece of a picture made at some pixel ratio, addressed in device-independent pixels.
inline void DrawPiece(QPainter& painter, const QRectF& target, const QImage& image,
                      const QRectF& source) {
    const qreal r = image.devicePixelRatio();
    painter.drawImage(
        target, image,
        QRectF(source.x() * r, source.y() * r, source.width() * r, source.height() * r));
}

// The tooltip part of a button text: what follows its first line break.
inline QString TipOf(int number) {
    const std::string text = LoadString(number);
    const std::size_t at = text.find('\n');
    return Text(at == std::string::npos ? text : text.substr(at + 1));
}

inline int FlagOfIcon(int icon) {
    switch (icon) {
    case 0:
        return kFlagToRemotePrint;
    case 1:
        return kFlagToEmail;
    default:
        return kFlagToCopy;
    }
}

} // namespace kestrova

#pragma once
// Checks of pictures as a screen of more than one device pixel per pixel shows them: is a
// drawn picture as sharp as the screen allows, or a smaller one stretched? A grab of a
// widget holds device pixels; these compare a part of it with references made from the
// photo by Qt's own scaling, which shares no code with the program's.

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrova::test {

// How much fine detail `rect` of a picture holds: the standard deviation of its grey
// levels (0 to 127). A pattern of small squares keeps it high where it is drawn sharp and
// loses it where a smaller picture is stretched, whatever the pattern's phase.
inline double Contrast(const QImage& picture, const QRect& rect) {
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    double squares = 0;
    long count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const double grey = qGray(a.pixel(x, y));
            sum += grey;
            squares += grey * grey;
            ++count;
        }
    if (count == 0)
        return 0;
    const double mean = sum / static_cast<double>(count);
    return std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean));
}

// The share of the pairs of horizontal neighbours (2k, 2k + 1) in `rect` that are the same
// colour: 1 for a picture stretched to twice its size by repeating its pixels.
inline double IdenticalPairShare(const QImage& grab, const QRect& rect) {
    const QImage a = grab.convertToFormat(QImage::Format_RGB32);
    long same = 0;
    long pairs = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x + 1 <= rect.right(); x += 2) {
            same += a.pixel(x, y) == a.pixel(x + 1, y) ? 1 : 0;
            ++pairs;
        }
    return pairs == 0 ? 1 : static_cast<double>(same) / static_cast<double>(pairs);
}

// The photo scaled straight to the device size: what a sharp picture looks like.
inline QImage SharpReference(const QImage& photo, QSize device) {
    return photo.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The photo scaled to the size laid out, then stretched to the device size: what a picture
// made for one device pixel per pixel looks like on this screen.
inline QImage StretchedReference(const QImage& photo, QSize layout, QSize device) {
    return photo.scaled(layout, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A photo of fine detail only a screen of a higher pixel density can show: black and white
// squares `square` pixels wide, shifted by half a square, saved as a JPEG of quality 95 at
// `path`. Reduced by `square`, each pixel covers four half squares: flat grey; reduced by
// half of it, each pixel lies in one square: the squares stay.
inline bool SaveCheckerPhoto(const QString& path, int width, int height, int square) {
    QImage photo(width, height, QImage::Format_RGB32);
    const int shift = square / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            photo.setPixel(x, y,
                           (((x + shift) / square + (y + shift) / square) % 2) != 0 ? 0xFFFFFFFFu
                                                                                    : 0xFF000000u);
    return photo.save(path, "JPEG", 95);
}

// A rectangle of device-independent pixels in device pixels at `ratio`.
inline QRect DeviceRect(const QRect& logical, double ratio) {
    return QRect(static_cast<int>(std::lround(logical.x() * ratio)),
                 static_cast<int>(std::lround(logical.y() * ratio)),
                 static_cast<int>(std::lround(logical.width() * ratio)),
                 static_cast<int>(std::lround(logical.height() * ratio)));
}

} // namespace kestrova::test

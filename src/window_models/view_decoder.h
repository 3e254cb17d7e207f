#pragma once
// The single-photo view's picture, decoded off the GUI thread at the reduced scale that
// just covers the view and scaled to the size it is drawn at by a second thread that follows
// the decoder row by row, so that the drawn picture is ready as soon as its last row is.
//
// Thread contract: DecodeForView starts a thread of its own that touches nothing but the
// photo file and its own pictures. It calls `finished` on that thread when the work is done
// (the caller posts it to its own thread); the future is ready once `finished` returns.
// Whoever holds the future must wait for it before anything `finished` uses goes away.

#include "imaging/photo_image.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <future>
#include <memory>
#include <string>

namespace kestrova {

struct ViewDecodeRequest {
    std::string path;
    int boxWidth = 0; // the reduced scale covers this box (device pixels; 0 x 0: full size)
    int boxHeight = 0;
    int clientWidth = 0; // the view's size, for the size the picture is drawn at
    int clientHeight = 0;
    bool fullScreen = false;
    double ratio = 1;         // the screen's device pixels per pixel
    bool scaleForView = true; // also scale it to the size it is drawn at
};

// A decoded picture, and a copy of it already scaled for the view as it was laid out when
// the decode began, in device pixels with the screen's pixel ratio (null when it could not
// be made or was not asked for: the caller scales).
struct ViewPicture {
    std::unique_ptr<PhotoImage> image;
    QImage scaled;
};

std::future<ViewPicture> DecodeForView(ViewDecodeRequest request, std::function<void()> finished);

// The picture at the drawn size in device pixels, in the screen's own format (so that
// painting it is a plain copy): shrunk by averaging the area each drawn pixel covers, as the
// print and the thumbnails are, in one pass from the picture's pixels; enlarged smoothly.
// Null for an empty size or picture.
QImage ScaledForScreen(const PhotoImage& image, int width, int height);

// The device pixels of a picture laid out `width` x `height` at `ratio`.
QSize DeviceSizeOf(int width, int height, double ratio);

} // namespace kestrova

#include "window_models/view_decoder.h"

#include "imaging/area_resampler.h"
#include "imaging/photo_files.h"
#include "output/borrowed_image.h"
#include "window_models/view_layout.h"

#include <QSize>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace kestrova {

QImage ScaledForScreen(const PhotoImage& image, int width, int height) {
    const PixelView view = image.View();
    if (!view.valid || width < 1 || height < 1)
        return {};
    if (width <= view.width && height <= view.height) {
        QImage scaled(width, height, QImage::Format_RGB32);
        if (scaled.isNull())
            return {};
        ResampleArea(view, {scaled.bits(), static_cast<std::ptrdiff_t>(scaled.bytesPerLine()), 4,
                            width, height, true});
        return scaled;
    }
    // Enlarging makes new pixels; the borrowed ones are not kept.
    return BorrowedImage(view).scaled(width, height, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
}

QSize DeviceSizeOf(int width, int height, double ratio) {
    return {std::max(1, static_cast<int>(std::lround(width * ratio))),
            std::max(1, static_cast<int>(std::lround(height * ratio)))};
}

namespace {

// Scales a picture for the screen while it is being decoded: a thread of its own follows
// the decoder row by row, so that the drawn picture is ready as soon as the last row is.
// On a machine with a second core the scaling then costs no time of its own.
class FollowingScaler {
public:
    // `drawnSize` gives the size a decoded picture of the given size is drawn at.
    explicit FollowingScaler(std::function<QSize(int, int)> drawnSize)
        : m_drawnSize(std::move(drawnSize)) {
        m_result = std::async(std::launch::async, [this] { return Follow(); });
    }
    ~FollowingScaler() { Finish(); }
    FollowingScaler(const FollowingScaler&) = delete;
    FollowingScaler& operator=(const FollowingScaler&) = delete;

    // For the decoder.
    DecodeProgress Progress() {
        return [this](const PixelView& block, int rowsDone) { Told(block, rowsDone); };
    }
    // Once the decoding is over, failed or not: the scaled picture, or a null one when the
    // picture was not followed (a failure, or a picture drawn larger than decoded).
    QImage Finish() {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
        return m_result.valid() ? m_result.get() : QImage();
    }

private:
    void Told(const PixelView& block, int rowsDone) {
        // In steps of a few rows: waking the follower for every row would cost more than
        // following saves.
        if (rowsDone >= 0 && rowsDone % 16 != 0 && rowsDone != block.height)
            return;
        std::unique_lock lock(m_mutex);
        if (rowsDone < 0) {
            // The block goes when this returns: wait until nothing reads it.
            m_ended = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_followerDone; });
            return;
        }
        m_block = block;
        m_rows = rowsDone;
        lock.unlock();
        m_changed.notify_all();
    }

    QImage Follow() {
        QImage scaled;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_block.valid || m_ended; });
        if (m_block.valid && !(m_ended && m_rows < m_block.height)) {
            const PixelView block = m_block;
            lock.unlock();
            const QSize size = m_drawnSize(block.width, block.height);
            if (!size.isEmpty() && size.width() <= block.width && size.height() <= block.height)
                scaled = QImage(size, QImage::Format_RGB32);
            bool complete = !scaled.isNull();
            if (complete)
                ResampleArea(block,
                             {scaled.bits(), static_cast<std::ptrdiff_t>(scaled.bytesPerLine()), 4,
                              size.width(), size.height(), true},
                             [&](int row) {
                                 std::unique_lock wait(m_mutex);
                                 m_changed.wait(wait, [&] { return m_rows > row || m_ended; });
                                 complete = m_rows > row;
                                 return complete;
                             });
            lock.lock();
            if (!complete)
                scaled = QImage();
        }
        m_followerDone = true;
        lock.unlock();
        m_changed.notify_all();
        return scaled;
    }

    std::function<QSize(int, int)> m_drawnSize;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    PixelView m_block;
    int m_rows = 0;
    bool m_ended = false;
    bool m_followerDone = false;
    std::future<QImage> m_result;
};

} // namespace

std::future<ViewPicture> DecodeForView(ViewDecodeRequest request, std::function<void()> finished) {
    return std::async(std::launch::async, [request = std::move(request),
                                           finished = std::move(finished)] {
        ViewPicture decoded;
        if (!request.scaleForView) {
            decoded.image = OpenPhotoForScreen(request.path, request.boxWidth, request.boxHeight);
            if (finished)
                finished();
            return decoded;
        }
        // Scaling here spares the GUI thread the largest step before the first paint.
        FollowingScaler scaler([&request](int width, int height) {
            const PictureLayout layout =
                LayOutPicture(request.clientWidth, request.clientHeight, request.fullScreen,
                              {width, height}, {width, height});
            return layout.empty ? QSize()
                                : DeviceSizeOf(layout.width, layout.height, request.ratio);
        });
        decoded.image = OpenPhotoForScreen(request.path, request.boxWidth, request.boxHeight,
                                           scaler.Progress());
        decoded.scaled = scaler.Finish();
        if (decoded.image && decoded.scaled.isNull()) {
            const PhotoImage& image = *decoded.image;
            const PictureLayout layout =
                LayOutPicture(request.clientWidth, request.clientHeight, request.fullScreen,
                              image.Size(), image.FileSize());
            if (!layout.empty) {
                const QSize device = DeviceSizeOf(layout.width, layout.height, request.ratio);
                decoded.scaled = ScaledForScreen(image, device.width(), device.height());
            }
        }
        if (!decoded.scaled.isNull())
            decoded.scaled.setDevicePixelRatio(request.ratio);
        if (finished)
            finished();
        return decoded;
    });
}

} // namespace kestrova

/*
 * Keeps decoded filmstrip pictures in a least-recently-used cache that a loader thread fills. Find
 * enters a waiting entry and queues its id; Run takes the id, reads and decodes the thumbnail with
 * no lock held, and posts the result to the GUI thread, where Deliver stores it. The entries,
 * their use order and the byte count belong to the GUI thread; m_mutex guards the two queues, the
 * stop flag and the loader's copy of the pixel ratio. Thumbnails stored at a smaller scale take a
 * second, lower-priority route through Resharpen.
 */
#include "ui/filmstrip/strip_thumbnails.h"

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "catalog/thumbnail_reader.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_image.h"
#include "imaging/thumbnail_picture.h"
#include "output/borrowed_image.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kestrova {

StripThumbnails::StripThumbnails(std::string cachePath, QObject* parent)
    : QObject(parent), m_cachePath(std::move(cachePath)) {
    if (!m_cachePath.empty())
        m_thread = std::thread([this] { Run(); });
}

StripThumbnails::~StripThumbnails() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the loader cannot test the flag, miss the notify and then sleep
        // for good.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t StripThumbnails::Cost(const Entry& entry) {
    // A waiting entry holds a null image and costs just the overhead. A 200 x 150 RGB32 picture
    // costs 200 * 150 * 4 + 128 = 120128 bytes, so 279 of them fit kByteBound.
    return kEntryOverhead + static_cast<std::size_t>(entry.image.sizeInBytes());
}

const QImage* StripThumbnails::Find(std::int32_t assetId, State* state) {
    auto found = m_entries.find(assetId);
    if (found == m_entries.end()) {
        if (m_cachePath.empty()) {
            *state = State::None;
            return nullptr;
        }
        // The entry goes in before the request, so a later lookup of the same id finds
        // State::Waiting and does not queue it twice. Its id is at the front of m_uses, and Trim,
        // working from the back, cannot drop it.
        Entry entry;
        m_uses.push_front(assetId);
        entry.use = m_uses.begin();
        found = m_entries.emplace(assetId, std::move(entry)).first;
        m_bytes += Cost(found->second);
        Request(assetId);
        Trim();
        found = m_entries.find(assetId);
    } else {
        m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    }
    *state = found->second.state;
    return found->second.state == State::Present ? &found->second.image : nullptr;
}

void StripThumbnails::Forget(std::int32_t assetId) {
    const auto found = m_entries.find(assetId);
    if (found == m_entries.end())
        return;
    // The read under way may have fetched the old bytes, so the entry stays and is marked; Deliver
    // then discards that result and asks again.
    if (found->second.state == State::Waiting) {
        found->second.stale = true;
        return;
    }
    m_bytes -= Cost(found->second);
    m_uses.erase(found->second.use);
    m_entries.erase(found);
}

void StripThumbnails::Clear() {
    // Reads under way still arrive; they find no entry and are dropped.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_entries.clear();
    m_uses.clear();
    m_bytes = 0;
}

void StripThumbnails::SetPixelRatio(qreal ratio) {
    if (ratio == m_ratio || ratio <= 0)
        return;
    m_ratio = ratio;
    Clear();
    // Clear locks m_mutex itself and std::mutex is not recursive, so the lock is taken after it
    // has returned.
    std::lock_guard lock(m_mutex);
    m_loaderRatio = ratio;
}

QImage StripThumbnails::DecodeForScreen(std::span<const std::uint8_t> jpeg, qreal ratio) {
    if (jpeg.empty())
        return {};
    // The stored size, from the stream's header, gives the layout size; the picture gets
    // the device pixels that covers, no more than the stream holds.
    ImageSize stored;
    try {
        const JpegHeaderInfo header = ReadJpegHeader(jpeg);
        stored = {header.width, header.height};
    } catch (const std::exception&) {
        return {}; // a damaged thumbnail draws as a placeholder
    }
    const ImageSize layout = ThumbnailLayoutSize(stored);
    if (layout.width <= 0)
        return {};
    // Suppose a stored 320 x 240 picture has a layout of 160 x 120. A ratio of 1.5 asks for 240 x
    // 180; a ratio of 3 would ask for 480 x 360 and is held to 320 x 240. The lower limit of 1
    // keeps a thin picture from rounding to no pixels.
    const int deviceWidth =
        std::min(stored.width, std::max(1, static_cast<int>(std::lround(layout.width * ratio))));
    const int deviceHeight =
        std::min(stored.height, std::max(1, static_cast<int>(std::lround(layout.height * ratio))));
    const std::unique_ptr<PhotoImage> picture =
        DecodeStoredThumbnail(jpeg, deviceWidth, deviceHeight);
    if (!picture)
        return {};
    QImage image = BorrowedImage(picture->View()).convertToFormat(QImage::Format_RGB32);
    // Taken from the width really decoded, not from `ratio`, so the layout width holds: 320 pixels
    // over a layout of 160 give 2, even on a screen of ratio 3.
    image.setDevicePixelRatio(static_cast<qreal>(image.width()) / layout.width);
    return image;
}

void StripThumbnails::Request(std::int32_t assetId) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_front(assetId);
        while (m_queue.size() > kQueueBound) {
            // The oldest request is dropped with its entry, so a later look asks again.
            const std::int32_t dropped = m_queue.back();
            m_queue.pop_back();
            // Erasing waits for the event loop, so no entry leaves the map in the middle of Find
            // or Deliver. By then it may be gone or decoded, hence the new lookup and the check of
            // its state.
            QMetaObject::invokeMethod(
                this,
                [this, dropped] {
                    const auto found = m_entries.find(dropped);
                    if (found != m_entries.end() && found->second.state == State::Waiting) {
                        m_bytes -= Cost(found->second);
                        m_uses.erase(found->second.use);
                        m_entries.erase(found);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    m_wake.notify_one();
}

void StripThumbnails::Deliver(std::int32_t assetId, QImage image, bool found, bool smaller) {
    const auto entry = m_entries.find(assetId);
    if (entry == m_entries.end() || entry->second.state != State::Waiting)
        return;
    if (entry->second.stale) {
        entry->second.stale = false;
        Request(assetId);
        return;
    }
    // The old cost comes off before the image changes and the new one goes on after; otherwise
    // m_bytes would drift from the sum of the entries' costs.
    m_bytes -= Cost(entry->second);
    entry->second.image = std::move(image);
    entry->second.state = found && !entry->second.image.isNull() ? State::Present : State::None;
    m_bytes += Cost(entry->second);
    Trim();
    if (found && smaller && m_ratio > 1)
        Resharpen(assetId);
    if (arrived)
        arrived(assetId);
}

void StripThumbnails::Resharpen(std::int32_t assetId) {
    // The id enters the set once both callbacks are there, so they may be set late. It then stays,
    // even if the path turns out empty, and that photo is not tried again.
    if (!pathOf || !sharpened || !m_sharpenAsked.insert(assetId).second)
        return;
    std::string path = pathOf(assetId);
    if (path.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_sharpenQueue.emplace_back(assetId, std::move(path));
    }
    m_wake.notify_one();
}

// Waiting entries can be dropped too; their results then find no entry. The last entry stays even
// when it alone exceeds the bound.
void StripThumbnails::Trim() {
    // Keeps the entry just used; drops from the least recently used end.
    while (m_bytes > kByteBound && m_uses.size() > 1) {
        const std::int32_t oldest = m_uses.back();
        const auto entry = m_entries.find(oldest);
        m_bytes -= Cost(entry->second);
        m_uses.pop_back();
        m_entries.erase(entry);
    }
}

void StripThumbnails::Run() {
    std::unique_ptr<ThumbnailReader> reader;
    for (;;) {
        std::int32_t assetId = -1;
        std::string sharpenPath;
        qreal ratio = 1;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock,
                        [this] { return m_stop || !m_queue.empty() || !m_sharpenQueue.empty(); });
            if (m_stop)
                return;
            ratio = m_loaderRatio;
            if (!m_queue.empty()) {
                assetId = m_queue.front();
                m_queue.pop_front();
            } else {
                // Making a thumbnail again decodes its photo: only when no read waits.
                assetId = m_sharpenQueue.front().first;
                sharpenPath = std::move(m_sharpenQueue.front().second);
                m_sharpenQueue.pop_front();
            }
        }
        // Resharpen queues no empty path, so a path here tells that the id came from
        // m_sharpenQueue.
        if (!sharpenPath.empty()) {
            std::vector<std::uint8_t> jpeg = MakeThumbnailJpeg(sharpenPath);
            // A photo that cannot be read now (gone, on a disk not mounted) keeps the
            // thumbnail it has.
            if (!jpeg.empty())
                QMetaObject::invokeMethod(
                    this,
                    [this, assetId, jpeg = std::move(jpeg)]() mutable {
                        if (sharpened)
                            sharpened(assetId, std::move(jpeg));
                    },
                    Qt::QueuedConnection);
            continue;
        }
        QImage image;
        bool found = false;
        bool smaller = false;
        try {
            // Opened on this thread at the first read. If opening throws, the pointer stays null
            // and the next request tries again.
            if (!reader)
                reader = std::make_unique<ThumbnailReader>(m_cachePath);
            const StoredThumbnail stored = reader->GetStored(assetId);
            if (!stored.jpeg.empty()) {
                image = DecodeForScreen(stored.jpeg, ratio);
                found = !image.isNull();
                smaller = stored.scale < kStoredThumbnailScale;
            }
        } catch (const std::exception&) {
            // A file that cannot be read shows the cell without a thumbnail; a thumbnail
            // stored later is read again.
        }
        // Posted also when nothing was found, because Deliver must turn the waiting entry into
        // State::None and call `arrived`.
        QMetaObject::invokeMethod(
            this,
            [this, assetId, image = std::move(image), found, smaller]() mutable {
                Deliver(assetId, std::move(image), found, smaller);
            },
            Qt::QueuedConnection);
    }
}

void ServeSharperThumbnails(StripThumbnails& pictures, PhotoCatalog& catalog,
                            ThumbnailCache* cache) {
    if (cache == nullptr)
        return;
    // Resharpen calls this on the GUI thread, so the loader does not touch the catalog. An unknown
    // or missing photo gives an empty path and is not made again.
    pictures.pathOf = [&catalog](std::int32_t assetId) {
        const AssetRef photo = catalog.FindAssetByID(assetId);
        return photo.IsValid() && photo.Missing() == 0 ? photo.FullPath() : std::string();
    };
    pictures.sharpened = [cache](std::int32_t assetId, std::vector<std::uint8_t> jpeg) {
        try {
            if (cache->IsOpen())
                cache->Sharpen(assetId, jpeg);
        } catch (const std::exception&) {
            // Only a sharper picture is lost; the old thumbnail stays.
        }
    };
}

} // namespace kestrova

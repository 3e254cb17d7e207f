/*
 * Keeps a least-recently-used cache of decoded thumbnails, filled by one loader thread. Find adds
 * a Waiting entry and queues its id; Run takes the newest id, reads and decodes the JPEG without
 * holding the lock, and posts Deliver to the object's own thread, which stores the result, trims
 * the cache and calls arrived. The entries, the use list and the byte count belong to that thread
 * alone; the queue and the stop flag are shared under m_mutex.
 */
#include "ui/filmstrip/strip_thumbnails.h"

#include "catalog/thumbnail_reader.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace kestrova {

StripThumbnails::StripThumbnails(std::string cachePath, QObject* parent)
    : QObject(parent), m_cachePath(std::move(cachePath)) {
    if (!m_cachePath.empty())
        m_thread = std::thread([this] { Run(); });
}

// The flag is set under the mutex so that the loader cannot miss the wake-up between its check and
// its sleep. The join lets a read in progress finish before the members go away.
StripThumbnails::~StripThumbnails() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// A null image has zero bytes, so an entry without a picture counts as 128. A 160 x 120 picture in
// RGB32 costs 76,800 + 128.
std::size_t StripThumbnails::Cost(const Entry& entry) {
    return kEntryOverhead + static_cast<std::size_t>(entry.image.sizeInBytes());
}

const QImage* StripThumbnails::Find(std::int32_t assetId, State* state) {
    auto found = m_entries.find(assetId);
    if (found == m_entries.end()) {
        if (m_cachePath.empty()) {
            *state = State::None;
            return nullptr;
        }
        Entry entry;
        m_uses.push_front(assetId);
        entry.use = m_uses.begin();
        found = m_entries.emplace(assetId, std::move(entry)).first;
        m_bytes += Cost(found->second);
        Request(assetId);
        Trim();
        // The new entry is at the front of m_uses and Trim keeps at least one, so this lookup
        // succeeds.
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
    // The read under way may bring the old picture; the mark makes Deliver ask again instead of
    // storing it.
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

void StripThumbnails::Request(std::int32_t assetId) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_front(assetId);
        while (m_queue.size() > kQueueBound) {
            // The oldest request is dropped with its entry, so a later look asks again.
            const std::int32_t dropped = m_queue.back();
            m_queue.pop_back();
            // Posted instead of done here, so no entry disappears while Find or Deliver is still
            // running. By then the entry may be gone or already filled, hence the checks.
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

void StripThumbnails::Deliver(std::int32_t assetId, QImage image, bool found) {
    const auto entry = m_entries.find(assetId);
    if (entry == m_entries.end() || entry->second.state != State::Waiting)
        return;
    if (entry->second.stale) {
        entry->second.stale = false;
        Request(assetId);
        return;
    }
    // The old cost comes off before the image changes; taken afterwards it would include the new
    // picture's bytes and skew m_bytes.
    m_bytes -= Cost(entry->second);
    entry->second.image = std::move(image);
    entry->second.state = found && !entry->second.image.isNull() ? State::Present : State::None;
    m_bytes += Cost(entry->second);
    Trim();
    // The entry is not touched after Trim, which may have dropped it, so the callback is free to
    // change the cache.
    if (arrived)
        arrived(assetId);
}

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
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            assetId = m_queue.front();
            m_queue.pop_front();
        }
        QImage image;
        bool found = false;
        try {
            // Opened on this thread at the first request. If the constructor throws, reader stays
            // null and the next request tries again.
            if (!reader)
                reader = std::make_unique<ThumbnailReader>(m_cachePath);
            const std::vector<std::uint8_t> bytes = reader->GetEncoded(assetId);
            if (!bytes.empty()) {
                found = image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
                if (found)
                    image = image.convertToFormat(QImage::Format_RGB32);
            }
        } catch (const std::exception&) {
            // A file that cannot be read shows the cell without a thumbnail; a thumbnail
            // stored later is read again.
        }
        QMetaObject::invokeMethod(
            this,
            [this, assetId, image = std::move(image), found]() mutable {
                Deliver(assetId, std::move(image), found);
            },
            Qt::QueuedConnection);
    }
}

} // namespace kestrova

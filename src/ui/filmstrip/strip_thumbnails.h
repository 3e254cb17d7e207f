#pragma once
// StripThumbnails: the filmstrip's decoded thumbnails. A lookup never waits: a picture not
// decoded yet is asked of a loader thread, which reads it from the thumbnail file through
// its own read connection (ThumbnailReader) and decodes it there; the picture comes back
// on the GUI thread through `arrived`. Decoded pictures are kept, the least recently used
// dropped first, within a fixed bound (kByteBound, counting kEntryOverhead per entry), so
// the memory does not grow with the set.
//
// Pictures are decoded for the owner's device pixel ratio (SetPixelRatio): laid out at the
// thumbnail box's size in device-independent pixels, with as many device pixels as the
// stored thumbnail has for them. On a screen of a higher ratio a thumbnail an earlier
// version stored at the box's own size is made again from its photo file (`pathOf`), after
// every waiting read, and handed to `sharpened` for the owner to store; until then the old
// one is shown.
//
// Lookups and `arrived` on the GUI thread only. The loader takes the newest requests first
// and drops the oldest waiting ones beyond kQueueBound: fast scrolling asks for cells it has
// already passed.

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrova {

class PhotoCatalog;
class ThumbnailCache;

class StripThumbnails final : public QObject {
public:
    static constexpr std::size_t kByteBound = 32u << 20;
    static constexpr std::size_t kEntryOverhead = 128;
    static constexpr std::size_t kQueueBound = 256;

    enum class State { Waiting, Present, None };

    // No loader without a path: every photo then has no thumbnail.
    explicit StripThumbnails(std::string cachePath, QObject* parent = nullptr);
    ~StripThumbnails() override;

    // The picture of `assetId` when it is decoded (State::Present); asks for it otherwise.
    // The pointer lives until the next call that changes the cache.
    const QImage* Find(std::int32_t assetId, State* state);
    // The stored thumbnail changed: forgets the decoded picture (read again when asked).
    void Forget(std::int32_t assetId);
    void Clear();
    // The device pixel ratio pictures are decoded for; a change forgets every picture.
    void SetPixelRatio(qreal ratio);
    qreal PixelRatio() const { return m_ratio; }

    std::size_t Bytes() const { return m_bytes; }
    std::size_t Entries() const { return m_entries.size(); }

    // Called on the GUI thread when a requested thumbnail is known (a picture or none).
    std::function<void(std::int32_t assetId)> arrived;
    // The photo file of a thumbnail to make again (empty: none, it is not made again).
    std::function<std::string(std::int32_t assetId)> pathOf;
    // A thumbnail made again at the stored box, for the owner to store.
    std::function<void(std::int32_t assetId, std::vector<std::uint8_t> jpeg)> sharpened;

    // A stored thumbnail decoded for a screen of `ratio`: its layout size in
    // device-independent pixels, as many device pixels as the stored one has for it (the
    // picture's device pixel ratio says how many). Null for an empty or damaged stream.
    static QImage DecodeForScreen(std::span<const std::uint8_t> jpeg, qreal ratio);

private:
    struct Entry {
        State state = State::Waiting;
        QImage image;
        bool stale = false; // forgotten while its read was under way
        std::list<std::int32_t>::iterator use;
    };

    void Request(std::int32_t assetId);
    void Deliver(std::int32_t assetId, QImage image, bool found, bool smaller);
    void Resharpen(std::int32_t assetId);
    void Trim();
    void Run();
    static std::size_t Cost(const Entry& entry);

    std::string m_cachePath;
    std::unordered_map<std::int32_t, Entry> m_entries;
    std::list<std::int32_t> m_uses; // most recent first
    std::size_t m_bytes = 0;

    std::unordered_set<std::int32_t> m_sharpenAsked; // made again at most once a run
    qreal m_ratio = 1;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::int32_t> m_queue;                                // newest first
    std::deque<std::pair<std::int32_t, std::string>> m_sharpenQueue; // oldest first
    qreal m_loaderRatio = 1; // m_ratio as the loader reads it
    bool m_stop = false;
    std::thread m_thread;
};

// Lets `pictures` make the thumbnails of `catalog`'s photos again at the stored box and keep
// them in `cache` (nothing without a cache). Both must outlive `pictures`.
void ServeSharperThumbnails(StripThumbnails& pictures, PhotoCatalog& catalog,
                            ThumbnailCache* cache);

} // namespace kestrova

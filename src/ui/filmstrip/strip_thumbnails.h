#pragma once
// StripThumbnails: the filmstrip's decoded thumbnails. A lookup never waits: a picture not
// decoded yet is asked of a loader thread, which reads it from the thumbnail file through
// its own read connection (ThumbnailReader) and decodes it there; the picture comes back
// on the GUI thread through `arrived`. Decoded pictures are kept, the least recently used
// dropped first, within a fixed bound (kByteBound, counting kEntryOverhead per entry), so
// the memory does not grow with the set.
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
#include <string>
#include <thread>
#include <unordered_map>

namespace kestrova {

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

    std::size_t Bytes() const { return m_bytes; }
    std::size_t Entries() const { return m_entries.size(); }

    // Called on the GUI thread when a requested thumbnail is known (a picture or none).
    std::function<void(std::int32_t assetId)> arrived;

private:
    struct Entry {
        State state = State::Waiting;
        QImage image;
        bool stale = false; // forgotten while its read was under way
        std::list<std::int32_t>::iterator use;
    };

    void Request(std::int32_t assetId);
    void Deliver(std::int32_t assetId, QImage image, bool found);
    void Trim();
    void Run();
    static std::size_t Cost(const Entry& entry);

    std::string m_cachePath;
    std::unordered_map<std::int32_t, Entry> m_entries;
    std::list<std::int32_t> m_uses; // most recent first
    std::size_t m_bytes = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::int32_t> m_queue; // newest first
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kestrova

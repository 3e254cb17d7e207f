#pragma once
// Change events of the catalog and the thumbnail cache: what a window must redraw after a
// write. Each write notes what it changed; when the writing transaction commits, the notes
// of that transaction reach every listener as one change set: one call per commit, however
// many rows the transaction wrote, and never while it is still open. A rolled-back
// transaction raises nothing.
//
// Listeners are called on the thread that commits (the catalog is written on the main
// thread only), after the commit, with no transaction open: a listener may read the
// catalog and see the change, and may write to it; a change set its writes commit is
// delivered after the current one has reached every listener. A listener that throws is
// logged and the others are still called.
//
// A subscription lasts as long as its handle: destroying the handle (or Cancel()) stops
// the calls, also from inside a delivery. Handles may outlive the source.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

enum class CatalogEventKind : std::uint8_t {
    PhotosAdded,        // new photo rows
    PhotosRemoved,      // photo rows deleted
    MissingChanged,     // marked missing (or left out of checks), or found again
    InformationChanged, // a stamp, the cached rating or date, or the photo's identifier
    FlagChanged,        // a selection flag set or cleared; detail = its index (AssetFlag)
    PhotosMoved,        // renamed or moved: the row's folder or file name
    ThumbnailsStored,   // thumbnails written to the cache
    RollChanged,        // the current roll advanced; no photos
    PhotoFolderChanged, // the folder the start-up import searches; no photos
    TextsChanged,       // shared texts or a persisted list; detail = the category; no photos
};

// One kind of change within one committed change set.
struct CatalogEvent {
    CatalogEventKind kind = CatalogEventKind::PhotosAdded;
    std::int32_t detail = -1;         // the flag index or the text category; else -1
    std::vector<std::int32_t> assets; // the AssetIDs concerned, ascending, each once
    friend bool operator==(const CatalogEvent&, const CatalogEvent&) = default;
};

// The events of one commit, ordered by kind and detail. A photo that was added or removed
// in the commit appears only there (a photo added and removed again, nowhere): a listener
// reads a new photo whole, and a removed one has nothing left to redraw.
using CatalogChangeSet = std::vector<CatalogEvent>;
using CatalogListener = std::function<void(const CatalogChangeSet&)>;

const char* CatalogEventKindName(CatalogEventKind kind);
// "PhotosAdded 3,4", "FlagChanged(2) 7", "RollChanged": for logs and tests.
std::string DescribeCatalogEvent(const CatalogEvent& event);
// The events of a set described and joined by " | ".
std::string DescribeCatalogChangeSet(const CatalogChangeSet& set);

// A change set as a message to other programs on the same catalog (a server's change
// events): "1;" then the events, ";" between them, each "KIND.DETAIL:IDS" with the AssetIDs
// as ascending runs ("3-9,12"). A set that does not fit in `limit` bytes is cut into several
// messages, each a change set of its own. A set that says nothing gives no message.
std::vector<std::string> ChangeSetMessages(const CatalogChangeSet& set, std::size_t limit = 7900);
// The change set of one such message, as another program wrote it: outside bytes, read with
// bounds (at most 8,000 bytes, 2,000,000 photos, kinds and numbers that exist). Nothing for
// a message that is not of this form.
std::optional<CatalogChangeSet> ReadChangeSetMessage(std::string_view message);

class CatalogSubscription {
public:
    CatalogSubscription() = default;
    ~CatalogSubscription() { Cancel(); }
    CatalogSubscription(CatalogSubscription&& other) noexcept;
    CatalogSubscription& operator=(CatalogSubscription&& other) noexcept;
    CatalogSubscription(const CatalogSubscription&) = delete;
    CatalogSubscription& operator=(const CatalogSubscription&) = delete;

    // Stops the calls; nothing when already stopped.
    void Cancel() noexcept;
    bool IsActive() const;

private:
    friend class CatalogEvents;
    struct Registry;
    CatalogSubscription(std::weak_ptr<Registry> registry, std::uint64_t id)
        : m_registry(std::move(registry)), m_id(id) {}

    std::weak_ptr<Registry> m_registry;
    std::uint64_t m_id = 0;
};

// The events of one database file. Its owner (PhotoCatalog, ThumbnailCache) notes changes
// while a transaction is open, discards them on rollback and, after a commit, seals and
// delivers them.
class CatalogEvents {
public:
    CatalogEvents();
    ~CatalogEvents();
    CatalogEvents(const CatalogEvents&) = delete;
    CatalogEvents& operator=(const CatalogEvents&) = delete;

    [[nodiscard]] CatalogSubscription Subscribe(CatalogListener listener);

    // The owner's side.
    // Notes a change of the open transaction. `assetId` -1: no photo (roll, folder, texts).
    void Note(CatalogEventKind kind, std::int32_t assetId, std::int32_t detail = -1);
    // The open transaction was rolled back: forgets its notes. Never throws.
    void Discard() noexcept;
    // The open transaction committed: its notes become one change set, delivered at once
    // unless a delivery is already running (then right after it).
    void Committed();
    // The change set the open transaction's notes would give at its commit; the notes stay.
    CatalogChangeSet Pending() const;
    // A change set another program committed: delivered as this program's own commits are.
    void DeliverFromOthers(CatalogChangeSet set);

private:
    struct Open {
        std::map<std::pair<CatalogEventKind, std::int32_t>, std::set<std::int32_t>> assets;
        bool Empty() const { return assets.empty(); }
    };
    static CatalogChangeSet Seal(Open& open);
    void Deliver();

    std::shared_ptr<CatalogSubscription::Registry> m_registry;
    Open m_open;
    std::vector<CatalogChangeSet> m_sealed;
    bool m_delivering = false;
};

} // namespace kestrova

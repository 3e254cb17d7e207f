/*
 * Collects what a commit changed, turns it into change sets, delivers them to listeners in this
 * program and converts them to and from text messages for other programs. Note gathers photo ids
 * by kind and detail; Committed seals them into a set and Deliver passes it on, while Discard
 * drops what is still open. Sets read from another program's message join the same queue through
 * DeliverFromOthers. Subscriptions and CatalogEvents meet in a shared registry, which the
 * subscription holds only weakly, so it may outlive the events object.
 */
#include "catalog/catalog_events.h"

#include "app/diagnostic_log.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace kestrova {

// Ids start at 1 and are not reused, which leaves 0 to mark a subscription that holds nothing.
struct CatalogSubscription::Registry {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<CatalogListener>>> listeners;
    std::uint64_t nextId = 1;

    // Returns a shared pointer, so the listener stays alive during its call even if it cancels its
    // own subscription.
    std::shared_ptr<CatalogListener> Find(std::uint64_t id) const {
        for (const auto& [listenerId, listener] : listeners) {
            if (listenerId == id)
                return listener;
        }
        return nullptr;
    }
};

const char* CatalogEventKindName(CatalogEventKind kind) {
    switch (kind) {
    case CatalogEventKind::PhotosAdded:
        return "PhotosAdded";
    case CatalogEventKind::PhotosRemoved:
        return "PhotosRemoved";
    case CatalogEventKind::MissingChanged:
        return "MissingChanged";
    case CatalogEventKind::InformationChanged:
        return "InformationChanged";
    case CatalogEventKind::FlagChanged:
        return "FlagChanged";
    case CatalogEventKind::PhotosMoved:
        return "PhotosMoved";
    case CatalogEventKind::ThumbnailsStored:
        return "ThumbnailsStored";
    case CatalogEventKind::RollChanged:
        return "RollChanged";
    case CatalogEventKind::PhotoFolderChanged:
        return "PhotoFolderChanged";
    case CatalogEventKind::TextsChanged:
        return "TextsChanged";
    }
    // Reached only for a value outside the kinds named above.
    return "?";
}

// Gives the kind, then the detail in brackets unless it is negative, then the ids: FlagChanged
// with detail 2 and photos 5 and 9 reads "FlagChanged(2) 5,9".
std::string DescribeCatalogEvent(const CatalogEvent& event) {
    std::string text = CatalogEventKindName(event.kind);
    if (event.detail >= 0)
        text += "(" + std::to_string(event.detail) + ")";
    for (std::size_t i = 0; i < event.assets.size(); ++i)
        text += (i == 0 ? " " : ",") + std::to_string(event.assets[i]);
    return text;
}

std::string DescribeCatalogChangeSet(const CatalogChangeSet& set) {
    std::string text;
    for (const CatalogEvent& event : set)
        text += (text.empty() ? "" : " | ") + DescribeCatalogEvent(event);
    return text;
}

// ---- messages between programs -----------------------------------------------------

namespace {

// A longer message is refused on reading, so the limit given to ChangeSetMessages must not exceed
// this.
constexpr std::size_t kMessageLimit = 8000;
// Bounds the ids that one message may expand to, because a range of a few characters can stand for
// billions of them.
constexpr std::size_t kMessagePhotos = 2000000;
// A kind above this makes the reader refuse the whole message, so a kind placed after TextsChanged
// would have to move the bound.
constexpr int kLastKind = static_cast<int>(CatalogEventKind::TextsChanged);

std::string EventHead(const CatalogEvent& event) {
    return std::to_string(static_cast<int>(event.kind)) + "." + std::to_string(event.detail) + ":";
}

// A number of at most ten digits with an optional minus; false for anything else.
bool ReadNumber(std::string_view& text, std::int64_t& value) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // An eleventh digit is refused before it is added, so the value cannot overflow 64 bits.
        // The callers check the narrower ranges.
        if (digits == 10)
            return false;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0)
        return false;
    text.remove_prefix(digits);
    if (negative)
        value = -value;
    return true;
}

} // namespace

// A message is "1" followed by one part per event, ";kind.detail:" and its runs. Kind value 2,
// detail -1 and photos 3, 4, 5 and 9 give "1;2.-1:3-5,9". An event that does not fit is split over
// several messages, each repeating its head, so a reader may get one event as several of the same
// kind.
std::vector<std::string> ChangeSetMessages(const CatalogChangeSet& set, std::size_t limit) {
    std::vector<std::string> messages;
    std::string message = "1";
    bool hasEvent = false;
    auto flush = [&] {
        if (hasEvent)
            messages.push_back(message);
        message = "1";
        hasEvent = false;
    };
    for (const CatalogEvent& event : set) {
        const std::string head = EventHead(event);
        // Runs of consecutive photos, each written whole into one message.
        std::vector<std::string> runs;
        for (std::size_t i = 0; i < event.assets.size();) {
            std::size_t j = i;
            // The comparison is made in 64 bits, so adding 1 to the largest 32-bit id does not
            // overflow.
            while (j + 1 < event.assets.size() &&
                   static_cast<std::int64_t>(event.assets[j + 1]) == event.assets[j] + 1LL)
                ++j;
            runs.push_back(i == j ? std::to_string(event.assets[i])
                                  : std::to_string(event.assets[i]) + "-" +
                                        std::to_string(event.assets[j]));
            i = j + 1;
        }
        std::size_t next = 0;
        // Runs at least once, so that an event without photos, such as a changed roll, still sends
        // its head.
        do {
            std::string part = ";" + head;
            bool any = false;
            while (next < runs.size()) {
                const std::size_t room = part.size() + (any ? 1 : 0) + runs[next].size();
                // The first run of a part is taken whatever its size. That guarantees progress,
                // and it means a message can pass a very small limit rather than lose a run.
                if (any && message.size() + room > limit)
                    break;
                part += (any ? "," : "") + runs[next++];
                any = true;
            }
            // The part was measured against the message so far; when even its first run does not
            // fit there, it opens a new message instead.
            if (hasEvent && message.size() + part.size() > limit)
                flush();
            message += part;
            hasEvent = true;
        } while (next < runs.size());
    }
    flush();
    return messages;
}

// Takes a message whole or not at all: an error anywhere returns nothing, even when earlier events
// were read well. A bare "1" gives an empty set.
std::optional<CatalogChangeSet> ReadChangeSetMessage(std::string_view message) {
    if (message.size() > kMessageLimit || !message.starts_with("1"))
        return std::nullopt;
    message.remove_prefix(1);
    CatalogChangeSet set;
    std::size_t photos = 0;
    while (!message.empty()) {
        if (message[0] != ';')
            return std::nullopt;
        message.remove_prefix(1);
        std::int64_t kind = 0;
        std::int64_t detail = 0;
        if (!ReadNumber(message, kind) || kind < 0 || kind > kLastKind || message.empty() ||
            message[0] != '.')
            return std::nullopt;
        message.remove_prefix(1);
        if (!ReadNumber(message, detail) || detail < -1 || detail > INT32_MAX || message.empty() ||
            message[0] != ':')
            return std::nullopt;
        message.remove_prefix(1);
        CatalogEvent event{
            static_cast<CatalogEventKind>(kind), static_cast<std::int32_t>(detail), {}};
        while (!message.empty() && message[0] != ';') {
            std::int64_t first = 0;
            if (!ReadNumber(message, first) || first < 0 || first > INT32_MAX)
                return std::nullopt;
            std::int64_t last = first;
            if (!message.empty() && message[0] == '-') {
                message.remove_prefix(1);
                if (!ReadNumber(message, last) || last < first || last > INT32_MAX)
                    return std::nullopt;
            }
            // Ids must rise strictly across runs, which also rules out duplicates; "3-5,5" is
            // refused because 5 is not above the last id.
            if (!event.assets.empty() && first <= event.assets.back())
                return std::nullopt; // runs ascend
            photos += static_cast<std::size_t>(last - first + 1);
            // Checked before the loop below, so that an oversized range is refused without being
            // expanded.
            if (photos > kMessagePhotos)
                return std::nullopt;
            for (std::int64_t id = first; id <= last; ++id)
                event.assets.push_back(static_cast<std::int32_t>(id));
            if (!message.empty() && message[0] == ',')
                message.remove_prefix(1);
            else if (!message.empty() && message[0] != ';')
                return std::nullopt;
        }
        set.push_back(std::move(event));
    }
    return set;
}

// ---- CatalogSubscription ------------------------------------------------------------

CatalogSubscription::CatalogSubscription(CatalogSubscription&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0)) {}

// The subscription held so far is cancelled first, otherwise its listener would stay registered
// with nobody able to remove it. Taking the id leaves `other` inactive.
CatalogSubscription& CatalogSubscription::operator=(CatalogSubscription&& other) noexcept {
    if (this != &other) {
        Cancel();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

// Can be called repeatedly, and also after the events object is gone: the lock then fails and only
// the members are cleared.
void CatalogSubscription::Cancel() noexcept {
    if (const auto registry = m_registry.lock()) {
        std::erase_if(registry->listeners, [&](const auto& entry) { return entry.first == m_id; });
    }
    m_registry.reset();
    m_id = 0;
}

bool CatalogSubscription::IsActive() const {
    const auto registry = m_registry.lock();
    return registry && registry->Find(m_id) != nullptr;
}

// ---- CatalogEvents ------------------------------------------------------------------

CatalogEvents::CatalogEvents() : m_registry(std::make_shared<CatalogSubscription::Registry>()) {}

CatalogEvents::~CatalogEvents() = default;

// The listener stays registered only as long as the returned subscription is neither cancelled nor
// replaced by assignment.
CatalogSubscription CatalogEvents::Subscribe(CatalogListener listener) {
    const std::uint64_t id = m_registry->nextId++;
    m_registry->listeners.emplace_back(id, std::make_shared<CatalogListener>(std::move(listener)));
    return CatalogSubscription(m_registry, id);
}

// The entry for the kind and detail is created even when the id is negative, which is how an event
// without photos gets recorded. Noting the same photo twice keeps it once.
void CatalogEvents::Note(CatalogEventKind kind, std::int32_t assetId, std::int32_t detail) {
    auto& assets = m_open.assets[{kind, detail}];
    if (assetId >= 0)
        assets.insert(assetId);
}

// Drops only what has not been sealed; sets already waiting for delivery stay in the queue.
void CatalogEvents::Discard() noexcept {
    m_open.assets.clear();
}

// Turns the open changes into a set and empties them. Additions and removals are looked up under
// detail -1, so they must be noted with that detail for the filter to see them. If photo 7 is
// added and flagged, only the addition is reported; if it is added and removed, nothing about it
// is.
CatalogChangeSet CatalogEvents::Seal(Open& open) {
    // A photo that came or went in this commit is reported only as such.
    std::set<std::int32_t> added;
    std::set<std::int32_t> removed;
    if (auto it = open.assets.find({CatalogEventKind::PhotosAdded, -1}); it != open.assets.end())
        added = it->second;
    if (auto it = open.assets.find({CatalogEventKind::PhotosRemoved, -1}); it != open.assets.end())
        removed = it->second;
    CatalogChangeSet set;
    for (auto& [key, assets] : open.assets) {
        CatalogEvent event{key.first, key.second, {}};
        const bool perPhotoKind = key.first != CatalogEventKind::PhotosAdded &&
                                  key.first != CatalogEventKind::PhotosRemoved;
        for (const std::int32_t id : assets) {
            const bool isAdded = added.contains(id);
            const bool isRemoved = removed.contains(id);
            // For the listeners, a photo that came and went within one commit never existed.
            if (isAdded && isRemoved)
                continue;
            if (perPhotoKind && (isAdded || isRemoved))
                continue;
            event.assets.push_back(id);
        }
        // Kinds that name photos say nothing once their photos are left out.
        const bool namesNoPhoto = key.first == CatalogEventKind::RollChanged ||
                                  key.first == CatalogEventKind::PhotoFolderChanged ||
                                  key.first == CatalogEventKind::TextsChanged;
        // The three kinds above are kept with an empty list, since the event itself is the news.
        if (event.assets.empty() && !namesNoPhoto)
            continue;
        set.push_back(std::move(event));
    }
    open.assets.clear();
    return set;
}

// Works on a copy because Seal empties what it is given; the real changes stay open until
// Committed or Discard.
CatalogChangeSet CatalogEvents::Pending() const {
    Open copy = m_open;
    return Seal(copy);
}

void CatalogEvents::DeliverFromOthers(CatalogChangeSet set) {
    if (set.empty())
        return;
    m_sealed.push_back(std::move(set));
    Deliver();
}

void CatalogEvents::Committed() {
    if (m_open.Empty())
        return;
    CatalogChangeSet set = Seal(m_open);
    // Photos that cancel each other out can leave nothing to report, and the listeners are then
    // not called.
    if (set.empty())
        return;
    m_sealed.push_back(std::move(set));
    Deliver();
}

// Delivers the queue in order, one set to all listeners before the next. A commit made inside a
// listener only adds its set and returns at the check below, so listeners never see a later set in
// the middle of an earlier one.
void CatalogEvents::Deliver() {
    if (m_delivering)
        return; // the running delivery takes it next
    m_delivering = true;
    // The registry and the sealed sets may change under the calls: a listener may
    // subscribe, cancel or commit. Each listener is looked up again before its call.
    const auto registry = m_registry;
    while (!m_sealed.empty()) {
        // Moved out of the queue first, because a listener that commits may make the vector
        // reallocate during the calls.
        const CatalogChangeSet set = std::move(m_sealed.front());
        m_sealed.erase(m_sealed.begin());
        // The ids are fixed for each set: a listener that subscribes during the calls hears the
        // next set first, and one cancelled meanwhile is no longer found and is skipped.
        std::vector<std::uint64_t> ids;
        for (const auto& entry : registry->listeners)
            ids.push_back(entry.first);
        for (const std::uint64_t id : ids) {
            const std::shared_ptr<CatalogListener> listener = registry->Find(id);
            if (!listener || !*listener)
                continue;
            // An exception ends only this listener's call; the remaining listeners still get the
            // set.
            try {
                (*listener)(set);
            } catch (const std::exception& e) {
                WriteLog("A catalog change listener failed: %s\n", e.what());
            } catch (...) {
                WriteLog("A catalog change listener failed\n");
            }
        }
    }
    m_delivering = false;
}

} // namespace kestrova

/*
 * Gathers the changes noted during a transaction and reports them to listeners as one condensed
 * change set after the commit. Note files each photo under its kind and detail; Committed seals
 * these notes into a set, queues it and starts delivery, while Discard drops them unreported.
 * Subscriptions refer weakly to the shared registry, so one may outlive its CatalogEvents and then
 * simply counts as inactive. Nothing here locks, so calls on one CatalogEvents and its
 * subscriptions must not overlap between threads.
 */
#include "catalog/catalog_events.h"

#include "app/diagnostic_log.h"

#include <algorithm>
#include <exception>

namespace kestrova {

struct CatalogSubscription::Registry {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<CatalogListener>>> listeners;
    // Ids start at 1, so the 0 left in a cancelled or moved-from subscription matches no listener.
    std::uint64_t nextId = 1;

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
    return "?";
}

// Kind FlagChanged with detail 1 and photos 5 and 8 reads "FlagChanged(1) 5,8"; a negative detail
// is left out.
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

// ---- CatalogSubscription ------------------------------------------------------------

CatalogSubscription::CatalogSubscription(CatalogSubscription&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0)) {}

CatalogSubscription& CatalogSubscription::operator=(CatalogSubscription&& other) noexcept {
    // Cancel comes first, or the old listener would stay registered with no handle to remove it.
    // Without the self-check, assigning a subscription to itself would end it.
    if (this != &other) {
        Cancel();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CatalogSubscription::Cancel() noexcept {
    // When the registry is gone there is nothing to erase. Clearing both members afterwards makes
    // a second call do nothing.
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

CatalogSubscription CatalogEvents::Subscribe(CatalogListener listener) {
    const std::uint64_t id = m_registry->nextId++;
    m_registry->listeners.emplace_back(id, std::make_shared<CatalogListener>(std::move(listener)));
    return CatalogSubscription(m_registry, id);
}

// The entry is created even for a negative assetId, which is how a change that names no photo gets
// recorded. A photo noted twice under one kind and detail appears once.
void CatalogEvents::Note(CatalogEventKind kind, std::int32_t assetId, std::int32_t detail) {
    auto& assets = m_open.assets[{kind, detail}];
    if (assetId >= 0)
        assets.insert(assetId);
}

void CatalogEvents::Discard() noexcept {
    m_open.assets.clear();
}

// Turns the open notes into events and empties them for the next transaction. With photo 7 noted
// as added and FlagChanged(1) noted for 7 and 9, the set holds PhotosAdded 7 and FlagChanged(1) 9.
CatalogChangeSet CatalogEvents::Seal(Open& open) {
    // A photo that came or went in this commit is reported only as such.
    std::set<std::int32_t> added;
    std::set<std::int32_t> removed;
    // Additions and removals are looked up under detail -1 only, so they must be noted with that
    // detail to suppress a photo's other events.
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
            // A photo both added and removed in one commit drops out of every event, these two
            // included, whichever came first.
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
        if (event.assets.empty() && !namesNoPhoto)
            continue;
        set.push_back(std::move(event));
    }
    open.assets.clear();
    return set;
}

void CatalogEvents::Committed() {
    if (m_open.Empty())
        return;
    CatalogChangeSet set = Seal(m_open);
    // Sealing can leave nothing, for example when the only photo added was removed again;
    // listeners are then not called.
    if (set.empty())
        return;
    m_sealed.push_back(std::move(set));
    Deliver();
}

// A listener that commits gets back here through Committed. Its set only joins the queue, and the
// outer loop delivers it once every listener has been offered the current one, so sets arrive in
// commit order.
void CatalogEvents::Deliver() {
    if (m_delivering)
        return; // the running delivery takes it next
    m_delivering = true;
    // The registry and the sealed sets may change under the calls: a listener may
    // subscribe, cancel or commit. Each listener is looked up again before its call.
    const auto registry = m_registry;
    while (!m_sealed.empty()) {
        // The set is taken out of the queue before any call, because a listener's commit appends
        // to m_sealed and may move its elements.
        const CatalogChangeSet set = std::move(m_sealed.front());
        m_sealed.erase(m_sealed.begin());
        // Ids are copied because the listener list can change during the calls. A listener
        // subscribed meanwhile first hears the next set; one cancelled meanwhile is no longer
        // found and is skipped.
        std::vector<std::uint64_t> ids;
        for (const auto& entry : registry->listeners)
            ids.push_back(entry.first);
        for (const std::uint64_t id : ids) {
            // This shared pointer keeps the function alive while it runs, even if it cancels its
            // own subscription.
            const std::shared_ptr<CatalogListener> listener = registry->Find(id);
            if (!listener || !*listener)
                continue;
            // An exception must not leave the loop: the remaining listeners would miss the set,
            // and m_delivering would stay true, so later sets would queue up undelivered.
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

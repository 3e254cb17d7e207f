#pragma once
// What an import reports while it works, and how the user stops it. The desktop program's
// search progress window implements it (count, bar, the last thumbnails, "Stop
// Searching"); kestrova-cli draws a bar on the terminal and cancels on Ctrl-C; tests use a
// scripted double.
//
// Called on the main thread only. The cancellation flag may be set from another thread
// (the progress window's, or a signal handler's): implementations keep it in an atomic.

#include "catalog/asset_ref.h"

#include <cstdint>

namespace kestrova {

class MessageDialog;

class ImportProgress {
public:
    virtual ~ImportProgress() = default;

    // Announces how many photos the work will step through; shows the display when it is
    // hidden. Returns false when the user has cancelled.
    virtual bool SetTotal(std::int32_t count) = 0;
    // Reports photo `index` (from 0) as done; with `withThumbnail` the display may show
    // the photo's thumbnail from the cache. Returns false when the user has cancelled.
    virtual bool Step(std::int32_t index, bool withThumbnail, const AssetRef& photo) = 0;
    virtual bool IsCancelled() const = 0;
    // Where questions asked during the import go (owned by the progress display when it has
    // a window); nullptr: the coordinator's own message dialog.
    virtual MessageDialog* Owner() { return nullptr; }
};

} // namespace kestrova

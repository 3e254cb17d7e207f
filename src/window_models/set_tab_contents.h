#pragma once
// The rules of a photo set tab without its window: the grid that always fits, the arrow
// keys, and the tab's photos — the photos whose selection flag is set — with Add, Remove,
// Toggle (and its Shift range over the filmstrip), Clear All, Add Strip, Add Recent and
// Empty Trash.
//
// The tab's set mirrors the catalog flag: every change writes the flag and reads the set
// again. Bulk changes commit once. Main thread; blocks on the catalog.

#include "catalog/photo_set.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class MessageDialog;
class PhotoCatalog;

// The grid of a tab's thumbnails in a client area of `width` x `height` pixels: start with
// (width - 4) / 149 columns (at least 1), thumbnails as wide as a column less 4 and three
// quarters as high; while the photos do not fit the rows, one more column.
struct SetTabGrid {
    int columns = 1;
    int rows = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;

    int X(std::int32_t i) const { return static_cast<int>(i % columns) * (thumbWidth + 4) + 4; }
    int Y(std::int32_t i) const { return static_cast<int>(i / columns) * (thumbHeight + 4) + 4; }
    // The photo under the point, -1 for none.
    std::int32_t PositionAt(int x, int y, std::int32_t count) const;
};
SetTabGrid LayOutSetTab(int width, int height, std::int32_t count);

enum class TabKey { Left, Right, Up, Down };
// The selection after an arrow key; -1 on an empty tab. Without a selection any arrow
// selects the first photo.
std::int32_t MoveSelection(std::int32_t selected, std::int32_t count, int columns, TabKey key);

// The photos a Shift toggle of `strip[g]` reaches. When the photo was added: the photos
// strictly between it and the nearest photo of the tab before it (or, when there is none,
// after it). When it was removed: the run of tab photos right before it in the strip (or,
// when there is none, right after it), so Shift takes away the stretch that a Shift add
// would have made. Empty when nothing is reached.
std::vector<std::int32_t> ShiftRange(const std::vector<std::int32_t>& strip, std::int32_t g,
                                     bool added, const std::function<bool(std::int32_t)>& inTab);

// Add Recent's roll: from `cursor` (-1: the catalog's current roll) back to roll 0, the
// first roll that `rollCount` finds photos in; none when every roll down to 0 is empty.
std::optional<std::int32_t>
PickRecentRoll(std::int32_t cursor, std::int32_t currentRoll,
               const std::function<std::int32_t(std::int32_t)>& rollCount);

// The four tabs: window name, flag, set kind and the numbers of its texts.
struct SetTabKind {
    int tabNumber = 0;
    const char* windowName = "";
    int flag = 0;
    std::int32_t setKind = 0;
    int labelText = 0;
    int emptyTexts[2] = {0, 0}; // none for the Deleted tab
};
// Nothing for an unknown number.
std::optional<SetTabKind> SetTabKindOf(int tabNumber);

// Questions over this many photos.
inline constexpr std::int32_t kSetTabAskOver = 50;
// A Shift toggle reaching more photos than this shows the wait cursor.
inline constexpr std::int32_t kSetTabWaitOver = 10;
// "The strip has %d photos in it. ...", "Roll %d has %d photos in it. ...", Empty Trash.
inline constexpr int kAddStripQuestion = 21900;
inline constexpr int kAddRecentQuestion = 21901;
inline constexpr int kEmptyTrashQuestion = 21902;

class SetTabContents {
public:
    // Shows a long step's wait cursor while the returned value lives.
    using WaitScope = std::function<std::shared_ptr<void>()>;

    // `tabNumber` must be one SetTabKindOf knows.
    SetTabContents(PhotoCatalog& catalog, int tabNumber);

    const SetTabKind& Kind() const { return m_kind; }
    void SetWaitScope(WaitScope wait) { m_wait = std::move(wait); }

    // Reads the set again; the selected photo stays selected where it now is (none when
    // it left).
    void Reload();
    const PhotoSet& Set() const { return m_set; }
    std::int32_t Count() const { return m_set.Count(); }
    std::int32_t AssetIdAt(std::int32_t i) const { return m_set.AssetIdAt(i); }
    std::vector<std::string> Paths() const { return m_set.Paths(); }
    // Whether the photo's flag is set.
    bool Contains(std::int32_t assetId) const;

    std::int32_t Selected() const { return m_selected; }
    std::int32_t SelectedAssetId() const { return m_set.AssetIdAt(m_selected); }
    // -1 or out of range: none.
    void Select(std::int32_t position);
    void SelectPhoto(std::int32_t assetId) { Select(m_set.IndexOf(assetId)); }

    // Sets the flag. False when the photo is not in the catalog.
    bool Add(std::int32_t assetId);
    // Clears the flag. When the photo was the selected one and `visible`, the photo before
    // it is selected (the first when it was the first); otherwise the selection stays on
    // its photo.
    bool Remove(std::int32_t assetId, bool visible);

    struct ToggleOutcome {
        bool added = false;
        std::vector<std::int32_t> reached; // the photos Shift changed too
    };
    // Removes the photo when it is in the tab, otherwise adds it; with `extend` the Shift
    // range over `strip` changes too (added with the photo, or removed with it). When the
    // photo is `current` (the filmstrip's photo) and was added, it is selected.
    ToggleOutcome Toggle(std::int32_t assetId, bool extend, const PhotoSet& strip,
                         std::int32_t current, bool visible);

    // Removes the selected photo; false without a selection.
    bool ClearOne(bool visible);
    // Every photo out of the tab in one commit; resets Add Recent.
    void ClearAll();
    // Every photo of the strip not yet in the tab, after asking over 50 photos. False when
    // the question was cancelled.
    bool AddStrip(const PhotoSet& strip, MessageDialog& dialog);

    // One roll per call, newest first, after asking over 50 photos. Returns the roll added
    // (none when every roll was empty or the question was cancelled).
    std::optional<std::int32_t> AddRecent(MessageDialog& dialog);
    std::int32_t RecentCursor() const { return m_recentCursor; }
    void ResetRecentCursor() { m_recentCursor = -1; }

    // The Deleted tab: asks, then sends every photo file and its ".orig" copy through
    // `trash` (failures are not reported) and deletes the rows. False when cancelled.
    bool EmptyTrash(MessageDialog& dialog, const std::function<bool(const std::string&)>& trash);

private:
    std::shared_ptr<void> Wait() const;
    void WriteFlag(std::int32_t assetId, bool on);

    PhotoCatalog& m_catalog;
    SetTabKind m_kind;
    PhotoSet m_set;
    std::int32_t m_selected = -1;
    std::int32_t m_recentCursor = -1;
    WaitScope m_wait;
};

} // namespace kestrova

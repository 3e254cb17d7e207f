/*
 * Works out what a set tab shows and changes which photos are in it. The free functions at the top
 * handle the grid, the arrow keys, shift ranges and the choice of a roll on plain numbers and
 * callbacks; SetTabContents applies them to the catalog. A photo belongs to the tab when it
 * carries the tab's flag; m_set is a list built from the catalog and m_selected a position in it,
 * so methods that write flags call Reload() afterwards. Larger changes run inside a BulkCommit,
 * with the object from Wait() held meanwhile.
 */
#include "window_models/set_tab_contents.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "imaging/photo_companions.h"
#include "window_models/program_window_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kestrova {
namespace {

// The text may use up to two int conversions; surplus arguments are ignored, which is why
// AddStrip() can pass 0 as the second. A result over 511 characters is cut.
std::string FormatNumbers(int text, int first, int second) {
    const std::string format = LoadBrandText(text);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format.c_str(), first, second);
    return buffer;
}

// Copies the strip's ids into a plain vector for ShiftRange(). The max() keeps a negative count
// from becoming a huge size.
std::vector<std::int32_t> StripIds(const PhotoSet& strip) {
    std::vector<std::int32_t> ids(static_cast<std::size_t>(std::max(0, strip.Count())));
    for (std::int32_t i = 0; i < strip.Count(); ++i)
        ids[static_cast<std::size_t>(i)] = strip.AssetIdAt(i);
    return ids;
}

} // namespace

// --- Grid and keys

std::int32_t SetTabGrid::PositionAt(int x, int y, std::int32_t count) const {
    if (columns <= 0 || thumbWidth <= 0 || thumbHeight <= 0 || x < 4 || y < 4)
        return -1;
    // Each cell is a thumbnail plus its gap, and the first starts at pixel 4. With thumbWidth 145,
    // x = 153 gives 149 / 149 = column 1, while x = 150 leaves a remainder of 146, which lies in
    // the gap.
    const int column = (x - 4) / (thumbWidth + 4);
    const int row = (y - 4) / (thumbHeight + 4);
    // The 4-pixel gaps between thumbnails belong to no photo.
    if ((x - 4) % (thumbWidth + 4) >= thumbWidth || (y - 4) % (thumbHeight + 4) >= thumbHeight ||
        column >= columns)
        return -1;
    // Computed in 64 bits so that a large row cannot overflow; cells after the last photo give -1.
    const std::int64_t position = static_cast<std::int64_t>(row) * columns + column;
    return position < count ? static_cast<std::int32_t>(position) : -1;
}

// Starts with columns about 149 pixels wide and adds columns until all photos fit. For 600 x 452
// and 20 photos, inner is 596: 4 columns give 145 x 108 thumbnails in 4 rows, 16 cells; 5 columns
// give 115 x 86 in 4 rows, 20 cells, and the loop stops.
SetTabGrid LayOutSetTab(int width, int height, std::int32_t count) {
    const int inner = std::max(0, width - 4);
    const auto compute = [&](int columns) {
        SetTabGrid grid;
        grid.columns = columns;
        grid.thumbWidth = std::max(0, inner / columns - 4);
        grid.thumbHeight = grid.thumbWidth * 3 / 4;
        // The added 4 also keeps the divisor above zero when the thumbnail height is 0.
        grid.rows = std::max(0, height - 4) / (grid.thumbHeight + 4);
        return grid;
    };
    SetTabGrid grid = compute(std::max(1, inner / 149));
    // More columns only while a thumbnail keeps at least one pixel.
    while (static_cast<std::int64_t>(grid.columns) * grid.rows < count &&
           inner / (grid.columns + 1) - 4 >= 1)
        grid = compute(grid.columns + 1);
    return grid;
}

std::int32_t MoveSelection(std::int32_t selected, std::int32_t count, int columns, TabKey key) {
    if (count <= 0)
        return -1;
    // With no valid selection, whichever key is pressed selects the first photo.
    if (selected < 0 || selected >= count)
        return 0;
    columns = std::max(1, columns);
    switch (key) {
    case TabKey::Left:
        return std::max(0, selected - 1);
    case TabKey::Right:
        return std::min(count - 1, selected + 1);
    case TabKey::Up:
        // Without a full row above, Up goes to the first photo; without a photo straight below,
        // Down goes to the last. With 10 photos in 4 columns, Up from 2 gives 0 and Down from 7
        // gives 9.
        return selected >= columns ? selected - columns : 0;
    case TabKey::Down:
        return selected + columns < count ? selected + columns : count - 1;
    }
    return selected;
}

// Finds the other photos a shift-click reaches once the photo at position g has been added or
// removed; g itself is never in the result.
std::vector<std::int32_t> ShiftRange(const std::vector<std::int32_t>& strip, std::int32_t g,
                                     bool added, const std::function<bool(std::int32_t)>& inTab) {
    const auto size = static_cast<std::int32_t>(strip.size());
    std::vector<std::int32_t> reached;
    if (g < 0 || g >= size)
        return reached;
    const auto at = [&](std::int32_t i) { return strip[static_cast<std::size_t>(i)]; };
    if (added) {
        // The anchor is the nearest photo of the tab before g, or failing that after it, and what
        // lies strictly between is reached. With position 1 in the tab and g = 5, that is 2, 3 and
        // 4.
        std::int32_t anchor = -1;
        for (std::int32_t i = g - 1; i >= 0 && anchor < 0; --i)
            if (inTab(at(i)))
                anchor = i;
        for (std::int32_t i = g + 1; i < size && anchor < 0; ++i)
            if (inTab(at(i)))
                anchor = i;
        if (anchor < 0)
            return reached;
        for (std::int32_t i = std::min(anchor, g) + 1; i < std::max(anchor, g); ++i)
            reached.push_back(at(i));
        return reached;
    }
    // On removal the unbroken run of tab photos next to g is reached: the run before it, or the
    // one after it when there is none before.
    for (std::int32_t i = g - 1; i >= 0 && inTab(at(i)); --i)
        reached.push_back(at(i));
    if (reached.empty()) {
        for (std::int32_t i = g + 1; i < size && inTab(at(i)); ++i)
            reached.push_back(at(i));
    }
    return reached;
}

std::optional<std::int32_t>
PickRecentRoll(std::int32_t cursor, std::int32_t currentRoll,
               const std::function<std::int32_t(std::int32_t)>& rollCount) {
    // A negative cursor means to start at the current roll. Empty rolls are skipped, and the
    // search stops at the first roll with photos, so the last rollCount() call is for the roll
    // returned; AddRecent() relies on that.
    for (std::int32_t roll = cursor < 0 ? currentRoll : cursor; roll >= 0; --roll) {
        if (rollCount(roll) > 0)
            return roll;
    }
    return std::nullopt;
}

// Numbers without a set tab, kTabView among them, give no kind; the constructor calls value() on
// the result and so throws std::bad_optional_access for them.
std::optional<SetTabKind> SetTabKindOf(int tabNumber) {
    switch (tabNumber) {
    case kTabPrint:
        return SetTabKind{kTabPrint,   "PrintVue", kFlagToRemotePrint,
                          kSetToPrint, 109,        {5022, 5024}};
    case kTabEmail:
        return SetTabKind{kTabEmail, "EmailVue", kFlagToEmail, kSetToEmail, 500, {5019, 5021}};
    case kTabCopy:
        return SetTabKind{kTabCopy, "CopyVue", kFlagToCopy, kSetToCopy, 5171, {5169, 5170}};
    case kTabDeleted:
        return SetTabKind{kTabDeleted, "TossedVue", kFlagTossed, kSetDeleted, 501, {0, 0}};
    default:
        return std::nullopt;
    }
}

// --- The tab's photos

SetTabContents::SetTabContents(PhotoCatalog& catalog, int tabNumber)
    : m_catalog(catalog), m_kind(SetTabKindOf(tabNumber).value()), m_set(&catalog, m_kind.setKind) {
}

// The caller keeps the returned object in scope for as long as the work lasts; it is null when no
// m_wait is set.
std::shared_ptr<void> SetTabContents::Wait() const {
    return m_wait ? m_wait() : nullptr;
}

void SetTabContents::Reload() {
    // The selection is carried over by photo id, read before the rebuild, because the same
    // position may hold another photo afterwards.
    const std::int32_t selected = SelectedAssetId();
    m_set.Rebuild();
    m_selected = selected < 0 ? -1 : m_set.IndexOf(selected);
}

// Asks the catalog rather than m_set, so the answer is right even before Reload() and for flagged
// photos the list leaves out.
bool SetTabContents::Contains(std::int32_t assetId) const {
    const AssetRef photo = m_catalog.FindAssetByID(assetId);
    return photo.IsValid() && photo.Flag(m_kind.flag);
}

void SetTabContents::Select(std::int32_t position) {
    // A position outside the list clears the selection; Remove() counts on this when it passes -1
    // for an emptied tab.
    m_selected = position >= 0 && position < m_set.Count() ? position : -1;
}

// Writes only a real change and leaves m_set as it was, so the caller has to call Reload().
void SetTabContents::WriteFlag(std::int32_t assetId, bool on) {
    AssetRef photo = m_catalog.FindAssetByID(assetId);
    if (photo.IsValid() && photo.Flag(m_kind.flag) != on)
        photo.SetFlag(m_kind.flag, on);
}

bool SetTabContents::Add(std::int32_t assetId) {
    if (!m_catalog.FindAssetByID(assetId).IsValid())
        return false;
    WriteFlag(assetId, true);
    Reload();
    return true;
}

bool SetTabContents::Remove(std::int32_t assetId, bool visible) {
    if (!m_catalog.FindAssetByID(assetId).IsValid())
        return false;
    const std::int32_t selected = m_selected;
    const bool wasSelected = selected >= 0 && SelectedAssetId() == assetId;
    WriteFlag(assetId, false);
    Reload();
    // The selection moves to the photo before the removed one: from 3 to 2, from 0 to the new
    // first, or to none when the tab is empty. In a hidden tab it is simply dropped.
    if (wasSelected && visible)
        Select(std::min(std::max(0, selected - 1), m_set.Count() - 1));
    return true;
}

SetTabContents::ToggleOutcome SetTabContents::Toggle(std::int32_t assetId, bool extend,
                                                     const PhotoSet& strip, std::int32_t current,
                                                     bool visible) {
    ToggleOutcome outcome;
    if (!m_catalog.FindAssetByID(assetId).IsValid())
        return outcome;
    // The state of the clicked photo sets the direction, and the shift range below follows it
    // whatever its photos held before.
    outcome.added = !Contains(assetId);
    if (outcome.added)
        Add(assetId);
    else
        Remove(assetId, visible);
    if (outcome.added && assetId == current)
        SelectPhoto(assetId);
    const std::int32_t g = strip.IndexOf(assetId);
    if (!extend || g < 0)
        return outcome;
    const std::vector<std::int32_t> ids = StripIds(strip);
    outcome.reached =
        ShiftRange(ids, g, outcome.added, [this](std::int32_t id) { return Contains(id); });
    if (outcome.reached.empty())
        return outcome;
    std::shared_ptr<void> wait;
    if (static_cast<std::int32_t>(outcome.reached.size()) > kSetTabWaitOver)
        wait = Wait();
    {
        // The block ends the bulk change before Reload() builds the list again.
        BulkCommit change(m_catalog);
        for (const std::int32_t id : outcome.reached)
            WriteFlag(id, outcome.added);
    }
    const std::int32_t selected = m_selected;
    Reload();
    // If the range took the selected photo away, the selection stays at its position or moves to
    // the last photo: position 6 with 4 photos left becomes 3.
    if (selected >= 0 && m_selected < 0 && visible && m_set.Count() > 0)
        Select(std::min(selected, m_set.Count() - 1));
    return outcome;
}

bool SetTabContents::ClearOne(bool visible) {
    if (m_selected < 0)
        return false;
    return Remove(SelectedAssetId(), visible);
}

void SetTabContents::ClearAll() {
    {
        auto wait = Wait();
        BulkCommit change(m_catalog);
        // Every flagged photo, also the ones whose files are missing and so not shown.
        PhotoSet flagged(&m_catalog, kSetAll);
        flagged.Rebuild();
        for (std::int32_t i = 0; i < flagged.Count(); ++i) {
            AssetRef photo = flagged.AssetAt(i);
            if (photo.IsValid() && photo.Flag(m_kind.flag))
                photo.SetFlag(m_kind.flag, false);
        }
    }
    m_selected = -1;
    Reload();
    ResetRecentCursor();
}

bool SetTabContents::AddStrip(const PhotoSet& strip, MessageDialog& dialog) {
    // The question comes before Wait(), so the wait object is not held while the dialog is open.
    // Strips up to kSetTabAskOver photos are added without asking.
    if (strip.Count() > kSetTabAskOver &&
        !dialog.Show(FormatNumbers(kAddStripQuestion, strip.Count(), 0), true))
        return false;
    {
        auto wait = Wait();
        BulkCommit change(m_catalog);
        for (std::int32_t i = 0; i < strip.Count(); ++i)
            WriteFlag(strip.AssetIdAt(i), true);
    }
    Reload();
    return true;
}

std::optional<std::int32_t> SetTabContents::AddRecent(MessageDialog& dialog) {
    BulkCommit change(m_catalog);
    std::optional<PhotoSet> rollSet;
    // Besides counting, this leaves the roll's photos in rollSet, where the code after
    // PickRecentRoll() finds them.
    const auto count = [&](std::int32_t roll) {
        rollSet = RollPhotoSet(m_catalog, roll);
        return rollSet->Count();
    };
    const std::optional<std::int32_t> roll =
        PickRecentRoll(m_recentCursor, m_catalog.CurrentRollID(), count);
    if (!roll) {
        // Past roll 0 the next click starts again at the newest roll.
        m_recentCursor = -1;
        return std::nullopt;
    }
    // Set before the question, so that after a "no" the next click offers the same roll again.
    m_recentCursor = *roll;
    // Rolls count from 0, but the user sees them from 1.
    if (rollSet->Count() > kSetTabAskOver &&
        !dialog.Show(FormatNumbers(kAddRecentQuestion, *roll + 1, rollSet->Count()), true))
        return std::nullopt;
    {
        auto wait = Wait();
        for (std::int32_t i = 0; i < rollSet->Count(); ++i)
            WriteFlag(rollSet->AssetIdAt(i), true);
    }
    // The next click goes on with the roll before this one; after roll 0 the cursor is -1, which
    // starts again at the current roll.
    m_recentCursor = *roll - 1;
    // Committed here because the BulkCommit lasts until the function returns, after Reload() has
    // read the set.
    m_catalog.Commit();
    Reload();
    return roll;
}

bool SetTabContents::EmptyTrash(MessageDialog& dialog,
                                const std::function<bool(const std::string&)>& trash) {
    if (!dialog.Show(LoadBrandText(kEmptyTrashQuestion), true))
        return false;
    {
        auto wait = Wait();
        m_set.Rebuild();
        // The ids are gathered first, so the deleting loop does not walk the set whose photos it
        // removes.
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < m_set.Count(); ++i)
            ids.push_back(m_set.AssetIdAt(i));
        BulkCommit change(m_catalog);
        for (const std::int32_t id : ids) {
            const AssetRef photo = m_catalog.FindAssetByID(id);
            if (!photo.IsValid())
                continue;
            const std::string path = photo.FullPath();
            std::error_code error;
            // A file that cannot go stays where it is; its row goes all the same.
            if (!path.empty() && std::filesystem::exists(path, error))
                trash(path);
            // A file with ".orig" added to the full name, such as a.jpg.orig, goes along when
            // there is one.
            if (!path.empty() && std::filesystem::exists(path + ".orig", error))
                trash(path + ".orig");
            // Its sidecar and the RAW of a RAW+JPEG pair go with it.
            if (!path.empty())
                for (const std::string& companion : CompanionFilesOf(path))
                    trash(companion);
            // The row goes last, since the paths above are found through it.
            m_catalog.DeleteAsset(id);
        }
    }
    m_selected = -1;
    Reload();
    return true;
}

} // namespace kestrova

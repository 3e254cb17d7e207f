#pragma once
// The seams of the main window: what it asks of each child window, and what the children
// tell it back. Each child (the filmstrip, the information card with its filter bar, the
// single-photo view, the photo set tabs) is built on its own and plugs in here, so that a
// stand-in can take a child's place in tests and until the child exists.
//
// GUI thread only.

#include "catalog/asset_ref.h"

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace kestrova {

class ImportProgress;
class PhotoSet;

// What the children tell the main window. The main window implements it.
class PartsHost {
public:
    virtual ~PartsHost() = default;
    // The filmstrip's current photo changed (also to none).
    virtual void CurrentPhotoChanged() = 0;
    // A slideshow started or stopped.
    virtual void PlayingChanged(bool playing) = 0;
    // A child changed what the filmstrip's set selects (a filter, the order, the folder):
    // the main window rebuilds the set and gives it to the filmstrip. With
    // `showNewestRoll` the filmstrip then goes to the last group (an import added photos).
    virtual void FiltersChanged(bool showNewestRoll) = 0;
    // The user asked to see one photo (a view request naming a file, for example).
    virtual void ShowPhotoFile(const std::string& path) = 0;
    // A plain search progress window for an import started after start-up, shown at once
    // or with its first report; nullptr when none can be made. Ended by EndSearchProgress.
    virtual ImportProgress* BeginSearchProgress(bool showAtOnce) = 0;
    virtual void EndSearchProgress() = 0;
    // Copy runs and uploads set this: input to the windows is dropped meanwhile.
    virtual void SetBusy(bool busy) = 0;
    // Puts `assetId` into the tab `tabNumber` (340, 333, 5166) or takes it out, through
    // the tab's own Toggle; `extend` (Shift held) reaches back as the tab defines.
    virtual void ToggleInTab(int tabNumber, std::int32_t assetId, bool extend) = 0;
    // Runs a command as if its key had been pressed (331: show the single-photo view).
    virtual void RunCommand(int command) = 0;
    // Makes `assetId` the filmstrip's current photo, adding it to the strip's set first
    // when the filters leave it out.
    virtual void MakeCurrent(std::int32_t assetId) = 0;
    // The filmstrip's set as it is shown.
    virtual const PhotoSet& StripSet() const = 0;
    // The single-photo view has the current photo's picture at this size (the card's size
    // line).
    virtual void PictureLoaded(int width, int height) = 0;
    // A clip the slideshow waited for played to its end (or could not be played).
    virtual void ClipEnded() {}
    // Whether the single-photo view holds the slideshow on a clip that plays.
    virtual bool SlideHeld() const { return false; }
};

// The filmstrip ("StripWindow").
class StripPart {
public:
    virtual ~StripPart() = default;
    virtual QWidget* Widget() = 0;
    // The set shown; the current photo stays when the new set still holds it.
    virtual void SetPhotoSet(const PhotoSet& set, bool showNewestRoll) = 0;
    virtual std::int32_t Count() const = 0;
    // The current photo's AssetID, -1 when the set is empty.
    virtual std::int32_t CurrentAssetId() const = 0;
    // Moves to another photo. `wrap`: past the last goes to the first and before the
    // first to the last (full screen). Each stops a running slideshow.
    virtual void Previous(bool wrap) = 0;
    virtual void Next(bool wrap) = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void PreviousGroup() = 0;
    virtual void NextGroup() = 0;
    virtual void PageBack() = 0;
    virtual void PageOn() = 0;
    virtual void JumpToAssetId(std::int32_t assetId) = 0;
    // Takes the current photo out of the shown set and moves to its neighbour.
    virtual void RemoveCurrent() = 0;
    // Slideshow: Play fails (false) on an empty set. AdvanceSlide moves on as the
    // slideshow's own timer does, without stopping it (a clip it waited for has ended).
    virtual bool Play() = 0;
    virtual void StopPlay() = 0;
    virtual bool IsPlaying() const = 0;
    virtual void AdvanceSlide() {}
};

// The filter bar's Show, Find, Rated and Sort by choices.
class FilterPart {
public:
    virtual ~FilterPart() = default;
    virtual QWidget* Widget() = 0;
    // Sets the filters and the order the bar's choices name on the filmstrip's set.
    virtual void ApplyTo(PhotoSet& set) const = 0;
    // An import or view request (command line, second instance): the text is imported as
    // a folder and chosen.
    virtual void ImportRequest(const std::string& text) = 0;
    // The folder last chosen ("" = all folders).
    virtual std::string CurrentFolderText() const = 0;
    // Closes an open drop-down list; false when none was open.
    virtual bool CloseOpenList() = 0;
    virtual bool IsListOpen() const = 0;
};

// The information card "Versonote" of the current photo.
class CardPart {
public:
    virtual ~CardPart() = default;
    virtual QWidget* Widget() = 0;
    // The photo shown; an invalid reference shows an empty card.
    virtual void ShowPhoto(const AssetRef& photo) = 0;
    // The size of the picture the single-photo view has loaded (0, 0: read the file).
    virtual void SetPictureSize(int width, int height) = 0;
    // Closes an open pick menu; false when none was open.
    virtual bool CloseOpenList() = 0;
    // Cancels the edit of a field and gives the focus back; false when none was edited.
    virtual bool CancelEditing() = 0;
    // A field being edited or a pick menu open (full screen keeps its controls then).
    virtual bool IsEditingOrListOpen() const = 0;
    // Ends an edit in progress, storing it (Enter).
    virtual void FinishEditing() = 0;
    // Focuses the field whose control number is `control` (220 + field id).
    virtual void FocusField(int control) = 0;
    virtual void FocusNextField(bool backwards) = 0;
    // F2: edit the title (nothing for a read-only photo).
    virtual void EditTitle() = 0;
    // 0-4 stars, stored at once.
    virtual void SetRating(int stars) = 0;
    // The filter bar shown with the card.
    virtual FilterPart& Filters() = 0;
};

// The single-photo view "SlideVue".
class PhotoViewPart {
public:
    virtual ~PhotoViewPart() = default;
    virtual QWidget* Widget() = 0;
    // The photo to show (invalid: none).
    virtual void ShowPhoto(const AssetRef& photo) = 0;
    // Ends the editing state: a changed photo is saved before another is shown.
    virtual void EndEditing() = 0;
    // A command the main window does not handle itself (editing commands, rotation).
    // False when the view does not know it.
    virtual bool Command(int command) = 0;
    // The full-screen arrangement, and whether its controls are shown.
    virtual void SetFullScreen(bool on) = 0;
    virtual void SetControlsVisible(bool visible) = 0;
    // The tab's buttons, shown under its window while the tab is shown (in full screen
    // with the other controls); nullptr for none.
    virtual QWidget* ButtonBar() { return nullptr; }
    // A video clip (or a Live Photo's clip) shown: Space plays or pauses it. False when the
    // view shows no clip, and Space keeps its other meaning.
    virtual bool TogglePlayback() { return false; }
    // A slideshow runs: a clip it comes to plays, and the slideshow waits for its end
    // (HoldsSlide) until the view tells the host ClipEnded.
    virtual void SetSlideshow(bool) {}
    virtual bool HoldsSlide() const { return false; }
};

// One photo set tab: "PrintVue", "EmailVue", "CopyVue" or "TossedVue".
class SetTabPart {
public:
    virtual ~SetTabPart() = default;
    virtual QWidget* Widget() = 0;
    // The tab's number in the bar (340, 333, 5166, 344) and its label text's number.
    virtual int TabNumber() const = 0;
    virtual int LabelText() const = 0;
    // The tab's photos, after the last Refresh.
    virtual std::int32_t Count() const = 0;
    virtual void Refresh() = 0;
    virtual bool Command(int command) = 0;
    // Puts the photo into the tab or takes it out (`extend`: Shift held).
    virtual void Toggle(std::int32_t assetId, bool extend) = 0;
    // The tab's buttons, shown under its window while the tab is shown; nullptr for none.
    virtual QWidget* ButtonBar() = 0;
};

} // namespace kestrova

#pragma once
// The single-photo view's commands: their numbers, the buttons of the single-photo tab's bar
// and their order, the keys of the view's own commands, which text a button shows, and when
// each command can run. One rule serves the bar's buttons and the keys alike.
//
// A video clip takes its rating and information like a photo, but none of the picture edits
// (the turns, the colour edits, red-eye, the crop mask, undo and revert): the clip file is
// never rewritten, and its picture is a frame of it. The buttons of those edits are disabled
// with the reason as their tooltip, and their keys do nothing.
//
// Pure values and functions, no Qt, no catalog; GUI thread only like the view.

#include <string>
#include <vector>

namespace kestrova {

// The view's own commands beside those the main window routes to it (327 rotate right, 328
// rotate left, 349 ZodoRureve, 57643 undo). The text of each is the string of its number.
enum ViewCommand : int {
    kCmdRedEye = 1018,
    kCmdMaskMode = 5157,
    kCmdCrop = 5158,
    kCmdBlackAndWhite = 5159,
    kCmdSepia = 5160,
    kCmdViewUndo = 5161,
    kCmdRevert = 5207,
    kCmdChooseProportion = 5206,
    kCmdRotateMask = 9999,
    kCmdZoomActual = 21805, // the photo at 100 %: one photo pixel on each device pixel
    kCmdZoomFit = 21806,    // the whole photo again
};

// The mask tool's switch reads this while mask mode is on.
inline constexpr int kMaskModeOnText = 21804;

// "A video clip takes a rating and information; its picture is not edited."
inline constexpr int kClipNotEditedText = 23710;

struct EditOffer {
    bool offered = true;
    int reasonText = 0; // the tooltip's text number when not offered
};

// The picture edits for an item that is a clip (`isClip`) or a photo.
EditOffer PictureEditsOffered(bool isClip);

// Whether `command` edits the shown picture (turns, the tone edits, red eye, undo and
// revert, the crop mask and its tools): the commands an item without picture edits refuses.
bool IsPictureEdit(int command);

// What the view is showing, as far as its commands care.
struct ViewCommandState {
    bool photo = false;   // a photo is current
    bool picture = false; // its picture is shown or on its way (not failed to decode)
    // Whether the shown item takes edits of its picture (PictureEditsOffered), and why not.
    EditOffer edits;
    bool redEyeMode = false; // the switches' states
    bool maskMode = false;
    bool zoomed = false;
};

// Whether `command` can run now: nothing without a photo whose picture can be shown; the
// edits (turns, the colour edits, red eye, the mask) and undo and revert only on an item
// whose picture takes edits; the zoom on any picture. Commands that are not the view's are
// not refused here.
bool ViewCommandEnabled(int command, const ViewCommandState& state);

// One button of the single-photo tab's bar: its command and the gap before it in pixels.
// `toggles`: it shows a mode's state (red eye, the mask).
struct ViewBarButton {
    int command = 0;
    int gap = 0;
    bool toggles = false;
};
// The bar, left to right: Rotate Left, Rotate Right, ZodoRureve, Red Eye, Mask and Crop,
// Make B & W, Make Sepia, and the zoom (100 % or Fit).
const std::vector<ViewBarButton>& ViewBarButtons();

// The number of the text a bar button shows now (its label, then its tool tip): the mask
// switch's cancel text while mask mode is on, "Fit" on the zoom button while zoomed.
int ViewBarText(int command, const ViewCommandState& state);
// The command a click on a bar button runs now (the zoom button: 100 % or back to Fit).
int ViewBarCommand(int command, const ViewCommandState& state);

// The keys of the view's own commands, as Qt's portable key text; they act while the view
// is shown.
struct ViewKey {
    std::string key;
    int command = 0;
};
const std::vector<ViewKey>& ViewCommandKeys();

} // namespace kestrova

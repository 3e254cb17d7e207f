/*
 * Answers, from a command number and a ViewCommandState, whether a command can run and what its
 * bar button shows and does. PictureEditsOffered supplies the state's edits field, through which a
 * clip's refusal reaches ViewCommandEnabled. The button and key tables are fixed; what changes
 * with the state is worked out by the functions on each call.
 */
#include "window_models/view_commands.h"

#include "window_models/program_window_model.h"

namespace kestrova {

EditOffer PictureEditsOffered(bool isClip) {
    if (isClip)
        return {false, kClipNotEditedText};
    return {};
}

// These commands are listed again in ViewCommandEnabled, where each depends on edits.offered; a
// new edit belongs in both switches.
bool IsPictureEdit(int command) {
    switch (command) {
    case kCmdRotateRight:
    case kCmdRotateLeft:
    case kCmdAutoAdjust:
    case kCmdBlackAndWhite:
    case kCmdSepia:
    case kCmdViewUndo:
    case kCmdUndo:
    case kCmdRevert:
    case kCmdCrop:
    case kCmdRedEye:
    case kCmdMaskMode:
    case kCmdChooseProportion:
    case kCmdRotateMask:
        return true;
    default:
        return false;
    }
}

bool ViewCommandEnabled(int command, const ViewCommandState& state) {
    switch (command) {
    case kCmdRotateLeft:
    case kCmdRotateRight:
    case kCmdAutoAdjust:
    case kCmdRedEye:
    case kCmdMaskMode:
    case kCmdBlackAndWhite:
    case kCmdSepia:
    case kCmdCrop:
    case kCmdChooseProportion:
    case kCmdRotateMask:
        return state.photo && state.picture && state.edits.offered;
    case kCmdViewUndo:
    case kCmdUndo:
    case kCmdRevert:
        return state.edits.offered;
    case kCmdZoomActual:
    case kCmdZoomFit:
        return state.photo && state.picture;
    default:
        return true;
    }
}

// Built on the first call and kept, so the reference stays valid. The zoom has one entry, under
// kCmdZoomActual; ViewBarText and ViewBarCommand swap it while zoomed.
const std::vector<ViewBarButton>& ViewBarButtons() {
    static const std::vector<ViewBarButton> buttons = {
        {kCmdRotateLeft, 0, false}, {kCmdRotateRight, 6, false}, {kCmdAutoAdjust, 16, false},
        {kCmdRedEye, 6, true},      {kCmdMaskMode, 6, true},     {kCmdBlackAndWhite, 6, false},
        {kCmdSepia, 6, false},      {kCmdZoomActual, 16, false},
    };
    return buttons;
}

int ViewBarText(int command, const ViewCommandState& state) {
    if (command == kCmdMaskMode && state.maskMode)
        return kMaskModeOnText;
    if (command == kCmdZoomActual && state.zoomed)
        return kCmdZoomFit;
    return command;
}

// Makes the same zoomed test as ViewBarText, so the label and the click agree.
int ViewBarCommand(int command, const ViewCommandState& state) {
    if (command == kCmdZoomActual && state.zoomed)
        return kCmdZoomFit;
    return command;
}

// Each zoom command has its own key, so unlike the button these keys do not depend on the zoomed
// state.
const std::vector<ViewKey>& ViewCommandKeys() {
    static const std::vector<ViewKey> keys = {
        {"Ctrl+E", kCmdRedEye},  {"Ctrl+M", kCmdMaskMode}, {"Ctrl+B", kCmdBlackAndWhite},
        {"Ctrl+A", kCmdSepia},   {"Ctrl+R", kCmdRevert},   {"Ctrl+1", kCmdZoomActual},
        {"Ctrl+0", kCmdZoomFit},
    };
    return keys;
}

} // namespace kestrova

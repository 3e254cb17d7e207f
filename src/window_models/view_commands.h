#pragma once
// Which commands the single-photo view offers for the item it shows. A video clip takes
// its rating and information like a photo, but none of the picture edits (the turns, the
// colour edits, red-eye, the crop mask, undo and revert): the clip file is never
// rewritten, and its picture is a frame of it. The buttons of those edits are disabled
// with the reason as their tooltip, and their keys do nothing.
//
// No Qt; GUI thread only like the view.

namespace kestrova {

// "A video clip takes a rating and information; its picture is not edited."
inline constexpr int kClipNotEditedText = 23710;

struct EditOffer {
    bool offered = true;
    int reasonText = 0; // the tooltip's text number when not offered
};

// The picture edits for an item that is a clip (`isClip`) or a photo.
EditOffer PictureEditsOffered(bool isClip);

} // namespace kestrova

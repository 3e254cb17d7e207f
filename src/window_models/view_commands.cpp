#include "window_models/view_commands.h"

namespace kestrova {

EditOffer PictureEditsOffered(bool isClip) {
    if (isClip)
        return {false, kClipNotEditedText};
    return {};
}

} // namespace kestrova

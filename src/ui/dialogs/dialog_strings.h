#pragma once
// Numbers of the texts in the string table that the program's own dialogs use.

#include "output/email_photos.h"

namespace kestrova {

inline constexpr int kMessageCaption = 5097; // "%1"
inline constexpr int kOkText = 21101;
inline constexpr int kCancelText = 21102;
// The box of every tip: the email tip's text.
inline constexpr int kDontShowAgainText = kEmailTipDontShowBox;

} // namespace kestrova

#pragma once
// Numbers of the texts in the string table that the print dialog, the print progress
// window, the login dialog and the transfer progress window use.

#include "output/print_layout.h"

#include <array>

namespace kestrova {

inline constexpr int kSelectLayoutText = 22000;
inline constexpr int kDoesNotFitText = 22001;
inline constexpr int kRotateText = 22002;
inline constexpr int kCropText = 22003;
inline constexpr int kLabelWithText = 22004;
// The labels are the card's own field names.
inline constexpr int kTitleText = 234;
inline constexpr int kCaptionText = 222;
inline constexpr int kDateText = 226;
inline constexpr int kNumberOfCopiesText = 22008;
inline constexpr int kCopiesChoiceText = 22009;
inline constexpr int kFillPageText = 22010;
inline constexpr int kSelectPrinterText = 22011;
inline constexpr int kPropertiesText = 22012;
inline constexpr int kPaperSizeText = 22013;
inline constexpr int kPortraitText = 22014;
inline constexpr int kLandscapeText = 22015;
inline constexpr int kPrintButtonText = 22016;
inline constexpr int kPreviousPageText = 22017;
inline constexpr int kNextPageText = 22018;
inline constexpr int kNoPrintersText = 22019;
// The layout list's names, in the table's row order.
inline constexpr std::array<int, kLayoutCount> kLayoutNameTexts = {
    22020, 22021, 22022, 22023, 22024, 22025, 22026, 22027, 22028, 22029};
inline constexpr int kPrinterNotOpenedText = 22030; // "%s": the print service's reason
inline constexpr int kPrintFailedText = 22031;      // "%s": the print service's reason

inline constexpr int kLoginTitleText = 22040;
inline constexpr int kLoginExplanationText = 22041;
inline constexpr int kUserNameText = 22042;
inline constexpr int kPasswordText = 22043;
inline constexpr int kJoinExplanationText = 22044;
inline constexpr int kJoinButtonText = 22045;
inline constexpr int kLoginButtonText = 22046;

inline constexpr int kPhotosToUploadText = 22050; // "%d photos to upload"
inline constexpr int kUploadingPhotoText = 22051; // over the photo bar
inline constexpr int kPhotosToCopyText = 21534;   // "%d photos to copy"
inline constexpr int kCopyingPhotoText = 21535;
inline constexpr int kOverallProgressText = 21536;
inline constexpr int kPhotoOfText = 21537; // "Photo %d of %d"

} // namespace kestrova

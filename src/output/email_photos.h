#pragma once
// "Send Photos" of the Email tab: the tab's photos in its order, the email tip before the
// first send, the subject of a single photo, and the hand-over through the MailSender.
// Main thread; blocks on the catalog, the photo files and the mail program.

#include "app/string_table.h"
#include "output/mail_sender.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class MessageDialog;
class PhotoCatalog;
class PreferenceStore;

// Preference (boolean, default false): the tip's "Don't show this message again".
inline constexpr const char* kDontShowEmailWarningKey = "DontShowEmailWarning";
// Preference (number of megabytes; 0 or none: kDefaultClipMailLimitMB): the size above
// which a video clip is attached only when the user agrees.
inline constexpr const char* kClipMailLimitKey = "EmailClipLimitMB";

// The email tip's texts ("%1" is the product's brand text: ExpandBrandText), its box and
// the page of the product's web site that "More Info" opens.
inline constexpr int kEmailTipHeading = 21520;
inline constexpr int kEmailTipTexts[] = {21556, 21557, 21558};
inline constexpr int kEmailTipDontShowBox = 21521;
inline constexpr const char* kEmailTipMoreInfoPage = "/faq.php#emailprogram";

// The tip shown before sending ("Tip:  Emailing photos"). The desktop program draws it.
class EmailTip {
public:
    virtual ~EmailTip() = default;
    // Blocks until the user leaves the tip. Nothing for Cancel; on OK, the state of
    // "Don't show this message again".
    virtual std::optional<bool> Show() = 0;
};

// The full paths of the Email tab's photos (ToEmail set, file present), in the tab's order.
std::vector<std::string> EmailTabPhotoFiles(PhotoCatalog& catalog);

// The whole "Send Photos" sequence. An empty tab shows LoadString(kNoPhotosToEmailText). Unless the
// preference says otherwise, `tip` (may be null: no tip) is shown first; Cancel stops
// without storing anything, OK stores the box. A single photo's subject is its file name
// up to its last "."; `recipient` is the message's "To" (none from the tab itself).
MailSendResult SendEmailTabPhotos(PhotoCatalog& catalog, MailSender& sender, MessageDialog& dialog,
                                  EmailTip* tip, PreferenceStore& preferences,
                                  std::optional<std::string> recipient = std::nullopt);

} // namespace kestrova

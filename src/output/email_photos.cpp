/*
 * Gathers the Email tab's photo paths, fills a MailRequest and hands it to the MailSender, whose
 * result goes back unchanged. An empty tab or a cancelled tip returns earlier, each with its own
 * outcome.
 */
#include "output/email_photos.h"

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"

namespace kestrova {

std::vector<std::string> EmailTabPhotoFiles(PhotoCatalog& catalog) {
    PhotoSet set;
    set.Create(&catalog, kSetToEmail);
    return set.Paths();
}

MailSendResult SendEmailTabPhotos(PhotoCatalog& catalog, MailSender& sender, MessageDialog& dialog,
                                  EmailTip* tip, PreferenceStore& preferences,
                                  std::optional<std::string> recipient) {
    MailSendResult result;
    MailRequest request;
    request.photoFiles = EmailTabPhotoFiles(catalog);
    if (request.photoFiles.empty()) {
        dialog.Show(LoadString(kNoPhotosToEmailText), false);
        result.outcome = MailSendResult::Outcome::kNoPhotos;
        return result;
    }
    if (tip != nullptr && !preferences.ReadBool(kDontShowEmailWarningKey)) {
        const std::optional<bool> dontShowAgain = tip->Show();
        // Tests whether there is an answer, not the answer itself: OK with the box unticked holds
        // false and goes on to the send.
        if (!dontShowAgain) {
            result.outcome = MailSendResult::Outcome::kCancelled;
            return result;
        }
        preferences.WriteBool(kDontShowEmailWarningKey, *dontShowAgain);
    }
    if (request.photoFiles.size() == 1) {
        const std::string name(PathBaseName(request.photoFiles.front()));
        // "lake.day1.jpg" gives the subject "lake.day1". A name such as ".jpg" has an empty stem
        // and leaves the subject unset, as do several photos.
        const auto dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        if (!stem.empty())
            request.subject = stem;
    }
    request.recipient = std::move(recipient);
    // The cast comes before the multiplication because a 32-bit product would overflow from 2048
    // MB on. A limit of 25 gives 26214400 bytes; zero or less leaves the request's own default.
    if (const std::int32_t limit = preferences.ReadIntOrZero(kClipMailLimitKey); limit > 0)
        request.clipLimitBytes = static_cast<std::uint64_t>(limit) * 1024 * 1024;
    return sender.Send(request);
}

} // namespace kestrova

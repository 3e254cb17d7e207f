#pragma once
// MailSender: the main window's one mail component. It hands messages with reduced copies
// of photos to the user's own mail program (mail_transport.h) and shows the two error
// messages of a failed hand-over.
//
// The way to the mail program is looked for at the first send and kept for the later
// ones; when none is found nothing is sent and nothing is shown, and when the mail program
// cannot be started the next send looks again.
//
// Reduced copies are written into a private folder (mode 0700) under the temporary folder,
// named "kst" and six random characters, each under its attachment name, since the
// desktop's ways take an attachment's name from its file. The mail program reads them
// after the hand-over returns, so the copies of a message handed over stay until the
// MailSender ends; those of a failed hand-over are deleted at once.
//
// Main thread only. Every call blocks: on the photo files, and on the mail program until
// it has the message.

#include "app/string_table.h"
#include "output/mail_transport.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class MessageDialog;

struct MailSendResult {
    enum class Outcome {
        kHandedOver,      // the compose window has the message
        kNoPhotos,        // an empty Email tab (the message was shown)
        kCancelled,       // the email tip was cancelled
        kNoMailProgram,   // no way to the mail program: nothing sent, nothing shown
        kNothingReadable, // no photo could be attached: nothing handed over
        kStartFailed,     // LoadString(kMailStartErrorText) was shown with `code`
        kSendFailed,      // LoadString(kMailSendErrorText) was shown with `code`
    };
    Outcome outcome = Outcome::kHandedOver;
    int code = 0;
    std::string detail;
    // (photo, file handed over) for each attachment of the message, in order.
    std::vector<std::pair<std::string, std::string>> attached;
    // "PATH: reason" for each photo left out of the message because it cannot be read.
    std::vector<std::string> skipped;
};

// The note shown before a message that leaves photos out; followed by one line per photo.
inline constexpr int kPhotosLeftOutText = 21519;

class MailSender {
public:
    using TransportFinder = std::function<std::unique_ptr<MailTransport>()>;

    // `dialog` shows the error messages and notes; it must outlive the sender.
    explicit MailSender(MessageDialog& dialog, TransportFinder finder = FindDesktopMailTransport);
    // Deletes the reduced copies kept for the mail program, unless KeepCopies() was called.
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Builds the message of `request` (mail_message.h), makes a reduced copy of each photo
    // unless originals are attached (a video clip is attached as it is, never re-encoded;
    // one larger than the request's limit only when the dialog's question is answered OK,
    // else it is left out and named), and hands it over. A photo that cannot be read, or
    // whose copy would have no pixels, is left out with a note shown first; when none is
    // left nothing is handed over. A message is never handed over with an attachment
    // whose file is missing.
    MailSendResult Send(const MailRequest& request);

    // A message without attachments to `recipient` with `subject` and an empty text.
    MailSendResult ComposeLink(const std::string& recipient, const std::string& subject);
    // ComposeLink for a "mailto:" link (ParseMailtoLink); other links change nothing and
    // report kNoMailProgram.
    MailSendResult OpenMailtoLink(const std::string& url);

    bool HasTransport() const { return m_transport != nullptr; }
    // The name of the way in use ("e-mail portal", "xdg-email"), empty before a send.
    std::string TransportName() const;
    // The private folder of the reduced copies; empty before the first copy.
    const std::string& CopiesFolder() const { return m_folder; }
    // Leaves the copies folder in place when the sender ends: for a program that ends
    // right after the hand-over while the mail program still has to read the copies.
    void KeepCopies() { m_keepCopies = true; }

private:
    // Whether the clip goes into the message: within the limit, or the user said so. False
    // with the clip named in `skipped` when the user declined; throws for an unreadable one.
    bool AttachClip(const std::string& clip, std::uint64_t limitBytes,
                    std::vector<std::string>& skipped);
    bool LogOn();
    // Writes the reduced copy of `photo` into the private folder under its attachment
    // name and returns its path. Throws with the reason when the photo cannot be read or
    // the copy cannot be written; `created` gets every path made, for clean-up.
    std::string MakeReducedCopy(const std::string& photo, std::vector<std::string>& created);
    MailSendResult HandOver(const MailMessage& message, std::vector<std::string>& created,
                            std::vector<std::string> skipped);

    MessageDialog& m_dialog;
    TransportFinder m_finder;
    std::unique_ptr<MailTransport> m_transport;
    std::string m_folder;
    bool m_keepCopies = false;
};

// Makes a reduced copy of the photo at `photo` as a JPEG at `target`: the picture at full
// size scaled to fit 800 x 600 without enlarging, quality 65, with the photo's Exif, APP13
// and comment segments. Throws std::domain_error naming the photo and the reason when it
// cannot be read or the copy would have no pixels; passes on the errors of writing.
void WriteReducedMailCopy(const std::string& photo, const std::string& target);

} // namespace kestrova

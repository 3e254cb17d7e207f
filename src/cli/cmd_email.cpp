// kestrova-cli email: the Email tab's photos handed to the user's mail program, as the
// tab's "Send Photos" does (without the tip, which a script cannot answer).

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/net_command_support.h"
#include "output/email_photos.h"

#include <iostream>
#include <stdexcept>

namespace kestrova::cli {

namespace {

// Gathers what the send would show, for one error line.
class CollectingDialog final : public MessageDialog {
public:
    // The one question of a send, whether to attach a clip above the size limit, is
    // answered by --yes.
    explicit CollectingDialog(bool yes) : m_yes(yes) {}
    bool Show(const std::string& text, bool withCancel) override {
        if (withCancel)
            return m_yes;
        std::string line;
        for (char c : text) {
            if (c == '\n')
                c = ' ';
            if (c != ' ' || (!line.empty() && line.back() != ' '))
                line += c;
        }
        texts.push_back(line);
        return true;
    }
    std::string Joined() const {
        std::string all;
        for (const std::string& text : texts)
            all += (all.empty() ? "" : " ") + text;
        return all;
    }
    std::vector<std::string> texts;

private:
    bool m_yes;
};

} // namespace

int RunEmail(CliArgs& args) {
    const auto recipient = args.TakeOption("--to");
    const bool yes = args.TakeFlag("--yes");
    args.ExactPositionals(0);

    OpenedCatalog opened;
    // The e-mail portal answers on the session bus, which needs an event loop.
    EnsureNetworkEventLoop();
    CollectingDialog dialog(yes);
    MailSender sender(dialog);
    Preferences preferences;
    const MailSendResult result =
        SendEmailTabPhotos(opened.catalog, sender, dialog, nullptr, preferences, recipient);
    for (const std::string& skipped : result.skipped)
        std::cerr << "left out: " << skipped << "\n";

    using Outcome = MailSendResult::Outcome;
    switch (result.outcome) {
    case Outcome::kHandedOver:
        break;
    case Outcome::kNoMailProgram:
        throw std::runtime_error(
            "No mail program: neither the e-mail portal nor xdg-email is available");
    case Outcome::kStartFailed:
    case Outcome::kSendFailed:
        throw std::runtime_error(dialog.texts.back() + " (" + result.detail + ")");
    default:
        throw std::runtime_error(dialog.Joined());
    }
    for (const auto& [photo, file] : result.attached)
        std::cout << TabField(photo) << "\t" << TabField(file) << "\n";
    // The mail program reads the copies after this tool has ended.
    if (!sender.CopiesFolder().empty()) {
        sender.KeepCopies();
        std::cerr << "The reduced copies stay in " << sender.CopiesFolder()
                  << " for the mail program; delete the folder once the message is sent.\n";
    }
    std::cerr << "Handed " << result.attached.size() << " photo"
              << (result.attached.size() == 1 ? "" : "s") << " to the mail program through "
              << sender.TransportName() << "\n";
    return kExitOk;
}

} // namespace kestrova::cli

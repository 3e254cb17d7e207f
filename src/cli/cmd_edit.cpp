// kestrova-cli edit PHOTO OP... [--yes] and kestrova-cli revert PHOTO [--yes]: one editing
// session of the single-photo view on a catalogued photo, without a window.
//
// edit prints one "OP<TAB>RESULT" line per operation ("done", "nothing", or for "mask" the
// rectangle "L T R B"), then what leaving the photo did to its file:
//   "saved<TAB>rotated<TAB>N"            turned losslessly by N degrees clockwise
//   "saved<TAB>reencoded<TAB>90[<TAB>original<TAB>PATH.orig]"  written again at quality 90
//                                         (the original copy made by this save)
//   "saved<TAB>unchanged"                nothing to write
// A save that fails leaves the photo as it was and ends with exit status 1 and the reason.
// revert prints "reverted<TAB>PATH" or "unchanged<TAB>nothing to revert".

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "photo/catalog_edit_host.h"
#include "photo/edit_session.h"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova::cli {
namespace {

// The session's questions on the terminal: messages go to stderr; OK/Cancel questions take
// --yes as OK, else read the answer from a terminal, else count as Cancel.
class TerminalQuestions final : public MessageDialog {
public:
    explicit TerminalQuestions(bool yes) : m_yes(yes) {}
    bool Show(const std::string& text, bool withCancel) override {
        std::cerr << text << "\n";
        if (!withCancel || m_yes)
            return true;
        if (!::isatty(STDIN_FILENO)) {
            std::cerr << "(Cancel: no terminal to answer on; --yes answers OK)\n";
            return false;
        }
        std::cerr << "OK or Cancel? [o/C] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        return !answer.empty() &&
               (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y');
    }

private:
    bool m_yes;
};

AssetRef FindPhoto(PhotoCatalog& catalog, const std::string& argument) {
    const bool digits =
        !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        std::int32_t id = 0;
        std::from_chars(argument.data(), argument.data() + argument.size(), id);
        const AssetRef photo = catalog.FindAssetByID(id);
        if (!photo.IsValid())
            throw std::runtime_error("photo " + argument + ": no such AssetID in the catalog");
        return photo;
    }
    const std::string path = std::filesystem::absolute(argument).lexically_normal().string();
    const AssetRef photo = catalog.FindAssetByPath(path);
    if (!photo.IsValid())
        throw std::runtime_error(path + ": not in the catalog (import it first)");
    return photo;
}

int ToInt(const std::string& text, const char* what) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string("not a number for ") + what + ": \"" + text + "\"");
    return value;
}

std::string RectText(const CropRect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom);
}

} // namespace

int RunEdit(CliArgs& args) {
    const bool yes = args.TakeFlag("--yes");
    const std::vector<std::string> words = args.Positionals();
    if (words.size() < 2)
        throw UsageError("give the photo and at least one operation");

    // Check every operation before anything is opened or changed.
    struct Operation {
        std::string name;
        std::vector<int> numbers;
    };
    std::vector<Operation> operations;
    for (std::size_t i = 1; i < words.size();) {
        const std::string& name = words[i++];
        std::size_t count = 0;
        if (name == "redeye" || name == "mask")
            count = 2;
        else if (name == "crop")
            count = 4;
        else if (name != "left" && name != "right" && name != "auto" && name != "bw" &&
                 name != "sepia" && name != "undo")
            throw UsageError("unknown operation \"" + name + "\"");
        if (i + count > words.size())
            throw UsageError("\"" + name + "\" needs " + std::to_string(count) + " numbers");
        Operation operation{name, {}};
        for (std::size_t k = 0; k < count; ++k)
            operation.numbers.push_back(ToInt(words[i++], name.c_str()));
        operations.push_back(std::move(operation));
    }

    TerminalQuestions dialog(yes);
    OpenedCatalog opened;
    const AssetRef photo = FindPhoto(opened.catalog, words[0]);
    CatalogEditHost host(opened.catalog, &opened.cache);
    EditSession session(opened.catalog, dialog, host);
    // No screen to fill: turning the photo (saved losslessly) and the mask need only its
    // size; a pixel edit decodes it at full size itself.
    session.SetViewSize(140, 105);
    session.SetDecodeOnDemand(true);
    session.ShowPhoto(photo);
    if (!session.HasPicture())
        throw std::runtime_error(photo.FullPath() + ": the photo cannot be read");

    for (const Operation& op : operations) {
        const std::vector<int>& n = op.numbers;
        std::string label = op.name;
        for (int value : n)
            label += " " + std::to_string(value);
        std::string result;
        bool done = false;
        if (op.name == "left")
            done = session.RotateLeft();
        else if (op.name == "right")
            done = session.RotateRight();
        else if (op.name == "auto")
            done = session.ApplyZodoRureve();
        else if (op.name == "bw")
            done = session.MakeBlackAndWhite();
        else if (op.name == "sepia")
            done = session.MakeSepia();
        else if (op.name == "undo")
            done = session.Undo();
        else if (op.name == "redeye")
            done = session.FixRedEye(n[0], n[1]);
        else if (op.name == "crop") {
            session.SetMaskMode(true);
            done = session.Crop({n[0], n[1], n[2], n[3]});
        } else if (op.name == "mask")
            result = RectText(session.ChooseProportion(n[0], n[1]));
        if (result.empty())
            result = done ? "done" : "nothing";
        std::cout << label << "\t" << result << "\n";
        if (!session.HasPicture())
            throw std::runtime_error(photo.FullPath() + ": the photo cannot be read at full size");
    }

    const std::string path = photo.FullPath();
    const SaveOutcome outcome = session.LeavePhoto(false);
    switch (outcome.kind) {
    case SaveOutcome::Kind::Failed:
        throw std::runtime_error(outcome.message);
    case SaveOutcome::Kind::Rotated:
        std::cout << "saved\trotated\t" << outcome.angle << "\n";
        break;
    case SaveOutcome::Kind::Reencoded:
        std::cout << "saved\treencoded\t90";
        if (outcome.originalMade)
            std::cout << "\toriginal\t" << TabField(OriginalCopyPath(path));
        std::cout << "\n";
        break;
    case SaveOutcome::Kind::SavedBeside:
        std::cout << "saved\tbeside\t" << TabField(outcome.beside) << "\n";
        break;
    case SaveOutcome::Kind::Nothing:
        std::cout << "saved\tunchanged\n";
        break;
    }
    return kExitOk;
}

int RunRevert(CliArgs& args) {
    const bool yes = args.TakeFlag("--yes");
    const std::vector<std::string> words = args.ExactPositionals(1);
    TerminalQuestions dialog(yes);
    OpenedCatalog opened;
    const AssetRef photo = FindPhoto(opened.catalog, words[0]);
    CatalogEditHost host(opened.catalog, &opened.cache);
    EditSession session(opened.catalog, dialog, host);
    session.ShowPhoto(photo);
    if (session.Revert())
        std::cout << "reverted\t" << TabField(photo.FullPath()) << "\n";
    else
        std::cout << "unchanged\tnothing to revert\n";
    session.LeavePhoto(false);
    return kExitOk;
}

} // namespace kestrova::cli

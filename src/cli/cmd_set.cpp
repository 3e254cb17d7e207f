// kestrova-cli set PHOTO [--rating N] [--caption T] [--title T] [--subjects T] [--events T]
// [--places T] [--date T] [--date-source camera|file|edited]: edits the photo's
// information card the way the card does — each given field's text is edited, then stored
// (an unchanged text or a date on the same day changes nothing). Fields are edited in the
// card's order; a refused title or a failed rename stops with the reason.

#include "catalog/photo_catalog.h"
#include "catalog/photo_fields.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"

#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>

namespace kestrova::cli {

namespace {

PhotoField& FieldOf(std::vector<PhotoField>& fields, std::int32_t id) {
    for (PhotoField& field : fields) {
        if (field.FieldId() == id)
            return field;
    }
    throw std::logic_error("the card has no field " + std::to_string(id));
}

} // namespace

int RunSet(CliArgs& args) {
    std::map<std::int32_t, std::string> edits;
    const std::pair<const char*, std::int32_t> options[] = {
        {"--rating", kFieldRating},     {"--caption", kFieldCaption}, {"--title", kFieldTitle},
        {"--subjects", kFieldSubjects}, {"--events", kFieldEvent},    {"--places", kFieldPlace},
        {"--date", kFieldDate}};
    for (const auto& [option, id] : options) {
        if (auto value = args.TakeOption(option))
            edits[id] = *value;
    }
    const auto source = args.TakeOption("--date-source");
    const std::string argument = args.ExactPositionals(1)[0];

    if (const auto rating = edits.find(kFieldRating); rating != edits.end()) {
        const std::string& n = rating->second;
        if (n.size() != 1 || n[0] < '0' || n[0] > '4')
            throw UsageError("--rating takes 0 to 4, not \"" + n + "\"");
    }
    std::optional<std::size_t> pick;
    if (source) {
        static const std::map<std::string, std::size_t> picks = {
            {"camera", 0}, {"file", 1}, {"edited", 2}};
        const auto it = picks.find(*source);
        if (it == picks.end())
            throw UsageError("--date-source takes camera, file or edited, not \"" + *source + "\"");
        if (edits.count(kFieldDate))
            throw UsageError("give either --date or --date-source");
        pick = it->second;
    }
    if (edits.empty() && !pick)
        throw UsageError("nothing to set");

    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    const AssetRef photo = FindPhotoArgument(catalog, argument);
    const std::string shownName = photo.FullPath();
    std::vector<PhotoField> fields = PhotoFields(photo);
    const DateLocale locale = DateLocale::FromEnvironment();
    const std::time_t now = std::time(nullptr);

    for (const std::int32_t id : kPhotoFieldOrder) {
        const auto edit = edits.find(id);
        if (edit == edits.end())
            continue;
        PhotoField& field = FieldOf(fields, id);
        if (id == kFieldDate && !ParseUserDate(edit->second, locale, now))
            throw std::runtime_error(shownName + ": cannot read \"" + edit->second +
                                     "\" as a date");
        std::string refusal;
        if (field.EditText(edit->second, locale, now, &refusal) == EditOutcome::Refused)
            throw std::runtime_error(shownName + ": " + refusal);
    }
    if (pick) {
        PhotoField& date = FieldOf(fields, kFieldDate);
        const auto menu = date.PickMenu();
        if (!menu[*pick].enabled)
            throw std::runtime_error(shownName + ": the photo has no " + menu[*pick].text);
        date.ChoosePick(*pick, false, locale, now);
    }
    return kExitOk;
}

} // namespace kestrova::cli

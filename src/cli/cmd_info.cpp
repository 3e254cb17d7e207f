// kestrova-cli info PHOTO: the photo's information card, one "label<TAB>text" line per
// field in the card's order (the date in ISO 8601 local time, the rating as a number),
// then the size line.

#include "catalog/format_date.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_fields.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"

#include <iostream>

namespace kestrova::cli {

int RunInfo(CliArgs& args) {
    const std::string argument = args.ExactPositionals(1)[0];
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    const AssetRef photo = FindPhotoArgument(catalog, argument);
    for (const PhotoField& field : PhotoFields(photo)) {
        std::cout << field.Label() << '\t';
        switch (field.Kind()) {
        case FieldKind::Date:
            if (field.Date() != 0)
                std::cout << FormatIsoLocalDate(field.Date());
            break;
        case FieldKind::Number:
            std::cout << field.Number();
            break;
        case FieldKind::Text:
            std::cout << field.Text();
            break;
        }
        std::cout << '\n';
    }
    std::cout << PhotoSizeLine(photo.FullPath()) << '\n';
    return kExitOk;
}

} // namespace kestrova::cli

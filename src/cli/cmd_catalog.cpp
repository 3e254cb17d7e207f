// kestrova-cli catalog: opens the user's catalog the way the program starts (creating it,
// moving an old one out of the pictures folder, upgrading it) and prints its vital values
// and the size of each view, one "name<TAB>value" line each.

#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "cli/commands.h"

#include <iostream>
#include <stdexcept>

namespace kestrova::cli {
namespace {

// Start-up tells the user about a catalog it cannot read through a message box; here the
// text becomes the command's one-line error.
class CollectingDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        m_text = text;
        for (char& c : m_text) {
            if (c == '\n')
                c = ' ';
        }
        return true;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

std::string OneLine(std::string text) {
    // Collapse the blank lines of a message box text into single spaces.
    std::string line;
    for (char c : text) {
        if (c == ' ' && !line.empty() && line.back() == ' ')
            continue;
        line += c;
    }
    return line;
}

} // namespace

int RunCatalog(CliArgs& args) {
    args.ExactPositionals(0);
    CollectingDialog dialog;
    PhotoCatalog catalog;
    if (!catalog.OpenAtStartup(&dialog)) {
        const std::string path = PhotoCatalog::CatalogFolder() + "/" + LoadString(107);
        throw std::runtime_error(path + ": " + OneLine(dialog.Text()));
    }
    SqliteStatement next(catalog.Database(),
                         "SELECT NextAssetID FROM Singletons ORDER BY rowid LIMIT 1");
    next.Step();
    std::cout << "path\t" << catalog.Path() << "\n"
              << "DBVersion\t" << catalog.DBVersion() << "\n"
              << "DBGUID\t" << catalog.CatalogGuidText() << "\n"
              << "NextAssetID\t" << next.ColumnInt(0) << "\n"
              << "CurrentRollID\t" << catalog.CurrentRollID() << "\n"
              << "CurrentPhotoFolder\t" << catalog.CurrentPhotoFolder() << "\n";
    for (std::string_view view : kCatalogViewNames)
        std::cout << view << "\t" << catalog.CountRows(view) << "\n";
    return kExitOk;
}

} // namespace kestrova::cli

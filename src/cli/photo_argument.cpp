#include "cli/photo_argument.h"

#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace kestrova::cli {

namespace {

// The start-up open shows why it cannot read a catalog in a message box; here the text
// becomes the command's one-line error.
class OneLineDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        m_text.clear();
        for (const char c : text) {
            const char shown = c == '\n' ? ' ' : c;
            if (shown == ' ' && !m_text.empty() && m_text.back() == ' ')
                continue;
            m_text += shown;
        }
        return true;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

void OpenUserCatalog(PhotoCatalog& catalog) {
    OneLineDialog dialog;
    if (!catalog.OpenAtStartup(&dialog))
        throw std::runtime_error(PhotoCatalog::CatalogFolder() + "/" + LoadString(107) + ": " +
                                 dialog.Text());
}

AssetRef FindPhotoArgument(PhotoCatalog& catalog, const std::string& argument) {
    const bool digits = !argument.empty() && argument.size() <= 9 &&
                        std::all_of(argument.begin(), argument.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c));
                        });
    if (digits) {
        AssetRef photo = catalog.FindAssetByID(std::stoi(argument));
        if (photo.IsValid())
            return photo;
    }
    std::error_code error;
    const std::string path = std::filesystem::absolute(argument, error).lexically_normal().string();
    AssetRef photo = error ? AssetRef() : catalog.FindAssetByPath(path);
    if (!photo.IsValid())
        throw std::runtime_error(argument + ": no such photo in the catalog");
    return photo;
}

} // namespace kestrova::cli

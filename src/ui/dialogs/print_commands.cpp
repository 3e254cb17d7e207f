/*
 * Runs the Print tab's two commands from the choice of photos to the result. Printing collects the
 * photos and printer settings, lets PrintDialog change those settings in place, and then gives the
 * same objects to RunPrintJob. Uploading leaves the sequence to UploadJob, which comes back
 * through WindowUploadHost whenever it needs a login, a progress window or the busy state.
 */
#include "ui/dialogs/print_commands.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "catalog/photo_set.h"
#include "net/print_service_client.h"
#include "output/catalog_print_photos.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/print_dialog.h"
#include "ui/dialogs/print_progress_window.h"
#include "ui/dialogs/print_strings.h"
#include "ui/dialogs/transfer_progress_window.h"
#include "ui/wait_cursor.h"
#include "ui/window_parts.h"

#include <QApplication>

namespace kestrova {
namespace {

// Puts the value in place of the first "%s" only; a text without one is returned as it is, and the
// value is then not shown.
std::string Filled(int number, const std::string& value) {
    std::string text = LoadString(number);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

std::optional<PrintResult> RunPrintCommand(QWidget* owner, PhotoCatalog& catalog,
                                           ThumbnailCache* cache, MessageDialog& messages,
                                           PrintService& service,
                                           PrinterPropertiesDialog* properties) {
    const std::vector<std::int32_t> ids = CatalogPrintPhotos::PrintTabPhotos(catalog);
    if (ids.empty()) {
        messages.Show(LoadString(kNoPhotosToPrintText), false);
        return std::nullopt;
    }
    // Optionals, so that both can be built under the wait cursor and still outlive that block; the
    // messages below then appear with the normal cursor.
    std::optional<PrintSettings> settings;
    std::optional<CatalogPrintPhotos> photos;
    {
        // Asking the print service for its printers may take a while.
        WaitCursor wait;
        settings = MakePrintSettings(service);
        photos.emplace(catalog, cache, ids);
    }
    // A photo gone from the disk is said and left out, not printed from its thumbnail.
    if (const std::string note = photos->LeftOutNote(); !note.empty())
        messages.Show(note, false);
    // No further message here: the note above has already named what was left out.
    if (photos->Count() == 0)
        return std::nullopt;
    if (settings->printers.empty()) {
        messages.Show(LoadString(kNoPrintersText), false);
        return std::nullopt;
    }
    {
        // The block ends the dialog, and with it its preview model, before the job starts using
        // the same settings and photos.
        PrintDialog dialog(*settings, *photos, service, messages, owner, properties);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
    }
    PrintProgressWindow progress(owner);
    const PrintResult result =
        RunPrintJob(*settings, *photos, service, progress, LoadBrandText(kMessageCaption));
    // Failures are said rather than swallowed: the user would otherwise wait at the
    // printer for pages that never come.
    if (!result.printed && !result.cancelled && !result.error.empty())
        messages.Show(Filled(kPrintFailedText, result.error), false);
    return result;
}

bool WindowUploadHost::AskLogin(PrintServiceClient& client, std::string& userName,
                                std::string& password) {
    // RunUploadCommand holds the wait cursor for the whole job, which would be misleading over a
    // dialog that waits for the user.
    ArrowCursor arrow;
    LoginDialog dialog(
        userName, [&client] { client.OpenJoinPage(); }, m_owner);
    if (dialog.exec() != QDialog::Accepted) {
        // Empties the field on Cancel too; the result is dropped, and the caller's userName and
        // password stay as they were.
        dialog.TakePassword();
        return false;
    }
    userName = dialog.UserName();
    password = dialog.TakePassword();
    return true;
}

std::unique_ptr<TransferProgress> WindowUploadHost::OpenProgress(const std::string& caption,
                                                                 const std::string& explanation,
                                                                 const std::string& stopLabel) {
    return std::make_unique<TransferProgressWindow>(
        m_owner, TransferTexts::Upload(caption, explanation, stopLabel), m_cache);
}

void WindowUploadHost::SetBusy(bool busy) {
    m_host.SetBusy(busy);
}

UploadOutcome RunUploadCommand(QWidget* owner, PhotoCatalog& catalog, ThumbnailCache* cache,
                               PartsHost& host, MessageDialog& messages, UrlOpener& opener,
                               UploadKind kind, UploadJobSettings settings) {
    WaitCursor wait;
    PhotoSet tab(&catalog, kSetToPrint);
    // Declared before the job, so that it is destroyed after it: the job works through these
    // windows.
    WindowUploadHost windows(owner, host, cache);
    UploadJob job(windows, messages, opener, std::move(settings));
    return job.Run(tab, kind);
}

} // namespace kestrova

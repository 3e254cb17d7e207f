#pragma once
// The Print tab's commands with their windows: printing on the user's printer (the print
// dialog, then the print job under the print progress window) and uploading to the print
// service (the login dialog, then the transfer progress window). print_tab_actions.h
// runs them with the system's printers and the main window's link opener; tests run them
// with their own printers, service and opener.
//
// GUI thread only. Both block until the work has ended, running Qt's events meanwhile.

#include "net/upload_job.h"
#include "output/print_job.h"

#include <optional>

class QWidget;

namespace kestrova {

class LoginDialog;
class MessageDialog;
class PartsHost;
class PhotoCatalog;
class PrintService;
class PrinterPropertiesDialog;
class ThumbnailCache;
class UrlOpener;

// Print: says "You have not selected any photos to print or upload." for an empty Print
// tab and "There are no printers available." without printers; otherwise shows the print
// dialog and, when it closes with Print, runs the job with the progress window. A job
// that fails (the printer went away, the print service refused it) says why. The result
// of the job; nothing when none ran.
std::optional<PrintResult> RunPrintCommand(QWidget* owner, PhotoCatalog& catalog,
                                           ThumbnailCache* cache, MessageDialog& messages,
                                           PrintService& service,
                                           PrinterPropertiesDialog* properties = nullptr);

// The upload job's windows: the login dialog over `owner` (arrow cursor), the transfer
// progress window (the owner's window disabled meanwhile), the main window's busy flag.
class WindowUploadHost final : public UploadJobHost {
public:
    // `cache` (may be null) gives the progress window its thumbnails.
    WindowUploadHost(QWidget* owner, PartsHost& host, ThumbnailCache* cache)
        : m_owner(owner), m_host(host), m_cache(cache) {}

    bool AskLogin(PrintServiceClient& client, std::string& userName,
                  std::string& password) override;
    std::unique_ptr<TransferProgress> OpenProgress(const std::string& caption,
                                                   const std::string& explanation,
                                                   const std::string& stopLabel) override;
    void SetBusy(bool busy) override;

private:
    QWidget* m_owner;
    PartsHost& m_host;
    ThumbnailCache* m_cache;
};

// Upload or Order Prints: the upload job over the Print tab's photos with these windows,
// under the wait cursor. The result pages go to `opener`'s OpenSecret.
UploadOutcome RunUploadCommand(QWidget* owner, PhotoCatalog& catalog, ThumbnailCache* cache,
                               PartsHost& host, MessageDialog& messages, UrlOpener& opener,
                               UploadKind kind, UploadJobSettings settings);

} // namespace kestrova

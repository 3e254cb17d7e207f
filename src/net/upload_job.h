#pragma once
// UploadJob: the Print tab's photos sent to the online print service, into an album or
// as a print order. Logs in, uploads the photos one by one, takes each uploaded photo out
// of the tab (its ToRemotePrint flag is cleared), and opens the album page or the
// shopping cart in the browser when at least one photo went up.
//
// One job per command; its PrintServiceClient (and with it the password) lives only as
// long as Run. Blocks the calling thread (running its Qt events) for the whole job; the
// catalog is changed on that thread. The windows it needs (login dialog, progress window,
// messages, the main window's busy flag) come in through UploadJobHost, MessageDialog and
// UrlOpener.

#include "app/string_table.h"
#include "app/transfer_progress.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace kestrova {

class MessageDialog;
class PhotoSet;
class PrintServiceClient;
class UrlOpener;

enum class UploadKind { kAlbum, kOrder };

// The texts the job shows.
inline constexpr int kNoPhotosToUploadText = 21505;
inline constexpr int kServiceUnreachableText = 21506;
inline constexpr int kLoginFailedText = 21507;
inline constexpr int kUploadFailedText = 21508;
// The string-table text of the progress window: caption, explanation, stop label.
inline constexpr int kUploadProgressText = 5106;

// What the job needs from the windows around it.
class UploadJobHost {
public:
    virtual ~UploadJobHost() = default;
    // The login dialog. `userName` comes in with the preference "Login" and goes out with
    // what the user typed, like `password`. The dialog's "Join" button calls
    // client.OpenJoinPage(). False when the user cancelled.
    virtual bool AskLogin(PrintServiceClient& client, std::string& userName,
                          std::string& password) = 0;
    // The transfer progress window with the three texts of kUploadProgressText (the stop
    // label "Cancel" when the text has no second line break); the main window is disabled
    // while it exists. Null: the job runs without one.
    virtual std::unique_ptr<TransferProgress> OpenProgress(const std::string& caption,
                                                           const std::string& explanation,
                                                           const std::string& stopLabel) = 0;
    // The main window's busy flag, set for the whole job.
    virtual void SetBusy(bool busy) = 0;
};

struct UploadJobSettings {
    std::string serviceHost; // PrintServiceHost()
    std::string counterHost; // UpdateHost(): the maker's server with the upload counter
    int uploadTimeoutMs = 300000;
    // Today, for the album name.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };

    // The hosts from the preferences.
    static UploadJobSettings FromPreferences();
};

struct UploadOutcome {
    enum class Ending {
        kNoPhotos,       // the tab was empty
        kUnreachable,    // the service could not be reached before the job
        kLoginCancelled, // the login dialog was cancelled
        kLoginFailed,    // the login failed
        kFinished,       // every photo went up
        kFailed,         // at least one photo could not be uploaded
        kStopped,        // the user stopped the job
    };
    Ending ending = Ending::kNoPhotos;
    int uploaded = 0;
    int left = 0;           // photos still in the set
    std::string albumName;  // of an album upload
    std::string resultPage; // the opened page's address with the password as "***"
    bool pageOpened = false;
};

class UploadJob {
public:
    UploadJob(UploadJobHost& host, MessageDialog& messages, UrlOpener& opener,
              UploadJobSettings settings = UploadJobSettings::FromPreferences());

    // Runs the job over `set` (the Print tab's set; photos are taken out as they go up).
    // A photo whose file cannot be read is skipped and stays in the tab; any other failed
    // upload ends the job. The failure message is shown once, unless the user stopped.
    UploadOutcome Run(PhotoSet& set, UploadKind kind);

    // The album name for `t`: string 148 ("%B %#d, %Y") in local time.
    static std::string AlbumName(std::time_t t);

private:
    UploadJobHost& m_host;
    MessageDialog& m_messages;
    UrlOpener& m_opener;
    UploadJobSettings m_settings;
};

} // namespace kestrova

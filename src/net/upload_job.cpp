/*
 * Sends the photos of a set to the print service one after another and then opens the cart or
 * album page. Run checks that the service answers, has the host ask for a login, and only then
 * starts the loop. Each uploaded photo leaves the set at once, so after a stop or a failure the
 * set holds just what remains to be sent. While a photo is on its way, the client's wait hook
 * carries its progress to the window and the user's stop back to the client.
 */
#include "net/upload_job.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/string_table.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "net/connection_probe.h"
#include "net/print_service_client.h"
#include "net/process_route.h"
#include "net/web_address.h"
#include "platform/fixed_format.h"

#include <chrono>
#include <string.h>

namespace kestrova {

namespace {

// A steady clock, so that a change of the system time during an upload cannot shift the progress
// computed from it.
std::int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clears the main window's busy flag on every way out of the job.
class BusyScope {
public:
    explicit BusyScope(UploadJobHost& host) : m_host(host) { m_host.SetBusy(true); }
    ~BusyScope() { m_host.SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    UploadJobHost& m_host;
};

// A password that is wiped from memory when the job no longer needs it.
class SecretText {
public:
    ~SecretText() { Wipe(); }
    std::string& Text() { return m_text; }
    // Clearing alone would leave the characters in memory, and a plain memset could be optimised
    // away; explicit_bzero is not. A second call finds the text empty and does nothing.
    void Wipe() {
        if (!m_text.empty())
            explicit_bzero(m_text.data(), m_text.size());
        m_text.clear();
    }

private:
    std::string m_text;
};

// Becomes the photo's description in the upload; a photo without a catalog or without notes is
// sent with an empty one.
std::string FirstNote(const AssetRef& photo) {
    if (photo.Catalog() == nullptr)
        return {};
    StampList notes(*photo.Catalog(), photo, kStampNote);
    if (!notes.IsValid() || notes.Count() == 0)
        return {};
    return notes.Value(0).Text();
}

// The three parts of the progress window's text: caption, explanation and stop label.
void SplitProgressText(const std::string& text, std::string& caption, std::string& explanation,
                       std::string& stopLabel) {
    // "A\nBC\nD" gives "A", "BC" and "D": the newlines are at 1 and 4, so the middle part is 4 - 1
    // - 1 = 2 characters long. With a single newline the rest is the explanation and the label
    // stays "Cancel"; with none, the whole text is the caption.
    const std::size_t first = text.find('\n');
    caption = text.substr(0, first);
    explanation.clear();
    stopLabel = "Cancel";
    if (first == std::string::npos)
        return;
    const std::size_t second = text.find('\n', first + 1);
    explanation = text.substr(first + 1,
                              second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos)
        stopLabel = text.substr(second + 1);
}

} // namespace

UploadJobSettings UploadJobSettings::FromPreferences() {
    UploadJobSettings settings;
    settings.serviceHost = PrintServiceHost();
    settings.counterHost = UpdateHost();
    return settings;
}

UploadJob::UploadJob(UploadJobHost& host, MessageDialog& messages, UrlOpener& opener,
                     UploadJobSettings settings)
    : m_host(host), m_messages(messages), m_opener(opener), m_settings(std::move(settings)) {}

// The fallback format serves when the string table has no text for this entry. Its "%#d" is the
// Windows form for a day without a leading zero, 5 and not 05.
std::string UploadJob::AlbumName(std::time_t t) {
    std::string format = LoadString(148);
    if (format.empty())
        format = "%B %#d, %Y";
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    return FormatTimeFixed(format, local);
}

UploadOutcome UploadJob::Run(PhotoSet& set, UploadKind kind) {
    UploadOutcome outcome;
    if (set.Count() == 0) {
        m_messages.Show(LoadString(kNoPhotosToUploadText), false);
        return outcome;
    }
    // Set only after the empty-set exit, and held until Run returns, so the main window stays busy
    // while messages are shown and the result page is opened.
    BusyScope busy(m_host);
    PrintServiceClient client(m_settings.serviceHost, &m_opener);
    client.SetUploadTimeout(m_settings.uploadTimeoutMs);
    outcome.left = set.Count();
    const std::string serviceRoot = "http://" + m_settings.serviceHost + "/";
    // Comes before the login, so that nobody types a password for a service that cannot be
    // reached.
    if (!ConnectionProbe(ProcessRoute::For(serviceRoot)).Probe(serviceRoot)) {
        outcome.ending = UploadOutcome::Ending::kUnreachable;
        m_messages.Show(LoadString(kServiceUnreachableText), false);
        return outcome;
    }

    Preferences preferences;
    std::string userName = preferences.Exists("Login") ? preferences.ReadString("Login") : "";
    SecretText password;
    if (!m_host.AskLogin(client, userName, password.Text())) {
        outcome.ending = UploadOutcome::Ending::kLoginCancelled;
        return outcome;
    }
    const bool loggedIn = client.CheckLogin(userName, password.Text());
    // Wiped right after the login check rather than at the end of the job, as the uploads that
    // follow can take long.
    password.Wipe();
    if (!loggedIn) {
        outcome.ending = UploadOutcome::Ending::kLoginFailed;
        m_messages.Show(LoadString(kLoginFailedText), false);
        return outcome;
    }
    // Stored only once the service has accepted the login, so a mistyped name does not replace the
    // remembered one.
    preferences.WriteString("Login", userName);

    // Taken once for the whole batch: a job that runs past midnight still puts every photo into
    // one album, the one opened at the end.
    outcome.albumName = AlbumName(m_settings.now());
    std::string caption;
    std::string explanation;
    std::string stopLabel;
    SplitProgressText(LoadBrandText(kUploadProgressText), caption, explanation, stopLabel);
    std::unique_ptr<TransferProgress> progress =
        m_host.OpenProgress(caption, explanation, stopLabel);
    // The host may return no window; the uploads then run without progress and without a way to
    // stop them from here.
    if (progress) {
        progress->SetPhotoCount(set.Count());
        client.SetWaitHook([&client, &progress] {
            const bool going = progress->SetPhotoPercent(client.PhotoPercent(SteadyNowMs()));
            return going && !progress->IsCancelled();
        });
    }

    bool failed = false;
    bool stopped = false;
    int skipped = 0; // photos at the front of the set whose files could not be read
    // With A, B and C, where B cannot be read: A is sent and removed, B fails at index 0 and
    // raises `skipped` to 1, C is sent from index 1 and removed. One photo is left, equal to
    // `skipped`, and the loop ends. The photos were announced as 0, 1 and 2.
    while (set.Count() > skipped) {
        AssetRef photo = set.AssetAt(skipped);
        // Counted over every photo taken in hand, skipped ones too, so that each photo is
        // announced once and the last one as "n of n".
        if (progress && !progress->BeginPhoto(outcome.uploaded + skipped,
                                              {photo.AssetID(), photo.FileName()})) {
            stopped = true;
            break;
        }
        UploadRequest request;
        request.filePath = photo.FullPath();
        request.albumName = outcome.albumName;
        request.quantity = kind == UploadKind::kOrder ? 1 : 0;
        request.caption = photo.FileName();
        request.description = FirstNote(photo);
        if (client.UploadPhoto(request)) {
            ++outcome.uploaded;
            if (!m_settings.counterHost.empty()) {
                const std::string counter =
                    "http://" + m_settings.counterHost + "/dl/dotphoto_counter.php";
                // The result is ignored: a counter that does not answer changes nothing in the
                // outcome of the upload.
                ConnectionProbe(ProcessRoute::For(counter)).Probe(counter);
            }
            photo.SetFlag(kFlagToRemotePrint, false);
            // The next photo moves up to the same index, so `skipped` must not change here.
            set.RemoveAt(skipped);
            continue;
        }
        const UploadFailure failure = client.LastFailure();
        // Tested before `failed` is set, so that a stop by the user is not taken for an error.
        if (failure == UploadFailure::kStopped) {
            stopped = true;
            break;
        }
        failed = true;
        if (failure == UploadFailure::kFileUnreadable) {
            // A photo file that went away fails that photo only; it stays in the tab.
            WriteLog("Upload: skipped %s\n", request.filePath.c_str());
            ++skipped;
            continue;
        }
        // Other failures end the batch, and the photos not yet sent stay in the set.
        break;
    }
    // The hook refers to `progress`, so it has to go before the window does.
    client.SetWaitHook(nullptr);
    progress.reset();
    outcome.left = set.Count();
    // A stop outranks an earlier failure: when one photo was skipped and the user then stops, the
    // ending is kStopped and no failure message appears.
    outcome.ending = stopped  ? UploadOutcome::Ending::kStopped
                     : failed ? UploadOutcome::Ending::kFailed
                              : UploadOutcome::Ending::kFinished;
    if (failed && !stopped)
        m_messages.Show(LoadString(kUploadFailedText), false);

    // Also reached after a stop or a failure, since the photos already sent are on the service.
    // The address is stored before the attempt to open it, so the caller has it even when
    // `pageOpened` is false.
    if (outcome.uploaded > 0) {
        if (kind == UploadKind::kOrder) {
            outcome.resultPage = client.CartPageUrl(true);
            outcome.pageOpened = client.OpenCartPage();
        } else {
            outcome.resultPage = client.AlbumPageUrl(outcome.albumName, true);
            outcome.pageOpened = client.OpenAlbumPage(outcome.albumName);
        }
    }
    return outcome;
}

} // namespace kestrova

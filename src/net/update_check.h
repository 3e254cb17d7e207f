#pragma once
// The update check: a small text file on the maker's web server announces the newest
// version; when it is newer than this program, the user is offered the download page. The
// program never downloads or installs anything itself.
//
// UpdateCheck fetches the file on a worker thread of its own (with its own Qt event loop
// for the requests), so a slow network never blocks a window. EvaluateUpdate decides and
// talks to the user on the calling (user-interface) thread. UpdateSchedule is the
// automatic check the main window owns: a few minutes after start-up, then every 15
// minutes until the file has been retrieved once.
//
// The file is untrusted text: every field is cut to a length cap, numbers are read
// without overflow, and only http and https addresses are ever opened.

#include "app/string_table.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QTimer>

class QThread;

namespace kestrova {

class MessageDialog;
class UrlOpener;

// The fields of the update file, each the text between the first "<Name>" and the first
// "</Name>" (same case; empty when missing or misplaced), cut to its cap.
struct UpdateInfo {
    static constexpr std::size_t kMaxNumberText = 32;
    static constexpr std::size_t kMaxMessage = 4096;
    static constexpr std::size_t kMaxUrl = 2048;

    std::string version;      // "Version": major.minor
    std::string currentBuild; // "CurrentBuild": build.unused
    std::string message;      // "Message": shown in the dialog
    std::string updateUrl;    // "UpdateUrl": opened by "Update now"
    std::string moreInfoUrl;  // "MoreInfoUrl": "More info" shown only when not empty

    static UpdateInfo Parse(std::string_view text);

    // The two numbers of "Version" and the build number of "CurrentBuild" (0 where a
    // number is missing).
    int Major() const;
    int Minor() const;
    int Build() const;
    // "%d.%d.%d" with the build when it is not 0, else "%d.%d".
    std::string VersionText() const;
};

// The first two numbers of "a.b" text: optional blanks, an optional sign and digits each;
// a missing number is 0, a too large one the largest int.
std::array<int, 2> ReadTwoNumbers(std::string_view text);

// The program's own version: the four numbers of its ProductVersion "a, b, c, d".
std::array<int, 4> OwnVersion();

enum class UpdateState : int {
    kIdle = 0,
    kRunning = 1,
    kRetrieved = 2,
    kNotRetrieved = 3, // no body, a status other than 200, or an exception in the worker
    kNoConnection = 4, // the update server cannot be reached
};

// The address of the update file on `host`: "/updates/" + build tag + "_2.0.version".
std::string UpdateFileUrl(const std::string& host);

class UpdateCheck {
public:
    // `fileUrl` defaults to the update file on UpdateHost().
    explicit UpdateCheck(std::string fileUrl = {});
    // Stops a running worker (waiting for it), or lets an abandoned one run out alone.
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Clears the abort flag, sets state 1 and starts the worker. A scheduled check first
    // writes "AutoUpdateDisabled" = 1 (StopRetrieval writes 0 again, so only a program that
    // ends during the check keeps the automatic checks off); a check the user asked for
    // leaves the schedule as it was. False when a worker is already there or the thread
    // cannot be started.
    bool StartRetrieval(bool scheduled = true);
    // Only when a worker was started: sets the abort flag, waits for the worker to end
    // (blocks for at most about a quarter of a second: the flag reaches into its requests),
    // forgets it and, for a scheduled check, writes "AutoUpdateDisabled" = 0.
    void StopRetrieval();
    // Waits up to `milliseconds` for the worker to end; true when it has (or none runs).
    bool WaitForWorker(int milliseconds);
    // Sets the abort flag and lets the worker run out on its own: it no longer touches
    // this object, whose state becomes 3.
    void Abandon();

    UpdateState State() const;
    void SetState(UpdateState state);
    // The fields; read them only after the worker has ended (StopRetrieval or
    // WaitForWorker).
    const UpdateInfo& Info() const;

    // Workers still running, abandoned ones included (tests wait for 0).
    static int RunningWorkers();
    // Frees the threads of abandoned workers that have ended; with `wait`, waits for
    // every one to end first. Called by every new check; tests call it at their end.
    static void ReapAbandonedWorkers(bool wait);

    // What the worker shares with this object (defined in the .cpp).
    struct Shared;

private:
    std::string m_fileUrl;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr; // owned; a QThread, as the worker's requests need its events
    bool m_scheduled = true;
};

// What the user is shown by EvaluateUpdate.
class UpdateDialog {
public:
    enum class Choice { kUpdateNow, kRemindLater, kMoreInfo };
    virtual ~UpdateDialog() = default;
    // The new-version dialog (caption the product name); closing it counts as "Remind me
    // later". Blocks.
    virtual Choice Show(const std::string& title, const std::string& message,
                        bool withMoreInfo) = 0;
};

struct UpdateEnvironment {
    MessageDialog* messages = nullptr;
    UpdateDialog* dialog = nullptr;
    UrlOpener* opener = nullptr;
    std::function<std::int64_t()> now; // seconds; the system clock when empty
    std::array<int, 4> ownVersion = OwnVersion();
};

enum class UpdateDecision {
    kUpToDate,
    kAlreadyDeclined, // automatic, the same version declined less than a day ago
    kUpdateNow,
    kRemindLater,
    kMoreInfo,
};

inline constexpr int kUpToDateText = 21502;
inline constexpr int kUpdateFailedText = 21503;
inline constexpr int kNewVersionTitle = 21504;

// Decides whether `info` announces an update for this program and talks to the user;
// records a decline in "DeclinedUpdate" / "DeclinedUpdateDate". The announced version is
// newer when (major, minor, build) comes after the program's own three first numbers in
// that order.
UpdateDecision EvaluateUpdate(const UpdateInfo& info, bool automatic,
                              const UpdateEnvironment& environment);

// The check command: a separate UpdateCheck, waiting up to `waitMs` for its worker. No
// value when the file could not be retrieved (the failure message has been shown).
// Blocks the calling thread for up to `waitMs`.
std::optional<UpdateDecision> CheckForUpdateNow(const UpdateEnvironment& environment,
                                                const std::string& fileUrl = {},
                                                int waitMs = 30000);

// The automatic check, timer-driven on the thread that owns it (the main window's).
// Start() begins the schedule unless "AutoUpdateDisabled" is set; each tick looks at the
// check's state: idle starts a retrieval and polls every second; retrieved ends the
// schedule with EvaluateUpdate(automatic); a failure tries again after 15 minutes.
struct UpdateScheduleIntervals {
    int firstMs = 300000; // after start-up
    int pollMs = 1000;    // while a worker runs
    int retryMs = 900000; // after a failed retrieval
};

class UpdateSchedule {
public:
    using Intervals = UpdateScheduleIntervals;

    // `evaluate` receives the retrieved file (the main window calls EvaluateUpdate).
    UpdateSchedule(std::function<void(const UpdateInfo&)> evaluate, std::string fileUrl = {},
                   Intervals intervals = Intervals{});
    // Stops the timer and a running worker (waiting for it).
    ~UpdateSchedule();
    UpdateSchedule(const UpdateSchedule&) = delete;
    UpdateSchedule& operator=(const UpdateSchedule&) = delete;

    // False when "AutoUpdateDisabled" is set (no check this run).
    bool Start();
    bool IsActive() const { return m_timer.isActive(); }
    const UpdateCheck& Check() const { return m_check; }

private:
    void Tick();

    std::function<void(const UpdateInfo&)> m_evaluate;
    UpdateCheck m_check;
    Intervals m_intervals;
    QTimer m_timer;
};

} // namespace kestrova

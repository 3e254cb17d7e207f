/*
 * Fetches a small version file over HTTP, compares its numbers with the program's own and offers
 * the user a page to open. StartRetrieval gives a worker thread a share in a Shared block; there
 * RunWorker probes the server, fetches the file, parses it into `info` and only then sets the
 * final state. The owner polls State() or blocks in WaitForWorker, and reads Info() once the
 * worker has ended. CheckForUpdateNow goes through this once for a user's command and lets go of a
 * slow worker, while UpdateSchedule takes the same steps from a timer and passes the result to its
 * callback.
 */
#include "net/update_check.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/version_info.h"
#include "net/connection_probe.h"
#include "net/http_fetcher.h"
#include "net/process_route.h"
#include "net/web_address.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>

#include <QThread>

namespace kestrova {

namespace {

// The name of this build's update file: "/updates/<tag>_2.0.version".
constexpr const char* kBuildTag = "kestrova-linux";
// A declined version is not offered again by an automatic check for this many seconds, one day.
constexpr std::int64_t kDeclineSeconds = 86400;

// Raised before a thread starts and lowered as the last act of its function, so that a worker not
// yet scheduled by the system is counted too.
std::atomic<int> g_runningWorkers{0};

// Threads of workers that a check command stopped waiting for. Reachable from a global
// on purpose: one still running when the program ends is not destroyed under it.
std::mutex g_abandonedMutex;
std::vector<QThread*>* g_abandoned = new std::vector<QThread*>;

// Reads an optionally signed decimal number at `at`, skipping leading blanks as "%d"
// does; saturates instead of overflowing. No value when no digit follows.
std::optional<int> ReadNumber(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                                text[at] == '\n' || text[at] == '\v' || text[at] == '\f'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    // Clamping after each digit keeps `value` at INT_MAX or below, so the next step needs at most
    // 21474836479, which fits a long long. "99999999999" gives 2147483647, and with a minus sign
    // -2147483647.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

// The numbers of `text` read with a "%d<sep>%d..." pattern: reading stops at the first
// mismatch; what was not read stays 0.
template <std::size_t N> std::array<int, N> ReadNumbers(std::string_view text, char separator) {
    // Zero-filled first, so each early break leaves the remaining places at 0. Blanks are skipped
    // before a number but not before a separator: with '.', "2. 1" gives {2, 1}, while "2 .1"
    // stops at the blank and gives {2, 0}.
    std::array<int, N> numbers{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != separator)
                break;
            ++at;
        }
        const std::optional<int> number = ReadNumber(text, at);
        if (!number)
            break;
        numbers[i] = *number;
    }
    return numbers;
}

// The environment's clock wins when one is set, so a caller can fix the time against which a
// decline is measured.
std::int64_t NowSeconds(const UpdateEnvironment& environment) {
    return environment.now ? environment.now() : static_cast<std::int64_t>(std::time(nullptr));
}

// The address comes out of the fetched file, so it is tested before the opener sees it. A refusal
// is only logged: the caller's decision stays the same whether or not a page was opened.
void OpenPage(const UpdateEnvironment& environment, const std::string& url) {
    if (!IsWebAddress(url)) {
        WriteLog("Auto-update: not a web address, not opened\n");
        return;
    }
    if (environment.opener != nullptr)
        environment.opener->Open(url);
}

} // namespace

// --- UpdateInfo

UpdateInfo UpdateInfo::Parse(std::string_view text) {
    UpdateInfo info;
    info.version = ElementText(text, "Version", kMaxNumberText);
    info.currentBuild = ElementText(text, "CurrentBuild", kMaxNumberText);
    info.message = ElementText(text, "Message", kMaxMessage);
    info.updateUrl = ElementText(text, "UpdateUrl", kMaxUrl);
    info.moreInfoUrl = ElementText(text, "MoreInfoUrl", kMaxUrl);
    return info;
}

std::array<int, 2> ReadTwoNumbers(std::string_view text) {
    return ReadNumbers<2>(text, '.');
}

int UpdateInfo::Major() const {
    return ReadTwoNumbers(version)[0];
}
int UpdateInfo::Minor() const {
    return ReadTwoNumbers(version)[1];
}
int UpdateInfo::Build() const {
    return ReadTwoNumbers(currentBuild)[0];
}

// Built from the parsed numbers, not the file's own text, so that different spellings of one
// version compare equal: " 2.01" with build "0.0" becomes "2.1". EvaluateUpdate stores this text
// to recognise a declined version.
std::string UpdateInfo::VersionText() const {
    std::string text = std::to_string(Major()) + "." + std::to_string(Minor());
    if (Build() != 0)
        text += "." + std::to_string(Build());
    return text;
}

std::array<int, 4> OwnVersion() {
    // "2, 0, 3, 45": "%d" skips the blank after each comma.
    return ReadNumbers<4>(VersionInfo::Lookup("ProductVersion"), ',');
}

std::string UpdateFileUrl(const std::string& host) {
    return "http://" + host + "/updates/" + kBuildTag + "_2.0.version";
}

// --- UpdateCheck

struct UpdateCheck::Shared {
    // The worker reads this copy of the address, never the UpdateCheck's own member, as that
    // object may be gone before an abandoned worker ends.
    std::string url;
    std::atomic<bool> abort{false};
    std::atomic<int> state{static_cast<int>(UpdateState::kIdle)};
    UpdateInfo info; // written by the worker before it ends
    std::mutex mutex;
    std::condition_variable endedSignal;
    // Guarded by `mutex`. True from the start, so that waiting on a check that never started a
    // worker returns at once.
    bool ended = true;
};

namespace {

void RunWorker(const std::shared_ptr<UpdateCheck::Shared>& shared);

} // namespace

UpdateCheck::UpdateCheck(std::string fileUrl)
    : m_fileUrl(fileUrl.empty() ? UpdateFileUrl(UpdateHost()) : std::move(fileUrl)),
      m_shared(std::make_shared<Shared>()) {
    m_shared->url = m_fileUrl;
    ReapAbandonedWorkers(false);
}

// The wait is needed because a QThread must not be destroyed while it runs. Unlike StopRetrieval,
// this leaves the "AutoUpdateDisabled" preference alone.
UpdateCheck::~UpdateCheck() {
    if (m_thread != nullptr) {
        m_shared->abort = true;
        m_thread->wait();
        delete m_thread;
    }
}

// A finished worker still counts as present until StopRetrieval or Abandon lets go of its thread,
// so one of them has to come between two retrievals.
bool UpdateCheck::StartRetrieval(bool scheduled) {
    if (m_thread != nullptr)
        return false;
    m_scheduled = scheduled;
    if (scheduled)
        Preferences().WriteInt("AutoUpdateDisabled", 1);
    m_shared->abort = false;
    m_shared->state = static_cast<int>(UpdateState::kRunning);
    {
        // `ended` must be false before the thread starts. Set later, it could overwrite the
        // worker's own true, or let WaitForWorker return before any work was done.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->ended = false;
    }
    ++g_runningWorkers;
    // The lambda holds its own reference to the block and nothing of this object. The mutex, the
    // signal and the abort flag therefore outlive an UpdateCheck that abandons the worker.
    m_thread = QThread::create([shared = m_shared] {
        RunWorker(shared);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->ended = true;
        }
        shared->endedSignal.notify_all();
        --g_runningWorkers;
    });
    m_thread->start();
    return true;
}

// The shared block is kept, so State() and Info() still give the worker's result after this call;
// Tick relies on that.
void UpdateCheck::StopRetrieval() {
    if (m_thread == nullptr)
        return;
    m_shared->abort = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    if (m_scheduled)
        Preferences().WriteInt("AutoUpdateDisabled", 0);
}

// The predicate covers a worker that ended before the call as well as spurious wake-ups. True may
// come a moment before the thread itself has finished, so the QThread still needs its own wait
// before it is deleted.
bool UpdateCheck::WaitForWorker(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->endedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [this] { return m_shared->ended; });
}

// The abort flag must be set before the block is replaced, or it would reach the new block and not
// the worker. The thread goes to the global list for a later check to free; the fresh block has no
// worker, an empty `info` and `ended` true.
void UpdateCheck::Abandon() {
    m_shared->abort = true;
    if (m_thread != nullptr) {
        std::lock_guard<std::mutex> lock(g_abandonedMutex);
        g_abandoned->push_back(m_thread);
        m_thread = nullptr;
    }
    m_shared = std::make_shared<Shared>();
    m_shared->url = m_fileUrl;
    m_shared->state = static_cast<int>(UpdateState::kNotRetrieved);
}

// Holding the lock through the waits cannot block the workers, as they never take this mutex.
// Without `wait`, threads that still run stay in the list for the next call.
void UpdateCheck::ReapAbandonedWorkers(bool wait) {
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    std::erase_if(*g_abandoned, [wait](QThread* thread) {
        if (!wait && !thread->isFinished())
            return false;
        thread->wait();
        delete thread;
        return true;
    });
}

UpdateState UpdateCheck::State() const {
    return static_cast<UpdateState>(m_shared->state.load());
}

void UpdateCheck::SetState(UpdateState state) {
    m_shared->state = static_cast<int>(state);
}

const UpdateInfo& UpdateCheck::Info() const {
    return m_shared->info;
}

int UpdateCheck::RunningWorkers() {
    return g_runningWorkers.load();
}

namespace {

// Runs on the worker thread and reports only through `shared`. An abort leaves the state at
// running, since whoever set the flag no longer wants a result.
void RunWorker(const std::shared_ptr<UpdateCheck::Shared>& shared) {
    if (shared->abort)
        return;
    WriteLogText("Seeing if Internet connection is available\n");
    // An exception that left the thread's function would end the whole program, so it is turned
    // into a failed retrieval, which the schedule tries again later.
    try {
        // Linux has no system-wide connection state to ask; the probe alone decides.
        WriteLogText("Seeing if update URL is reachable\n");
        // The first request of the run may settle the route here, on the worker.
        const ProxyRoute route = ProcessRoute::For(shared->url);
        // The abort flag reaches into the requests, so that a program that closes during a
        // check never waits for a slow server.
        if (!ConnectionProbe(route, &shared->abort).Probe(shared->url)) {
            // After an abort a failed probe says nothing about the network, so it must not be
            // recorded as a missing connection.
            if (shared->abort)
                return;
            shared->state = static_cast<int>(UpdateState::kNoConnection);
            return;
        }
        if (shared->abort)
            return;
        WriteLogText("Retrieving XML auto-update file\n");
        HttpFetcher fetcher(route);
        fetcher.SetAbortFlag(&shared->abort);
        std::string body;
        fetcher.Get(shared->url, body);
        if (shared->abort)
            return;
        // An empty body is the only sign of failure looked at here. Text without the expected
        // elements still counts as retrieved; its version then reads as 0.0 with build 0, which is
        // not newer than 2.0.3.
        if (!body.empty()) {
            // Written before the state changes, so that a thread that sees the retrieved state
            // finds the fields complete.
            shared->info = UpdateInfo::Parse(body);
            shared->state = static_cast<int>(UpdateState::kRetrieved);
            WriteLogText("Auto-update: info retrieved, terminating retrieval thread\n");
        } else {
            shared->state = static_cast<int>(UpdateState::kNotRetrieved);
            WriteLogText("Auto-update: info not retrieved, terminating retrieval thread\n");
        }
    } catch (...) {
        shared->state = static_cast<int>(UpdateState::kNotRetrieved);
        WriteLogText("Auto-update: exception, terminating retrieval thread\n");
    }
}

} // namespace

// --- Deciding

UpdateDecision EvaluateUpdate(const UpdateInfo& info, bool automatic,
                              const UpdateEnvironment& environment) {
    const std::string versionText = info.VersionText();
    WriteLogText("Auto-update: processing update " + versionText + "\n");
    // The fourth number takes no part in the comparison: a program at 2, 0, 3, 45 treats version
    // 2.0 with build 3 as its own, while 2.1 with build 0 is newer.
    const std::array<int, 4>& own = environment.ownVersion;
    // In order: a file announcing 1.1 is not newer than 2.0.3 for its larger minor number.
    const bool available = std::array<int, 3>{own[0], own[1], own[2]} <
                           std::array<int, 3>{info.Major(), info.Minor(), info.Build()};
    if (!available) {
        WriteLogText("Auto-update: no update needed\n");
        if (!automatic && environment.messages != nullptr)
            environment.messages->Show(LoadBrandText(kUpToDateText), false);
        return UpdateDecision::kUpToDate;
    }
    // Taken before the dialog blocks, so the day of silence counts from when the question was
    // asked, not from when it was answered.
    const std::int64_t now = NowSeconds(environment);
    Preferences preferences;
    if (automatic && preferences.Exists("DeclinedUpdate") &&
        preferences.ReadString("DeclinedUpdate") == versionText &&
        preferences.Exists("DeclinedUpdateDate") &&
        static_cast<std::int64_t>(preferences.ReadInt("DeclinedUpdateDate")) + kDeclineSeconds >
            now) {
        WriteLogText("Auto-update: update already declined by user\n");
        return UpdateDecision::kAlreadyDeclined;
    }
    // Without a dialog the answer is "remind later", which is recorded like one given by the user.
    const UpdateDialog::Choice choice =
        environment.dialog != nullptr
            ? environment.dialog->Show(LoadBrandText(kNewVersionTitle),
                                       ExpandBrandText(info.message), !info.moreInfoUrl.empty())
            : UpdateDialog::Choice::kRemindLater;
    // Leaves before anything is recorded, so the next automatic check may offer the same version
    // again.
    if (choice == UpdateDialog::Choice::kMoreInfo) {
        OpenPage(environment, info.moreInfoUrl);
        return UpdateDecision::kMoreInfo;
    }
    if (choice == UpdateDialog::Choice::kUpdateNow)
        OpenPage(environment, info.updateUrl);
    // "Update now" is recorded as well: opening the page installs nothing, and the user should not
    // be asked again within the day. A check by command also writes this, though it ignores an
    // earlier decline.
    preferences.WriteString("DeclinedUpdate", versionText);
    preferences.WriteInt("DeclinedUpdateDate", static_cast<std::int32_t>(now));
    return choice == UpdateDialog::Choice::kUpdateNow ? UpdateDecision::kUpdateNow
                                                      : UpdateDecision::kRemindLater;
}

std::optional<UpdateDecision> CheckForUpdateNow(const UpdateEnvironment& environment,
                                                const std::string& fileUrl, int waitMs) {
    // Lives until the function returns, so the reference from Info() stays valid while
    // EvaluateUpdate waits for the user.
    UpdateCheck check(fileUrl);
    bool retrieved = false;
    if (check.StartRetrieval(false)) {
        if (check.WaitForWorker(waitMs))
            retrieved = check.State() == UpdateState::kRetrieved;
        else
            check.Abandon();
    }
    if (!retrieved) {
        if (environment.messages != nullptr)
            environment.messages->Show(LoadString(kUpdateFailedText), false);
        return std::nullopt;
    }
    return EvaluateUpdate(check.Info(), false, environment);
}

// --- UpdateSchedule

UpdateSchedule::UpdateSchedule(std::function<void(const UpdateInfo&)> evaluate, std::string fileUrl,
                               Intervals intervals)
    : m_evaluate(std::move(evaluate)), m_check(std::move(fileUrl)), m_intervals(intervals) {
    m_timer.setSingleShot(false);
    // The connection ends with m_timer, a member of this object, so the lambda cannot run after
    // the object is gone.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

UpdateSchedule::~UpdateSchedule() {
    m_timer.stop();
    m_check.StopRetrieval();
}

bool UpdateSchedule::Start() {
    Preferences preferences;
    if (preferences.Exists("AutoUpdateDisabled") &&
        preferences.ReadIntOrZero("AutoUpdateDisabled") != 0)
        return false;
    m_timer.start(m_intervals.firstMs);
    return true;
}

// Each branch that leaves the idle state or ends a retrieval stops the timer first, then restarts
// it only if another tick is wanted, with that phase's interval.
void UpdateSchedule::Tick() {
    switch (m_check.State()) {
    case UpdateState::kIdle:
        m_timer.stop();
        if (m_check.StartRetrieval())
            m_timer.start(m_intervals.pollMs);
        break;
    case UpdateState::kRunning:
        break;
    case UpdateState::kRetrieved:
        // Stopped before the callback, which may show a blocking dialog: a tick from the dialog's
        // event loop would find the state still retrieved and evaluate a second time.
        m_timer.stop();
        m_check.StopRetrieval();
        if (m_evaluate)
            m_evaluate(m_check.Info());
        break;
    case UpdateState::kNotRetrieved:
    case UpdateState::kNoConnection:
        m_timer.stop();
        m_check.StopRetrieval();
        // Must follow StopRetrieval, which removes the old thread. The tick after the retry
        // interval then finds the idle state and can start a new worker.
        m_check.SetState(UpdateState::kIdle);
        m_timer.start(m_intervals.retryMs);
        break;
    }
}

} // namespace kestrova

#pragma once
// OrderedWorkers: threads that work through jobs in the order they were added, at most
// `ahead` jobs ahead of the one the calling thread takes, and hand the results back in that
// order. The import decodes its pending photos with them while the calling thread records
// the last ones; the check-up reads its photo files with them while the calling thread
// reads the catalog.
//
// Add and Take belong to one calling thread. A job is handed over through its slot's flag,
// without a lock; a thread sleeps only when no job waits, and sleeping threads are woken
// once `wakeBatch` jobs wait (woken for each small job, they would cost a switch of threads
// a job). Jobs that `sameRun` joins to the one before (the files of one folder) are taken
// by one thread together, up to `run` of them, so that such a thread keeps what it opened.
// Each thread, the calling one included, has a `Local` of its own that it passes to every
// job it does.
//
// Taking: Take() lets the calling thread do jobs nobody has started on while it waits
// (with no threads it does each job itself); TakeWaiting() only waits, asking
// `stillWanted` every `slice`, for a caller that must keep answering meanwhile (a progress
// display, a Stop button). An exception a job throws is thrown again by the Take of that
// job. Destroying the object stops the threads once their current jobs end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova {

template <typename Job, typename Result, typename Local = int> class OrderedWorkers {
public:
    struct Options {
        int threads = 1;           // beside the calling thread
        std::size_t ahead = 16;    // jobs added and not taken yet, at most
        std::size_t wakeBatch = 1; // jobs waiting before sleeping threads are woken
        std::size_t run = 1;       // jobs of one run that a thread takes together
    };
    using Work = std::function<Result(Local&, const Job&)>;
    using SameRun = std::function<bool(const Job& before, const Job& next)>;

    OrderedWorkers(const Options& options, Work work, SameRun sameRun = {})
        : m_options(Clamped(options)), m_work(std::move(work)), m_sameRun(std::move(sameRun)),
          m_slots(m_options.ahead) {
        for (int t = 0; t < m_options.threads; ++t)
            m_threads.emplace_back([this] { Run(); });
    }
    ~OrderedWorkers() {
        m_stop = true;
        Wake();
        m_threads.clear(); // joins
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    std::size_t Ahead() const { return m_options.ahead; }
    // How many were added and not taken yet.
    std::size_t Waiting() const { return m_added.load(std::memory_order_relaxed) - m_taken; }

    // Adds a job; fewer than Ahead() may be waiting.
    void Add(Job job) {
        const std::size_t n = m_added.load(std::memory_order_relaxed);
        Slot& slot = m_slots[n % m_slots.size()];
        slot.sameRun = n > 0 && m_sameRun && m_sameRun(*m_slots[(n - 1) % m_slots.size()].job, job);
        slot.job = std::move(job);
        m_added.store(n + 1);
        if (m_sleeping.load() > 0 && n + 1 - m_claimed.load() >= m_options.wakeBatch)
            Wake();
    }

    // The result of the oldest job not taken yet. Until a thread has finished it, the
    // calling thread does jobs nobody has started on, and sleeps only while every job is
    // being done.
    Result Take() {
        Slot& slot = m_slots[m_taken % m_slots.size()];
        while (!slot.done.load(std::memory_order_acquire)) {
            if (!DoOneRun(m_local))
                slot.done.wait(false, std::memory_order_acquire);
        }
        return Collect(slot);
    }

    // The same without doing jobs: waits, asking `stillWanted` every `slice` without
    // holding anything; nothing (the job stays untaken) once it answers false.
    std::optional<Result> TakeWaiting(const std::function<bool()>& stillWanted,
                                      std::chrono::milliseconds slice) {
        Slot& slot = m_slots[m_taken % m_slots.size()];
        while (!slot.done.load(std::memory_order_acquire)) {
            {
                std::unique_lock lock(m_callerMutex);
                m_callerWaits = true;
                m_callerWoken.wait_for(lock, slice,
                                       [&] { return slot.done.load(std::memory_order_acquire); });
                m_callerWaits = false;
            }
            if (!slot.done.load(std::memory_order_acquire) && !stillWanted())
                return std::nullopt;
        }
        return Collect(slot);
    }

private:
    struct Slot {
        std::optional<Job> job;
        bool sameRun = false; // joined to the job added before
        std::optional<Result> result;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };

    static Options Clamped(Options options) {
        options.threads = std::max(0, options.threads);
        options.ahead = std::max<std::size_t>(1, options.ahead);
        options.wakeBatch = std::max<std::size_t>(1, options.wakeBatch);
        options.run = std::max<std::size_t>(1, options.run);
        return options;
    }

    Result Collect(Slot& slot) {
        ++m_taken;
        slot.done.store(false, std::memory_order_relaxed);
        if (slot.error)
            std::rethrow_exception(std::exchange(slot.error, nullptr));
        Result result = std::move(*slot.result);
        slot.result.reset();
        return result;
    }

    // A sleeping thread's wait returns once the signal has moved on, also when it moved
    // before the wait began.
    void Wake() {
        m_signal.fetch_add(1);
        m_signal.notify_all();
    }

    // Does the oldest job nobody has started on, and the jobs of its run that follow it;
    // false when there is none.
    bool DoOneRun(Local& local) {
        std::size_t first = m_claimed.load();
        std::size_t end = 0;
        do {
            const std::size_t added = m_added.load();
            if (first >= added || m_stop.load(std::memory_order_relaxed))
                return false;
            end = first + 1;
            while (end < added && end - first < m_options.run &&
                   m_slots[end % m_slots.size()].sameRun)
                ++end;
        } while (!m_claimed.compare_exchange_weak(first, end));
        for (std::size_t n = first; n < end; ++n) {
            // The slot is not written again before it is taken, which waits for `done`.
            Slot& slot = m_slots[n % m_slots.size()];
            try {
                slot.result.emplace(m_work(local, *slot.job));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done.store(true, std::memory_order_release);
            slot.done.notify_one();
            if (m_callerWaits.load()) {
                std::lock_guard lock(m_callerMutex);
                m_callerWoken.notify_one();
            }
        }
        return true;
    }

    void Run() {
        Local local{};
        for (;;) {
            const std::uint64_t signal = m_signal.load();
            if (DoOneRun(local))
                continue;
            if (m_stop)
                return;
            ++m_sleeping;
            // Added meanwhile: the signal has moved on and the wait returns at once.
            if (m_claimed.load() >= m_added.load() && !m_stop)
                m_signal.wait(signal);
            --m_sleeping;
        }
    }

    const Options m_options;
    Work m_work;
    SameRun m_sameRun;
    std::vector<Slot> m_slots;
    std::atomic<std::size_t> m_added{0};
    std::atomic<std::size_t> m_claimed{0};
    std::size_t m_taken = 0; // the calling thread's
    Local m_local{};         // the calling thread's
    std::atomic<std::uint64_t> m_signal{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_callerMutex;
    std::condition_variable m_callerWoken;
    std::atomic<bool> m_callerWaits{false};
    std::vector<std::jthread> m_threads; // last: joined before the rest goes
};

} // namespace kestrova

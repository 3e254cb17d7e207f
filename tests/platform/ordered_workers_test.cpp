// The ordered workers hand results back in the order the jobs came, never run further
// ahead than allowed, give a run of jobs to one thread, pass a job's failure to whoever
// takes it, and let a waiting caller stop waiting.

#include "platform/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

struct Shape {
    const char* name;
    int threads;
    bool callerHelps; // Take, else TakeWaiting
};

class OrderedWorkersTest : public ::testing::TestWithParam<Shape> {};

TEST_P(OrderedWorkersTest, ResultsComeInOrderAndNoJobStartsTooFarAhead) {
    constexpr int kJobs = 400;
    std::atomic<int> taken{0};
    std::atomic<int> furthest{0};
    OrderedWorkers<int, int>::Options options;
    options.threads = GetParam().threads;
    options.ahead = 8;
    options.wakeBatch = 3;
    OrderedWorkers<int, int> workers(options, [&](int&, const int& job) {
        furthest = std::max(furthest.load(), job - taken.load());
        // Uneven jobs, so that later ones often finish first.
        std::this_thread::sleep_for(std::chrono::microseconds((job * 7919) % 300));
        return job * 2;
    });
    int added = 0;
    for (int i = 0; i < kJobs; ++i) {
        while (added < kJobs && workers.Waiting() < workers.Ahead())
            workers.Add(added++);
        const int result = GetParam().callerHelps
                               ? workers.Take()
                               : workers.TakeWaiting([] { return true; }, 1ms).value_or(-1);
        ASSERT_EQ(result, i * 2);
        taken = i + 1;
    }
    EXPECT_LT(furthest.load(), 8);
}

INSTANTIATE_TEST_SUITE_P(Table, OrderedWorkersTest,
                         ::testing::Values(Shape{"caller_alone", 0, true},
                                           Shape{"one_thread_and_the_caller", 1, true},
                                           Shape{"three_threads_and_the_caller", 3, true},
                                           Shape{"one_thread_the_caller_waits", 1, false},
                                           Shape{"two_threads_the_caller_waits", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The jobs of one run (here: of one folder) are done together by the thread that starts
// on the first, up to the run's length: with no threads, the caller's first Take does four.
TEST(OrderedWorkers, TheJobsOfARunAreDoneTogether) {
    struct Job {
        int folder;
        int n;
    };
    int done = 0;
    OrderedWorkers<Job, int>::Options options;
    options.threads = 0;
    options.ahead = 16;
    options.run = 4;
    OrderedWorkers<Job, int> workers(
        options, [&](int&, const Job& job) { return ++done, job.n; },
        [](const Job& before, const Job& next) { return before.folder == next.folder; });
    // Folder 0: six photos; folder 1: two.
    for (int n = 0; n < 8; ++n)
        workers.Add({n < 6 ? 0 : 1, n});
    std::vector<int> doneAtTake;
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(workers.Take(), n);
        doneAtTake.push_back(done);
    }
    EXPECT_EQ(doneAtTake, (std::vector<int>{4, 4, 4, 4, 6, 6, 8, 8}));
}

TEST(OrderedWorkers, AJobsFailureReachesItsTakeAndTheRestGoOn) {
    OrderedWorkers<int, int>::Options options;
    options.threads = 2;
    options.ahead = 4;
    OrderedWorkers<int, int> workers(options, [](int&, const int& job) {
        if (job == 2)
            throw std::runtime_error("job 2 failed");
        return job;
    });
    for (int i = 0; i < 4; ++i)
        workers.Add(i);
    EXPECT_EQ(workers.Take(), 0);
    EXPECT_EQ(workers.TakeWaiting([] { return true; }, 1ms), 1);
    EXPECT_THROW(workers.Take(), std::runtime_error);
    EXPECT_EQ(workers.Take(), 3);
}

// A caller that must answer meanwhile (a Stop button) is asked every slice, and stops
// waiting when it says so; the workers end with the object once the job ends.
TEST(OrderedWorkers, AWaitingCallerIsAskedAndMayStop) {
    std::atomic<bool> release{false};
    int asked = 0;
    {
        OrderedWorkers<int, int>::Options options;
        options.threads = 1;
        OrderedWorkers<int, int> workers(options, [&](int&, const int& job) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            return job;
        });
        workers.Add(7);
        const auto stop = [&] { return ++asked < 3; };
        EXPECT_FALSE(workers.TakeWaiting(stop, 2ms).has_value());
        EXPECT_EQ(asked, 3);
        release = true;
    }
}

} // namespace
} // namespace kestrova

// The run's route: settled once by the first request that asks, handed as a value to every
// request, and waited for (not skipped) by a request on another thread while the trial
// runs. And the net folder's includes, which keep the request below discovery.

#include "loopback_server.h"
#include "qt_application.h"

#include "net/http_fetcher.h"
#include "net/process_route.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

namespace {

class ProcessRouteTest : public ::testing::Test {
protected:
    void TearDown() override { ProcessRoute::ResetForTesting(); }
};

// Runs `work` on a Qt thread of its own (requests need the thread's event loop).
class Worker {
public:
    explicit Worker(std::function<void()> work) : m_thread(QThread::create(std::move(work))) {
        m_thread->start();
    }
    ~Worker() {
        m_thread->wait();
        delete m_thread;
    }
    bool Wait(int milliseconds) { return m_thread->wait(milliseconds); }

private:
    QThread* m_thread;
};

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST_F(ProcessRouteTest, RequestOnAnotherThreadDuringTheTrialWaitsForTheRoute) {
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer origin(std::vector<Answer>{LoopbackServer::Writes({page})}, true);
    TestProxy proxy;
    std::atomic<int> trials{0};
    std::atomic<bool> release{false};
    ProcessRoute::ResetForTesting([&](const std::string&) {
        ++trials;
        WaitFor([&] { return release.load(); });
        return ProxyRoute::ViaProxy({0x7F000001, proxy.Port()});
    });
    const std::string url = "http://origin.test:" + std::to_string(origin.Port()) + "/";

    std::atomic<bool> firstDone{false};
    Worker first([&] {
        ProcessRoute::For(url + "first");
        firstDone = true;
    });
    ASSERT_TRUE(WaitFor([&] { return trials.load() == 1; }));
    EXPECT_EQ(ProcessRoute::Current().state, ProxyRouteState::kUndetermined);

    std::atomic<bool> fetched{false};
    std::string body;
    Worker second([&] {
        HttpFetcher fetcher(ProcessRoute::For(url + "second"));
        fetched = fetcher.Get(url + "second", body);
    });
    EXPECT_FALSE(second.Wait(200)) << "the second request waits for the trial";
    EXPECT_TRUE(proxy.RequestLines().empty());
    EXPECT_TRUE(origin.Requests().empty()) << "and does not go direct meanwhile";
    release = true;
    ASSERT_TRUE(second.Wait(5000));
    ASSERT_TRUE(first.Wait(5000));
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(fetched);
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"GET " + url + "second HTTP/1.1"});
    EXPECT_EQ(trials.load(), 1) << "one trial per run";
    EXPECT_EQ(ProcessRoute::For(url).proxy.port, proxy.Port());
}

TEST_F(ProcessRouteTest, RouteOfARunIsSettledOnceAndKept) {
    std::vector<std::string> asked;
    ProcessRoute::ResetForTesting([&](const std::string& url) {
        asked.push_back(url);
        return ProxyRoute::Direct();
    });
    EXPECT_EQ(ProcessRoute::For("http://a.example/").state, ProxyRouteState::kDirect);
    EXPECT_EQ(ProcessRoute::For("http://b.example/").state, ProxyRouteState::kDirect);
    EXPECT_EQ(asked, std::vector<std::string>{"http://a.example/"});
}

// The request, the probe, the fetcher, discovery and the PAC engine include one another
// only downward: no header or source of the folder reaches back up to one that includes it.
TEST(NetIncludes, FormNoCycle) {
    const std::filesystem::path folder = SourceDir() / "src/net";
    std::map<std::string, std::set<std::string>> uses; // module -> modules it includes
    const std::regex include("#include \"net/([a-z_]+)\\.h\"");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string module = entry.path().stem().string();
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (std::regex_search(line, match, include) && match[1] != module)
                uses[module].insert(match[1]);
        }
    }
    ASSERT_TRUE(uses.count("http_request"));
    std::map<std::string, int> state; // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<bool(const std::string&)> cyclic = [&](const std::string& module) {
        if (state[module] == 1) {
            path.push_back(module);
            return true;
        }
        if (state[module] == 2)
            return false;
        state[module] = 1;
        path.push_back(module);
        for (const std::string& used : uses[module]) {
            if (cyclic(used))
                return true;
        }
        path.pop_back();
        state[module] = 2;
        return false;
    };
    for (const auto& [module, used] : uses) {
        std::string cycle;
        if (cyclic(module)) {
            for (const std::string& step : path)
                cycle += step + " -> ";
        }
        EXPECT_EQ(cycle, "") << "include cycle";
    }
}

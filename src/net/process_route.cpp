#include "net/process_route.h"

#include "net/proxy_discovery.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrova {

namespace {

struct Keeper {
    std::mutex mutex;
    std::condition_variable settled;
    ProxyRoute route;
    bool settling = false;
    std::thread::id settlingThread;
    std::function<ProxyRoute(const std::string&)> settle;
};

Keeper& TheKeeper() {
    static Keeper* keeper = new Keeper; // never destroyed: worker threads may outlive main
    return *keeper;
}

} // namespace

ProxyRoute ProcessRoute::For(const std::string& url) {
    Keeper& keeper = TheKeeper();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    if (keeper.settling && keeper.settlingThread == std::this_thread::get_id()) {
        // Only a bug could lead here (the trial hands its requests their routes); waiting
        // for ourselves would never end.
        return ProxyRoute::Direct();
    }
    keeper.settled.wait(lock, [&] { return !keeper.settling; });
    if (keeper.route.state != ProxyRouteState::kUndetermined)
        return keeper.route;
    keeper.settling = true;
    keeper.settlingThread = std::this_thread::get_id();
    const auto settle = keeper.settle;
    lock.unlock();
    ProxyRoute route;
    try {
        route = settle ? settle(url) : SettleRoute(url);
    } catch (...) {
        route = ProxyRoute::Direct();
    }
    if (route.state == ProxyRouteState::kUndetermined)
        route = ProxyRoute::Direct();
    lock.lock();
    keeper.route = route;
    keeper.settling = false;
    keeper.settlingThread = {};
    lock.unlock();
    keeper.settled.notify_all();
    return route;
}

ProxyRoute ProcessRoute::Current() {
    Keeper& keeper = TheKeeper();
    std::lock_guard<std::mutex> lock(keeper.mutex);
    return keeper.route;
}

void ProcessRoute::ResetForTesting(std::function<ProxyRoute(const std::string&)> settle) {
    Keeper& keeper = TheKeeper();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    keeper.settled.wait(lock, [&] { return !keeper.settling; });
    keeper.route = ProxyRoute();
    keeper.settle = std::move(settle);
}

void ProcessRoute::SetForTesting(const ProxyRoute& route) {
    Keeper& keeper = TheKeeper();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    keeper.settled.wait(lock, [&] { return !keeper.settling; });
    keeper.route = route;
}

} // namespace kestrova

/*
 * Starts a GET and reports whether its connection came up, while a listener on the stack records
 * what the request tells it. Both public methods go through Run, where an answer wait of 0 selects
 * the plain test. Run first waits for the outcome of the connection, and only then, on a proxied
 * route, for a status.
 */
#include "net/connection_probe.h"

#include "net/event_wait.h"
#include "net/http_request.h"

#include <QCoreApplication>
#include <QTimer>

namespace kestrova {

namespace {

class ProbeListener final : public HttpListener {
public:
    void OnConnection(bool connected, int) override {
        // The first call is the outcome of the attempt; a later one with false means the
        // connection has ended.
        if (!m_called) {
            m_called = true;
            m_connected = connected;
        } else if (!connected) {
            m_ended = true;
        }
    }
    void OnStatus(int status, int) override { m_status = status; }
    void OnData(const char*, int) override {}

    bool m_called = false;
    bool m_connected = false;
    bool m_ended = false;
    int m_status = 0;
};

} // namespace

bool ConnectionProbe::Probe(const std::string& url) {
    return Run(url, 0);
}

bool ConnectionProbe::ProbeProxy(const std::string& url, int answerWaitMs) {
    return Run(url, answerWaitMs);
}

bool ConnectionProbe::Run(const std::string& url, int answerWaitMs) {
    ProbeListener listener;
    // Declared after the listener it is given, so it is destroyed first.
    HttpRequest request(&listener, m_route);
    if (!request.OpenGet(url) || !request.Send())
        return false;
    const auto aborted = [this] { return m_abort != nullptr && m_abort->load(); };
    // An abort also ends this wait, so m_called is tested again: no outcome counts as failure.
    if (!WaitWhileRunningEvents([&] { return listener.m_called || aborted(); }) ||
        !listener.m_called)
        return false;
    if (listener.m_connected && answerWaitMs > 0 && request.ViaProxy()) {
        bool waited = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { waited = true; });
        limit.start(answerWaitMs);
        WaitWhileRunningEvents(
            [&] { return listener.m_status != 0 || listener.m_ended || waited || aborted(); });
        request.Close();
        return listener.m_status != 407 && !aborted();
    }
    if (listener.m_connected) {
        // The write event posted by the connect handler sends the GET head in this pass.
        QCoreApplication::sendPostedEvents();
    }
    request.Close();
    return listener.m_connected;
}

} // namespace kestrova

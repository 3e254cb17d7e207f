#include "net/connection_probe.h"

#include "net/event_wait.h"
#include "net/http_request.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace kestrova {

namespace {

class ProbeListener final : public HttpListener {
public:
    void OnConnection(bool connected, int) override {
        if (!m_called) {
            m_called = true;
            m_connected = connected;
        }
    }
    void OnStatus(int, int) override {}
    void OnData(const char*, int) override {}

    bool m_called = false;
    bool m_connected = false;
};

} // namespace

bool ConnectionProbe::Probe(const std::string& url) {
    ProbeListener listener;
    HttpRequest request(&listener);
    if (!request.OpenGet(url) || !request.Send())
        return false;
    if (!WaitWhileRunningEvents([&] { return listener.m_called; }))
        return false;
    if (listener.m_connected) {
        // The write event posted by the connect handler sends the GET head in this pass.
        QCoreApplication::sendPostedEvents();
    }
    request.Close();
    return listener.m_connected;
}

} // namespace kestrova

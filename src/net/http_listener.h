#pragma once
// What an HttpRequest reports, always on the thread that created the request and from
// within that thread's event handling, in this order: OnConnection(true, 0) once the TCP
// connection stands; OnStatus once the response head is complete; OnData for each run of
// body bytes. OnConnection(false, error) reports the end of the connection: 0 for an
// orderly close by the server, else an error code. A listener may Close the request, or
// destroy it, from inside any call.

namespace kestrova {

// Error codes of the client itself. Other non-zero codes are the system's errno values.
inline constexpr int kHttpErrorIdleTimeout = 10050;    // no byte for the idle time-out
inline constexpr int kHttpErrorNoBuffers = 10055;      // no memory, or a response head too large
inline constexpr int kHttpErrorConnectTimeout = 10060; // no connection within 10 s
inline constexpr int kHttpErrorBadFraming = 10080;     // chunk framing broken or cut short
inline constexpr int kHttpErrorDeadline = 10081;       // the whole exchange took too long

class HttpListener {
public:
    virtual ~HttpListener() = default;
    virtual void OnConnection(bool connected, int error) = 0;
    // announcedLength is the Content-Length, or -1 when the response has none.
    virtual void OnStatus(int status, int announcedLength) = 0;
    virtual void OnData(const char* bytes, int count) = 0;
};

} // namespace kestrova

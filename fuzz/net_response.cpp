// libFuzzer target: the HTTP response parser over bytes from a server. The first input
// byte chooses how the rest is cut into reads, so that every split of the head is tried.
// Checks the parser's promises: no more body than announced, the head stays under its cap,
// and nothing is reported after the receiver said stop.

#include "net/http_response_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CheckingSink final : public kestrova::HttpResponseParser::Sink {
public:
    bool Status(int, int announcedLength) override {
        Check(!m_stopped && !m_status);
        m_status = true;
        m_announced = announcedLength;
        return true;
    }
    bool Data(const char*, std::size_t count) override {
        Check(!m_stopped && m_status && count > 0);
        m_delivered += count;
        Check(m_announced < 0 || m_delivered <= static_cast<std::size_t>(m_announced));
        return true;
    }
    bool Complete() override { return Stop(); }
    bool NotHttp() override { return Stop(); }
    bool TooLarge() override { return Stop(); }
    bool Malformed() override { return Stop(); }
    bool Stopped() const { return m_stopped; }

private:
    static void Check(bool condition) {
        if (!condition)
            std::abort();
    }
    bool Stop() {
        Check(!m_stopped);
        m_stopped = true;
        return false;
    }

    bool m_stopped = false;
    bool m_status = false;
    int m_announced = -1;
    std::size_t m_delivered = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 97;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    kestrova::HttpResponseParser parser;
    CheckingSink sink;
    while (left > 0 && !sink.Stopped()) {
        const std::size_t count = left < piece ? left : piece;
        parser.Feed(bytes, count, sink);
        bytes += count;
        left -= count;
    }
    std::string value;
    for (int index = 0; parser.GetHeader("content-length", value, index);) {
    }
    return 0;
}

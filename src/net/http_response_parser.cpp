#include "net/http_response_parser.h"

#include "platform/ascii_case.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace kestrova {

namespace {

// Content-Length as an unsigned decimal; what does not start with a digit reads as 0, and
// a value beyond the int range is held at INT_MAX (the listener's own bounds stop it).
int ParseLength(const std::string& value) {
    std::int64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        length = length * 10 + (c - '0');
        if (length > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(length);
}

} // namespace

void HttpResponseParser::Reset() {
    m_head = {};
    m_headers.clear();
    m_inBody = false;
    m_announcedLength = -1;
    m_delivered = 0;
}

void HttpResponseParser::Feed(const char* bytes, std::size_t count, Sink& sink) {
    if (m_inBody) {
        DeliverBody(bytes, count, sink);
        return;
    }
    const std::size_t searchFrom = m_head.size() >= 3 ? m_head.size() - 3 : 0;
    try {
        // Never more than the cap plus one read: a longer head is refused below.
        m_head.append(bytes, count);
    } catch (const std::bad_alloc&) {
        sink.TooLarge();
        return;
    }
    std::size_t end = m_head.find("\r\n\r\n", searchFrom);
    while (true) {
        if (end == std::string::npos || end + 4 > kMaxHeadBytes) {
            if (end != std::string::npos || m_head.size() > kMaxHeadBytes)
                sink.TooLarge(); // an endless head: stop before it costs more memory
            return;
        }
        std::string rest = m_head.substr(end + 4);
        m_head.resize(end + 2); // keeps the CR LF that ends the last header line
        ParseHeaders();
        m_inBody = true;
        if (m_head.compare(0, 7, "HTTP/1.") != 0) {
            sink.NotHttp();
            return;
        }
        const int status = m_head.size() > 9 ? std::atoi(m_head.c_str() + 9) : 0;
        if (status >= 100 && status <= 199) {
            // An interim answer: what follows is the start of the next head.
            m_inBody = false;
            m_headers.clear();
            m_head = std::move(rest);
            end = m_head.find("\r\n\r\n");
            continue;
        }
        std::string value;
        int index = 0;
        m_announcedLength = GetHeader("Content-Length", value, index) ? ParseLength(value) : -1;
        if (!sink.Status(status, static_cast<int>(m_announcedLength)))
            return;
        DeliverBody(rest.data(), rest.size(), sink);
        return;
    }
}

bool HttpResponseParser::DeliverBody(const char* bytes, std::size_t count, Sink& sink) {
    if (m_announcedLength >= 0)
        count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                                m_announcedLength - m_delivered));
    if (count > 0) {
        m_delivered += static_cast<std::int64_t>(count);
        const bool complete = m_announcedLength >= 0 && m_delivered == m_announcedLength;
        if (!sink.Data(bytes, count))
            return false;
        return complete ? sink.Complete() : true;
    }
    if (m_announcedLength >= 0 && m_delivered == m_announcedLength)
        return sink.Complete();
    return true;
}

void HttpResponseParser::ParseHeaders() {
    m_headers.clear();
    std::size_t at = m_head.find("\r\n");
    if (at == std::string::npos)
        return;
    at += 2;
    while (at < m_head.size()) {
        std::size_t lineEnd = m_head.find('\n', at);
        if (lineEnd == std::string::npos)
            lineEnd = m_head.size();
        std::string line = m_head.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (m_headers.size() >= kMaxHeaders)
            break;
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        m_headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
}

bool HttpResponseParser::GetHeader(const std::string& name, std::string& value, int& index) const {
    for (std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index); i < m_headers.size();
         ++i) {
        if (EqualsIgnoringAsciiCase(m_headers[i].first, name)) {
            value = m_headers[i].second;
            index = static_cast<int>(i + 1);
            return true;
        }
    }
    return false;
}

} // namespace kestrova

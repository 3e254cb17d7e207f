#include "net/http_response_parser.h"

#include "platform/ascii_case.h"
#include "platform/digit_value.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <optional>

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

// Whether the last coding named by the Transfer-Encoding headers is "chunked".
bool IsChunkedCoding(const HttpResponseParser& parser) {
    std::string value;
    std::string last;
    for (int index = 0; parser.GetHeader("Transfer-Encoding", value, index);)
        last = value;
    std::size_t end = last.size();
    while (end > 0 && (last[end - 1] == ' ' || last[end - 1] == '\t'))
        --end;
    std::size_t start = last.rfind(',', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    while (start < end && (last[start] == ' ' || last[start] == '\t'))
        ++start;
    return EqualsIgnoringAsciiCase(last.substr(start, end - start), "chunked");
}

// The hexadecimal size at the start of a chunk-size line (extensions after ";" ignored);
// nothing when it has no digit, is followed by anything but blanks or ";", or overflows.
std::optional<std::uint64_t> ChunkSize(const std::string& line) {
    std::uint64_t size = 0;
    std::size_t at = 0;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        const int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        if (size > (UINT64_MAX >> 4))
            return std::nullopt;
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    if (at == 0)
        return std::nullopt;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at < line.size() && line[at] != ';')
        return std::nullopt;
    return size;
}

} // namespace

void HttpResponseParser::Reset() {
    m_head = {};
    m_headers.clear();
    m_inBody = false;
    m_announcedLength = -1;
    m_delivered = 0;
    m_chunked = false;
    m_chunkState = ChunkState::kSize;
    m_chunkLeft = 0;
    m_chunkLine.clear();
}

void HttpResponseParser::Feed(const char* bytes, std::size_t count, Sink& sink) {
    if (m_inBody) {
        if (m_chunked)
            DeliverChunked(bytes, count, sink);
        else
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
        m_chunked = IsChunkedCoding(*this);
        // A chunked body carries its own framing; a Content-Length beside it means nothing.
        m_announcedLength =
            !m_chunked && GetHeader("Content-Length", value, index) ? ParseLength(value) : -1;
        if (!sink.Status(status, static_cast<int>(m_announcedLength)))
            return;
        if (m_chunked)
            DeliverChunked(rest.data(), rest.size(), sink);
        else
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

bool HttpResponseParser::DeliverChunked(const char* bytes, std::size_t count, Sink& sink) {
    std::size_t at = 0;
    while (at < count) {
        switch (m_chunkState) {
        case ChunkState::kSize:
        case ChunkState::kTrailer: {
            const char c = bytes[at++];
            if (c != '\n') {
                if (m_chunkLine.size() >= kMaxChunkLineBytes)
                    return sink.TooLarge();
                m_chunkLine += c;
                break;
            }
            if (!m_chunkLine.empty() && m_chunkLine.back() == '\r')
                m_chunkLine.pop_back();
            if (m_chunkState == ChunkState::kTrailer) {
                // Trailer fields are read and dropped; the blank line ends the body.
                const bool blank = m_chunkLine.empty();
                m_chunkLine.clear();
                if (blank) {
                    m_chunkState = ChunkState::kDone;
                    return sink.Complete();
                }
                break;
            }
            const std::optional<std::uint64_t> size = ChunkSize(m_chunkLine);
            m_chunkLine.clear();
            if (!size)
                return sink.Malformed();
            m_chunkLeft = *size;
            m_chunkState = *size == 0 ? ChunkState::kTrailer : ChunkState::kData;
            break;
        }
        case ChunkState::kData: {
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_chunkLeft, count - at));
            m_chunkLeft -= run;
            m_delivered += static_cast<std::int64_t>(run);
            if (!sink.Data(bytes + at, run))
                return false;
            at += run;
            if (m_chunkLeft == 0)
                m_chunkState = ChunkState::kDataEnd;
            break;
        }
        case ChunkState::kDataEnd: {
            // CR LF after the data; a bare LF is taken as well.
            const char c = bytes[at++];
            if (c == '\r' && m_chunkLine.empty()) {
                m_chunkLine = "\r";
                break;
            }
            m_chunkLine.clear();
            if (c != '\n')
                return sink.Malformed();
            m_chunkState = ChunkState::kSize;
            break;
        }
        case ChunkState::kDone:
            return false; // bytes after the end of the body are not ours
        }
    }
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

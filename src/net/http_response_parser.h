#pragma once
// The response side of one HTTP/1.1 exchange: bytes in, in any number of pieces; the
// status, the headers and the body runs out. Knows the 1xx rule (interim answers are
// skipped), Content-Length (the body is cut at it) and "Transfer-Encoding: chunked" (the
// chunk framing is taken off; such a body is announced without a length and ends at its
// last chunk, not at the close of the connection).
//
// Bounded: the head may hold at most kMaxHeadBytes; up to kMaxHeaders headers are kept; a
// chunk-size line or the trailer section longer than kMaxChunkLineBytes ends the exchange.
// Everything after the head goes straight to the sink, nothing of the body is kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class HttpResponseParser {
public:
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxHeaders = 64;
    static constexpr std::size_t kMaxChunkLineBytes = 4096;

    // Receives what the bytes mean. Every call returns whether to go on: false when the
    // receiver ended the exchange (it may then have destroyed the parser; Feed returns
    // without touching it again).
    class Sink {
    public:
        virtual ~Sink() = default;
        // The head is complete; announcedLength is -1 without Content-Length.
        virtual bool Status(int status, int announcedLength) = 0;
        virtual bool Data(const char* bytes, std::size_t count) = 0;
        // The announced length, or the last chunk of a chunked body, has arrived.
        virtual bool Complete() = 0;
        // The answer does not start with "HTTP/1.".
        virtual bool NotHttp() = 0;
        // The head grew past kMaxHeadBytes, or memory ran out.
        virtual bool TooLarge() = 0;
        // The chunk framing of the body is broken.
        virtual bool Malformed() = 0;
    };

    void Reset();
    void Feed(const char* bytes, std::size_t count, Sink& sink);

    // Response headers by name (any case) from position `index` on; see HttpRequest.
    bool GetHeader(const std::string& name, std::string& value, int& index) const;
    bool InBody() const { return m_inBody; }
    // The body comes in chunks; Complete() then means its last chunk arrived.
    bool IsChunked() const { return m_chunked; }
    // A chunked body whose last chunk has not arrived yet: a close now cuts it short.
    bool ChunkedBodyUnfinished() const { return m_chunked && m_chunkState != ChunkState::kDone; }

private:
    enum class ChunkState { kSize, kData, kDataEnd, kTrailer, kDone };

    void ParseHeaders();
    bool DeliverBody(const char* bytes, std::size_t count, Sink& sink);
    bool DeliverChunked(const char* bytes, std::size_t count, Sink& sink);

    std::string m_head;
    std::vector<std::pair<std::string, std::string>> m_headers;
    bool m_inBody = false;
    std::int64_t m_announcedLength = -1;
    std::int64_t m_delivered = 0;
    bool m_chunked = false;
    ChunkState m_chunkState = ChunkState::kSize;
    std::uint64_t m_chunkLeft = 0; // data bytes of the current chunk still to come
    std::string m_chunkLine;       // the size line or trailer line read so far
};

} // namespace kestrova

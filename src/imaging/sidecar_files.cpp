/*
 * Finds the XMP sidecar kept beside a photo, loads it into memory and picks the orientation out of
 * packet text. ReadSidecarPacket gets its path from ExistingSidecarOf, which tries the two
 * candidate names in order, and then loads that file within the size limit. PacketOrientation
 * works on text alone, so the packet need not come from a sidecar. No state is kept between calls,
 * and a missing or oversized sidecar comes back as an empty optional.
 */
#include "imaging/sidecar_files.h"

#include "app/file_opening.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The value of `name` at `at` (just past the name): ="N" or 'N' as an attribute, >N< as an
// element, blanks allowed around.
std::optional<int> ValueAfter(std::string_view text, std::size_t at, bool attribute) {
    auto skipBlanks = [&] {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (attribute) {
        if (at >= text.size() || text[at] != '=')
            return std::nullopt;
        ++at;
        skipBlanks();
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return std::nullopt;
        ++at;
    } else {
        if (at >= text.size() || text[at] != '>')
            return std::nullopt;
        ++at;
    }
    skipBlanks();
    // Only a single digit is accepted: in ="10" the 1 passes here, but the 0 then stands where the
    // closing quote must be, so the result is nothing.
    if (at + 1 >= text.size() || text[at] < '1' || text[at] > '8')
        return std::nullopt;
    const int value = text[at] - '0';
    ++at;
    skipBlanks();
    if (at >= text.size())
        return std::nullopt;
    const char end = text[at];
    if (attribute ? (end != '"' && end != '\'') : end != '<')
        return std::nullopt;
    return value;
}

} // namespace

std::string SidecarPathOf(const std::string& photoPath) {
    return photoPath + ".xmp";
}

std::string ShortSidecarPathOf(const std::string& photoPath) {
    const auto slash = photoPath.rfind('/');
    const auto dot = photoPath.rfind('.');
    // The dot must belong to the file name and not start it: "/a.b/photo" and "/a/.hidden" both
    // give an empty path, while "/a/IMG_1.CR2" gives "/a/IMG_1.xmp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return {};
    return photoPath.substr(0, dot) + ".xmp";
}

std::optional<std::string> ExistingSidecarOf(const std::string& photoPath) {
    if (std::string path = SidecarPathOf(photoPath); IsRegularFile(path))
        return path;
    if (std::string path = ShortSidecarPathOf(photoPath); !path.empty() && IsRegularFile(path))
        return path;
    return std::nullopt;
}

std::optional<std::string> ReadSidecarPacket(const std::string& photoPath) {
    const std::optional<std::string> path = ExistingSidecarOf(photoPath);
    if (!path)
        return std::nullopt;
    const int fd = OpenFileToRead(*path);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> packet;
    // Checked on the open descriptor, because the path may name another file by now than the one
    // ExistingSidecarOf saw. The size is tested before the buffer is allocated.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxSidecarBytes) {
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        // pread may deliver less than asked, so reading resumes at got until the buffer is full;
        // an interrupted call is repeated.
        while (got < text.size()) {
            const ssize_t n =
                ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts off the zero bytes left unfilled when the file shrank after fstat. An empty file
        // gives an empty string, not an empty optional.
        text.resize(got);
        packet = std::move(text);
    }
    ::close(fd);
    return packet;
}

std::optional<int> PacketOrientation(std::string_view packet) {
    // Every prefix the packet binds to the TIFF namespace (usually one, "tiff").
    for (std::size_t at = packet.find(kTiffNamespace); at != std::string_view::npos;
         at = packet.find(kTiffNamespace, at + 1)) {
        // Back over the quote and '=' to the name "xmlns:PREFIX".
        std::size_t end = at;
        if (end == 0 || (packet[end - 1] != '"' && packet[end - 1] != '\''))
            continue;
        --end;
        while (end > 0 && (packet[end - 1] == ' ' || packet[end - 1] == '='))
            --end;
        std::size_t begin = end;
        while (begin > 0 && packet[begin - 1] != ':' && packet[begin - 1] != ' ' &&
               packet[begin - 1] != '\n' && packet[begin - 1] != '\t' && packet[begin - 1] != '<')
            --begin;
        // For xmlns:tiff="http..." begin and end now enclose "tiff", and the six characters before
        // begin must be "xmlns:". Testing begin < 6 first keeps begin - 6 from wrapping around.
        if (begin < 6 || packet[begin - 1] != ':' || packet.substr(begin - 6, 6) != "xmlns:" ||
            begin == end)
            continue;
        const std::string name = std::string(packet.substr(begin, end - begin)) + ":Orientation";
        for (std::size_t use = packet.find(name); use != std::string_view::npos;
             use = packet.find(name, use + 1)) {
            if (use == 0)
                continue;
            // The character before the name tells an element from an attribute. It also rules out
            // the closing tag, where a slash comes first, and longer prefixes that merely end in
            // this one.
            const char before = packet[use - 1];
            const bool element = before == '<';
            const bool attribute =
                before == ' ' || before == '\n' || before == '\t' || before == '\r';
            if (!element && !attribute)
                continue;
            // An unusable value does not end the search: the next use of the name is tried, then
            // the next binding.
            if (auto value = ValueAfter(packet, use + name.size(), attribute))
                return value;
        }
    }
    return std::nullopt;
}

} // namespace kestrova

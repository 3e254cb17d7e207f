// Fuzzes the clip probe and the representative frame: any bytes either give facts within
// the limits the probe promises (a known rotation, a running time below a day, sides of a
// real frame) and a picture that fits the box, or fail with an exception; never a crash, a
// hang or a huge allocation. The bytes are handed over as a file in memory, so FFmpeg
// reads them through its file protocol as it reads a clip on disk. The first byte says
// whether the frame is decoded too.

#include "imaging/clip_frame.h"
#include "imaging/video_clip.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int fd = ::memfd_create("clip", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool frame = data[0] & 1;
    if (::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const kestrova::ClipFacts facts = kestrova::ProbeClip(path, std::chrono::seconds(1));
        if (facts.rotation % 90 != 0 || facts.rotation < 0 || facts.rotation > 270 ||
            facts.durationMs < 0 || facts.durationMs > 24LL * 3600 * 1000 || facts.width < 0 ||
            facts.height < 0 || facts.fileBytes != size - 1)
            std::abort();
        if (frame && facts.decodable) {
            const kestrova::ClipFrame picture =
                kestrova::ReadClipFrame(path, 140, 105, std::chrono::seconds(2));
            const kestrova::ImageSize got = picture.picture->Size();
            if (got.width < 1 || got.height < 1 || got.width > 140 || got.height > 105)
                std::abort();
        }
    } catch (const std::exception&) {
    }
    ::close(fd);
    return 0;
}

#include "imaging/lossless_rotation.h"

#include "app/file_opening.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_image.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace kestrova {

namespace {

// A photo larger than this is not a photo this program can hold in memory anyway.
constexpr off_t kMaxSourceBytes = off_t{1} << 30;
constexpr unsigned long kMaxResultBytes = 1ul << 30;

bool ReadWhole(int fd, std::vector<std::uint8_t>& into) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSourceBytes)
        return false;
    // resize() never shrinks the capacity, so the buffer is reused from photo to photo.
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::read(fd, into.data() + done, into.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The codec's operation for each orientation transform (1 to 8).
int LosslessOperationForOrientation(int orientation) {
    switch (orientation) {
    case 2:
        return TJXOP_HFLIP;
    case 3:
        return TJXOP_ROT180;
    case 4:
        return TJXOP_VFLIP;
    case 5:
        return TJXOP_TRANSPOSE;
    case 6:
        return TJXOP_ROT90;
    case 7:
        return TJXOP_TRANSVERSE;
    case 8:
        return TJXOP_ROT270;
    default:
        return TJXOP_NONE;
    }
}

} // namespace

int LosslessOperationForAngle(int angle) {
    switch (angle) {
    case 90:
        return TJXOP_ROT90;
    case 180:
        return TJXOP_ROT180;
    case 270:
        return TJXOP_ROT270;
    default:
        throw std::runtime_error("Angle not supported");
    }
}

LosslessRotator::LosslessRotator() : m_handle(tjInitTransform()) {
    if (m_handle == nullptr)
        throw std::runtime_error("Cannot initialize Intel Jpeg library\n");
}

LosslessRotator::~LosslessRotator() {
    if (m_dest != nullptr)
        tjFree(m_dest);
    tjDestroy(m_handle);
}

void LosslessRotator::ReadSource(const std::string& source) {
    const int fd = OpenFileToRead(source);
    if (fd < 0)
        throw std::domain_error("Cannot read src file");
    const bool ok = ReadWhole(fd, m_source);
    ::close(fd);
    if (!ok)
        throw std::domain_error("Cannot read src file");
}

bool LosslessRotator::RotateBuffer(int operation) {
    tjtransform transform{};
    transform.op = operation;
    // Trim drops the partial edge blocks; leaving TJXOPT_COPYNONE out copies every APPn
    // and comment segment, as jpegtran's "-copy all" does.
    transform.options = TJXOPT_TRIM;
    m_lastError.clear();
    if (m_source.empty()) {
        m_lastError = "empty file";
        return false;
    }

    // Size our buffer so the codec never has to grow it: the coefficient data is bounded
    // by the worst case of the picture in either orientation, and the copied segments by
    // the source's own size. (A codec-grown block would be handed back without its size,
    // and lost on an error.)
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(m_handle, m_source.data(), m_source.size(), &width, &height,
                            &subsampling, &colourspace) != 0) {
        m_lastError = tjGetErrorStr2(m_handle);
        return false;
    }
    const unsigned long across = tjBufSize(width, height, subsampling);
    const unsigned long down = tjBufSize(height, width, subsampling);
    if (across == static_cast<unsigned long>(-1) || down == static_cast<unsigned long>(-1) ||
        std::max(across, down) > kMaxResultBytes) {
        m_lastError = "unsupported picture size or sampling";
        return false;
    }
    const unsigned long needed = std::max(across, down) + m_source.size();
    if (needed > m_destCapacity) {
        if (m_dest != nullptr)
            tjFree(m_dest);
        m_destCapacity = 0;
        m_dest = tjAlloc(static_cast<int>(needed));
        if (m_dest == nullptr) {
            m_lastError = "out of memory";
            return false;
        }
        m_destCapacity = needed;
    }
    unsigned char* buffer = m_dest;
    unsigned long size = m_destCapacity;
    const int rc =
        tjTransform(m_handle, m_source.data(), m_source.size(), 1, &buffer, &size, &transform, 0);
    if (buffer != m_dest) {
        // Cannot happen with the size above; should it anyway, keep the new block.
        tjFree(m_dest);
        m_dest = buffer;
        m_destCapacity = size;
    }
    m_destSize = size;
    if (rc != 0) {
        // Warnings count too: a damaged photo would otherwise be "completed" with grey
        // blocks and lose its remaining data for good.
        m_lastError = tjGetErrorStr2(m_handle);
        return false;
    }
    return true;
}

bool LosslessRotator::Transform(const std::string& source, const std::string& destination,
                                int angle) {
    LosslessOperationForAngle(angle);
    ReadSource(source);
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::domain_error("Cannot open destination file");
    bool ok = RotateBuffer(LosslessOperationForAngle(angle));
    std::size_t done = 0;
    while (ok && done < m_destSize) {
        const ssize_t n = ::write(fd, m_dest + done, m_destSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_lastError = "Cannot write " + destination;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && ok) {
        m_lastError = "Cannot write " + destination;
        ok = false;
    }
    return ok;
}

bool LosslessRotator::RotatePhotoFile(const std::string& path, int angle) {
    LosslessOperationForAngle(angle);
    ReadSource(path);
    // The user turned the upright picture; the stored blocks are turned by the camera's
    // tag as well, and the tag becomes 1, so that programs that honour it and programs
    // that ignore it show the same photo. An untagged photo gets the plain turn, byte
    // for byte what jpegtran makes.
    const int tag = JpegOrientation(m_source);
    const int transform = CombineOrientations(tag, OrientationOfTurn(angle));
    if (!RotateBuffer(LosslessOperationForOrientation(transform)))
        return false;
    if (tag != kUpright)
        SetJpegOrientationUpright({m_dest, static_cast<std::size_t>(m_destSize)});
    DurableFile temp(path);
    temp.Write({m_dest, static_cast<std::size_t>(m_destSize)});
    temp.Commit();
    return true;
}

LosslessRotator& ThreadLosslessRotator() {
    thread_local LosslessRotator rotator;
    return rotator;
}

bool JpegImage::RotateFile(int angle) {
    if (m_pixels == nullptr || m_fileName.empty())
        return false;
    if (!ThreadLosslessRotator().RotatePhotoFile(m_fileName, angle))
        return false;
    Load(m_fileName, m_requested.width, m_requested.height);
    return true;
}

} // namespace kestrova

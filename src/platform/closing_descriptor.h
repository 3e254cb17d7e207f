#pragma once
// A file descriptor closed on every way out of the scope that opened it.

#include <unistd.h>

namespace kestrova {

struct ClosingDescriptor {
    explicit ClosingDescriptor(int descriptor = -1) : fd(descriptor) {}
    ~ClosingDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    ClosingDescriptor(const ClosingDescriptor&) = delete;
    ClosingDescriptor& operator=(const ClosingDescriptor&) = delete;

    int fd;
};

} // namespace kestrova

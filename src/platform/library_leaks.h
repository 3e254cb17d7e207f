#pragma once
// LibraryLeaksIgnored: the leak checker of the sanitizer build looks away from what this
// thread allocates while one is alive. For calls into system libraries that keep memory
// for the life of the process where no suppression can name them (their frames have no
// symbols or frame pointers, or the library is unloaded before the check): our own
// allocations before and after the call are still checked. Nothing in other builds.
//
// Not thread-wide: allocations of other threads meanwhile are checked as ever.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kestrova {

class LibraryLeaksIgnored {
public:
#if defined(__SANITIZE_ADDRESS__)
    LibraryLeaksIgnored() {
        __lsan_disable();
    }
    ~LibraryLeaksIgnored() {
        __lsan_enable();
    }
#else
    LibraryLeaksIgnored() {}
#endif
    LibraryLeaksIgnored(const LibraryLeaksIgnored&) = delete;
    LibraryLeaksIgnored& operator=(const LibraryLeaksIgnored&) = delete;
};

} // namespace kestrova

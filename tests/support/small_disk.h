#pragma once
// A small file system of a test's own (a tmpfs, mounted as root), so that a disk really
// fills up, runs out of inodes or turns read-only under the program. Unmounted (lazily,
// so an open file cannot keep it) when the object goes away.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace kestrova::test {

class SmallDisk {
public:
    // `options` as mount(8) takes them for tmpfs: "size=64k", "nr_inodes=3".
    SmallDisk(const std::filesystem::path& where, const std::string& options) : m_where(where) {
        std::filesystem::create_directories(where);
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::filesystem::path& Path() const { return m_where; }
    // Turns the mounted file system read-only, as a locked memory card is.
    bool MakeReadOnly() {
        return ::mount(nullptr, m_where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path m_where;
    bool m_mounted = false;
};

} // namespace kestrova::test

// Skips the test where no tmpfs can be mounted (not root); in CI, where the tests run as
// root, that is a failure instead.
#define KESTROVA_REQUIRE_MOUNTED(disk)                                                             \
    do {                                                                                           \
        if (!(disk).Mounted()) {                                                                   \
            if (std::getenv("CI") != nullptr)                                                      \
                FAIL() << "cannot mount a small tmpfs";                                            \
            GTEST_SKIP() << "cannot mount a small tmpfs here";                                     \
        }                                                                                          \
    } while (false)

#pragma once
// Tests that must not pass silently: under continuous integration a missing tool fails the
// test instead of skipping it, and checks of file permissions run as an ordinary user
// even when the tests run as root.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

// True when the environment variable CI is set: the install step has provided every tool
// the tests use, so a missing one is a fault of the run, not a reason to skip.
bool InContinuousIntegration();

// While it lives, file permissions apply to this process as to an ordinary user: the
// effective user and group become `kUnprivilegedId` (nobody/nogroup), which also drops
// root's power to write anywhere, and `tree` (a test's temporary folder) is given to that
// user first so the test can still use it. Not root to begin with: changes nothing.
// Root that cannot give up its rights (no such power here) throws std::runtime_error.
class ScopedUnprivilegedUser {
public:
    static constexpr unsigned kUnprivilegedId = 65534;
    explicit ScopedUnprivilegedUser(const std::filesystem::path& tree);
    ~ScopedUnprivilegedUser();
    ScopedUnprivilegedUser(const ScopedUnprivilegedUser&) = delete;
    ScopedUnprivilegedUser& operator=(const ScopedUnprivilegedUser&) = delete;

private:
    bool m_switched = false;
    std::vector<unsigned> m_groups;
};

} // namespace kestrova::test

// Skips the current test for `message`, except under continuous integration (see
// InContinuousIntegration), where the missing tool fails it.
#define KESTROVA_SKIP_UNLESS_CI(message)                                                           \
    do {                                                                                           \
        if (::kestrova::test::InContinuousIntegration())                                           \
            GTEST_FAIL() << message << " (CI is set: the install step provides it)";               \
        else                                                                                       \
            GTEST_SKIP() << message;                                                               \
    } while (false)

// The same for a tool that needs root (mounting a small file system): skipped when the
// tests do not run as root, failed under continuous integration when they do.
#define KESTROVA_SKIP_UNLESS_CI_AS_ROOT(message)                                                   \
    do {                                                                                           \
        if (::kestrova::test::InContinuousIntegration() && ::geteuid() == 0)                       \
            GTEST_FAIL() << message << " (CI is set and this is root)";                            \
        else                                                                                       \
            GTEST_SKIP() << message;                                                               \
    } while (false)

// Start-up decisions: removable-media mode, the "x###x" writability test and the store
// that follows from the mode.

#include "app/ini_preference_store.h"
#include "app/program_medium.h"
#include "app/registry_preference_store.h"
#include "scoped_env_var.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrova {
namespace {

// Checks the choices made at start-up: whether the program runs in removable-media mode, which
// preference store that mode leads to, and whether a folder can be written to. The mode is forced
// through an environment variable, the store is identified by its dynamic type, and the folder
// checks use real temporary folders.
TEST(RemovableMediaMode, EnvironmentCanDecide) {
    {
        test::ScopedEnvVar forced("KESTROVA_ACTIVE_DISK", "1");
        EXPECT_TRUE(DecideRemovableMediaMode());
    }
    // The guard in the block above has already put the old value back, so the two settings do not
    // overlap.
    test::ScopedEnvVar forced("KESTROVA_ACTIVE_DISK", "0");
    EXPECT_FALSE(DecideRemovableMediaMode());
}

TEST(StartUpPreferenceStore, FollowsTheMode) {
    test::TempDir dir;
    test::ScopedUserEnvironment env(dir.Path());
    auto removable = MakeStartUpPreferenceStore(true);
    ASSERT_NE(dynamic_cast<IniPreferenceStore*>(removable.get()), nullptr);
    // The INI store's text for a value never written, which shows that the new store starts empty.
    EXPECT_EQ(removable->ReadString("Sync"), "x@@@@x");
    auto fixed = MakeStartUpPreferenceStore(false);
    auto* registry = dynamic_cast<RegistryPreferenceStore*>(fixed.get());
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->FilePath(), (dir.Path() / "home/.config/Kestrova/user.reg").string());
}

TEST(FolderWritability, ProbeLeavesNothingBehind) {
    test::TempDir dir;
    EXPECT_TRUE(CanWriteToFolder(dir.Path().string()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(FolderWritability, MissingFolderOrAFileIsNotWritable) {
    test::TempDir dir;
    EXPECT_FALSE(CanWriteToFolder(dir.File("missing")));
    test::WriteFileBytes(dir.Path() / "file", "x");
    EXPECT_FALSE(CanWriteToFolder(dir.File("file")));
}

TEST(FolderWritability, WriteProtectedFolderIsNotWritable) {
    test::TempDir dir;
    // Root ignores permission bits, so the folder below would still be writable without this
    // switch to an ordinary user.
    test::ScopedUnprivilegedUser user(dir.Path());
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    EXPECT_FALSE(CanWriteToFolder(dir.Path().string()));
}

} // namespace
} // namespace kestrova

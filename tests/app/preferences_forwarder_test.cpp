// The process-wide store and the forwarder every part uses, over both stores.

#include "app/ini_preference_store.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "support/test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

// Runs one set of checks over two backing stores by installing each as the process-wide store and
// then working through a Preferences object. A case carries a factory and the text its store gives
// for a value never written, because the two differ there. The fixture installs a new store before
// a test and clears it afterwards. The last test clears the store itself and checks what callers
// see with none installed.
struct StoreCase {
    const char* name;
    std::function<std::unique_ptr<PreferenceStore>(const std::filesystem::path&)> make;
    const char* missingText;
};

class ProcessStore : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override { SetProcessPreferenceStore(GetParam().make(m_dir.Path())); }
    // Runs before the members are destroyed, so the store is uninstalled while its folder and
    // environment still exist.
    void TearDown() override { SetProcessPreferenceStore(nullptr); }
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()};
};

TEST_P(ProcessStore, ForwarderReachesTheInstalledStore) {
    Preferences prefs;
    EXPECT_FALSE(prefs.ReadBool("Sync"));
    EXPECT_EQ(prefs.ReadString("Sync"), GetParam().missingText);
    ASSERT_TRUE(prefs.WriteBool("Sync", true));
    EXPECT_TRUE(ProcessPreferenceStore()->ReadBool("Sync"));
    EXPECT_TRUE(prefs.Exists("Sync"));
    ASSERT_TRUE(prefs.WriteIntValue("DeclinedUpdateDate", 1700000000));
    EXPECT_EQ(prefs.ReadIntOrZero("DeclinedUpdateDate"), 1700000000);
    ASSERT_TRUE(prefs.WriteInt("Minus", -1));
    // ReadInt gives -1 for an absent value, so a stored -1 cannot be told apart from one and comes
    // back as 0 here.
    EXPECT_EQ(prefs.ReadIntOrZero("Minus"), 0) << "-1 reads as missing";
    ASSERT_TRUE(prefs.WriteString("Login", "anna"));
    EXPECT_EQ(prefs.ReadString("Login"), "anna");
    const std::uint8_t bytes[] = {5, 6};
    ASSERT_TRUE(prefs.WriteBinary("Blob", bytes, 2));
    std::uint8_t buffer[2] = {};
    // Goes in as the room in the buffer, so it has to be set before the call.
    std::size_t length = 2;
    ASSERT_TRUE(prefs.ReadBinary("Blob", buffer, length));
    EXPECT_EQ(buffer[1], 6);
}

TEST_P(ProcessStore, LongTextReadsBackWhole) {
    const std::string text(64 + 200, 'L');
    Preferences prefs;
    ASSERT_TRUE(prefs.WriteString("Login", text));
    EXPECT_EQ(prefs.ReadString("Login"), text);
}

INSTANTIATE_TEST_SUITE_P(
    BothStores, ProcessStore,
    ::testing::Values(StoreCase{"registry",
                                [](const std::filesystem::path&) {
                                    return std::make_unique<RegistryPreferenceStore>(
                                        RegistryPreferenceStore::Root::CurrentUser);
                                },
                                ""},
                      StoreCase{"ini",
                                [](const std::filesystem::path& dir) {
                                    return std::make_unique<IniPreferenceStore>(dir.string());
                                },
                                "x@@@@x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessStoreMissing, WithoutAStoreReadsAreMissingAndWritesFail) {
    SetProcessPreferenceStore(nullptr);
    Preferences prefs;
    EXPECT_FALSE(prefs.Exists("Sync"));
    EXPECT_EQ(prefs.ReadInt("Sync"), -1);
    EXPECT_FALSE(prefs.WriteBool("Sync", true));
    // Starts at 4 and must come back as 0, so a caller that looks at the length alone sees no
    // bytes. The buffer can stay uninitialised because nothing reads it.
    std::size_t length = 4;
    std::uint8_t buffer[4];
    EXPECT_FALSE(prefs.ReadBinary("Blob", buffer, length));
    EXPECT_EQ(length, 0u);
}

} // namespace
} // namespace kestrova

// kestrova-cli pref: reading and writing preferences of the start-up store, run as a
// real process.

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// Reads and writes preferences through separate runs of kestrova-cli pref, so a value read back
// has passed through the preference file. Run starts the tool and collects its status and output,
// and UserFile reads the raw file where the stored form matters. The home folder lies in a
// temporary directory, which lets tests prepare the file, a link or an obstacle before the first
// run. Status 1 stands for a failed read or write, 2 for a call that is refused.
class PrefCommand : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // An empty list is allowed and runs plain pref, which the no_key case needs.
    Result Run(const std::vector<std::string>& args) {
        std::vector<std::string> all{"pref"};
        all.insert(all.end(), args.begin(), args.end());
        test::ChildProcess cli((test::BinaryDir() / "src/cli/kestrova-cli").string(), all);
        const int status = cli.Wait();
        return {status, cli.Stdout(), cli.Stderr()};
    }
    std::string UserFile() const {
        return test::ReadFileBytes(m_dir.Path() / "home/.config/Kestrova/user.reg");
    }
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()};
};

// Without an option the value decides its kind: 1 becomes a dword, while 99999999999 is above
// 4294967295 and is kept as text. --text forces quotes around 42, and -7 must come back from its
// 32 bits with its sign.
TEST_F(PrefCommand, WritesAndReadsEachKind) {
    EXPECT_EQ(Run({"Sync", "1"}).status, 0);
    EXPECT_EQ(Run({"Login", "anna \"the\" photographer"}).status, 0);
    EXPECT_EQ(Run({"Code", "42", "--text"}).status, 0);
    EXPECT_EQ(Run({"Minus", "-7", "--int"}).status, 0);
    EXPECT_EQ(Run({"Big", "99999999999"}).status, 0) << "too big for 32 bits: a text";
    EXPECT_NE(UserFile().find("\"Sync\"=dword:00000001\n"), std::string::npos);
    EXPECT_NE(UserFile().find("\"Code\"=\"42\"\n"), std::string::npos);

    EXPECT_EQ(Run({"Sync"}).out, "1\n");
    EXPECT_EQ(Run({"Login"}).out, "anna \"the\" photographer\n");
    EXPECT_EQ(Run({"Minus"}).out, "-7\n");
    EXPECT_EQ(Run({"Big"}).out, "99999999999\n");
}

TEST_F(PrefCommand, BytesPrintAsHex) {
    std::filesystem::create_directories(m_dir.Path() / "home/.config/Kestrova");
    // The file is written by hand to get a value of bytes. They print without separators and keep
    // leading zeros, so 00,1f,ff gives 001fff.
    test::WriteFileBytes(m_dir.Path() / "home/.config/Kestrova/user.reg",
                         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                         "\"Window\"=hex:00,1f,ff\n");
    EXPECT_EQ(Run({"Window"}).out, "001fff\n");
}

TEST_F(PrefCommand, WritingThroughASymbolicLinkWritesItsTarget) {
    // The preference file kept with the user's other settings and linked in, before the
    // program has written it once.
    const auto config = m_dir.Path() / "home/.config/Kestrova";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(m_dir.Path() / "dotfiles");
    // A relative link is resolved from the folder that holds it, so three steps up from
    // home/.config/Kestrova reach the temporary directory. The target doesn't exist yet, so the
    // first write has to create it.
    std::filesystem::create_symlink("../../../dotfiles/kestrova.reg", config / "user.reg");
    ASSERT_EQ(Run({"Sync", "1"}).status, 0);
    ASSERT_EQ(Run({"Login", "anna"}).status, 0);
    // Renaming a new file over user.reg would replace the link with a plain file and leave the
    // target behind.
    EXPECT_TRUE(std::filesystem::is_symlink(config / "user.reg"));
    const std::string target = test::ReadFileBytes(m_dir.Path() / "dotfiles/kestrova.reg");
    // The first value must survive the second write, which starts from the existing target.
    EXPECT_NE(target.find("\"Sync\"=dword:00000001\n"), std::string::npos) << target;
    EXPECT_NE(target.find("\"Login\"=\"anna\"\n"), std::string::npos) << target;
    EXPECT_EQ(Run({"Sync"}).out, "1\n");
}

TEST_F(PrefCommand, MissingKeyPrintsNothingAndFails) {
    const Result result = Run({"Never"});
    // The status tells a missing key apart from one that holds an empty text.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};
class PrefUsage : public PrefCommand, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(PrefUsage, IsRefusedWithStatus2) {
    const Result result = Run(GetParam().args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("Usage: kestrova-cli pref"), std::string::npos);
}

// 4294967296 is 2^32, one more than 32 bits can hold. With --int it is refused, whereas a number
// too big without an option is stored as text.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefUsage,
    ::testing::Values(UsageCase{"no_key", {}},
                      UsageCase{"int_too_big", {"Sync", "4294967296", "--int"}},
                      UsageCase{"both_kinds", {"Sync", "1", "--int", "--text"}},
                      UsageCase{"kind_without_value", {"Sync", "--text"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefCommand, UnwritableStoreFailsNamingTheFile) {
    // A plain file stands where the folder should be, so user.reg can't be created, even for a
    // user whom permissions would not stop.
    test::WriteFileBytes(m_dir.Path() / "home/.config/Kestrova", "a file, not a folder");
    const Result result = Run({"Sync", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Kestrova/user.reg"), std::string::npos) << result.err;
}

TEST_F(PrefCommand, ActiveDiskUsesPrefsIniBesideTheProgram) {
    // Only the mode is forced; the INI file would land beside the built program, so the
    // test reads and never writes.
    setenv("KESTROVA_ACTIVE_DISK", "1", 1);
    const Result result = Run({"SurelyNotThere"});
    unsetenv("KESTROVA_ACTIVE_DISK");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
}

} // namespace
} // namespace kestrova

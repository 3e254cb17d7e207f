// The typed key file: values of each kind, the REGEDIT4 text form, escaping, damaged
// files, atomic rewrites and the two roots.

#include "app/registry_preference_store.h"
#include "scoped_env_var.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

using Root = RegistryPreferenceStore::Root;
using Kind = RegistryPreferenceStore::Kind;

// Exercises the registry-style store against a real file under a temporary home folder. Tests
// either write through the store and compare the raw bytes, or plant raw bytes and check what the
// typed reads make of them. The fixture holds the folder, the redirected environment, the expected
// path and a store for the user's root. Derived fixtures add tables of damaged lines and of
// awkward texts, and the last tests turn to the machine-wide root.
class RegistryStore : public ::testing::Test {
protected:
    test::TempDir m_dir;
    test::ScopedUserEnvironment m_env{m_dir.Path()};
    std::string m_file = (m_dir.Path() / "home/.config/Kestrova/user.reg").string();
    // Declared after m_env so that the temporary home is in place before the store is built; the
    // other way round it could pick up the real user's file.
    RegistryPreferenceStore m_store{Root::CurrentUser};

    // Goes round the store, so a test can plant content the store would not write itself. The
    // folder is made first because no store write may have happened yet.
    void WriteRaw(const std::string& bytes) {
        std::filesystem::create_directories(m_dir.Path() / "home/.config/Kestrova");
        test::WriteFileBytes(m_file, bytes);
    }
    std::string Raw() { return test::ReadFileBytes(m_file); }
};

TEST_F(RegistryStore, WritesTheRegedit4FormInTheUsersConfigFolder) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0xff};
    ASSERT_TRUE(m_store.WriteString("Login", "anna"));
    ASSERT_TRUE(m_store.WriteInt("DeclinedUpdateDate", 42));
    ASSERT_TRUE(m_store.WriteBinary("Window", bytes, sizeof bytes));
    EXPECT_EQ(m_store.FilePath(), m_file);
    // Values stand in the order they were written. The number 42 is hex 2a, padded to eight
    // digits, and bytes are two digits each with commas between them.
    EXPECT_EQ(Raw(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                     "\"Login\"=\"anna\"\n\"DeclinedUpdateDate\"=dword:0000002a\n"
                     "\"Window\"=hex:01,02,ff\n");
}

TEST_F(RegistryStore, EachKindReadsOnlyAsItself) {
    const std::uint8_t bytes[] = {7, 8};
    ASSERT_TRUE(m_store.WriteString("Text", "1"));
    // A negative number has to survive a form made of eight hex digits; as a 32-bit pattern, -5 is
    // fffffffb.
    ASSERT_TRUE(m_store.WriteInt("Number", -5));
    ASSERT_TRUE(m_store.WriteBinary("Bytes", bytes, 2));

    EXPECT_EQ(m_store.ReadInt("Text"), -1); // a text "1" is the wrong kind
    EXPECT_FALSE(m_store.ReadBool("Text"));
    EXPECT_EQ(m_store.ReadString("Number"), "");
    EXPECT_EQ(m_store.ReadInt("Number"), -5);
    EXPECT_EQ(m_store.ReadInt("Bytes"), -1);
    std::uint8_t buffer[4] = {};
    std::size_t length = sizeof buffer;
    EXPECT_FALSE(m_store.ReadBinary("Number", buffer, length));
    EXPECT_EQ(length, 0u);
    // The failed read above set the length to 0, so the room in the buffer must be stated again
    // before the next call.
    length = sizeof buffer;
    ASSERT_TRUE(m_store.ReadBinary("Bytes", buffer, length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(m_store.KindOf("Text"), Kind::Text);
    EXPECT_EQ(m_store.KindOf("Number"), Kind::Number);
    EXPECT_EQ(m_store.KindOf("Bytes"), Kind::Bytes);
    EXPECT_EQ(m_store.KindOf("Never"), Kind::Missing);
}

TEST_F(RegistryStore, NeverWrittenKeyReadsAsMissing) {
    EXPECT_FALSE(m_store.Exists("Sync"));
    EXPECT_FALSE(m_store.ReadBool("Sync"));
    EXPECT_EQ(m_store.ReadString("Sync"), "");
    EXPECT_EQ(m_store.ReadInt("Sync"), -1);
    EXPECT_EQ(m_store.ReadIntOrZero("Sync"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_file)) << "reading must not create the file";
}

TEST_F(RegistryStore, TooSmallBufferGivesFalseWithoutCopying) {
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(m_store.WriteBinary("Bytes", bytes, 3));
    std::uint8_t buffer[2] = {9, 9};
    // The value has three bytes and the buffer room for two. The nines show that not even the part
    // that fits is copied, and the returned length lets a caller retry with enough room.
    std::size_t length = 2;
    EXPECT_FALSE(m_store.ReadBinary("Bytes", buffer, length));
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(length, 3u) << "tells the size needed";
}

TEST_F(RegistryStore, EmptyByteValueRoundTrips) {
    ASSERT_TRUE(m_store.WriteBinary("Empty", nullptr, 0));
    std::size_t length = 0;
    // A null buffer is accepted when there is nothing to copy. The result is true, which sets an
    // empty value apart from a missing one, where the read gives false.
    EXPECT_TRUE(m_store.ReadBinary("Empty", nullptr, length));
    EXPECT_EQ(length, 0u);
}

TEST_F(RegistryStore, RewritingAValueKeepsEverythingElse) {
    WriteRaw("REGEDIT4\n\n; a comment someone added\n[HKEY_CURRENT_USER\\Software\\Other]\n"
             "\"Login\"=\"not ours\"\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
             "\"A\"=\"1\"\n\"Sync\"=dword:00000000\ngarbage line\n\"Z\"=\"2\"\n");
    // The new line takes the old one's place between "A" and the garbage line, and it carries the
    // spelling used in this call, "sync" rather than "Sync".
    ASSERT_TRUE(m_store.WriteBool("sync", true)); // names match ignoring case
    EXPECT_EQ(Raw(), "REGEDIT4\n\n; a comment someone added\n[HKEY_CURRENT_USER\\Software\\Other]\n"
                     "\"Login\"=\"not ours\"\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n"
                     "\"A\"=\"1\"\n\"sync\"=dword:00000001\ngarbage line\n\"Z\"=\"2\"\n");
    EXPECT_EQ(m_store.ReadString("Login"), "") << "another key's value is not ours";
    ASSERT_TRUE(m_store.WriteString("New", "x"));
    // A name not yet in the section is added after the section's last line, so existing lines keep
    // their order.
    EXPECT_NE(Raw().find("\"Z\"=\"2\"\n\"New\"=\"x\"\n"), std::string::npos);
}

TEST_F(RegistryStore, ReadsLongHexValuesContinuedOverLinesAndWindowsLineEnds) {
    // The backslash at the end of the first hex line joins it to the next, whose leading spaces
    // are skipped, giving 01,02,03,04. In the quoted path, a doubled backslash stands for a single
    // one.
    WriteRaw("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kestrova]\r\n"
             "\"Long\"=hex:01,02,\\\r\n  03,04\r\n\"Path\"=\"C:\\\\Photos\\\\\"\r\n");
    auto bytes = m_store.ReadBytes("Long");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(m_store.ReadString("Path"), "C:\\Photos\\");
    ASSERT_TRUE(m_store.WriteInt("Sync", 1));
    EXPECT_NE(Raw().find("\"Sync\"=dword:00000001\r\n"), std::string::npos)
        << "a file with CR LF line ends keeps them";
}

// One broken line for the value "K". The test puts it alone in the store's own section, so nothing
// else in the file can supply a value.
struct DamagedCase {
    const char* name;
    const char* valueLine;
};
class RegistryDamagedValue : public RegistryStore,
                             public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(RegistryDamagedValue, ReadsAsMissingAndIsNeverTruncatedByReading) {
    const std::string content =
        std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n") +
        GetParam().valueLine + "\n";
    WriteRaw(content);
    EXPECT_FALSE(m_store.Exists("K"));
    EXPECT_EQ(m_store.ReadInt("K"), -1);
    EXPECT_EQ(m_store.ReadString("K"), "");
    EXPECT_FALSE(m_store.ReadBool("K"));
    // Compared after all the reads, so a read that repaired or dropped the damaged line would show
    // up here.
    EXPECT_EQ(Raw(), content);
}

// Most cases miss a valid form by a little: nine hex digits are one more than a 32-bit number can
// hold, and "01,2" ends in half a byte. In this format "=-" asks for a value to be deleted, so it
// supplies none.
INSTANTIATE_TEST_SUITE_P(Table, RegistryDamagedValue,
                         ::testing::Values(DamagedCase{"unclosed_text", "\"K\"=\"abc"},
                                           DamagedCase{"text_then_junk", "\"K\"=\"abc\" junk"},
                                           DamagedCase{"dword_not_hex", "\"K\"=dword:0000zz01"},
                                           DamagedCase{"dword_too_long", "\"K\"=dword:123456789"},
                                           DamagedCase{"dword_empty", "\"K\"=dword:"},
                                           DamagedCase{"hex_odd_digit", "\"K\"=hex:01,2"},
                                           DamagedCase{"hex_trailing_comma", "\"K\"=hex:01,"},
                                           DamagedCase{"unknown_type", "\"K\"=qword:01"},
                                           DamagedCase{"delete_marker", "\"K\"=-"},
                                           DamagedCase{"no_equals", "\"K\" dword:00000001"},
                                           DamagedCase{"unquoted_name", "K=dword:00000001"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStore, NewValueIsNotSwallowedByADanglingContinuation) {
    // The hex line ends in a backslash with nothing after it. A line simply appended would be read
    // as the rest of "X", so the write has to keep the new value apart from it.
    WriteRaw("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n\"X\"=hex:01,\\\n");
    ASSERT_TRUE(m_store.WriteString("New", "value"));
    EXPECT_EQ(m_store.ReadString("New"), "value");
}

TEST_F(RegistryStore, ValueOfAnotherTypeExistsButReadsAsNoKind) {
    // Unlike the damaged lines above, this one is well formed but has a type the store does not
    // offer. It therefore counts as existing, while the typed reads answer as if it were missing.
    WriteRaw("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n\"K\"=hex(2):41,00\n");
    EXPECT_TRUE(m_store.Exists("K"));
    EXPECT_EQ(m_store.KindOf("K"), Kind::Other);
    EXPECT_EQ(m_store.ReadInt("K"), -1);
    EXPECT_EQ(m_store.ReadString("K"), "");
}

TEST_F(RegistryStore, FileThatIsNotAKeyFileIsNeitherReadNorOverwritten) {
    const std::string foreign = "[prefs]\nSync=1\n";
    WriteRaw(foreign);
    EXPECT_FALSE(m_store.Exists("Sync"));
    // The file lacks the key file's header line, so the write is refused rather than replacing
    // content that belongs to something else. The error text names the header that was expected.
    EXPECT_FALSE(m_store.WriteInt("Sync", 1));
    EXPECT_NE(m_store.LastError().find("REGEDIT4"), std::string::npos);
    EXPECT_EQ(Raw(), foreign);
}

TEST_F(RegistryStore, LastLineOfANameWinsAndAWriteLeavesOneLine) {
    // "K" and "k" are one name, since case is ignored, so the later line's 2 is the value. The
    // write then has to remove both lines; if one stayed behind, the name would still be there
    // twice.
    WriteRaw("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n\"K\"=dword:00000001\n"
             "\"k\"=dword:00000002\n");
    EXPECT_EQ(m_store.ReadInt("K"), 2);
    ASSERT_TRUE(m_store.WriteInt("K", 3));
    EXPECT_EQ(Raw(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrova]\n\"K\"=dword:00000003\n");
}

// The text is a std::string rather than a pointer because one case contains a zero byte, which
// would end a C string early.
struct TextCase {
    const char* name;
    std::string text;
};
class RegistryTextRoundTrip : public RegistryStore,
                              public ::testing::WithParamInterface<TextCase> {};

TEST_P(RegistryTextRoundTrip, AsValueAndAsName) {
    const std::string& text = GetParam().text;
    ASSERT_TRUE(m_store.WriteString("Value", text));
    EXPECT_EQ(m_store.ReadString("Value"), text);
    // The empty text is tried as a value but not as a name.
    if (!text.empty()) {
        ASSERT_TRUE(m_store.WriteInt(text, 7));
        EXPECT_EQ(m_store.ReadInt(text), 7);
        EXPECT_EQ(m_store.ReadString("Value"), text) << "the other value is untouched";
    }
    // One value per line, whatever the text holds.
    const std::string raw = Raw();
    // The header, the blank line, the section and "Value" make four line ends, and the value named
    // by the text adds a fifth. A line break written unescaped would raise the count.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), text.empty() ? 4 : 5);
}

// All 256 byte values in order, including zero, quotes, backslash and both line-end characters.
// The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
// end.
std::string AllBytes() {
    std::string text;
    for (int c = 0; c < 256; ++c)
        text += static_cast<char>(c);
    return text;
}

// These texts would break the file if written as they are: a final backslash would escape the
// closing quote, and the section lookalike would start a line that reads as a header.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryTextRoundTrip,
    ::testing::Values(TextCase{"empty", ""}, TextCase{"quotes", "say \"cheese\""},
                      TextCase{"backslashes", "C:\\Photos\\"},
                      TextCase{"trailing_backslash", "ends with \\"},
                      TextCase{"escape_lookalike", "\\n is not a line break, \\x41 neither"},
                      TextCase{"line_breaks", "one\ntwo\r\nthree"},
                      TextCase{"section_lookalike", "x\n[HKEY_CURRENT_USER\\Software\\Kestrova]"},
                      TextCase{"utf8", "Fotos \xC3\xA9t\xC3\xA9 \xE2\x84\xA2"},
                      TextCase{"long", std::string(5000, 'w')}, TextCase{"every_byte", AllBytes()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStore, TwoStoresOnOneFileSeeEachOthersWrites) {
    RegistryPreferenceStore other(Root::CurrentUser);
    ASSERT_TRUE(m_store.WriteString("A", "1"));
    // This store was created before "A" was written. Its write must start from the file as it is
    // now, because a rewrite from an older copy would drop "A".
    ASSERT_TRUE(other.WriteString("B", "2"));
    EXPECT_EQ(m_store.ReadString("B"), "2");
    EXPECT_EQ(other.ReadString("A"), "1");
}

TEST_F(RegistryStore, RewriteLeavesNoTemporaryFilesAndKeepsPrivateMode) {
    ASSERT_TRUE(m_store.WriteInt("A", 1));
    // The second write replaces a file that already exists, which is a different case from
    // creating it. The folder must then hold the key file alone, readable and writable by its
    // owner and nobody else.
    ASSERT_TRUE(m_store.WriteInt("A", 2));
    int files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(m_dir.Path() / "home/.config/Kestrova"))
        ++files;
    EXPECT_EQ(files, 1);
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStore, WriteThatCannotBeMadeFailsAndChangesNothing) {
    // A file where the folder should be: no folder can be made, even by root.
    test::WriteFileBytes(m_dir.Path() / "home/.config/Kestrova", "not a folder");
    RegistryPreferenceStore store(Root::CurrentUser);
    EXPECT_FALSE(store.WriteInt("Sync", 1));
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_EQ(test::ReadFileBytes(m_dir.Path() / "home/.config/Kestrova"), "not a folder");
}

TEST_F(RegistryStore, LocalMachineRootUsesTheFirstAbsoluteConfigDir) {
    const auto machineDir = m_dir.Path() / "etc-xdg";
    // The relative entry is skipped, and the first absolute one wins over the later /etc/xdg.
    test::ScopedEnvVar dirs("XDG_CONFIG_DIRS",
                            "relative/ignored:" + machineDir.string() + ":/etc/xdg");
    RegistryPreferenceStore machine(Root::LocalMachine);
    EXPECT_EQ(machine.FilePath(), (machineDir / "Kestrova/machine.reg").string());
    ASSERT_TRUE(machine.WriteBool("AutoUpdateDisabled", true));
    EXPECT_EQ(test::ReadFileBytes(machine.FilePath()),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Kestrova]\n"
              "\"AutoUpdateDisabled\"=dword:00000001\n");
    EXPECT_FALSE(m_store.Exists("AutoUpdateDisabled")) << "the user's root is separate";
}

TEST_F(RegistryStore, LocalMachineRootDefaultsToEtcXdg) {
    test::ScopedEnvVar dirs("XDG_CONFIG_DIRS", nullptr);
    // Asks for the path without writing, so the test does not touch the real system folder.
    EXPECT_EQ(RegistryPreferenceStore::DefaultFilePath(Root::LocalMachine),
              "/etc/xdg/Kestrova/machine.reg");
}

TEST_F(RegistryStore, LocalMachineWriteByAnOrdinaryUserFails) {
    const auto machineDir = m_dir.Path() / "etc-xdg/Kestrova";
    std::filesystem::create_directories(machineDir);
    test::ScopedUnprivilegedUser user(m_dir.Path());
    std::filesystem::permissions(machineDir, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // The path is given outright, so the environment does not choose it. The folder was made
    // before the switch of user and now lacks write permission, so the file cannot be created in
    // it.
    RegistryPreferenceStore machine(Root::LocalMachine, (machineDir / "machine.reg").string());
    EXPECT_FALSE(machine.WriteBool("AutoUpdateDisabled", true));
    EXPECT_FALSE(machine.ReadBool("AutoUpdateDisabled"));
}

} // namespace
} // namespace kestrova

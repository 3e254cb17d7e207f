// prefs.ini: the profile functions' reading rules, the byte form with its sum, and
// rewrites that keep every other line.

#include "app/ini_preference_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// Each test has prefs.ini in a temporary folder of its own. WriteRaw and Raw go past the store, so
// a test can set the exact bytes it reads and check the exact bytes it leaves. The store is built
// before WriteRaw fills the file, so its reads must see what the file holds now. m_dir stays above
// m_store, which is built from its path.
class IniStore : public ::testing::Test {
protected:
    test::TempDir m_dir;
    IniPreferenceStore m_store{m_dir.Path().string()};
    std::string File() const { return m_dir.File("prefs.ini"); }
    void WriteRaw(const std::string& bytes) { test::WriteFileBytes(File(), bytes); }
    std::string Raw() const { return test::ReadFileBytes(File()); }
};

TEST_F(IniStore, FileIsPrefsIniInTheGivenFolder) {
    EXPECT_EQ(m_store.FilePath(), File());
    ASSERT_TRUE(m_store.WriteInt("Sync", 1));
    ASSERT_TRUE(m_store.WriteString("Login", "anna"));
    // The first write creates both the file and its section; later keys follow in the order they
    // are written.
    EXPECT_EQ(Raw(), "[prefs]\nSync=1\nLogin=anna\n");
}

TEST_F(IniStore, NeverWrittenKeyReadsAsMissingText) {
    EXPECT_FALSE(m_store.Exists("Sync"));
    EXPECT_EQ(m_store.ReadString("Sync"), "x@@@@x");
    // A stored -1 reads the same, so only Exists can tell a missing key from that number.
    EXPECT_EQ(m_store.ReadInt("Sync"), -1);
    EXPECT_FALSE(m_store.ReadBool("Sync"));
    EXPECT_EQ(m_store.ReadIntOrZero("Sync"), 0);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(IniStore, HasNoTypes) {
    // The file holds text only, and the reading method decides what it means: a "1" written as
    // text is also the number 1 and true.
    ASSERT_TRUE(m_store.WriteString("Sync", "1"));
    EXPECT_EQ(m_store.ReadInt("Sync"), 1);
    EXPECT_TRUE(m_store.ReadBool("Sync"));
    ASSERT_TRUE(m_store.WriteInt("Count", -42));
    EXPECT_EQ(m_store.ReadString("Count"), "-42");
}

TEST_F(IniStore, WriteBoolStoresOneOrZero) {
    ASSERT_TRUE(m_store.WriteBool("A", true));
    ASSERT_TRUE(m_store.WriteBool("B", false));
    EXPECT_EQ(Raw(), "[prefs]\nA=1\nB=0\n");
    EXPECT_TRUE(m_store.ReadBool("A"));
    EXPECT_FALSE(m_store.ReadBool("B"));
    EXPECT_TRUE(m_store.Exists("B"));
}

struct ExistsCase {
    const char* name;
    const char* line;
    bool exists;
};
class IniExists : public IniStore, public ::testing::WithParamInterface<ExistsCase> {};

// The marker has six characters, so a seventh is enough to tell it from a longer value: "x@@@@xyz"
// is cut to "x@@@@xy" and counts as present. A value that is exactly the marker cannot be told
// from a missing key, while an empty value does exist.
TEST_P(IniExists, ComparesTheFirstSevenCharactersWithTheMarker) {
    WriteRaw(std::string("[prefs]\n") + GetParam().line + "\n");
    EXPECT_EQ(m_store.Exists("K"), GetParam().exists);
}

INSTANTIATE_TEST_SUITE_P(Table, IniExists,
                         ::testing::Values(ExistsCase{"plain", "K=1", true},
                                           ExistsCase{"empty_value", "K=", true},
                                           ExistsCase{"marker_itself", "K=x@@@@x", false},
                                           ExistsCase{"marker_and_more", "K=x@@@@xyz", true},
                                           ExistsCase{"no_equals", "K", false},
                                           ExistsCase{"other_key", "KK=1", false},
                                           ExistsCase{"commented", ";K=1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    const char* file;
    const char* text; // ReadString("Key")
    int number;       // ReadInt("Key")
};
class IniRead : public IniStore, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniRead, FollowsTheProfileFunctions) {
    WriteRaw(GetParam().file);
    EXPECT_EQ(m_store.ReadString("Key"), GetParam().text);
    EXPECT_EQ(m_store.ReadInt("Key"), GetParam().number);
    EXPECT_EQ(Raw(), GetParam().file) << "reading never changes the file";
}

// Text loses the blanks around it and then one matching pair of quotes; a lone quote stays. A
// number ends at the first character that does not fit, so "42abc" gives 42 and "abc" gives 0,
// while an empty value gives -1 like a missing key. The hex prefix counts in lower case only:
// "0x1F" is 16 + 15 = 31, but "0X1F" ends at the X and gives 0. 4294967295 is 2^32 - 1 and wraps
// to -1.
INSTANTIATE_TEST_SUITE_P(
    Table, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[prefs]\nKey=12\n", "12", 12},
        ReadCase{"names_ignore_case", "[PREFS]\nkey=12\n", "12", 12},
        ReadCase{"blanks_around", "  [ prefs ]  \n  Key   =   12  \n", "12", 12},
        ReadCase{"first_line_wins", "[prefs]\nKey=1\nKey=2\n", "1", 1},
        ReadCase{"first_section_wins", "[prefs]\nKey=1\n[prefs]\nKey=2\n", "1", 1},
        ReadCase{"other_section", "[other]\nKey=1\n", "x@@@@x", -1},
        ReadCase{"before_any_section", "Key=1\n[prefs]\n", "x@@@@x", -1},
        ReadCase{"garbage_lines_skipped", "\x01\x02junk\n[prefs]\nnonsense\nKey=5\n", "5", 5},
        ReadCase{"crlf", "[prefs]\r\nKey=7\r\n", "7", 7},
        ReadCase{"no_final_line_end", "[prefs]\nKey=7", "7", 7},
        ReadCase{"quotes_removed", "[prefs]\nKey=\"a b\"\n", "a b", 0},
        ReadCase{"single_quotes_removed", "[prefs]\nKey='9'\n", "9", 9},
        ReadCase{"unmatched_quote_kept", "[prefs]\nKey=\"a\n", "\"a", 0},
        ReadCase{"equals_in_value", "[prefs]\nKey=a=b\n", "a=b", 0},
        ReadCase{"empty_value", "[prefs]\nKey=\n", "", -1},
        ReadCase{"letters", "[prefs]\nKey=abc\n", "abc", 0},
        ReadCase{"digits_then_letters", "[prefs]\nKey=42abc\n", "42abc", 42},
        ReadCase{"negative", "[prefs]\nKey=-17\n", "-17", -17},
        ReadCase{"plus", "[prefs]\nKey=+17\n", "+17", 17},
        ReadCase{"hex", "[prefs]\nKey=0x1F\n", "0x1F", 31},
        ReadCase{"binary", "[prefs]\nKey=0b101\n", "0b101", 5},
        ReadCase{"octal", "[prefs]\nKey=0o17\n", "0o17", 15},
        ReadCase{"upper_hex_prefix_is_zero", "[prefs]\nKey=0X1F\n", "0X1F", 0},
        ReadCase{"wraps_like_32_bits", "[prefs]\nKey=4294967295\n", "4294967295", -1},
        ReadCase{"long_text_whole",
                 "[prefs]\nKey=This value is longer than sixty-three characters, and it is "
                 "read back whole.\n",
                 "This value is longer than sixty-three characters, and it is read back whole.",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Names match in any case, and the line found keeps its own spelling: writing "Key" turns
// "KEY=old" into "KEY=new" under "[Prefs]". The same key under [window] must stay untouched.
TEST_F(IniStore, WritesKeepOtherSectionsAndLines) {
    const std::string before = "; written by hand\n[window]\nKey=other\n\n[Prefs]\nA=1\n"
                               "garbage\nKEY=old\n\n[tail]\nB=2\n";
    WriteRaw(before);
    ASSERT_TRUE(m_store.WriteString("Key", "new"));
    EXPECT_EQ(Raw(), "; written by hand\n[window]\nKey=other\n\n[Prefs]\nA=1\n"
                     "garbage\nKEY=new\n\n[tail]\nB=2\n");
    // A new key goes after the section's last filled line, before the blank line that sets off the
    // next section.
    ASSERT_TRUE(m_store.WriteInt("Added", 3));
    EXPECT_EQ(Raw(), "; written by hand\n[window]\nKey=other\n\n[Prefs]\nA=1\n"
                     "garbage\nKEY=new\nAdded=3\n\n[tail]\nB=2\n");
}

TEST_F(IniStore, AddsTheSectionToAFileWithout) {
    WriteRaw("[other]\nA=1");
    ASSERT_TRUE(m_store.WriteInt("Sync", 1));
    // The last line had no line end, so one is added first; without it the new section's header
    // would run into "A=1".
    EXPECT_EQ(Raw(), "[other]\nA=1\n\n[prefs]\nSync=1\n");
}

struct TextCase {
    const char* name;
    std::string text;
};
class IniTextRoundTrip : public IniStore, public ::testing::WithParamInterface<TextCase> {};

// The reader trims blanks and removes a pair of quotes, so the writer has to protect values that
// begin or end with them. Otherwise "  padded  " would come back without its blanks and "'q'" as a
// bare q.
TEST_P(IniTextRoundTrip, ReadsBackWhatWasWritten) {
    ASSERT_TRUE(m_store.WriteString("Key", GetParam().text));
    EXPECT_EQ(m_store.ReadString("Key"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, IniTextRoundTrip,
                         ::testing::Values(TextCase{"empty", ""},
                                           TextCase{"blanks_at_ends", "  padded  "},
                                           TextCase{"quoted", "\"quoted\""},
                                           TextCase{"single_quoted", "'q'"},
                                           TextCase{"one_quote", "\""}, TextCase{"percent", "100%"},
                                           TextCase{"section_lookalike", "[prefs]"},
                                           TextCase{"utf8", "\xC3\xA9t\xC3\xA9"},
                                           TextCase{"long", std::string(3000, 'z')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniStore, RefusesWhatALineCannotHold) {
    WriteRaw("[prefs]\nLogin=anna\n");
    // Written as it is, this value would become two lines, and the second would switch logging on.
    EXPECT_FALSE(m_store.WriteString("Login", "x\nEnableLogging=1"));
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    EXPECT_FALSE(m_store.WriteString("Login", std::string("a\0b", 3)));
    // None of these names could be found again: an equals sign would end the name early, a leading
    // blank is trimmed on reading, and "[prefs]" would look like a section header.
    EXPECT_FALSE(m_store.WriteString("Bad=Key", "1"));
    EXPECT_FALSE(m_store.WriteString(" Padded", "1"));
    EXPECT_FALSE(m_store.WriteString("[prefs]", "1"));
    EXPECT_FALSE(m_store.WriteString("", "1"));
    EXPECT_FALSE(m_store.LastError().empty());
    // A refused write leaves the old value in place.
    EXPECT_EQ(Raw(), "[prefs]\nLogin=anna\n");
    EXPECT_FALSE(m_store.ReadBool("EnableLogging"));
}

// The sum is cut to its low byte, so 0x1AB is stored as AB, two digits after those of the data.
// The digits are written in upper case, though lower case is read as well.
TEST_F(IniStore, BinaryIsHexDigitsAndASum) {
    const std::uint8_t bytes[] = {0x01, 0xab, 0xff};
    ASSERT_TRUE(m_store.WriteBinary("Blob", bytes, 3));
    EXPECT_EQ(Raw(), "[prefs]\nBlob=01ABFFAB\n"); // 1 + 171 + 255 = 427 = 0x1ab
    std::uint8_t buffer[3] = {};
    // Goes in as the size the caller expects, which has to equal the stored size.
    std::size_t length = 3;
    ASSERT_TRUE(m_store.ReadBinary("Blob", buffer, length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3),
              std::vector<std::uint8_t>(bytes, bytes + 3));
}

struct BinaryCase {
    const char* name;
    const char* value;
    std::size_t length;
    bool ok;
};
class IniBinaryRead : public IniStore, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(IniBinaryRead, TrueOnlyWhenLengthAndSumMatch) {
    WriteRaw(std::string("[prefs]\nBlob=") + GetParam().value + "\n");
    // The fill value is not the first byte of a block in the table, so a read that stored
    // something before failing would show.
    std::uint8_t buffer[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    std::size_t length = GetParam().length;
    EXPECT_EQ(m_store.ReadBinary("Blob", buffer, length), GetParam().ok);
    // The length stays as the caller set it, after a failed read too.
    EXPECT_EQ(length, GetParam().length);
    if (!GetParam().ok) {
        EXPECT_EQ(buffer[0], 0xee) << "a failed read leaves the buffer alone";
    }
}

// In the good rows 01 + 02 + FF is 258 = 0x102, so the sum byte is 02. A block of n bytes takes 2
// * (n + 1) digits, 8 for three bytes. Asking for two or four bytes therefore fails rather than
// giving a part or padding, and "00" is a whole empty block with the sum 0, while "1" is not even
// one byte.
INSTANTIATE_TEST_SUITE_P(Table, IniBinaryRead,
                         ::testing::Values(BinaryCase{"good", "0102FF02", 3, true},
                                           BinaryCase{"lower_case_digits", "0102ff02", 3, true},
                                           BinaryCase{"empty_block", "00", 0, true},
                                           BinaryCase{"wrong_sum", "0102FF03", 3, false},
                                           BinaryCase{"asked_for_fewer", "0102FF02", 2, false},
                                           BinaryCase{"asked_for_more", "0102FF02", 4, false},
                                           BinaryCase{"not_hex", "01G2FF02", 3, false},
                                           BinaryCase{"odd_length", "0102FF0", 3, false},
                                           BinaryCase{"plain_number", "1", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The store does not create its folder. Building it on a missing one still works, and the failure
// shows only at the first write, as false with a text in LastError.
TEST_F(IniStore, MissingFolderMakesWritesFail) {
    IniPreferenceStore store(m_dir.File("no/such/folder"));
    EXPECT_FALSE(store.WriteInt("Sync", 1));
    EXPECT_FALSE(store.LastError().empty());
}

} // namespace
} // namespace kestrova

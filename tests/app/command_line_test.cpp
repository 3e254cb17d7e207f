#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

struct Case {
    const char* name;
    std::string line;
    CommandLineKind kind;
    std::string text;
};
class ParseCommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCommandLineTable, Parses) {
    const CommandLineRequest request = ParseCommandLine(GetParam().line);
    EXPECT_EQ(request.kind, GetParam().kind);
    EXPECT_EQ(request.text, GetParam().text);
}

using K = CommandLineKind;
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineTable,
    ::testing::Values(Case{"empty", "", K::None, ""}, Case{"other_words", "--foo bar", K::None, ""},
                      Case{"import_trimmed", "/import:  /home/a/My Photos  ", K::ImportFolder,
                           "/home/a/My Photos"},
                      Case{"view_only_spaces", "/view:   ", K::ViewPhoto, ""},
                      Case{"import_wins_and_keeps_view", "/view:/a.jpg /import:/b /view:/c.jpg",
                           K::ImportFolder, "/b /view:/c.jpg"},
                      Case{"view", "/view:/p/IMG_1.JPG", K::ViewPhoto, "/p/IMG_1.JPG"},
                      Case{"case_counts", "/IMPORT:/x", K::None, ""},
                      Case{"quotes_kept", "/import:\"/a b\"", K::ImportFolder, "\"/a b\""},
                      Case{"keyword_inside_a_word", "prefix/import:/x", K::ImportFolder, "/x"},
                      Case{"tabs_and_newlines_trimmed", "/import:\t/x\n\r", K::ImportFolder, "/x"},
                      Case{"non_ascii_kept", "/view:/fotos/\xC3\xA9t\xC3\xA9.jpg", K::ViewPhoto,
                           "/fotos/\xC3\xA9t\xC3\xA9.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinCommandLine, JoinsTheArgumentsAfterTheProgramName) {
    const char* argv[] = {"/usr/bin/kestrova", "/import:/home/a/My", "Photos"};
    EXPECT_EQ(JoinCommandLine(3, argv), "/import:/home/a/My Photos");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

} // namespace
} // namespace kestrova

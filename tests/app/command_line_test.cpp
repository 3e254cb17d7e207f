/*
 * Checks both halves of the way from program arguments to a request: the arguments become one line
 * of text, and the parser turns that line into a kind and a text. The table feeds the parser
 * alone, the tests after it build lines from argument arrays, and the last check sends a built
 * line through the parser. The choice between viewing and importing depends on what is on disk, so
 * that test makes real files and moves the process into their folder.
 */
#include "app/command_line.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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
// An import keyword wins even when a view keyword stands before it, and all that follows it is the
// text: "/view:/a.jpg /import:/b /view:/c.jpg" imports "/b /view:/c.jpg". White space is trimmed
// at both ends, while quotes stay. A keyword followed only by blanks still sets the kind, with an
// empty text.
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
    // Joining with a blank puts a folder name back together that the shell split.
    EXPECT_EQ(JoinCommandLine(3, argv), "/import:/home/a/My Photos");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

// A plain path becomes a request for it, absolute, so that a second instance started in
// another folder hands the first a path it can use.
TEST(CommandLineFromArguments, APlainPathBecomesAViewOrImportRequest) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "trip");
    test::WriteFileBytes(dir.Path() / "trip/a.jpg", "photo");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const auto from = [](std::vector<const char*> args) {
        // Slot 0 is the program name, which is not part of the request.
        args.insert(args.begin(), "kestrova");
        return CommandLineFromArguments(static_cast<int>(args.size()), args.data());
    };
    const std::string root = dir.Path().string();
    EXPECT_EQ(from({"trip/a.jpg"}), "/view:" + root + "/trip/a.jpg");
    // An existing folder is imported, and its trailing slash is dropped.
    EXPECT_EQ(from({"trip/"}), "/import:" + root + "/trip");
    EXPECT_EQ(from({root.c_str()}), "/import:" + root);
    // A path that does not exist becomes a view request.
    EXPECT_EQ(from({"gone.jpg"}), "/view:" + root + "/gone.jpg");
    // Keywords and an empty line are handed on as they are.
    EXPECT_EQ(from({"/import:", "trip"}), "/import: trip");
    // After a keyword a relative path stays relative.
    EXPECT_EQ(from({"/view:trip/a.jpg"}), "/view:trip/a.jpg");
    EXPECT_EQ(from({}), "");
    // Several plain arguments: a path split at its blanks, else the first that exists.
    std::filesystem::create_directories(dir.Path() / "My Photos");
    test::WriteFileBytes(dir.Path() / "trip/b.jpg", "photo");
    // Neither word exists alone, but the two joined name a folder.
    EXPECT_EQ(from({"My", "Photos"}), "/import:" + root + "/My Photos");
    EXPECT_EQ(from({"trip/a.jpg", "trip/b.jpg"}), "/view:" + root + "/trip/a.jpg");
    EXPECT_EQ(from({"trip", "trip/b.jpg"}), "/import:" + root + "/trip");
    EXPECT_EQ(from({(root + "/trip/b.jpg").c_str(), "trip"}), "/view:" + root + "/trip/b.jpg");
    // Only the first argument is tried alone. It is missing here, so the whole line stays one path
    // although the second file exists.
    EXPECT_EQ(from({"gone.jpg", "trip/a.jpg"}), "/view:" + root + "/gone.jpg trip/a.jpg");
    // The working directory belongs to the whole process, so later tests would start in the wrong
    // folder.
    std::filesystem::current_path(before);
    EXPECT_EQ(ParseCommandLine(from({(root + "/trip/a.jpg").c_str()})),
              (CommandLineRequest{CommandLineKind::ViewPhoto, root + "/trip/a.jpg"}));
}

} // namespace
} // namespace kestrova

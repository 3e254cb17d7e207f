// Texts by number, byte for byte, and the three forms of count labels.

#include "app/string_table.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// Compares texts looked up by number with their exact expected bytes, and count labels with the
// form that fits a count. Both suites are tables: a struct holds the input and the expected result
// of one case, a parameterized test reads it through GetParam, and the instantiation turns each
// row into a test with its own name. A plain test between them fixes what an unknown number gives.
struct TextCase {
    int number;
    std::string text;
};
class StringTableText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringTableText, IsExact) {
    // LoadString raises no error for an unknown number, so this check is what separates a text
    // that is missing from one that is there.
    EXPECT_TRUE(HasString(GetParam().number));
    EXPECT_EQ(LoadString(GetParam().number), GetParam().text);
}

// The number becomes the test name, 5097 giving string_5097, so a number can stand in the table
// only once: GoogleTest rejects duplicate names within a suite. Placeholders such as %1, %s and %d
// remain in the expected texts because LoadString returns them unfilled.
INSTANTIATE_TEST_SUITE_P(
    Sample, StringTableText,
    ::testing::Values(
        TextCase{5097, "%1"},
        TextCase{134, "The following problem has occurred:\n\n    %s\n\n%1 will now exit."},
        TextCase{118, "The disk cannot be written to. Check to see if it is write-protected and "
                      "try again."},
        TextCase{123, "%1 now embeds all the information that you enter for each Versonote into "
                      "the photo itself! Once the information is embedded, you can move your "
                      "photos or email them to your friends and you will never lose the "
                      "associated information. \n\nClick OK to embed all existing information "
                      "into your photos. Your images' appearance will not change in any way. "},
        TextCase{5197, "This is an older version of %1 that cannot read your photo "
                       "information.\n\nPlease upgrade to the latest version."},
        TextCase{107, "tarnwell.db"}, TextCase{105, "tarnwell.thumbs"}, TextCase{145, "prefs.ini"},
        TextCase{5053, "%s.old[%d]"}, TextCase{5103, " (%s Build %d)"},
        TextCase{5027, "Available photos"}, TextCase{151, ",;"}, TextCase{143, "%b %#d, %Y"},
        TextCase{270, "\004 Search for photos again"},
        TextCase{5155, "You have not added any additional photo folders.\n\nChoose \"Add folder "
                       "to list...\" to add a photo folder."},
        TextCase{502, "View\nLumiframe\xE2\x84\xA2\tView\nLumiframe\xE2\x84\xA2\tView\n"
                      "Lumiframe\xE2\x84\xA2"},
        TextCase{602, "Restore All\nMove all photos in this tab back to the Tarnwell filmstrip "},
        TextCase{5168, ""},
        TextCase{5106, "%1 - Uploading photos\nUploading photos to dotPhoto, please "
                       "wait...\nStop Uploading"}),
    [](const auto& info) { return "string_" + std::to_string(info.param.number); });

TEST(StringTable, UnknownNumberIsEmpty) {
    EXPECT_FALSE(HasString(999999));
    EXPECT_EQ(LoadString(999999), "");
}

struct CountCase {
    // Becomes the test name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* name;
    int number;
    int count;
    std::string label;
};
class CountLabels : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountLabels, ChoosesTheForm) {
    EXPECT_EQ(CountLabel(GetParam().number, GetParam().count), GetParam().label);
}

// A text may hold three forms separated by tabs, for none, one and several. Text 502 has the same
// form three times, so a count of 7 gives that form once, without tabs. Text 5027 has no tab and
// serves whole for a count of 0. The number is written as plain digits, 12345 without separators,
// and -3 takes the form for several.
INSTANTIATE_TEST_SUITE_P(
    Table, CountLabels,
    ::testing::Values(CountCase{"print_none", 109, 0, "No photos\nfor printing"},
                      CountCase{"print_one", 109, 1, "1 photo\nfor printing"},
                      CountCase{"print_two", 109, 2, "2 photos\nfor printing"},
                      CountCase{"share_many", 500, 12345, "12345 photos\nto share"},
                      CountCase{"deleted_one", 501, 1, "1 photo\ndeleted"},
                      CountCase{"organize_none", 5171, 0, "No photos\nto organize"},
                      CountCase{"view_same_all_ways", 502, 7, "View\nLumiframe\xE2\x84\xA2"},
                      CountCase{"negative_is_several", 109, -3, "-3 photos\nfor printing"},
                      CountCase{"single_form_text", 5027, 0, "Available photos"},
                      CountCase{"missing_text", 999999, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova

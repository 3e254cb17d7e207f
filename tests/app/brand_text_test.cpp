// Brand placeholders and the version text.

#include "app/brand_text.h"
#include "app/version_info.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// One table row: the three raw version strings handed to VersionText and the text they must give.
// `name` becomes part of the test's name, so it may hold only letters, digits and underscores, and
// two rows must not share one.
struct VersionCase {
    const char* name;
    const char* productVersion;
    const char* specialBuild;
    const char* privateBuild;
    const char* text;
};
class VersionTextTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTable, FollowsTheRules) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(VersionInfo::VersionText(c.productVersion, c.specialBuild, c.privateBuild), c.text);
}

// The version parts are read as numbers. A third part of zero is dropped, and the fourth shows
// only with a private build: "2, 0, 0, 7" gives "2.0" alone, but ends in "Build 7" once a private
// build is set. The special build is appended as it stands, so its leading blank decides whether
// there is a gap: " beta" gives "2.0.3 beta", "b" gives "3.1.2b".
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTextTable,
    ::testing::Values(VersionCase{"three_parts", "2, 0, 3, 45", "", "", "2.0.3"},
                      VersionCase{"zero_third_part", "2, 0, 0, 7", "", "", "2.0"},
                      VersionCase{"no_spaces", "2,1,4,0", "", "", "2.1.4"},
                      VersionCase{"leading_zeros_dropped", "02, 00, 05, 1", "", "", "2.0.5"},
                      VersionCase{"special_build", "2, 0, 3, 45", " beta", "", "2.0.3 beta"},
                      VersionCase{"private_build", "2, 0, 0, 7", "", "Anna", "2.0 (Anna Build 7)"},
                      VersionCase{"both", "3, 1, 2, 9", "b", "QA", "3.1.2b (QA Build 9)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionInfoLookup, ReadsThroughTheTranslationEntry) {
    EXPECT_EQ(VersionInfo::Lookup("ProductName"), "Kestrova");
    EXPECT_FALSE(VersionInfo::Lookup("CompanyName").empty());
    EXPECT_EQ(VersionInfo::Lookup("NoSuchValue"), "");
    EXPECT_EQ(VersionInfo::Lookup("\\VarFileInfo\\Translation"), "")
        << "only names under the string table of the translation are looked up";
}

class BrandText : public ::testing::Test {
protected:
    // The mode outlives the test that sets it and would change what %1 gives in later tests.
    void TearDown() override { SetRemovableMediaMode(false); }
};

TEST_F(BrandText, ReplacesEveryPlaceholder) {
    const std::string version = VersionInfo::VersionText();
    const std::string company = VersionInfo::Lookup("CompanyName");
    EXPECT_EQ(ExpandBrandText("%1 %2 %3 %4 %5"),
              "Kestrova " + version + " " + company + " Kestrova Kestrova");
    EXPECT_EQ(ExpandBrandText("%1%1"), "KestrovaKestrova");
    EXPECT_FALSE(ExpandBrandText("%6").empty());
    // %7 is no placeholder and stays as written, as do printf conversions and a lone percent sign.
    EXPECT_EQ(ExpandBrandText("%s and %d and 100% and %7"), "%s and %d and 100% and %7");
    EXPECT_EQ(ExpandBrandText(""), "");
}

TEST_F(BrandText, ActiveDiskModeNamesTheEdition) {
    SetRemovableMediaMode(true);
    EXPECT_EQ(ExpandBrandText("%1"), "Kestrova for Active Disks");
    // %1 and %4 are equal outside this mode only, so they cannot be swapped in a text.
    EXPECT_EQ(ExpandBrandText("%4"), "Kestrova");
}

TEST_F(BrandText, LoadBrandTextExpandsTableTexts) {
    EXPECT_EQ(LoadBrandText(5097), "Kestrova");
    EXPECT_EQ(LoadBrandText(5093), "Kestrova - Searching for new photos");
    EXPECT_EQ(LoadBrandText(999999), "");
}

} // namespace
} // namespace kestrova

// Identifiers of photos and catalogs: random version-4 UUIDs and their text form.

#include "catalog/catalog_guid.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrova {
namespace {

// Byte 6 carries the UUID version in its high four bits, and byte 8 the variant in its top two,
// binary 10, so byte 8 lies between 0x80 and 0xBF. The rest is random, so a repeat within 1000
// draws would point to a broken generator rather than bad luck.
TEST(CatalogGuidTest, NewIdentifiersAreVersionFourAndDistinct) {
    std::set<Guid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Guid id = NewGuid();
        EXPECT_EQ(id[6] >> 4, 4);
        EXPECT_EQ(id[8] >> 6, 2);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(CatalogGuidTest, TextFormRoundTrips) {
    const Guid id = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77,
                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // Bytes are printed in array order, with no swapping in the first three groups: 0x46, 0x77 at
    // positions 6 and 7 become "4677".
    EXPECT_EQ(GuidToText(id), "00112233-4455-4677-8899-aabbccddeeff");
    EXPECT_EQ(GuidFromText("00112233-4455-4677-8899-aabbccddeeff"), id);
    EXPECT_EQ(GuidFromText("{00112233-4455-4677-8899-AABBCCDDEEFF}"), id);
    // A blob of another length reads as the all-zero identifier.
    const std::uint8_t shortBlob[3] = {1, 2, 3};
    EXPECT_EQ(GuidToText(shortBlob), "00000000-0000-0000-0000-000000000000");
}

struct BadText {
    const char* name;
    const char* text;
};
class GuidFromBadText : public ::testing::TestWithParam<BadText> {};

TEST_P(GuidFromBadText, GivesNoValue) {
    EXPECT_FALSE(GuidFromText(GetParam().text));
}

// "dash_moved" and "no_dashes" have the right total of 36 characters, so a length check alone
// would let them through.
INSTANTIATE_TEST_SUITE_P(
    Table, GuidFromBadText,
    ::testing::Values(BadText{"empty", ""}, BadText{"short", "00112233-4455-4677-8899-aabbccddeef"},
                      BadText{"long", "00112233-4455-4677-8899-aabbccddeeff0"},
                      BadText{"not_hex", "0011223g-4455-4677-8899-aabbccddeeff"},
                      BadText{"dash_moved", "001122334-455-4677-8899-aabbccddeeff"},
                      BadText{"no_dashes", "00112233445546778899aabbccddeeff0000"},
                      BadText{"one_brace", "{00112233-4455-4677-8899-aabbccddeeff"},
                      BadText{"uuid_prefix", "uuid:00112233-4455-4677-8899-aabbccddeeff"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova

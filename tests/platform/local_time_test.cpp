// Dates from fields as local time: summer time decided by the zone or ignored (camera
// clocks), and days a month does not have.

#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestrova {
namespace {

class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        m_saved = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(LocalTimeTest, SummerDatesFollowTheZoneUnlessTheyAreStandardTime) {
    const DateFields summer{2024, 7, 1, 12, 0, 0};
    // 12:00 summer time in Berlin is 10:00 UTC; as standard time it is 11:00 UTC.
    EXPECT_EQ(LocalTimeFromFields(summer, DaylightSaving::Decide), 1719828000);
    EXPECT_EQ(LocalTimeFromFields(summer, DaylightSaving::StandardTime), 1719831600);
    const DateFields winter{2024, 1, 15, 12, 0, 0};
    EXPECT_EQ(LocalTimeFromFields(winter, DaylightSaving::Decide),
              LocalTimeFromFields(winter, DaylightSaving::StandardTime));
}

TEST_F(LocalTimeTest, ADayTheMonthDoesNotHaveIsNothingOnlyWhenAskedExactly) {
    const DateFields february30{2023, 2, 30, 8, 0, 0};
    EXPECT_EQ(LocalTimeFromFields(february30, DaylightSaving::Decide, true), std::nullopt);
    EXPECT_EQ(LocalTimeFromFields(february30, DaylightSaving::Decide),
              LocalTimeFromFields({2023, 3, 2, 8, 0, 0}, DaylightSaving::Decide));
    EXPECT_NE(LocalTimeFromFields({2024, 2, 29, 8, 0, 0}, DaylightSaving::Decide, true),
              std::nullopt);
}

} // namespace
} // namespace kestrova

// One-time local addresses that hand a page with a password in its address to the
// browser: one redirect for the right token from this user, nothing after that.

#include "net/page_handoff.h"
#include "net/web_address.h"

#include "handoff_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace kestrova {
namespace {

// "%26" is an encoded "&" inside the password value. Comparing the followed address with this text
// also checks that the redirect leaves the escape undecoded.
constexpr const char* kPage = "http://print.example/Tarnwell/DoLogin.asp?l=anna&p=pa%26ss";

int PortOf(const std::string& local) {
    return std::stoi(local.substr(17, local.find('/', 17) - 17));
}

class PageHandoffTest : public ::testing::Test {
protected:
    // The count of pending handoffs is shared by the whole process, and tests here expect exactly
    // 1 or 0, so one left over would disturb the next test.
    void TearDown() override {
        EXPECT_TRUE(PageHandoff::WaitUntilNonePending(3000)) << "a handoff outlived its test";
    }
};

TEST_F(PageHandoffTest, RedirectsOnceForTheRightTokenOnly) {
    const std::string local = PageHandoff::Start(kPage);
    ASSERT_TRUE(std::regex_match(local, std::regex("http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32}")))
        << local;
    EXPECT_EQ(PageHandoff::Pending(), 1);
    const int port = PortOf(local);
    EXPECT_EQ(test::LoopbackGet(port, "/0123").substr(0, 13), "HTTP/1.1 404 ");
    EXPECT_EQ(test::LoopbackGet(port, local.substr(local.rfind('/')) + "x").substr(0, 13),
              "HTTP/1.1 404 ")
        << "a longer token is another token";
    // The two wrong tokens above got a 404 and did not use the handoff up; the right one still
    // works.
    EXPECT_EQ(test::FollowHandoff(local), kPage);
    EXPECT_TRUE(PageHandoff::WaitUntilNonePending(3000));
    EXPECT_EQ(test::FollowHandoff(local), "") << "served once, then gone";
}

TEST_F(PageHandoffTest, ForgetsThePageWhenNobodyCame) {
    const std::string local = PageHandoff::Start(kPage, 100);
    ASSERT_FALSE(local.empty());
    EXPECT_TRUE(PageHandoff::WaitUntilNonePending(3000));
    EXPECT_EQ(test::FollowHandoff(local), "");
}

TEST_F(PageHandoffTest, RefusesWhatIsNotAWebAddress) {
    EXPECT_EQ(PageHandoff::Start("javascript:alert(1)"), "");
    // A line break copied into the redirect's header would end it and start a header of the
    // caller's choosing.
    EXPECT_EQ(PageHandoff::Start("http://a/\r\nSet-Cookie: x=1"), "") << "no header injection";
    EXPECT_EQ(PageHandoff::Start("file:///etc/passwd"), "");
    EXPECT_EQ(PageHandoff::Pending(), 0);
}

TEST_F(PageHandoffTest, ConnectionOwnerFromTheKernelListing) {
    const std::string listing =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:88CF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0  "
        "      0 1396723 1 0000000017131722 100 0 0 10 0\n"
        "   1: 0100007F:D431 0100007F:88CF 01 00000000:00000000 00:00000000 00000000  1000  "
        "      0 1396999 1 0000000017131722 20 4 30 10 -1\n"
        "   2: 0100007F:88CF 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0  "
        "      0 1397000 1 0000000017131722 20 4 30 10 -1\n";
    // Ports are hexadecimal and the local one comes first. Both ends of one connection are listed
    // with their own uid, so swapping the ports gives 0 instead of 1000. No match is -1, because 0
    // is root's uid.
    EXPECT_EQ(LoopbackConnectionOwner(listing, 0xD431, 0x88CF), 1000);
    EXPECT_EQ(LoopbackConnectionOwner(listing, 0x88CF, 0xD431), 0);
    EXPECT_EQ(LoopbackConnectionOwner(listing, 0xD432, 0x88CF), -1);
    EXPECT_EQ(LoopbackConnectionOwner("garbage\nmore garbage\n", 1, 2), -1);
}

class RecordingOpener final : public UrlOpener {
public:
    bool Open(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

TEST_F(PageHandoffTest, OpenersHandSecretsOverByDefault) {
    RecordingOpener opener;
    // Only Open is overridden, so this runs the base class's OpenSecret, which must pass Open a
    // one-time address.
    ASSERT_TRUE(opener.OpenSecret(kPage));
    ASSERT_EQ(opener.urls.size(), 1u);
    EXPECT_EQ(opener.urls[0].find("pa%26ss"), std::string::npos);
    EXPECT_EQ(test::FollowHandoff(opener.urls[0]), kPage);
}

} // namespace
} // namespace kestrova

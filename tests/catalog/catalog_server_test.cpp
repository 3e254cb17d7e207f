// What only a catalog on a server has: other programs' changes arriving as change events,
// a server that goes away and comes back, the change messages themselves. On the test
// program's own server (test_server.h).

#include "catalog/catalog_events.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace {

using test::TestServer;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Clock = std::chrono::steady_clock;

// Runs catalogs against a database of the test's own on the test server, and checks the text form
// in which change sets travel. One test forks a second process that subscribes to the catalog's
// events and reports them over a pipe, while the parent makes the changes. Another stops the
// server inside an open change, then starts it and goes on with the same catalog object. The
// message tests need no server: they pass strings to ReadChangeSetMessage and cut a large set with
// ChangeSetMessages.
class CatalogServer : public ::testing::Test {
protected:
    CatalogServer() : m_environment(m_temp.Path()), m_location(TestServer::Get().NewDatabase()) {}

    // Declared first because the environment is built from its path; members are destroyed in
    // reverse, so the folder outlasts the environment.
    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
    std::string m_location;
};

TEST_F(CatalogServer, AnotherProgramsChangesReachTheEventsWithinASecond) {
    {
        // This catalog is closed at the end of the block, before the fork, so the child does not
        // inherit its open connection. Its photo is the AssetID 1 used below.
        PhotoCatalog first;
        ASSERT_TRUE(first.Open(m_location));
        first.AddAsset("/nas/photos/a.jpg", false);
    }
    // The other program: a process of its own with a home of its own, reporting each change
    // set it hears of on a pipe.
    int lines[2];
    // Carries one byte from the child once it is subscribed; the other pipe carries the lines.
    int ready[2];
    ASSERT_EQ(pipe(lines), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::TempDir home;
        test::ScopedUserEnvironment environment(home.Path());
        PhotoCatalog other;
        other.Open(m_location);
        int sets = 0;
        const CatalogSubscription heard = other.Events().Subscribe([&](const auto& set) {
            ++sets;
            const std::string line = DescribeCatalogChangeSet(set) + "\n";
            (void)!write(lines[1], line.data(), line.size());
        });
        (void)!write(ready[1], "r", 1);
        // Bounds the child's life if fewer than four change sets arrive.
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            // The socket is asked for again on each round, and changes are fetched even when the
            // wait of 100 ms runs out.
            pollfd watch{other.ChangesFromOthersSocket(), POLLIN, 0};
            ::poll(&watch, 1, 100);
            other.ReceiveChangesFromOthers();
            if (sets == 4)
                break;
        }
        // Leaves at once, so the child does not return into its copy of the test run or flush
        // buffers inherited from the parent.
        _exit(0);
    }
    // With the parent's write ends closed, a child that dies gives end of file, and the reads
    // below fail instead of blocking.
    close(lines[1]);
    close(ready[1]);
    char sign = 0;
    // Waits until the child listens; a change made earlier could go unheard.
    ASSERT_EQ(read(ready[0], &sign, 1), 1);

    PhotoCatalog first;
    ASSERT_TRUE(first.Open(m_location));
    const auto start = Clock::now();
    // Each of these four calls commits on its own and so makes one change set, which is one line
    // from the child.
    StampList(first, first.FindAssetByID(1), kStampRating).SetNumber(3, 0);
    first.FindAssetByID(1).SetFlag(kFlagToRemotePrint, true);
    AssetRef added = first.AddAsset("/nas/photos/b.jpg", false);
    first.FindAssetByID(1).SetFlag(kFlagToCopy, true);

    std::string heard;
    char buffer[512];
    // A read may bring part of a line or several lines, so line ends are counted over all the text
    // so far.
    while (std::count(heard.begin(), heard.end(), '\n') < 4) {
        pollfd watch{lines[0], POLLIN, 0};
        ASSERT_GT(::poll(&watch, 1, 1000), 0) << "heard so far: " << heard;
        const ssize_t n = read(lines[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        heard.append(buffer, static_cast<std::size_t>(n));
    }
    // The limit on each wait above is also a second, but this one covers all four changes
    // together.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << heard;
    EXPECT_EQ(heard, "InformationChanged 1\nFlagChanged(2) 1\nPhotosAdded " +
                         std::to_string(added.AssetID()) + "\nFlagChanged(3) 1\n");
    int status = 0;
    // Collects the ended child, so that no zombie process is left.
    waitpid(child, &status, 0);
    close(lines[0]);
    close(ready[0]);
}

TEST_F(CatalogServer, AServerThatGoesAwayLeavesTheCatalogReadOnlyAndIsTakenBack) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(m_location));
    AssetRef photo = catalog.AddAsset("/nas/photos/a.jpg", false);
    std::vector<std::string> events;
    const CatalogSubscription heard = catalog.Events().Subscribe(
        [&](const auto& set) { events.push_back(DescribeCatalogChangeSet(set)); });

    // Half-way through a change the server stops.
    catalog.SetAutoCommit(false);
    // Stays uncommitted, as auto-commit is off when the server stops.
    photo.SetFlag(kFlagToEmail, true);
    TestServer::Get().Stop();
    EXPECT_THROW(photo.SetFlag(kFlagToCopy, true), std::runtime_error);
    // Ending the open change must not throw, although the server it would be sent to is gone.
    catalog.SetAutoCommit(true);
    EXPECT_FALSE(catalog.KeepServerConnection());
    EXPECT_FALSE(catalog.MayChange());
    EXPECT_THAT(catalog.ReadOnlyReason(),
                AllOf(HasSubstr(catalog.Path() + ": "), HasSubstr("server cannot be reached"),
                      HasSubstr("every change is refused")));
    // A try block in place of EXPECT_THROW, because the message is checked too.
    try {
        photo.SetFlag(kFlagToRemotePrint, true);
        FAIL() << "a change was taken without the server";
    } catch (const std::runtime_error& e) {
        // Refused before it begins, or at its first read: either way the server is named.
        EXPECT_THAT(e.what(), AllOf(HasSubstr(catalog.Path() + ": "), HasSubstr("server")));
    }

    TestServer::Get().Start();
    // The same catalog and photo objects are used from here on, without opening the catalog again.
    EXPECT_TRUE(catalog.KeepServerConnection());
    EXPECT_TRUE(catalog.MayChange()) << catalog.ReadOnlyReason();
    // Nothing of the change that was open is there; the catalog takes changes again.
    EXPECT_FALSE(photo.Flag(kFlagToEmail));
    EXPECT_FALSE(photo.Flag(kFlagToCopy));
    photo.SetFlag(kFlagToRemotePrint, true);
    EXPECT_TRUE(photo.Flag(kFlagToRemotePrint));
    // The next AssetID is 2.
    EXPECT_EQ(catalog.AddAsset("/nas/photos/b.jpg", false).AssetID(), 2);
    // The lost and refused changes gave no events, and the subscription made before the stop still
    // hears the later ones.
    EXPECT_THAT(events, ElementsAre("FlagChanged(2) 1", "PhotosAdded 2"));
}

// The name becomes part of the test's name, so GoogleTest wants it unique and made of letters,
// digits and underscores.
struct MessageCase {
    const char* name;
    const char* message;
    bool reads;
};

class ChangeMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ChangeMessages, ReadOnlyWhatIsWellFormed) {
    EXPECT_EQ(ReadChangeSetMessage(GetParam().message).has_value(), GetParam().reads);
}

// A message is a version, then events as kind, number and photos. "1;0.-1:3-5,9;4.2:7" holds two:
// kind 0 with photos 3, 4, 5 and 9, and kind 4 with number 2 and photo 7.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeMessages,
    ::testing::Values(MessageCase{"empty_set", "1", true},
                      MessageCase{"runs", "1;0.-1:3-5,9;4.2:7", true},
                      MessageCase{"no_photos", "1;7.-1:", true},
                      MessageCase{"other_version", "2;0.-1:3", false},
                      MessageCase{"unknown_kind", "1;10.-1:3", false},
                      MessageCase{"negative_photo", "1;0.-1:-3", false},
                      MessageCase{"backwards_run", "1;0.-1:5-3", false},
                      MessageCase{"runs_not_ascending", "1;0.-1:5,4", false},
                      MessageCase{"too_many_photos", "1;0.-1:0-2000000", false},
                      MessageCase{"eleven_digits", "1;0.-1:12345678901", false},
                      MessageCase{"stray_text", "1;0.-1:3x", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeMessages, ALargeSetIsCutIntoMessagesThatGiveItBack) {
    CatalogChangeSet set;
    CatalogEvent added{CatalogEventKind::PhotosAdded, -1, {}};
    // The even numbers from 2 to 6000 take over 14,000 characters with their commas, so a limit of
    // 1000 needs more than ten messages.
    for (std::int32_t id = 1; id <= 3000; ++id)
        added.assets.push_back(id * 2); // no runs: every photo written out
    set.push_back(added);
    // An event without photos, put last to show that it survives the cutting and keeps its place.
    set.push_back({CatalogEventKind::RollChanged, -1, {}});
    const std::vector<std::string> messages = ChangeSetMessages(set, 1000);
    ASSERT_GT(messages.size(), 10u);
    CatalogChangeSet back;
    for (const std::string& message : messages) {
        EXPECT_LE(message.size(), 1000u);
        const auto read = ReadChangeSetMessage(message);
        ASSERT_TRUE(read.has_value()) << message;
        // Each message reads on its own, so the one large event comes back as several; their
        // photos are joined below before comparing.
        back.insert(back.end(), read->begin(), read->end());
    }
    std::vector<std::int32_t> photos;
    for (const CatalogEvent& event : back) {
        if (event.kind == CatalogEventKind::PhotosAdded)
            photos.insert(photos.end(), event.assets.begin(), event.assets.end());
    }
    EXPECT_EQ(photos, added.assets);
    EXPECT_EQ(back.back(), set.back());
    // Neighbouring numbers are written as a run: 4, 5, 6, 7 become "4-7", and 9 stands alone.
    EXPECT_EQ(ChangeSetMessages({{CatalogEventKind::PhotosAdded, -1, {4, 5, 6, 7, 9}}}),
              std::vector<std::string>{"1;0.-1:4-7,9"});
}

} // namespace
} // namespace kestrova

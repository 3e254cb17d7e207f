// The choice of a catalog on a server for the desktop program: what a test of an address
// says, and that a switch keeps the address and never its password. On the test program's
// own server (test_server.h).

#include "window_models/server_choice.h"

#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/postgres_database.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::TestServer;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ServerChoiceTest : public ::testing::Test {
protected:
    ServerChoiceTest()
        : m_environment(m_temp.Path()), m_address(TestServer::Get().NewDatabase()),
          m_database(TestServer::DatabaseOf(m_address)) {
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    }
    ~ServerChoiceTest() override {
        SetProcessPreferenceStore(nullptr);
        unsetenv("PGPASSFILE");
    }
    // A login role of this test's own (roles belong to the whole server).
    std::string Role(const std::string& what) const { return what + "_" + m_database; }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
    std::string m_address;
    std::string m_database;
};

struct RefusedAddress {
    const char* address;
    const char* says;
};

TEST_F(ServerChoiceTest, AnAddressThatIsNoServersIsRefusedAndNothingKept) {
    const RefusedAddress cases[] = {
        {"", "Give the server's address"},
        {"  ", "Give the server's address"},
        {"/home/anna/tarnwell.db", "begins with postgresql://"},
        {"postgresql://nas/photos?no_such_parameter=1", "not an address of a PostgreSQL server"},
    };
    for (const RefusedAddress& c : cases) {
        for (const ServerChoiceAnswer& answer :
             {ServerChoice::Test(c.address), ServerChoice::Switch(c.address)}) {
            EXPECT_FALSE(answer.ok) << c.address;
            EXPECT_THAT(answer.text, HasSubstr(c.says)) << c.address;
        }
    }
    // A server that is not there: libpq's reason, naming it.
    const std::string away = "postgresql:///nothing?host=" + (m_temp.Path() / "none").string();
    const ServerChoiceAnswer missing = ServerChoice::Test(away);
    EXPECT_FALSE(missing.ok);
    EXPECT_THAT(missing.text, HasSubstr("cannot connect"));
    EXPECT_EQ(ServerChoice::KeptAddress(), "");
}

TEST_F(ServerChoiceTest, ATestSaysWhatIsThereAndASwitchKeepsTheAddress) {
    EXPECT_THAT(ServerChoice::Test(m_address).text,
                AllOf(StartsWith("Connected to postgresql://"), HasSubstr("no library there yet")));
    // The test only read: the empty database stays empty.
    EXPECT_THAT(ServerChoice::Test(m_address).text, HasSubstr("no library there yet"));
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(m_address));
        catalog.AddAsset("/nas/a.jpg", false);
        catalog.AddAsset("/nas/b.jpg", false);
    }
    const ServerChoiceAnswer tested = ServerChoice::Test("  " + m_address + "\n");
    EXPECT_TRUE(tested.ok) << tested.text;
    EXPECT_THAT(tested.text,
                AllOf(HasSubstr("a library of 2 photos."), Not(HasSubstr("only read"))));

    const ServerChoiceAnswer switched = ServerChoice::Switch(m_address);
    EXPECT_TRUE(switched.ok) << switched.text;
    EXPECT_THAT(switched.text, HasSubstr("opens at the next start"));
    const std::string kept = PostgresDatabase::AddressWithoutPassword(m_address);
    EXPECT_EQ(ServerChoice::KeptAddress(), kept);
    EXPECT_EQ(PhotoCatalog::ChosenServer(), kept) << "the start-up would not open it";

    EXPECT_TRUE(ServerChoice::UseThisComputer().ok);
    EXPECT_EQ(ServerChoice::KeptAddress(), "");
    EXPECT_EQ(PhotoCatalog::ChosenServer(), "");
}

TEST_F(ServerChoiceTest, APasswordIsUsedForTheTestButOnlyTheAddressIsKept) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(m_address));
        catalog.AddAsset("/nas/a.jpg", false);
    }
    const std::string secret = "Quay-Lantern-4410";
    const std::string role = Role("viewer");
    TestServer::Get().Run("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + secret + "'");
    TestServer::Get().Run(m_database, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    const std::string withPassword = TestServer::Get().Address(m_database, role, secret);
    const std::string without = TestServer::Get().Address(m_database, role);

    // Not given at all: the answer points to the password file.
    const ServerChoiceAnswer asked = ServerChoice::Test(without);
    EXPECT_FALSE(asked.ok);
    EXPECT_THAT(asked.text, AllOf(HasSubstr("asks for a password"), HasSubstr("~/.pgpass")));

    // In the address: the test connects, and says the role only reads.
    const ServerChoiceAnswer tested = ServerChoice::Test(withPassword);
    EXPECT_TRUE(tested.ok) << tested.text;
    EXPECT_THAT(tested.text, AllOf(HasSubstr("a library of 1 photo."), HasSubstr("may only read"),
                                   HasSubstr("password is not kept"), Not(HasSubstr(secret))));

    // A switch keeps only what the next start will have, so the password must be in the
    // password file first.
    const ServerChoiceAnswer refused = ServerChoice::Switch(withPassword);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.text, HasSubstr("asks for a password"));
    EXPECT_EQ(ServerChoice::KeptAddress(), "");

    const fs::path passFile = m_temp.Path() / "pgpass";
    {
        std::ofstream out(passFile);
        out << "*:*:" << m_database << ":" << role << ":" << secret << "\n";
    }
    fs::permissions(passFile, fs::perms::owner_read | fs::perms::owner_write);
    setenv("PGPASSFILE", passFile.c_str(), 1);
    const ServerChoiceAnswer switched = ServerChoice::Switch(withPassword);
    EXPECT_TRUE(switched.ok) << switched.text;
    EXPECT_THAT(switched.text, Not(HasSubstr(secret)));
    EXPECT_EQ(ServerChoice::KeptAddress(), PostgresDatabase::AddressWithoutPassword(without));
    fs::remove(passFile);
    EXPECT_FALSE(test::AnyFileHolds(m_temp.Path(), secret)) << "the password was kept in a file";
}

} // namespace
} // namespace kestrova

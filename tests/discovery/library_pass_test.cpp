// The one-time embedding pass on a library that several machines share on a server: it is
// the library's, so a machine with a home of its own runs it only while no machine has
// completed it. On the test program's own server (test_server.h).

#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_catalog.h"
#include "discovery/embedding_pass.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Answers the pass's question as told and counts how often it was asked.
class Answering final : public MessageDialog {
public:
    explicit Answering(bool yes) : m_yes(yes) {}
    bool Show(const std::string&, bool) override {
        ++asked;
        return m_yes;
    }
    int asked = 0;

private:
    bool m_yes;
};

// A machine: a home of its own and the preferences there, for the object's lifetime.
class Machine {
public:
    explicit Machine(const fs::path& home) : m_environment(home) {
        SetProcessPreferenceStore(
            std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    }
    ~Machine() { SetProcessPreferenceStore(nullptr); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

private:
    test::ScopedUserEnvironment m_environment;
};

struct PassCase {
    const char* name;
    bool firstAgrees;     // the first machine's answer
    int secondAsked;      // how often the second machine is asked then
    bool secondCompletes; // whether the pass counts as done on the second machine
};

class LibraryPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(LibraryPass, RunsOncePerLibraryNotPerMachine) {
    const PassCase& c = GetParam();
    test::TempDir temp;
    const std::string location = test::TestServer::Get().NewDatabase();
    const fs::path photo = temp.Path() / "nas/a.jpg";
    fs::create_directories(photo.parent_path());
    fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg", photo);
    {
        Machine anna(temp.Path() / "anna");
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(location));
        catalog.AddAsset(photo.string(), false);
        Answering answer(c.firstAgrees);
        EXPECT_EQ(RunEmbeddingPassIfNeeded(catalog, answer, nullptr).completed, c.firstAgrees);
        EXPECT_EQ(answer.asked, 1);
        // Once done, the same machine is not asked again either way.
        Answering again(false);
        RunEmbeddingPassIfNeeded(catalog, again, nullptr);
        EXPECT_EQ(again.asked, c.firstAgrees ? 0 : 1);
    }
    Machine ben(temp.Path() / "ben");
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(location));
    Answering answer(true);
    EXPECT_EQ(RunEmbeddingPassIfNeeded(catalog, answer, nullptr).completed, c.secondCompletes);
    EXPECT_EQ(answer.asked, c.secondAsked);
}

INSTANTIATE_TEST_SUITE_P(Machines, LibraryPass,
                         ::testing::Values(PassCase{"DoneOnOneMachine", true, 0, true},
                                           PassCase{"DeclinedOnOneMachine", false, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova

// The Print tab's photos read from a real catalog, and kestrova-cli print to a PDF file.

#include "catalog/stamp_list.h"
#include "output/catalog_print_photos.h"
#include "print_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace fs = std::filesystem;
namespace {

using test::TempDir;

// Gives every test a fresh home folder holding a catalog of three small JPEGs, then checks the
// print list in this process and the command line in a child process. Two of the photos carry the
// remote print flag and the last of those also has a note, so a full list has two entries with
// different captions. The first two tests hand what PrintTabPhotos finds to CatalogPrintPhotos;
// the last one closes the catalog and starts the program on the same home folder.
class CatalogPrint : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureGuiApplication();
        fs::create_directories(m_home);
        m_catalog.Open((m_home / "tarnwell.db").string());
        for (int i = 0; i < 3; ++i) {
            const std::string path = m_dir.File("IMG_000" + std::to_string(i) + ".JPG");
            test::WriteFlatJpeg(path, 300, 200, Qt::blue);
            AssetRef photo = m_catalog.AddAsset(path, false);
            photo.SetCachedDate(1047038400);
            // Photo 1 stays unflagged, so a position in the list is not the file's number: entry 1
            // is IMG_0002.
            if (i != 1)
                photo.SetFlag(kFlagToRemotePrint, true);
            if (i == 2)
                StampList(m_catalog, photo, kStampNote).AddText("At the beach");
        }
    }
    using path = std::filesystem::path;
    // m_home is built from m_dir, so m_dir must stay declared first. Members are destroyed in
    // reverse order, so the catalog goes before the folder that holds its file.
    TempDir m_dir;
    std::filesystem::path m_home = m_dir.Path() / "home";
    PhotoCatalog m_catalog;
};

TEST_F(CatalogPrint, ReadsTheFlaggedPhotosWithTheirLabels) {
    CatalogPrintPhotos photos(m_catalog, nullptr, CatalogPrintPhotos::PrintTabPhotos(m_catalog));
    ASSERT_EQ(photos.Count(), 2);
    EXPECT_EQ(photos.Info(0).title, "IMG_0000");
    EXPECT_EQ(photos.Info(0).path, m_dir.File("IMG_0000.JPG"));
    EXPECT_EQ(photos.Info(0).caption, "");
    EXPECT_EQ(photos.Info(1).title, "IMG_0002");
    EXPECT_EQ(photos.Info(1).caption, "At the beach");
    EXPECT_EQ(photos.Info(1).date, 1047038400);
    EXPECT_EQ(photos.Thumbnail(0), nullptr);
}

// A photo whose file went from the disk after the catalog last looked (or became something
// that is no file) is left out of the print and named with the reason, instead of being
// printed as its thumbnail blown up to the page.
TEST_F(CatalogPrint, APhotoGoneFromTheDiskIsLeftOutAndNamed) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& p) { fs::remove(p); }, "No such file or directory"},
        {"a folder now",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gone = m_dir.File("IMG_0000.JPG");
        // remove_all takes a file or a folder and accepts a missing name, so each case starts from
        // a new photo whatever the case before left behind.
        fs::remove_all(gone);
        test::WriteFlatJpeg(gone, 300, 200, Qt::blue);
        c.change(gone);
        CatalogPrintPhotos photos(m_catalog, nullptr,
                                  CatalogPrintPhotos::PrintTabPhotos(m_catalog));
        ASSERT_EQ(photos.Count(), 1);
        EXPECT_EQ(photos.Info(0).title, "IMG_0002");
        EXPECT_EQ(photos.LeftOut(), std::vector<std::string>{gone + ": " + c.reason});
        EXPECT_EQ(photos.LeftOutNote(),
                  LoadString(kPhotosLeftOutOfPrintText) + "\n\n" + gone + ": " + c.reason);
    }
    // With no photos asked for, nothing can be left out, and the note has to be empty rather than
    // the bare heading text.
    CatalogPrintPhotos present(m_catalog, nullptr, {});
    EXPECT_EQ(present.LeftOutNote(), "");
}

// kestrova-cli print --pdf makes a PDF of the Print tab; an empty tab is an error.
TEST_F(CatalogPrint, CommandLinePrintsToAPdfFile) {
    // The child gets this same home folder through KESTROVA_HOME, so the catalog is closed here
    // before the child starts.
    m_catalog.Close();
    const std::string cli = (test::BinaryDir() / "src/cli/kestrova-cli").string();
    ASSERT_EQ(access(cli.c_str(), X_OK), 0) << cli << " is not built";
    const std::string out = m_dir.File("tab.pdf");
    auto run = [&](std::vector<std::string> args) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("KESTROVA_HOME", m_home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_dir.Path() / "config").c_str(), 1);
            // The pointers refer to the strings of cli and args, which live until execv replaces
            // the process; execv needs the null entry at the end.
            std::vector<char*> argv{const_cast<char*>(cli.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            execv(cli.c_str(), argv.data());
            // Reached only if execv failed. _exit leaves without running the exit handlers copied
            // from the test program, and 127 cannot be mistaken for the 0, 1 or 2 expected below.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run({"print", "--layout", "1 per page", "--labels", "title,date", "--pdf", out}), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
    // An unknown layout and --copies together with --fill end with 2, while an unknown paper name
    // ends with 1.
    EXPECT_EQ(run({"print", "--layout", "nonsense", "--pdf", out}), 2);
    EXPECT_EQ(run({"print", "--copies", "2", "--fill", "--pdf", out}), 2);
    EXPECT_EQ(run({"print", "--paper", "Nonsense", "--pdf", out}), 1);
}

} // namespace
} // namespace kestrova

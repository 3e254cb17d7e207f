// kestrova-cli email and copy, and kestrova-setup /copy, run as real programs: the mail
// program is a recording stand-in for xdg-email on PATH.

#include "../app/scoped_env_var.h"
#include "../output/share_test_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Drives the built command-line programs as child processes on a private temporary folder and
// checks their exit status, output and written files. A test usually puts photos on a tab through
// its own short-lived catalog object, runs a program on the same database, then reads the catalog
// or the target folder again to see what changed. The environment overrides are members, so they
// are in place before a test body starts its first child.
class ShareCommands : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    // Members are built before this body runs, so TMPDIR already names "tmp" when the folder is
    // made here. "nowhere" is left out on purpose: tests use it as the folder that does not exist.
    ShareCommands() {
        fs::create_directories(m_dir.Path() / "cat");
        fs::create_directories(m_dir.Path() / "tmp");
        fs::create_directories(m_dir.Path() / "Pictures");
        fs::create_directories(m_dir.Path() / "target");
    }

    std::string Photo(const std::string& name) const {
        return (m_dir.Path() / "Pictures" / name).string();
    }
    std::string Target() const { return (m_dir.Path() / "target").string(); }
    // The local catalog closes on return, before a child opens the same file. The default 32 x 24
    // is small enough for --shrink to leave alone; tests that want a resized copy pass 1200 x 800.
    void AddToTab(const std::string& name, int flag, int width = 32, int height = 24) {
        WritePhoto(Photo(name), width, height);
        PhotoCatalog catalog;
        catalog.Open((m_dir.Path() / "cat/tarnwell.db").string());
        catalog.AddAsset(Photo(name), false).SetFlag(flag, true);
    }
    // Opens the database afresh, so the answer is what the child stored. It takes a set constant
    // such as kSetToCopy, not the flag constant AddToTab takes.
    std::vector<std::int32_t> TabPhotos(std::int32_t kind) {
        PhotoCatalog catalog;
        catalog.Open((m_dir.Path() / "cat/tarnwell.db").string());
        PhotoSet set(&catalog, kind);
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < set.Count(); ++i)
            ids.push_back(set.AssetIdAt(i));
        return ids;
    }

    // Waits first, so the output is read after the program has ended. Tests call this directly
    // when the program must not be given --catalog, as with the setup program and the copied tool.
    static Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
        ChildProcess child(program, args);
        const int status = child.Wait();
        return {status, child.Stdout(), child.Stderr()};
    }
    // The option goes in after the command word: {"email", "--to", x} becomes email --catalog DIR
    // --to x. The list must therefore hold at least the command, as begin() + 1 is not valid on an
    // empty one.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--catalog", (m_dir.Path() / "cat").string()});
        return RunProgram((BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }

    // Must stay the first member: the ones below take its path in their initialisers, and they are
    // destroyed before it.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    ScopedEnvVar m_tmp{"TMPDIR", (m_dir.Path() / "tmp").string()};
    // No real e-mail portal may answer: the stand-in xdg-email is the way.
    ScopedEnvVar m_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus"};
    // Set to 0 for the ordinary tests; the installer test overrides it with 1 for the programs it
    // runs from the new disk.
    ScopedEnvVar m_disk{"KESTROVA_ACTIVE_DISK", "0"};
    FakeXdgEmail m_fake{m_dir.Path()};
};

TEST_F(ShareCommands, EmailHandsTheTabToTheMailProgram) {
    AddToTab("a.jpg", kFlagToEmail, 1200, 800);
    AddToTab("b.jpg", kFlagToEmail);
    const Result result = Run({"email", "--to", "ann@example.org"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto calls = m_fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The subject counts the photos on the tab, here two.
    EXPECT_EQ(FakeXdgEmail::Values(calls[0], "--subject"), std::vector<std::string>{"2 photos"});
    EXPECT_EQ(calls[0].back(), "mailto:ann@example.org");
    const auto attached = FakeXdgEmail::Values(calls[0], "--attach");
    ASSERT_EQ(attached.size(), 2u);
    // Standard output has one line for each photo, the original and its copy parted by a tab, in
    // the order the photos were added.
    EXPECT_EQ(result.out, Photo("a.jpg") + "\t" + attached[0] + "\n" + Photo("b.jpg") + "\t" +
                              attached[1] + "\n");
    // The longer side is brought to 800: 1200 x 800 becomes 800 x 533.3, stored as 533. No option
    // asks for this; email does it by itself.
    EXPECT_EQ(ReadWrittenJpeg(attached[0]).size, (ImageSize{800, 533}))
        << "the copies outlive the tool, for the mail program";
    EXPECT_NE(result.err.find("through xdg-email"), std::string::npos) << result.err;
}

TEST_F(ShareCommands, EmailFailuresExitWithTheMessage) {
    // Nothing has been added yet, so the tab is empty. The whole error text is compared, so an
    // extra line of output fails the test too.
    const Result empty = Run({"email"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "kestrova-cli email: You have not selected any photos to email.\n");

    AddToTab("a.jpg", kFlagToEmail);
    // The mail program's own status, 4, belongs in the message, while the tool itself exits with
    // 1.
    m_fake.ExitWith(4);
    const Result refused = Run({"email"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("There was an error when trying to send your message (4)."),
              std::string::npos)
        << refused.err;
    // Either TMPDIR is empty or an empty folder remains in it. The order of the two tests matters:
    // the iterator may only be dereferenced when there is an entry.
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "tmp") ||
                fs::is_empty(*fs::directory_iterator(m_dir.Path() / "tmp")))
        << "no copy is left behind by a refused message";
}

TEST_F(ShareCommands, CopyShrinksIntoASubfolderAndEmptiesTheTab) {
    AddToTab("a.jpg", kFlagToCopy, 1200, 800);
    AddToTab("b.jpg", kFlagToCopy);
    const Result result = Run({"copy", "--to", Target(), "--subfolder", "Trip", "--shrink"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The fixture does not make "Trip"; the command has to create it.
    const std::string folder = Target() + "/Trip";
    EXPECT_EQ(result.out, Photo("a.jpg") + "\t" + folder + "/a.jpg\n" + Photo("b.jpg") + "\t" +
                              folder + "/b.jpg\n");
    EXPECT_EQ(ReadWrittenJpeg(folder + "/a.jpg").size, (ImageSize{800, 533}));
    // At 32 x 24 this photo needs no shrinking, so it must arrive byte for byte, not encoded
    // again.
    EXPECT_EQ(ReadFileBytes(folder + "/b.jpg"), ReadFileBytes(Photo("b.jpg")));
    // A finished copy clears the tab only; the original stays on disk.
    EXPECT_TRUE(TabPhotos(kSetToCopy).empty());
    EXPECT_TRUE(fs::exists(Photo("a.jpg")));
}

TEST_F(ShareCommands, CopyRefusesAMissingFolder) {
    AddToTab("a.jpg", kFlagToCopy);
    const Result result = Run({"copy", "--to", m_dir.File("nowhere")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("The specified folder does not exist."), std::string::npos);
    // A refused copy keeps the photo on the tab, so the user can try again with another folder.
    EXPECT_EQ(TabPhotos(kSetToCopy).size(), 1u);
}

TEST_F(ShareCommands, ArchivingShrunkCopiesNeedsAYes) {
    if (isatty(STDIN_FILENO))
        GTEST_SKIP() << "the question would wait for an answer on this terminal";
    AddToTab("a.jpg", kFlagToCopy, 1200, 800);
    // With no --yes and no terminal to answer on, the question counts as a no: status 1, original
    // kept, target still empty. The second run below depends on that untouched state.
    const Result asked = Run({"copy", "--to", Target(), "--shrink", "--archive"});
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("Are you sure you want to do this?"), std::string::npos);
    EXPECT_TRUE(fs::exists(Photo("a.jpg")));
    EXPECT_TRUE(fs::is_empty(Target()));

    const Result yes = Run({"copy", "--to", Target(), "--shrink", "--archive", "--yes"});
    ASSERT_EQ(yes.status, 0) << yes.err;
    // Archiving removes the original, so the 800 x 533 copy is all that remains of the 1200 x 800
    // photo.
    EXPECT_FALSE(fs::exists(Photo("a.jpg")));
    EXPECT_EQ(ReadWrittenJpeg(Target() + "/a.jpg").size, (ImageSize{800, 533}));
    EXPECT_TRUE(TabPhotos(kSetAll).empty()) << "the archived photo has left the catalog";
}

TEST_F(ShareCommands, TheInstallerCopyRunsFromItsNewFolderAsAnActiveDisk) {
    if (!fs::exists(BinaryDir() / "src/main/kestrova"))
        GTEST_SKIP() << "the desktop program is not built";
    // The programs are large and every copy is flushed to the disk: a disk in memory, as a
    // removable disk would be, keeps the test quick where one can be mounted.
    const fs::path disk = m_dir.Path() / "disk";
    fs::create_directories(disk);
    // Mounting needs rights the test may not have. When it fails, "disk" is still a plain folder
    // and the same checks run there, only slower.
    const bool mounted =
        ChildProcess("/bin/mount", {"-t", "tmpfs", "-o", "size=1g", "tmpfs", disk.string()})
            .Wait() == 0;
    // A destructor does the unmounting, so it also happens when an ASSERT returns early, and
    // before the fixture's m_dir is destroyed. The lazy -l detaches the disk even if something
    // still uses it.
    struct Unmount {
        bool mounted;
        fs::path where;
        ~Unmount() {
            if (mounted)
                ChildProcess("/bin/umount", {"-l", where.string()}).Wait();
        }
    } unmount{mounted, disk};

    AddToTab("a.jpg", kFlagToCopy);
    const Result result = Run({"copy", "--to", disk.string(), "--installer"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* program :
         {"kestrova", "kestrova-cli", "kestrova-cli-output", "kestrova-setup"}) {
        EXPECT_TRUE(fs::exists(disk / program)) << program;
        EXPECT_NE(fs::status(disk / program).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
    }
    EXPECT_EQ(ReadFileBytes(disk / "kestrova-cli"),
              ReadFileBytes(BinaryDir() / "src/cli/kestrova-cli"));
    EXPECT_EQ(ReadFileBytes(disk / "QuickStart.htm"),
              ReadFileBytes(SourceDir() / "resources/QuickStart.htm"))
        << "Help in the copied program opens its quick-start page";
    // The photo on the tab travels along with the programs.
    EXPECT_TRUE(fs::exists(disk / "a.jpg"));

    // Hides the fixture's 0 until the end of this test.
    ScopedEnvVar activeDisk("KESTROVA_ACTIVE_DISK", "1");
    // Run is not used here because it would add --catalog; the copied tool has to find its catalog
    // without help.
    const Result copied = RunProgram((disk / "kestrova-cli").string(), {"folders"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_TRUE(fs::exists(disk / "tarnwell.db")) << "the catalog lives beside the program";
    // The copy's own companion runs its copy command: the tab of its own catalog is empty.
    const Result companion =
        RunProgram((disk / "kestrova-cli").string(), {"copy", "--to", Target()});
    EXPECT_EQ(companion.status, 1);
    EXPECT_EQ(companion.err, "kestrova-cli copy: You have not selected any photos to copy.\n");
}

// The desktop program starts the installer copy from its own folder: in the build the setup
// program is found there too, and it finds the rest of the bundle where the build put it.
TEST_F(ShareCommands, TheDesktopProgramsFolderInTheBuildStartsTheInstallerCopy) {
    if (!fs::exists(BinaryDir() / "src/main/kestrova"))
        GTEST_SKIP() << "the desktop program is not built";
    const fs::path disk = m_dir.Path() / "disk";
    fs::create_directories(disk);
    // This is the setup program in the desktop program's folder, src/main; the next test uses the
    // one in src/cli.
    const Result copied =
        RunProgram((BinaryDir() / "src/main/kestrova-setup").string(), {"/copy", disk.string()});
    ASSERT_EQ(copied.status, 0) << copied.err;
    for (const char* file :
         {"kestrova", "kestrova-cli", "kestrova-cli-output", "kestrova-setup", "QuickStart.htm"})
        EXPECT_TRUE(fs::is_regular_file(disk / file)) << file;
}

TEST_F(ShareCommands, SetupRefusesBadCallsWithAReason) {
    const std::string setup = (BinaryDir() / "src/cli/kestrova-setup").string();
    // Calls that are malformed, with no arguments or an unknown switch, give 2. A well-formed call
    // that cannot be carried out gives 1.
    EXPECT_EQ(RunProgram(setup, {}).status, 2);
    EXPECT_EQ(RunProgram(setup, {"/install", Target()}).status, 2);
    const Result missing = RunProgram(setup, {"/copy", m_dir.File("nowhere")});
    if (!fs::exists(BinaryDir() / "src/main/kestrova"))
        GTEST_SKIP() << "the desktop program is not built";
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(m_dir.File("nowhere")), std::string::npos) << missing.err;
}

} // namespace
} // namespace kestrova::test

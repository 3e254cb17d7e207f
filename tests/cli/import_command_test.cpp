// kestrova-cli import, folders, embed and xmp, run as the built program on fresh folders.

#include "../app/scoped_env_var.h"
#include "support/child_process.h"
#include "support/database_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::ProgramResult;
using test::RunProgram;

// Runs the built kestrova-cli on fresh folders and checks what it records, prints and refuses,
// from import through folders and list to embed and xmp. Each command is a process of its own, so
// state passes between them through the photo files and the catalog on disk, which Cli names on
// each call. Values and ListedPaths turn the tab-separated output into something to compare. Tests
// that need an unreadable folder hand the test's folder to an unprivileged user and run a copy of
// the program as that user, because root would get in anyway.
std::map<std::string, std::string> Values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        // Cut at the first tab, so a value may hold tabs itself; a line without one is passed over
        // and a repeated name keeps its last value.
        if (tab != std::string::npos)
            values[line.substr(0, tab)] = line.substr(tab + 1);
        // npos + 1 wraps round to 0 and would start the text over for ever, hence the separate
        // end.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return values;
}

class ImportCommand : public ::testing::Test {
protected:
    // The child processes inherit this variable; the final 1 replaces a value set outside the
    // tests.
    ImportCommand() : m_environment(m_temp.Path()) { setenv("KESTROVA_ACTIVE_DISK", "0", 1); }
    ~ImportCommand() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    ProgramResult Cli(std::vector<std::string> args) {
        // The options go after the command name, so args must not be empty: import FOLDER becomes
        // import --catalog DATA FOLDER.
        args.insert(args.begin() + 1, {"--catalog", m_temp.File("data")});
        return RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    std::string Folder(const std::string& name) {
        // Makes parents as well and accepts a folder that is already there, so photos/sub works in
        // one call.
        fs::create_directories(m_temp.Path() / name);
        return m_temp.File(name);
    }
    std::string Photo(const std::string& folder, const std::string& name,
                      const std::string& corpusName = "exifsamples-Canon_40D.jpg") {
        const fs::path target = fs::path(folder) / name;
        fs::copy_file(test::CorpusDir() / "jpeg" / corpusName, target);
        // The copy takes over the corpus file's permissions, which may be read-only, and commands
        // such as embed have to write to the photo.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }

    // Runs kestrova-cli as the unprivileged user "nobody", for whom a folder without
    // permissions is really unreadable (root reads everything). The test's folder, catalog
    // included, is handed to that user first.
    ProgramResult CliAsNobody(std::vector<std::string> args) {
        // A copy of the program in the test's own folder: the build folder may lie below
        // one that nobody may not enter (root's home, say).
        const fs::path program = m_temp.Path() / "bin" / "kestrova-cli";
        fs::create_directories(program.parent_path());
        fs::copy_file(test::BinaryDir() / "src/cli/kestrova-cli", program,
                      fs::copy_options::overwrite_existing);
        // Comes after the copy, so the program is handed over too. Root enters closed folders
        // here, and lchown changes a link itself and not what it points to.
        for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path()))
            EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        // The iterator lists what is inside the folder but not the folder itself.
        EXPECT_EQ(::chown(m_temp.Path().c_str(), kNobody, kNobody), 0);
        // --clear-groups drops root's supplementary groups, through which files could still be
        // readable. The command line is put together as in Cli, with setpriv's options and the
        // program ahead of it.
        std::vector<std::string> all{"--reuid=65534",    "--regid=65534", "--clear-groups",
                                     program.string(),   args.front(),    "--catalog",
                                     m_temp.File("data")};
        all.insert(all.end(), args.begin() + 1, args.end());
        return RunProgram("setpriv", all);
    }
    // Whether the run as "nobody" can happen here; in CI it must.
    static bool CanDropPrivileges() {
        if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null") == 0)
            return true;
        // In CI a missing tool counts as a failure, so these tests cannot drop out unnoticed;
        // elsewhere they are skipped.
        if (std::getenv("CI"))
            ADD_FAILURE() << "these tests need root and setpriv (util-linux)";
        return false;
    }
    // The full paths of the photos `list` shows, sorted.
    std::vector<std::string> ListedPaths(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"list"};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult list = Cli(args);
        EXPECT_EQ(list.exitCode, 0) << list.err;
        std::vector<std::string> paths;
        std::size_t start = 0;
        while (start < list.out.size()) {
            const std::size_t end = list.out.find('\n', start);
            const std::string line = list.out.substr(start, end - start);
            const std::size_t tab = line.find('\t');
            // The path is the second field. In 1, tab, /p/a.jpg, tab, 3 the tabs are at 1 and 10,
            // so 10 - 1 - 1 = 8 characters from position 2 are taken.
            paths.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
            start = end == std::string::npos ? list.out.size() : end + 1;
        }
        // Sorted, so tests do not depend on the order list prints in; expected paths have to be
        // written in byte order too.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    static constexpr uid_t kNobody = 65534;
    // Declared ahead of m_environment, which is built from its path.
    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(ImportCommand, ImportsAFolderAndPrintsWhatItFound) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    Photo(folder, "b.jpg");
    Photo(Folder("photos/sub"), "c.JPG", "mozilla-jpg-size-7x7.jpg");
    ProgramResult first = Cli({"import", folder});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    auto values = Values(first.out);
    EXPECT_EQ(values["files found"], "3");
    EXPECT_EQ(values["new photos"], "3");
    EXPECT_EQ(values["thumbnails made"], "3");
    EXPECT_EQ(values["roll"], "1");
    EXPECT_EQ(first.err, ""); // no terminal: no progress bar

    ProgramResult again = Cli({"import", folder});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    values = Values(again.out);
    EXPECT_EQ(values["files found"], "3");
    EXPECT_EQ(values["new photos"], "0");
    // The roll number stays 1 when a repeated import adds nothing.
    EXPECT_EQ(values["roll"], "1");
}

TEST_F(ImportCommand, StartUpImportSearchesThePicturesFolder) {
    Photo(m_temp.File("home/Pictures"), "mine.jpg");
    const ProgramResult result = Cli({"import"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto values = Values(result.out);
    EXPECT_EQ(values["folder"], m_temp.File("home/Pictures"));
    EXPECT_EQ(values["new photos"], "1");
}

// A copy of kestrova-cli on an Active Disk: every command, whatever it does, uses the one
// catalog beside the program, and nothing is written to the computer's own folders.
TEST_F(ImportCommand, OnAnActiveDiskEveryCommandUsesTheCatalogBesideTheProgram) {
    const fs::path disk = Folder("disk");
    // A copy, since the catalog is expected in the program's own folder and the build folder must
    // stay out of it.
    fs::copy_file(test::BinaryDir() / "src/cli/kestrova-cli", disk / "kestrova-cli");
    const std::string photos = Folder("disk/photos");
    const std::string photo = Photo(photos, "a.jpg");
    // No pictures folder named anywhere: its fallback ~/Pictures is not made either.
    fs::remove(m_temp.Path() / "home/Pictures");
    setenv("KESTROVA_ACTIVE_DISK", "1", 1);
    test::ScopedEnvVar noPictures("XDG_PICTURES_DIR", nullptr);
    // Passes no --catalog, unlike Cli, so the program has to choose the catalog by itself.
    const auto run = [&](const std::vector<std::string>& args) {
        return RunProgram((disk / "kestrova-cli").string(), args);
    };

    const ProgramResult imported = run({"import", photos});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(Values(imported.out)["new photos"], "1");
    const ProgramResult listed = run({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(photo), std::string::npos) << listed.out;
    const ProgramResult set = run({"set", photo, "--rating", "3"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const ProgramResult info = run({"info", photo});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(Values(info.out)["Rating"], "3") << info.out;
    const ProgramResult folders = run({"folders", "add", photos});
    ASSERT_EQ(folders.exitCode, 0) << folders.err;

    EXPECT_TRUE(fs::exists(disk / "tarnwell.db"));
    EXPECT_TRUE(fs::exists(disk / "tarnwell.thumbs"));
    // Two other places a catalog could have ended up: the user's data folder and the one Cli
    // names.
    EXPECT_FALSE(fs::exists(m_temp.Path() / "home/.local/share/Kestrova/tarnwell.db"));
    EXPECT_FALSE(fs::exists(m_temp.Path() / "data/tarnwell.db"));
    EXPECT_FALSE(fs::exists(m_temp.Path() / "home/Pictures"));
}

TEST_F(ImportCommand, MissingFolderFailsWithOneLine) {
    const ProgramResult result = Cli({"import", m_temp.File("nowhere")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrova-cli import: " + m_temp.File("nowhere") + ": no such folder\n");
}

// An import that ends on a damaged thumbnails file says which file and what is wrong
// with it, not just that the search was "declined or failed".
TEST_F(ImportCommand, AnImportEndedByADamagedThumbnailsFileSaysSo) {
    const std::string folder = Folder("trip");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Photo(folder, name);
    ASSERT_EQ(Cli({"import", folder}).exitCode, 0);
    const std::string thumbnails = m_temp.File("data/tarnwell.thumbs");
    // The helper is given the root page of the CacheStamps table as its reference point. An ASSERT
    // inside the helper would end just the helper, so the macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(test::DamageThePageBefore(
        thumbnails, "SELECT rootpage FROM sqlite_schema WHERE name = 'CacheStamps'"));
    Photo(folder, "d.jpg");
    const ProgramResult result = Cli({"import", folder});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(folder + ": nothing was imported: " + thumbnails + ": "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("(the file is damaged)"), std::string::npos) << result.err;
}

TEST_F(ImportCommand, LargeFolderQuestionIsCancelWithoutATerminalUnlessYes) {
    const std::string folder = Folder("big");
    const std::string first = Photo(folder, "p0.jpg", "mozilla-jpg-size-7x7.jpg");
    // Hard links give 3001 names, p0 to p3000, for a single small file. Symbolic links would not
    // do: those that point into the searched folder are not counted.
    for (int i = 1; i <= 3000; ++i)
        fs::create_hard_link(first, fs::path(folder) / ("p" + std::to_string(i) + ".jpg"));
    const ProgramResult result = Cli({"import", folder});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("You have 3001 photos in " + folder), std::string::npos);
    EXPECT_EQ(Values(result.out)["new photos"], "0");
}

TEST_F(ImportCommand, FoldersAreAddedShownAndRemoved) {
    const std::string trip = Folder("trip");
    Photo(trip, "a.jpg");
    ProgramResult added = Cli({"folders", "add", trip});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(Values(added.out)["folder"], trip);
    EXPECT_EQ(Values(added.out)["new photos"], "1");
    EXPECT_EQ(Cli({"folders"}).out, trip + "\n");
    ProgramResult all = Cli({"folders", "show", "all"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(Values(all.out)["folder"], "(all folders)");
    EXPECT_EQ(Cli({"folders", "show", m_temp.File("elsewhere")}).exitCode, 1);
    ProgramResult removed = Cli({"folders", "remove", trip});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Cli({"folders"}).out, "");
    EXPECT_EQ(Cli({"folders", "remove", trip}).exitCode, 1);
}

TEST_F(ImportCommand, FolderListTellsFoldersApartByLetterCase) {
    // Needs a file system that tells letter case apart; elsewhere both names would be one folder.
    const std::string upper = Folder("CaseDir");
    const std::string lower = Folder("casedir");
    ASSERT_EQ(Cli({"folders", "add", upper}).exitCode, 0);
    ASSERT_EQ(Cli({"folders", "add", lower}).exitCode, 0);
    EXPECT_EQ(Cli({"folders"}).out, upper + "\n" + lower + "\n");
    ASSERT_EQ(Cli({"folders", "remove", lower}).exitCode, 0);
    EXPECT_EQ(Cli({"folders"}).out, upper + "\n");

    // "casedir" is no longer listed, though "CaseDir" is: a large import there asks first.
    const std::string first = Photo(lower, "p0.jpg", "mozilla-jpg-size-7x7.jpg");
    for (int i = 1; i <= 3000; ++i)
        fs::create_hard_link(first, fs::path(lower) / ("p" + std::to_string(i) + ".jpg"));
    const ProgramResult result = Cli({"import", lower});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("You have 3001 photos in " + lower), std::string::npos) << result.err;
    EXPECT_EQ(Values(result.out)["new photos"], "0");
}

TEST_F(ImportCommand, UnreadableFolderKeepsItsPhotosAndStaysTheStartFolder) {
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root and setpriv";
    const std::string locked = Folder("locked");
    const std::string trip = Folder("locked/trip");
    const std::string photo = Photo(trip, "a.jpg");
    // Recorded while the folder is still readable, so there is a photo that the later run could
    // wrongly mark as missing.
    ASSERT_EQ(Cli({"folders", "add", trip}).exitCode, 0);
    // The parent is closed and not trip itself, so trip cannot even be looked up: the error is
    // permission denied, not a missing folder.
    fs::permissions(locked, fs::perms::none);
    const ProgramResult result = CliAsNobody({"import"});
    // Opened again before the first assertion, so a failing one does not leave a closed folder
    // behind.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The folder is there but out of reach: neither "gone" for the start-up import nor
    // for the Missing flags.
    EXPECT_EQ(Values(result.out)["folder"], trip);
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{photo});
    EXPECT_EQ(result.err,
              "kestrova-cli import: could not read 1 item:\n  " + trip + ": Permission denied\n");
    // Really gone is still missing.
    fs::remove(photo);
    ASSERT_EQ(Cli({"import"}).exitCode, 0);
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{});
}

TEST_F(ImportCommand, ImportNamesWhatItCouldNotReadAndGoesOn) {
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root and setpriv";
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    // A .jpg name is enough to be counted as a photo; these two fail later, when their contents
    // are read.
    test::WriteFileBytes(fs::path(folder) / "empty.jpg", "");
    test::WriteFileBytes(fs::path(folder) / "notes.jpg", "shopping list, not a photo\n");
    const std::string sealed = Folder("photos/sealed");
    Photo(sealed, "b.jpg");
    fs::permissions(sealed, fs::perms::none);
    const ProgramResult result = CliAsNobody({"import", folder});
    fs::permissions(sealed, fs::perms::owner_all);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The unreadable files are still recorded, as photos that have no picture to show.
    EXPECT_EQ(Values(result.out)["new photos"], "3");
    // Three items and three new photos are different sets: sealed/b.jpg is neither recorded nor
    // named, since the search stops at its folder, while a.jpg is recorded without an error.
    EXPECT_EQ(result.err, "kestrova-cli import: could not read 3 items:\n  " + sealed +
                              ": Permission denied\n  " + folder +
                              "/empty.jpg: the file is empty\n  " + folder +
                              "/notes.jpg: not a JPEG photo that can be decoded\n");
}

TEST_F(ImportCommand, ImportNamesAPhotoWhoseInformationIsNotWellFormed) {
    const std::string folder = Folder("photos");
    const std::string photo = Photo(folder, "a.jpg");
    // An XMP segment whose XML stops in the middle, placed right after the start of image.
    const std::string packet = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF";
    // The JPEG length field counts its own two bytes but not the marker. Here 28 characters of
    // name, the zero byte and 44 of XML make 73, so length is 75.
    const std::size_t length = packet.size() + 2;
    std::string bytes = test::ReadFileBytes(photo);
    // Position 2 is just behind the two bytes that start a JPEG. The length is stored high byte
    // first: 75 becomes 00 4B.
    bytes.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(length >> 8),
                                static_cast<char>(length & 0xFF)} +
                        packet);
    test::WriteFileBytes(photo, bytes);
    const ProgramResult result = Cli({"import", folder});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Values(result.out)["new photos"], "1");
    EXPECT_EQ(result.err, "kestrova-cli import: could not read 1 item:\n  " + photo +
                              ": the embedded information (XMP) is not well-formed XML and "
                              "was not read\n");
}

TEST_F(ImportCommand, LinkedPhotosAndFoldersGiveOneRowEach) {
    const std::string folder = Folder("photos");
    const std::string a = Photo(folder, "a.jpg");
    const std::string c = Photo(Folder("photos/sub"), "c.jpg", "mozilla-jpg-size-7x7.jpg");
    Photo(Folder("outside"), "o.jpg");
    Folder("photos/.hidden");
    // Not found by the search itself, since .hidden is passed over; the link made below is what
    // leads to it.
    const std::string h = Photo(m_temp.File("photos/.hidden"), "h.jpg");
    fs::create_symlink("a.jpg", fs::path(folder) / "link to a.jpg");
    fs::create_symlink(a, fs::path(folder) / "sub" / "also a.jpg");
    fs::create_symlink("sub", fs::path(folder) / "again");
    // Points back to photos, so following it would go round without end.
    fs::create_symlink("..", fs::path(folder) / "sub" / "loop");
    fs::create_symlink(m_temp.File("outside"), fs::path(folder) / "out");
    fs::create_symlink(h, fs::path(folder) / "hidden one.jpg");
    const ProgramResult first = Cli({"import", folder});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // a.jpg, sub/c.jpg, o.jpg through out and h.jpg through its link make four; the links to a.jpg
    // and the folder links again and loop add none.
    EXPECT_EQ(Values(first.out)["files found"], "4");
    // Links into the searched tree are left to the file's own path; links out of it and
    // to hidden places are the only way there and are followed.
    const std::vector<std::string> want{a, folder + "/hidden one.jpg", folder + "/out/o.jpg", c};
    EXPECT_EQ(ListedPaths({"--set", "all"}), want);
    // --force and an unchanged list show that the path picked for each photo is stable from one
    // import to the next.
    const ProgramResult again = Cli({"import", "--force", folder});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Values(again.out)["new photos"], "0");
    EXPECT_EQ(ListedPaths({"--set", "all"}), want);
}

TEST_F(ImportCommand, ListEscapesTabsLineBreaksAndBackslashesInPaths) {
    const std::string folder = Folder("odd");
    Photo(folder, "tab\there\nnew\\line.jpg");
    ASSERT_EQ(Cli({"import", folder}).exitCode, 0);
    const ProgramResult list = Cli({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // One photo has to stay one line of six fields, hence one line break and five tabs; an
    // unescaped character from the name would add to either count.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\t'), 5) << list.out;
    // The backslash is doubled too, so a reader can tell a line break written as backslash n from
    // a name that holds those two characters.
    EXPECT_NE(list.out.find("\t" + folder + "/tab\\there\\nnew\\\\line.jpg\t"), std::string::npos)
        << list.out;
    const ProgramResult help =
        RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), {"--help"});
    EXPECT_NE(help.out.find("inside a field as \\\\,\n\\t or \\n"), std::string::npos) << help.out;
}

TEST_F(ImportCommand, EmbedWritesWhatExiftoolAndXmpRead) {
    const std::string folder = Folder("photos");
    const std::string photo = Photo(folder, "beach.jpg");
    ASSERT_EQ(Cli({"import", folder}).exitCode, 0);
    const ProgramResult set =
        Cli({"set", photo, "--rating", "3", "--caption", "Beach", "--subjects", "sun, sea"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const ProgramResult embed = Cli({"embed", photo});
    ASSERT_EQ(embed.exitCode, 0) << embed.err;
    EXPECT_EQ(embed.out, photo + "\twritten\n");

    const ProgramResult xmp = Cli({"xmp", photo});
    ASSERT_EQ(xmp.exitCode, 0) << xmp.err;
    auto values = Values(xmp.out);
    EXPECT_EQ(values["rating"], "3");
    EXPECT_EQ(values["note"], "Beach");
    // Read back from the photo file: the subjects went in with a comma and come out joined by a
    // semicolon.
    EXPECT_EQ(values["things"], "sun; sea");
    // exiftool is a second reader here, and its check is passed over where it is not installed.
    if (std::system("command -v exiftool >/dev/null") == 0) {
        const ProgramResult exiftool =
            RunProgram("exiftool", {"-s", "-s", "-s", "-struct", "-XMP-dc:Identifier",
                                    "-XMP-dc:Subject", "-XMP-xmp:Rating", photo});
        // The test does not fix the identifier, so exiftool's is compared with the one xmp
        // printed.
        EXPECT_EQ(exiftool.out, values["identifier"] + "\n[sun,sea]\n3\n");
    }
    // An AssetID names the photo as it does for set.
    const std::string id = Cli({"list"}).out.substr(0, 1);
    ASSERT_EQ(id, "1");
    const ProgramResult byNumber = Cli({"embed", id});
    ASSERT_EQ(byNumber.exitCode, 0) << byNumber.err;
    EXPECT_EQ(byNumber.out, photo + "\twritten\n");
    const ProgramResult unknownNumber = Cli({"embed", "42"});
    EXPECT_EQ(unknownNumber.exitCode, 1);
    EXPECT_EQ(unknownNumber.err, "kestrova-cli embed: 42: not in the catalog (import it)\n");

    // Copied in after the import, so it has no row in the catalog and no packet in the file.
    const std::string notCatalogued = Photo(folder, "new.jpg");
    EXPECT_EQ(Cli({"embed", notCatalogued}).exitCode, 1);
    EXPECT_EQ(Cli({"xmp", notCatalogued}).exitCode, 1); // no packet yet
}

TEST_F(ImportCommand, EmbedAllRunsTheOneTimePass) {
    const std::string folder = Folder("photos");
    const std::string photo = Photo(folder, "a.jpg");
    ASSERT_EQ(Cli({"import", folder}).exitCode, 0);
    ASSERT_EQ(Cli({"set", photo, "--rating", "2"}).exitCode, 0);
    // Without a terminal or --yes the question counts as declined.
    const ProgramResult declined = Cli({"embed", "--all"});
    EXPECT_EQ(declined.exitCode, 1);
    const ProgramResult done = Cli({"embed", "--all", "--yes"});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(Values(done.out)["written"], "1");
    // The finished pass leaves the Sync preference at 1.
    EXPECT_EQ(Cli({"pref", "Sync"}).out, "1\n");
}

} // namespace
} // namespace kestrova

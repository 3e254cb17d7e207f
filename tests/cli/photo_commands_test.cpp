// kestrova-cli list, info, set and flag, run as real processes on catalogs built through
// the catalog API.

#include "../catalog/annotation_fixture.h"
#include "catalog/format_date.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_fields.h"
#include "catalog/photo_set.h"
#include "support/child_process.h"

namespace kestrova::test {
namespace {

// Runs the built kestrova-cli as a child process against a small catalog on disk, and judges it by
// exit status, standard output and standard error. The fixture fills the catalog with three photos
// in two folders and two rolls, enough to tell sort orders and filters apart. Run passes the
// catalog option and collects the results, while Line builds the row that list should print. State
// passes between runs through the files on disk, so tests change a photo with set or flag and read
// the effect back with info or list.
class PhotoCommands : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    // Members are initialised before this body runs, so the temporary directory exists and the
    // time zone is already fixed when LocalTime converts the dates. A fresh fixture is built for
    // each test, so edits in one don't reach another.
    PhotoCommands() {
        std::filesystem::create_directories(m_dir.Path() / "cat");
        std::filesystem::create_directories(m_dir.Path() / "Pictures/Beach");
        std::filesystem::create_directories(m_dir.Path() / "Pictures/Town");
        PhotoCatalog catalog;
        catalog.Open(CatalogFile());
        // The photos are copies of one JPEG, so differences in the listings come from the stamps
        // and paths given here. Ids follow the order of the calls: 1, 2, 3.
        auto add = [&](const std::string& relative, std::int64_t date, int rating) {
            const auto path = m_dir.Path() / "Pictures" / relative;
            std::filesystem::copy_file(CorpusDir() / "jpeg/exifsamples-Canon_40D.jpg", path);
            AssetRef photo = catalog.AddAsset(path.string(), false);
            // The camera date is stamped apart from the photo's date, which gives `set
            // --date-source camera` something to return to after an edit. No file date is stamped,
            // and SetDateAndItsSource relies on that.
            StampList(catalog, photo, kStampCameraDate).SetDate(date, 0, 0);
            StampList(catalog, photo, kStampDate).SetDate(date, 0, kStampCameraDate);
            // An unrated photo has no rating stamp at all, the same state that `set --rating 0`
            // leaves.
            if (rating)
                StampList(catalog, photo, kStampRating).SetNumber(rating, 0);
            return photo;
        };
        add("Beach/sea.jpg", LocalTime(2003, 9, 23, 19, 12, 15), 3); // 1, roll 0
        add("Town/street.jpg", LocalTime(2003, 8, 1, 9, 0, 0), 0);   // 2, roll 0
        // Photos added from here on belong to stored roll 1, which the program shows to the user
        // as roll 2.
        catalog.AdvanceRoll();
        AssetRef third = add("Beach/dunes.jpg", LocalTime(2004, 1, 5, 10, 0, 0), 4); // 3, roll 1
        StampList(catalog, third, kStampThing).SetTexts({"Sand", "wind"});
        catalog.Close();
    }

    std::string CatalogFile() const { return (m_dir.Path() / "cat/tarnwell.db").string(); }
    std::string Photo(const std::string& relative) const {
        return (m_dir.Path() / "Pictures" / relative).string();
    }

    // The first element must be the command, because the catalog option goes in right behind it:
    // {"info", "3"} becomes info --catalog <dir>/cat 3. An empty list would make begin() + 1
    // invalid. The list is taken by value, so the caller's copy stays as it was.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--catalog", (m_dir.Path() / "cat").string()});
        ChildProcess cli((BinaryDir() / "src/cli/kestrova-cli").string(), args);
        const int status = cli.Wait();
        return {status, cli.Stdout(), cli.Stderr()};
    }

    // Columns are id, path, rating, date, roll and group key, split by tabs. The roll is the one
    // the user sees, counted from 1, while the key depends on the sort order in use.
    std::string Line(std::int32_t id, const std::string& relative, int rating, const char* date,
                     int roll, std::uint32_t key) {
        return std::to_string(id) + "\t" + Photo(relative) + "\t" + std::to_string(rating) + "\t" +
               date + "\t" + std::to_string(roll) + "\t" + std::to_string(key) + "\n";
    }

    // Declared first because the environment below is built from its path; destruction runs in
    // reverse, so the directory goes last.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    ScopedTimeZone m_zone{"UTC"};
};

// Photo 2 was added after photo 1 but is dated earlier, so date order and id order differ. August
// 2003 gives the key 103 * 12 + 7 = 1243, with months counted from 0.
TEST_F(PhotoCommands, ListPrintsTheSetInItsOrder) {
    // CurrentRollID is 0 (one import done), so the filter bar starts in date order; the
    // group key is the month counted from January 1900.
    const Result date = Run({"list"});
    ASSERT_EQ(date.status, 0) << date.err;
    EXPECT_EQ(date.out, Line(2, "Town/street.jpg", 0, "2003-08-01T09:00:00", 1, 103 * 12 + 7) +
                            Line(1, "Beach/sea.jpg", 3, "2003-09-23T19:12:15", 1, 103 * 12 + 8) +
                            Line(3, "Beach/dunes.jpg", 4, "2004-01-05T10:00:00", 2, 104 * 12));
    // Sorted by roll, the key is the stored roll counted from 0, one less than the roll column
    // beside it. Inside roll 0 the photos still follow their dates, so 2 comes before 1.
    const Result roll = Run({"list", "--sort", "roll"});
    EXPECT_EQ(roll.out, Line(2, "Town/street.jpg", 0, "2003-08-01T09:00:00", 1, 0) +
                            Line(1, "Beach/sea.jpg", 3, "2003-09-23T19:12:15", 1, 0) +
                            Line(3, "Beach/dunes.jpg", 4, "2004-01-05T10:00:00", 2, 1));

    // Folders come in name order and photos inside a folder by date. Both Beach photos share one
    // key, although they belong to different rolls.
    const Result folder = Run({"list", "--sort", "folder"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    const std::uint32_t beach = FolderGroupKey(Photo("Beach/"));
    const std::uint32_t town = FolderGroupKey(Photo("Town/"));
    EXPECT_EQ(folder.out, Line(1, "Beach/sea.jpg", 3, "2003-09-23T19:12:15", 1, beach) +
                              Line(3, "Beach/dunes.jpg", 4, "2004-01-05T10:00:00", 2, beach) +
                              Line(2, "Town/street.jpg", 0, "2003-08-01T09:00:00", 1, town));
}

struct ListCase {
    const char* name;
    std::vector<std::string> args;
    std::string ids; // the first column of each line, joined by blanks
};
class ListFilters : public PhotoCommands, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFilters, NarrowTheSet) {
    // The sort order is fixed so that the expected ids don't depend on the order the program
    // starts with. The case's own arguments are appended behind it.
    std::vector<std::string> args{"list", "--sort", "date"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Result result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string ids;
    std::istringstream lines(result.out);
    // Takes the text before the first tab of each line. With no output the loop never runs and ids
    // stays empty, which is what the deleted case expects.
    for (std::string line; std::getline(lines, line);)
        ids += (ids.empty() ? "" : " ") + line.substr(0, line.find('\t'));
    EXPECT_EQ(ids, GetParam().ids);
}

// With ratings 3, 0 and 4, "3+" keeps photos 1 and 3, and 104 selects photo 2, which has no
// rating. One matching word is enough for --find: "nothing" matches no photo, yet "street" still
// brings up photo 2. Rolls are counted from 1 here, so 2 means stored roll 1, and ":1" leaves the
// lower end open and takes both photos of the first roll.
INSTANTIATE_TEST_SUITE_P(
    Table, ListFilters,
    ::testing::Values(ListCase{"all_by_date", {}, "2 1 3"},
                      ListCase{"rated_three_or_better", {"--rated", "3+"}, "1 3"},
                      ListCase{"rated_by_number", {"--rated", "104"}, "2"},
                      ListCase{"find_subject_any_case", {"--find", "SAND"}, "3"},
                      ListCase{"find_two_words", {"--find", "nothing street"}, "2"},
                      ListCase{"find_folder_name", {"--find", "beach"}, "1 3"},
                      ListCase{"roll_as_the_user_counts", {"--roll", "2"}, "3"},
                      ListCase{"roll_range_open_end", {"--roll", ":1"}, "2 1"},
                      ListCase{"deleted_is_empty", {"--set", "deleted"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotoCommands, ListFolderFilterTakesARelativePath) {
    // A shell changes the directory in the child, so the test process keeps its own. The word "sh"
    // fills $0 and the paths arrive as $1 to $3, where quoting keeps them whole even with blanks
    // in them.
    ChildProcess cli("/bin/sh",
                     {"-c", "cd \"$1\" && \"$2\" list --catalog \"$3\" --folder Pictures/Town",
                      "sh", m_dir.Path().string(), (BinaryDir() / "src/cli/kestrova-cli").string(),
                      (m_dir.Path() / "cat").string()});
    EXPECT_EQ(cli.Wait(), 0) << cli.Stderr();
    EXPECT_EQ(cli.Stdout(), Line(2, "Town/street.jpg", 0, "2003-08-01T09:00:00", 1, 103 * 12 + 7));
}

TEST_F(PhotoCommands, BadUsageExitsWithTwo) {
    // Status 2 means the call itself is wrong, while a well-formed call that fails gives 1. Among
    // the cases are values out of range (roll 0, rating 7), a set with nothing to change, and a
    // date given together with a date source. The first list spells out its type so that the
    // element type can be deduced for the bare lists after it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "--sort", "size"},
          {"list", "--set", "mine"},
          {"list", "--roll", "0"},
          {"list", "--rated", "5 stars"},
          {"info"},
          {"set", "1", "--rating", "7"},
          {"set", "1"},
          {"set", "1", "--date", "x", "--date-source", "camera"},
          {"flag", "1", "print"},
          {"flag", "1", "frame", "on"},
          {"flag", "1", "print", "yes"}}) {
        const Result result = Run(args);
        EXPECT_EQ(result.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_NE(result.err.find("Usage: kestrova-cli"), std::string::npos) << result.err;
    }
}

TEST_F(PhotoCommands, InfoPrintsTheCardByPathOrNumber) {
    const Result byPath = Run({"info", Photo("Beach/dunes.jpg")});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    // The length is measured on the copy, so the expected size line follows the corpus file.
    const auto bytes = std::filesystem::file_size(Photo("Beach/dunes.jpg"));
    // Fields without a value keep their label and tab. The title is the file name without its
    // extension, and the folder is the last part of the path.
    EXPECT_EQ(byPath.out, "Date\t2004-01-05T10:00:00\n"
                          "Rating\t4\n"
                          "Caption\t\n"
                          "Title\tdunes\n"
                          "Folder\tBeach\n"
                          "Subjects\tSand, wind\n"
                          "Event\t\n"
                          "Place\t\n" +
                              SizeLine(bytes, 100, 68) + "\n");
    EXPECT_EQ(Run({"info", "3"}).out, byPath.out);

    const Result missing = Run({"info", Photo("Beach/none.jpg")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Beach/none.jpg"), std::string::npos) << missing.err;
}

TEST_F(PhotoCommands, SetEditsFieldsAsTheCardDoes) {
    // Percent sign, quotes and letters outside ASCII must come back unchanged through the argument
    // list, the catalog and the output.
    const std::string caption = "100% \"sure\" – l'été";
    // Subjects are split at semicolons and commas, trimmed, and empty pieces dropped, so " sun
    // ;sea,, sand " becomes sun, sea and sand. A title renames the file: the colon turns into an
    // underscore and the extension stays, giving "Holiday_Day 1.jpg".
    const Result set = Run({"set", "1", "--rating", "1", "--caption", caption, "--subjects",
                            " sun ;sea,, sand ", "--title", "Holiday:Day 1", "--places", "Nice"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(std::filesystem::exists(Photo("Beach/Holiday_Day 1.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Photo("Beach/sea.jpg")));
    const Result info = Run({"info", "1"});
    EXPECT_NE(info.out.find("Rating\t1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Caption\t" + caption + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title\tHoliday_Day 1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Subjects\tsun, sea, sand\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Place\tNice\n"), std::string::npos) << info.out;
    // The catalog has to follow the rename, or the new path would not find the photo.
    EXPECT_EQ(Run({"info", Photo("Beach/Holiday_Day 1.jpg")}).out, info.out);

    // Rating 0 and an empty caption remove their stamps.
    ASSERT_EQ(Run({"set", "1", "--rating", "0", "--caption", ""}).status, 0);
    const Result cleared = Run({"info", "1"});
    // Both lines are searched as one string because the line break right after the tab is what
    // proves the caption empty.
    EXPECT_NE(cleared.out.find("Rating\t0\nCaption\t\n"), std::string::npos) << cleared.out;
}

TEST_F(PhotoCommands, SetDateAndItsSource) {
    // Days are compared, not times: 8:00 on the day the photo already has leaves 19:12:15 in
    // place. The next edit names another day without a time and gets midnight.
    ASSERT_EQ(Run({"set", "1", "--date", "Sep 23, 2003 8:00"}).status, 0);
    EXPECT_NE(Run({"info", "1"}).out.find("Date\t2003-09-23T19:12:15\n"), std::string::npos)
        << "the same day changes nothing";
    ASSERT_EQ(Run({"set", "1", "--date", "2003-12-24"}).status, 0);
    EXPECT_NE(Run({"info", "1"}).out.find("Date\t2003-12-24T00:00:00\n"), std::string::npos);
    ASSERT_EQ(Run({"set", "1", "--date-source", "camera"}).status, 0);
    EXPECT_NE(Run({"info", "1"}).out.find("Date\t2003-09-23T19:12:15\n"), std::string::npos);

    // The call is well formed but the photo has no file date, so it fails with 1 rather than 2.
    // The same holds for a date text that can't be read.
    const Result noFileDate = Run({"set", "1", "--date-source", "file"});
    EXPECT_EQ(noFileDate.status, 1);
    EXPECT_NE(noFileDate.err.find("File date"), std::string::npos) << noFileDate.err;
    const Result unreadable = Run({"set", "1", "--date", "someday"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("someday"), std::string::npos) << unreadable.err;
}

TEST_F(PhotoCommands, ARefusedTitleIsAnErrorWithTheReason) {
    const Result result = Run({"set", Photo("Town/street.jpg"), "--title", "///"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("street.jpg"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("file name"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(Photo("Town/street.jpg")));
    // A count of one shows that the refused rename left no second file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path() / "Pictures/Town"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(PhotoCommands, FlagPutsAPhotoInATabAndTakesItOut) {
    ASSERT_EQ(Run({"flag", "2", "print", "on"}).status, 0);
    ASSERT_EQ(Run({"flag", Photo("Beach/sea.jpg"), "deleted", "on"}).status, 0);
    // The tab is compared along with the digit, so an id such as 21 would not pass for 2.
    EXPECT_EQ(Run({"list", "--set", "print"}).out.substr(0, 2), "2\t");
    EXPECT_EQ(Run({"list", "--set", "deleted"}).out.substr(0, 2), "1\t");
    // A photo flagged as deleted also drops out of the ordinary list.
    EXPECT_EQ(Run({"list", "--sort", "date"}).out.find(Photo("Beach/sea.jpg")), std::string::npos);
    ASSERT_EQ(Run({"flag", "2", "print", "off"}).status, 0);
    EXPECT_EQ(Run({"list", "--set", "print"}).out, "");
    const Result unknown = Run({"flag", "99", "email", "on"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("99"), std::string::npos);
}

} // namespace
} // namespace kestrova::test

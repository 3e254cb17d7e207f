// kestrova-cli doctor and snapshots, run as the built programs: a healthy library exits 0,
// a planted fault is listed and exits 1, --fix repairs it and says so, and a clean exit of
// a command that opened the catalog leaves the day's snapshot that the snapshots command
// lists.

#include "catalog/sqlite_database.h"
#include "imaging/photo_files.h"
#include "support/child_process.h"
#include "support/database_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace kestrova {
namespace {

using test::ProgramResult;

// Each test has its own temporary folder, with the catalog in "data" and the photos in "pics".
// Every Cli call is a new process, so what one command leaves for the next goes through those
// files.
class DoctorCommand : public ::testing::Test {
protected:
    DoctorCommand() : m_environment(m_temp.Path()) {
        std::filesystem::create_directories(Pictures());
    }
    ProgramResult Cli(std::vector<std::string> args) {
        // The option goes after the command's own words, and all calls of a test share the one
        // catalog folder.
        args.insert(args.end(), {"--catalog", m_temp.File("data")});
        return test::RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    std::string Pictures() const { return m_temp.File("pics"); }
    std::string Photo(const std::string& name, const std::string& corpus) {
        const std::string path = Pictures() + "/" + name;
        std::filesystem::copy_file(test::CorpusDir() / "jpeg" / corpus, path);
        // The copy may take over a read-only mode from the corpus, and --fix has to write into
        // this photo. copy_file throws if the name is already taken, so each name can be used once
        // per test.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return path;
    }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(DoctorCommand, FindsRepairsAndSaysSo) {
    const std::string photo = Photo("a.jpg", "exifsamples-Canon_40D.jpg");
    ASSERT_EQ(Cli({"import", "--yes", Pictures()}).exitCode, 0);
    ProgramResult healthy = Cli({"doctor"});
    EXPECT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;
    EXPECT_NE(healthy.out.find("1 photos checked: healthy"), std::string::npos) << healthy.out;

    // This plants the fault: the caption goes into the catalog and the photo file does not get it.
    ASSERT_EQ(Cli({"set", photo, "--caption", "Iguana"}).exitCode, 0);
    ProgramResult found = Cli({"doctor"});
    EXPECT_EQ(found.exitCode, 1);
    // The tab on either side ties the match to the whole path field.
    EXPECT_NE(found.out.find("information-not-in-file\t" + photo + "\t"), std::string::npos)
        << found.out;
    // Only looked: the file still lacks it.
    EXPECT_EQ(Cli({"doctor"}).exitCode, 1);

    ProgramResult fixed = Cli({"doctor", "--fix"});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
    EXPECT_NE(fixed.out.find("fixed\t" + photo + "\t"), std::string::npos) << fixed.out;
    // A plain run after the repair shows that the fault is gone from the library, not just
    // reported as fixed.
    EXPECT_EQ(Cli({"doctor"}).exitCode, 0);
    EXPECT_NE(Cli({"xmp", photo}).out.find("Iguana"), std::string::npos);
}

// The thumbnails' sizes in the cache file, by photo number, and their stamps.
std::map<int, std::pair<ImageSize, std::vector<std::uint8_t>>>
StoredThumbnails(const std::string& path) {
    std::map<int, std::pair<ImageSize, std::vector<std::uint8_t>>> sizes;
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement rows(db, "SELECT ID, Thumbnail, TimeStamp FROM Cache");
    while (rows.Step())
        sizes[rows.ColumnInt(0)] = {DecodeJpegFromMemory(rows.ColumnBlob(1))->Size(),
                                    rows.ColumnBlob(2)};
    return sizes;
}

// A thumbnail file an earlier version wrote (each thumbnail the box's own, as `kestrova-cli
// thumbnail` still writes it, and no table of scales) is only a note to the check-up; the
// repair makes each thumbnail again at twice the box, keeping its stamp, and leaves the
// thumbnail of a photo it cannot read as it was.
TEST_F(DoctorCommand, TheFixSharpensAnEarlierVersionsThumbnails) {
    const std::vector<std::string> photos = {Photo("a.jpg", "exiv2-FurnaceCreekInn.jpg"),
                                             Photo("b.jpg", "digikam-Martian_face_viking.jpg"),
                                             Photo("c.jpg", "exiv2-canon-6d-progressive.jpg")};
    ASSERT_EQ(Cli({"import", "--yes", Pictures()}).exitCode, 0);
    const std::string thumbs = m_temp.File("data/tarnwell.thumbs");
    {
        // `list` prints each photo's number and path first.
        std::istringstream listed(Cli({"list"}).out);
        SqliteDatabase db(thumbs, SqliteDatabase::Mode::ReadWrite);
        for (std::string line; std::getline(listed, line);) {
            const std::size_t tab = line.find('\t');
            const std::string path = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
            const std::string box = m_temp.File("box.jpg");
            ASSERT_EQ(Cli({"thumbnail", path, box}).exitCode, 0);
            const std::string bytes = test::ReadFileBytes(box);
            SqliteStatement(db, "UPDATE Cache SET Thumbnail = ?1 WHERE ID = ?2")
                .BindBlob(1, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
                .Bind(2, std::stoi(line.substr(0, tab)))
                .Run();
        }
        db.Execute("DROP TABLE CacheScale");
    }
    const auto before = StoredThumbnails(thumbs);
    ASSERT_EQ(before.size(), 3u);
    for (const auto& [id, stored] : before)
        EXPECT_LE(stored.first.width, 140) << id;

    const ProgramResult noted = Cli({"doctor"});
    EXPECT_EQ(noted.exitCode, 0) << noted.out;
    EXPECT_NE(noted.out.find("small-thumbnails\t" + thumbs +
                             "\tnote: 3 thumbnails made at the thumbnail box's own size"),
              std::string::npos)
        << noted.out;

    std::filesystem::remove(photos[2]);
    const ProgramResult fixed = Cli({"doctor", "--fix"});
    EXPECT_NE(fixed.out.find("not fixed\t" + thumbs +
                             "\t2 made again at twice the size; 1 kept as they are"),
              std::string::npos)
        << fixed.out;
    const auto after = StoredThumbnails(thumbs);
    int sharp = 0;
    for (const auto& [id, stored] : after) {
        EXPECT_EQ(stored.second, before.at(id).second) << id; // the stamp stays
        if (stored.first == before.at(id).first)
            continue;
        ++sharp;
        EXPECT_EQ(stored.first.width, before.at(id).first.width * 2) << id;
    }
    EXPECT_EQ(sharp, 2);
    EXPECT_NE(Cli({"doctor"}).out.find("note: 1 thumbnail made at"), std::string::npos);
}

TEST_F(DoctorCommand, ACleanExitLeavesTheDaysSnapshot) {
    ASSERT_EQ(Cli({"catalog"}).exitCode, 0);
    const ProgramResult list = Cli({"snapshots"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The snapshot is named after the local day, so the expected name is built from local time,
    // not UTC.
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const std::string name = std::string("tarnwell-") + day + ".db";
    // rfind from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(list.out.rfind(name + "\t", 0), 0u) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);
    // Two tabs on the single line mean three fields, the first being the name that restore takes.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\t'), 2);

    const ProgramResult restored = Cli({"restore", name});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    // Restoring sets the catalog in use aside under a new name next to it, and the output says
    // where.
    EXPECT_NE(restored.out.find("kept as " + m_temp.File("data") + "/tarnwell.db.before-restore-"),
              std::string::npos)
        << restored.out;
    // A name with no snapshot behind it fails with 1; leaving the name out is bad usage, 2.
    EXPECT_EQ(Cli({"restore", "tarnwell-1999-01-01.db"}).exitCode, 1);
    EXPECT_EQ(Cli({"restore"}).exitCode, 2);
}

// What a damaged catalog holds is never written into photo files: the check-up's repairs and
// both ways of embedding refuse it, name the catalog, and leave the photo as it was.
TEST_F(DoctorCommand, ADamagedCatalogIsNotWrittenIntoPhotos) {
    const std::string photo = Photo("a.jpg", "exifsamples-Canon_40D.jpg");
    ASSERT_EQ(Cli({"import", "--yes", Pictures()}).exitCode, 0);
    ASSERT_EQ(Cli({"set", photo, "--caption", "Iguana"}).exitCode, 0);
    const std::string catalog = m_temp.File("data") + "/tarnwell.db";
    ASSERT_NO_FATAL_FAILURE(test::AddAPageNothingOwns(catalog));
    const std::string bytes = test::ReadFileBytes(photo);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"doctor", "--fix"},
                                                    {"embed", photo},
                                                    {"embed", "--all", "--yes"}}) {
        const ProgramResult refused = Cli(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0] << "\n" << refused.out << refused.err;
        EXPECT_NE(refused.err.find(catalog + ": "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("damaged"), std::string::npos) << refused.err;
        EXPECT_EQ(test::ReadFileBytes(photo), bytes) << command[0] << " wrote into the photo";
    }
}

} // namespace
} // namespace kestrova

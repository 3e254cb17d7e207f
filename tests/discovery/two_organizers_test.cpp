// Two organizers on one folder: another program (exiftool here) changes a photo that the
// catalog describes. A re-scan reads the file again, so the next write of the catalog does
// not put the old information back; when both sides changed, the newer change wins and the
// check-up lists the conflict.

#include "catalog/information_sync.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_field.h"
#include "catalog/stamp_list.h"
#include "discovery/import_scanner.h"
#include "discovery/library_doctor.h"
#include "discovery_fixture.h"
#include "photo/embedded_information.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

using test::ImportTest;

using test::RunTool;

class TwoOrganizers : public ImportTest {
protected:
    void SetUp() override {
        if (std::system("command -v exiftool >/dev/null") != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
        m_folder = Folder("shared");
        m_path = Photo(m_folder, "harbour.jpg", "exifsamples-Canon_40D.jpg");
        Scan();
        m_photo = catalog.FindAssetByPath(m_path);
        ASSERT_TRUE(m_photo.IsValid());
    }
    void Scan() {
        ImportScanner scanner(m_folder, catalog, cache, nullptr);
        ASSERT_TRUE(scanner.Process());
    }
    // The other program: every copy of the caption (MWG), the file's time then `mtime`
    // (0: as the program left it).
    void OtherProgramWritesCaption(const std::string& caption, std::time_t mtime = 0) {
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -use MWG '-Description=" + caption +
                               "' '" + m_path + "' >/dev/null")
                                  .c_str()),
                  0);
        if (mtime != 0) {
            const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
        }
    }
    void CardStores(std::int32_t field, const std::string& text) {
        PhotoField card(m_photo, field);
        if (field == kFieldRating)
            card.SetNumber(std::stoi(text));
        else
            card.SetText(text);
        card.Store();
    }
    std::string Caption() {
        StampList note(catalog, m_photo, kStampNote);
        return note.Count() > 0 ? note.Value(0).Text() : std::string();
    }
    std::string FileCaptions() {
        return RunTool("exiftool -q -s -s -s -IFD0:ImageDescription -XMP-dc:Description '" +
                       m_path + "'");
    }
    std::vector<DoctorFinding> Conflicts() {
        std::vector<DoctorFinding> found;
        for (const DoctorFinding& f : ExamineLibrary(catalog, cache, "", 0).findings)
            if (f.check == DoctorCheck::InformationConflict)
                found.push_back(f);
        return found;
    }
    std::string m_folder;
    std::string m_path;
    AssetRef m_photo;
};

TEST_F(TwoOrganizers, AReScanReadsWhatAnotherProgramChangedAndTheNextWriteKeepsIt) {
    OtherProgramWritesCaption("Harbour at dusk");
    Scan();
    EXPECT_EQ(Caption(), "Harbour at dusk");
    // The user rates the photo: the write carries the other program's caption along.
    CardStores(kFieldRating, "3");
    ASSERT_TRUE(WriteInformation(catalog, m_photo));
    EXPECT_EQ(FileCaptions(), "Harbour at dusk\nHarbour at dusk\n");
    EXPECT_EQ(RunTool("exiftool -q -s -s -s -XMP-xmp:Rating '" + m_path + "'"), "3\n");
    EXPECT_TRUE(Conflicts().empty());
}

TEST_F(TwoOrganizers, BothChangedTheFileLaterTheFileWinsAndTheCheckUpSaysSo) {
    CardStores(kFieldCaption, "Ours");
    OtherProgramWritesCaption("Theirs", std::time(nullptr) + 60);
    Scan();
    EXPECT_EQ(Caption(), "Theirs");
    const std::vector<DoctorFinding> conflicts = Conflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].subject, m_path);
    EXPECT_NE(conflicts[0].detail.find("the file's change"), std::string::npos)
        << conflicts[0].detail;
    EXPECT_TRUE(conflicts[0].needsCare);
    // The file's information is the catalog's now: the next write keeps it.
    ASSERT_TRUE(WriteInformation(catalog, m_photo));
    EXPECT_EQ(FileCaptions(), "Theirs\nTheirs\n");
}

TEST_F(TwoOrganizers, BothChangedTheCatalogLaterTheCatalogWins) {
    OtherProgramWritesCaption("Theirs");
    CardStores(kFieldCaption, "Ours");
    // The user's change came after the other program's.
    MarkInformationChanged(catalog, m_photo.AssetID(), std::time(nullptr) + 120);
    Scan();
    EXPECT_EQ(Caption(), "Ours");
    const std::vector<DoctorFinding> conflicts = Conflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_NE(conflicts[0].detail.find("the catalog's change"), std::string::npos)
        << conflicts[0].detail;
    ASSERT_TRUE(WriteInformation(catalog, m_photo));
    EXPECT_EQ(FileCaptions(), "Ours\nOurs\n");
    // Listed until the photo's information changes again.
    EXPECT_EQ(Conflicts().size(), 1u);
    CardStores(kFieldRating, "2");
    EXPECT_TRUE(Conflicts().empty());
}

TEST_F(TwoOrganizers, AFileWhosePicturesAloneChangedIsNotReadAgain) {
    CardStores(kFieldCaption, "Ours");
    // Another program touches the file without changing what it says.
    const struct timespec times[2] = {{std::time(nullptr) + 60, 0}, {std::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
    Scan();
    EXPECT_EQ(Caption(), "Ours");
    EXPECT_NE(InformationChangedAt(catalog, m_photo.AssetID()), 0);
    EXPECT_TRUE(Conflicts().empty());
}

} // namespace
} // namespace kestrova

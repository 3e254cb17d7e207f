// Where a photo's information goes: a photo file marked read-only is never written, and
// its information stays in the catalog; the decision is made on the file's attributes.

#include "photo/information_home.h"

#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "photo/embedded_information.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sys/stat.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

struct ModeCase {
    const char* name;
    mode_t mode; // 0: no file at all
    bool readOnly;
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class ReadOnlyFiles : public ::testing::TestWithParam<ModeCase> {
protected:
    test::TempDir m_temp;
};

// The owner's write permission decides, even for root, who could write anyway.
TEST_P(ReadOnlyFiles, OnlyAFileWithoutTheOwnersWritePermissionIsReadOnly) {
    const std::string path = m_temp.File("photo.jpg");
    if (GetParam().mode != 0) {
        test::WriteFileBytes(path, "bytes");
        ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);
    }
    EXPECT_EQ(InformationHomeOf(path),
              GetParam().readOnly ? InformationHome::kCatalogOnly : InformationHome::kPhotoFile);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyFiles,
                         ::testing::Values(ModeCase{"plain", 0644, false},
                                           ModeCase{"marked", 0444, true},
                                           ModeCase{"group_may_write", 0464, true},
                                           ModeCase{"owner_only", 0200, false},
                                           ModeCase{"missing", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InformationHome, NoPathIsNoReadOnlyFile) {
    EXPECT_EQ(InformationHomeOf(""), InformationHome::kPhotoFile);
}

// The information of a read-only photo is the catalog's alone: writing it changes nothing
// in the file, and the reason says where it is.
TEST(InformationHome, AReadOnlyPhotoIsNeverWrittenAndTheReasonSaysWhy) {
    test::TempDir temp;
    test::ScopedUserEnvironment user(temp.Path());
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(temp.File("tarnwell.db")));
    const std::string path = temp.File("locked.jpg");
    fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg", path);
    // Writable by its group (and by root), but its owner marked it read-only.
    ASSERT_EQ(::chmod(path.c_str(), 0464), 0);
    const std::string bytes = test::ReadFileBytes(path);
    const AssetRef photo = catalog.AddAsset(path, false);
    StampList(catalog, photo, kStampNote).SetText("At the harbour", 0);
    std::string failure;
    EXPECT_FALSE(WriteInformation(catalog, photo, &failure));
    EXPECT_EQ(failure, path + ": the file is read-only: its information is kept in the catalog");
    EXPECT_EQ(test::ReadFileBytes(path), bytes);
    EXPECT_EQ(StampList(catalog, photo, kStampNote).Value(0).Text(), "At the harbour");
    ::chmod(path.c_str(), 0644);
}

} // namespace
} // namespace kestrova

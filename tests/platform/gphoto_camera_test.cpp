// libgphoto2 through its "Directory Browse" driver, a folder presented as a camera: the
// files a camera lists, their bytes, deleting one, and a camera pulled out half way.

#include "platform/gphoto_camera.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so a photo deleted or a folder removed in one test
// is there again in the next.
class DirectoryCamera : public ::testing::Test {
protected:
    DirectoryCamera() {
        fs::create_directories(m_card.Path() / "DCIM" / "100CANON");
        fs::create_directories(m_card.Path() / "DCIM" / "101CANON");
        // Only this file is a real JPEG, used to compare a longer run of bytes. The other two hold
        // a few letters, which is enough for listing.
        test::WriteFileBytes(
            m_card.Path() / "DCIM" / "100CANON" / "IMG_0001.JPG",
            test::ReadFileBytes(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg"));
        test::WriteFileBytes(m_card.Path() / "DCIM" / "100CANON" / "MVI_0002.MOV", "a clip");
        test::WriteFileBytes(m_card.Path() / "DCIM" / "101CANON" / "IMG_0003.JPG", "third");
    }
    // The model picks the driver and the part after "disk:" is the folder it presents, so paths on
    // the camera start at the root of m_card.
    DetectedCamera Camera() const { return {"Directory Browse", "disk:" + m_card.Path().string()}; }

    test::TempDir m_card;
};

TEST_F(DirectoryCamera, ListsReadsAndDeletesItsFiles) {
    GphotoCamera camera(Camera());
    const std::vector<CameraFileEntry> files = camera.ListFiles();
    std::vector<std::string> paths;
    for (const CameraFileEntry& file : files)
        paths.push_back(file.Path());
    // Sorted before comparing, so the test does not depend on the order in which the driver walks
    // the folders.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/DCIM/100CANON/IMG_0001.JPG",
                                               "/DCIM/100CANON/MVI_0002.MOV",
                                               "/DCIM/101CANON/IMG_0003.JPG"}));
    const auto photo = std::find_if(files.begin(), files.end(),
                                    [](const auto& f) { return f.name == "IMG_0001.JPG"; });
    ASSERT_NE(photo, files.end());
    const std::string bytes =
        test::ReadFileBytes(m_card.Path() / "DCIM" / "100CANON" / "IMG_0001.JPG");
    EXPECT_EQ(photo->size, bytes.size());
    EXPECT_NE(photo->modified, 0);
    const std::vector<std::uint8_t> read = camera.Read(*photo);
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    camera.Delete(*photo);
    EXPECT_FALSE(fs::exists(m_card.Path() / "DCIM" / "100CANON" / "IMG_0001.JPG"));
    // The same camera object is asked again, so its list must reflect the deletion: three files
    // less one.
    EXPECT_EQ(camera.ListFiles().size(), 2u);
}

TEST_F(DirectoryCamera, APulledOutCameraFailsNamingItAndTheReason) {
    GphotoCamera camera(Camera());
    // Listed while the folder still exists, so the entry read below is a valid one whose file has
    // since gone.
    const std::vector<CameraFileEntry> files = camera.ListFiles();
    ASSERT_EQ(files.size(), 3u);
    fs::remove_all(m_card.Path() / "DCIM");
    try {
        camera.Read(files.front());
        FAIL() << "read a file that is gone";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // With several cameras connected, the message has to tell which one failed, by model and
        // port, and on which file.
        EXPECT_NE(text.find("Directory Browse (disk:" + m_card.Path().string() + ")"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(files.front().Path()), std::string::npos) << text;
    }
    // An unknown model already fails in the constructor, before anything is listed.
    EXPECT_THROW(GphotoCamera({"No Such Camera Model", "disk:/nowhere"}), std::runtime_error);
}

} // namespace
} // namespace kestrova

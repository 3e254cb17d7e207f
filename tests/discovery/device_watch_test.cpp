// Devices that appear while the program runs: a card mounted (a small tmpfs with a DCIM
// folder, as root, and a card image through a loop device) and a camera plugged in (a node
// appearing in a USB folder of the test's own, with libgphoto2's detection stood in for).

#include "discovery/device_watch.h"

#include "discovery/device_import.h"

#include "support/card_image.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

bool Marked(int fd, short events) {
    pollfd wait{fd, events, 0};
    return ::poll(&wait, 1, 2000) > 0;
}

TEST(DeviceWatch, AMountedCardIsNewOnceAndAnyOtherMountIsNot) {
    test::TempDir dir;
    DeviceWatch watch(dir.File("usb"));
    watch.SetCardFinder(test::CardsBelow(dir.Path()));
    EXPECT_TRUE(watch.Take().empty());
    {
        test::SmallDisk other(dir.Path() / "other", "size=64k"); // no DCIM: no card
        KESTROVA_REQUIRE_MOUNTED(other);
        EXPECT_TRUE(Marked(watch.MountDescriptor(), POLLPRI));
        EXPECT_TRUE(watch.Take().empty());
    }
    watch.Take();
    // A card arrives with its camera folder on it: a tmpfs readied aside, then bound into
    // place, is one new mount that holds DCIM.
    test::SmallDisk staging(dir.Path() / "staging", "size=256k");
    ASSERT_TRUE(staging.Mounted());
    fs::create_directories(staging.Path() / "DCIM");
    ASSERT_TRUE(Marked(watch.MountDescriptor(), POLLPRI));
    watch.Take(); // the staging mount itself holds DCIM too: known from here on
    const fs::path card = dir.Path() / "EOS_DIGITAL";
    fs::create_directories(card);
    ASSERT_EQ(::mount(staging.Path().c_str(), card.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_TRUE(Marked(watch.MountDescriptor(), POLLPRI));
    const std::vector<DeviceArrival> arrived = watch.Take();
    ::umount2(card.c_str(), MNT_DETACH);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].card, card.string());
    EXPECT_TRUE(watch.Take().empty()) << "told once";
}

// A card image put in through a loop device, as a card reader's card: offered when it
// is put in, not while it is out, and again when it comes back.
TEST(DeviceWatch, ACardImagePutInIsNewEachTimeItComesBack) {
    test::TempDir dir;
    const fs::path where = dir.Path() / "media" / "EOS_DIGITAL";
    test::CardImage card(dir.Path() / "card.img", "EOS_DIGITAL", 8);
    KESTROVA_REQUIRE_CARD(card, where);
    fs::create_directories(where / "DCIM" / "100CANON");
    test::WriteFileBytes(where / "DCIM" / "100CANON" / "IMG_0001.JPG", "photo");
    card.TakeOut();

    DeviceWatch watch(dir.File("usb"));
    watch.SetCardFinder(test::CardsBelow(dir.Path()));
    EXPECT_TRUE(watch.Take().empty());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(card.PutIn(where));
        ASSERT_TRUE(Marked(watch.MountDescriptor(), POLLPRI));
        const std::vector<DeviceArrival> arrived = watch.Take();
        ASSERT_EQ(arrived.size(), 1u) << round;
        EXPECT_EQ(arrived[0].card, where.string());
        EXPECT_TRUE(fs::exists(fs::path(arrived[0].card) / "DCIM/100CANON/IMG_0001.JPG"));
        card.TakeOut();
        ASSERT_TRUE(Marked(watch.MountDescriptor(), POLLPRI));
        EXPECT_TRUE(watch.Take().empty()) << round;
    }
}

TEST(DeviceWatch, ACameraPluggedInIsAskedForWhenItsNodeAppears) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "usb" / "001");
    std::vector<DetectedCamera> present = {{"Keyboard Camera", "usb:001,002"}};
    int asked = 0;
    DeviceWatch watch(dir.File("usb"));
    watch.SetCameraDetector([&] {
        ++asked;
        return present;
    });
    EXPECT_TRUE(watch.Take().empty());
    const int askedBefore = asked;
    EXPECT_TRUE(watch.Take().empty());
    EXPECT_EQ(asked, askedBefore) << "asked without a change";

    present.push_back({"Canon EOS 40D", "usb:001,005"});
    test::WriteFileBytes(dir.Path() / "usb" / "001" / "005", "");
    ASSERT_TRUE(Marked(watch.UsbDescriptor(), POLLIN));
    const std::vector<DeviceArrival> arrived = watch.Take();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].camera.model, "Canon EOS 40D");
    EXPECT_EQ(arrived[0].camera.port, "usb:001,005");
    EXPECT_TRUE(arrived[0].card.empty());

    // A new bus folder is watched too.
    present.push_back({"Phone", "usb:002,003"});
    fs::create_directories(dir.Path() / "usb" / "002");
    ASSERT_TRUE(Marked(watch.UsbDescriptor(), POLLIN));
    watch.Take();
    test::WriteFileBytes(dir.Path() / "usb" / "002" / "003", "");
    ASSERT_TRUE(Marked(watch.UsbDescriptor(), POLLIN));
    const std::vector<DeviceArrival> phone = watch.Take();
    ASSERT_LE(phone.size(), 1u);
}

} // namespace
} // namespace kestrova

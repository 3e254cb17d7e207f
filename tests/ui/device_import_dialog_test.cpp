// The import dialog of a device: its photos and clips with their pictures, the ones the
// library has marked and not ticked, deletion off, and the user's choices handed back.

#include "ui/dialogs/device_import_dialog.h"

#include "../imaging/jpeg_test_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

namespace kestrova {
namespace {

// Covers three cases: a new photo, one the library already has, and a clip. The first and third
// leave ticked at its default, which the test expects to see as checked rows.
std::vector<DeviceItem> SampleItems() {
    std::vector<DeviceItem> items(3);
    items[0].path = "/DCIM/100CANON/IMG_0001.JPG";
    items[0].name = "IMG_0001.JPG";
    items[1].path = "/DCIM/100CANON/IMG_0002.JPG";
    items[1].name = "IMG_0002.JPG";
    items[1].inLibrary = "/home/anna/Pictures/2024/06-01/IMG_0002.JPG";
    items[1].ticked = false;
    items[2].path = "/DCIM/100CANON/MVI_0003.MOV";
    items[2].name = "MVI_0003.MOV";
    items[2].clip = true;
    // A red thumbnail for the first photo.
    std::vector<std::uint8_t> red(RowStride(140, 3) * 105);
    // Fills the third byte of each pixel, which is the red one in this buffer. Stepping by 3
    // across row ends stays on that channel because 140 pixels take 420 bytes, a multiple of both
    // 3 and 4.
    for (std::size_t i = 2; i < red.size(); i += 3)
        red[i] = 255;
    items[0].thumbnail = EncodeJpeg(test::ViewOf(red, 140, 105), 90);
    return items;
}

TEST(DeviceImportDialog, MarksWhatTheLibraryHasAndHandsBackTheChoices) {
    DeviceImportOptions defaults;
    defaults.destination = "/home/anna/Pictures";
    DeviceImportDialog dialog("Canon EOS 40D (usb:001,005)", SampleItems(), defaults);
    dialog.resize(760, 520);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Import from Canon EOS 40D (usb:001,005)");
    QListWidget* list = dialog.List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->text(), "IMG_0002.JPG\n(in the library)");
    EXPECT_EQ(list->item(1)->toolTip(), "/home/anna/Pictures/2024/06-01/IMG_0002.JPG");
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    EXPECT_FALSE(dialog.DeleteAfter()->isChecked());
    // The test gave only a destination, so this is the pattern offered when none is chosen.
    EXPECT_EQ(dialog.Pattern()->text(), "YYYY/MM-DD");

    // The first photo's thumbnail is drawn in its box.
    const QImage icon = list->item(0)->icon().pixmap(QSize(140, 105)).toImage();
    // The middle of the 140 x 105 box. The limits are loose because JPEG does not keep the colour
    // exactly.
    const QColor middle = icon.pixelColor(70, 52);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    const QString shots = QString::fromStdString((test::BinaryDir() / "screenshots").string());
    // QPixmap::save does not create missing folders. The picture is for looking at; no check
    // depends on it.
    std::filesystem::create_directories(shots.toStdString());
    dialog.grab().save(shots + "/device-import-dialog.png");

    // The first two rows swap their states and the third is left alone, so the result shows that
    // each row's own tick is read back, not the state the dialog was given.
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    dialog.Destination()->setText("/media/photos");
    dialog.Pattern()->setText("YYYY");
    dialog.DeleteAfter()->setChecked(true);
    // Has to exist before the click, as a spy records only signals sent after it is connected.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    const std::vector<DeviceItem> items = dialog.Items();
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[1].ticked);
    EXPECT_TRUE(items[2].ticked);
    const DeviceImportOptions options = dialog.Options();
    EXPECT_EQ(options.destination, "/media/photos");
    EXPECT_EQ(options.pattern, "YYYY");
    EXPECT_TRUE(options.deleteAfter);
}

} // namespace
} // namespace kestrova

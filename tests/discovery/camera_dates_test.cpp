// Catalogs from before the date taken came from DateTimeOriginal: the one-time pass gives
// every photo the date its file says it was taken, leaves the dates the user set alone,
// and never runs twice on the same catalog.

#include "discovery/camera_dates.h"

#include "catalog/photo_catalog.h"
#include "discovery/import_coordinator.h"
#include "discovery_fixture.h"
#include "platform/local_time.h"

namespace kestrova {
namespace {

using test::ImportTest;

std::time_t Berlin(int y, int mo, int d, int h, int mi, int s) {
    return LocalTimeFromFields({y, mo, d, h, mi, s}, DaylightSaving::Decide).value();
}
// What an earlier version made of a camera's 0x0132 text: standard time, summer or not.
std::time_t OldReading(int y, int mo, int d, int h, int mi, int s) {
    return LocalTimeFromFields({y, mo, d, h, mi, s}, DaylightSaving::StandardTime).value();
}

class CameraDatesPassTest : public ImportTest {
protected:
    // A photo as an earlier import recorded it: its camera date (0: none, so the file's
    // date), and the Date with its source.
    AssetRef Recorded(const std::string& name, const std::string& corpus, std::time_t camera,
                      std::time_t date, std::int32_t source) {
        const AssetRef photo = catalog.AddAsset(Photo(m_folder, name, corpus), false);
        StampList(catalog, photo, kStampFileCreateDate).SetDate(kFileDate, 0, 0);
        if (camera != 0)
            StampList(catalog, photo, kStampCameraDate).SetDate(camera, 0, 0);
        StampList(catalog, photo, kStampDate).SetDate(date, 0, source);
        if (source == kStampUserDate)
            StampList(catalog, photo, kStampUserDate).SetDate(date, 0, 0);
        return photo;
    }
    std::pair<std::int64_t, std::int32_t> DateOf(const AssetRef& photo) {
        StampList date(catalog, photo, kStampDate);
        return {date.Value(0).Date(), date.Value(0).DateSource()};
    }
    std::int64_t CameraDateOf(const AssetRef& photo) {
        StampList camera(catalog, photo, kStampCameraDate);
        return camera.Count() > 0 ? camera.Value(0).Date() : 0;
    }

    test::ScopedTimeZone m_zone{"Europe/Berlin"};
    std::string m_folder = Folder("pics");
    const std::time_t kFileDate = Berlin(2020, 2, 2, 2, 2, 2);
};

TEST_F(CameraDatesPassTest, CameraAndFileDatesBecomeTheDateTakenAndTheUsersStay) {
    // Canon 40D: taken 2008-05-30 15:56:01 (summer), last edited 2008-07-31 10:38:11.
    const std::time_t edited = OldReading(2008, 7, 31, 10, 38, 11);
    const std::time_t taken = Berlin(2008, 5, 30, 15, 56, 1);
    const AssetRef camera =
        Recorded("camera.jpg", "exifsamples-Canon_40D.jpg", edited, edited, kStampCameraDate);
    // Sony's phone writes only DateTimeOriginal: the file's date stood in.
    const AssetRef phone =
        Recorded("phone.jpg", "exiv2-sony-xperia-D5803.jpg", 0, kFileDate, kStampFileCreateDate);
    // The user chose the file's date over the camera's, or typed one.
    const AssetRef chosen = Recorded("chosen.jpg", "exifsamples-Canon_40D.jpg", edited, kFileDate,
                                     kStampFileCreateDate);
    const std::time_t typed = Berlin(1999, 12, 31, 23, 59, 0);
    const AssetRef user =
        Recorded("typed.jpg", "exifsamples-Canon_40D.jpg", edited, typed, kStampUserDate);
    // A summer camera date an hour off, from the tag that stays the date taken.
    const AssetRef summer =
        Recorded("summer.jpg", "exiftool-Motorola.jpg", OldReading(2015, 9, 18, 11, 23, 37),
                 OldReading(2015, 9, 18, 11, 23, 37), kStampCameraDate);
    // No date in the file at all: nothing to say.
    const AssetRef none =
        Recorded("none.jpg", "mozilla-jpg-size-7x7.jpg", 0, kFileDate, kStampFileCreateDate);

    const CameraDatesResult result = RereadCameraDatesOnce(catalog);
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.dates, 5);

    EXPECT_EQ(DateOf(camera), (std::pair<std::int64_t, std::int32_t>{taken, kStampCameraDate}));
    EXPECT_EQ(DateOf(phone), (std::pair<std::int64_t, std::int32_t>{Berlin(2018, 1, 4, 11, 42, 41),
                                                                    kStampCameraDate}));
    EXPECT_EQ(DateOf(chosen),
              (std::pair<std::int64_t, std::int32_t>{kFileDate, kStampFileCreateDate}));
    EXPECT_EQ(CameraDateOf(chosen), taken);
    EXPECT_EQ(DateOf(user), (std::pair<std::int64_t, std::int32_t>{typed, kStampUserDate}));
    EXPECT_EQ(CameraDateOf(user), taken);
    EXPECT_EQ(DateOf(summer), (std::pair<std::int64_t, std::int32_t>{
                                  Berlin(2015, 9, 18, 11, 23, 37), kStampCameraDate}));
    EXPECT_EQ(DateOf(none),
              (std::pair<std::int64_t, std::int32_t>{kFileDate, kStampFileCreateDate}));
    EXPECT_EQ(CameraDateOf(none), 0);

    // Never twice: a date changed afterwards stays, this run and the next.
    StampList(catalog, camera, kStampDate).SetDate(edited, 0, kStampCameraDate);
    EXPECT_FALSE(RereadCameraDatesOnce(catalog).ran);
    catalog.Close();
    ASSERT_TRUE(catalog.Open(Temp().File("tarnwell.db")));
    EXPECT_FALSE(RereadCameraDatesOnce(catalog).ran);
    EXPECT_EQ(DateOf(camera).first, edited);
}

TEST_F(CameraDatesPassTest, TheFirstImportOfARunMakesThePass) {
    const std::time_t edited = OldReading(2008, 7, 31, 10, 38, 11);
    const AssetRef camera =
        Recorded("camera.jpg", "exifsamples-Canon_40D.jpg", edited, edited, kStampCameraDate);
    ImportCoordinator coordinator(catalog, cache, dialog);
    coordinator.ImportFolder(Folder("elsewhere"), false);
    EXPECT_EQ(DateOf(camera).first, Berlin(2008, 5, 30, 15, 56, 1));
}

} // namespace
} // namespace kestrova

// A library of every still format: the import catalogues each photo with its camera date,
// its thumbnail and the information of its sidecar, and names a damaged one with the
// reason its decoder gave.

#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_fields.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_companions.h"
#include "imaging/photo_files.h"
#include "platform/local_time.h"

namespace kestrova::test {
namespace {

// The helpers read results back through stamp lists on the catalog that the scanner wrote to, so
// the tests judge what was stored and not what a decoder returned.
class FormatsImport : public ImportTest {
protected:
    // The target name is the caller's choice, so a sample can appear under an upper-case extension
    // or one that is no photo's.
    std::string Sample(const std::string& folder, const std::string& name,
                       const std::string& sample) {
        const fs::path target = fs::path(folder) / name;
        fs::copy_file(FormatSamplesDir() / sample, target, fs::copy_options::overwrite_existing);
        // The copy may take over the sample's mode, which can be read-only. Replacing it with
        // owner read and write lets a test change the file whatever mode the sample has.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }
    // A photo without a note gives an empty string, so a sidecar that was not read shows as a
    // failed comparison and Value(0) is not asked of an empty list.
    std::string Note(const AssetRef& photo) {
        StampList notes(catalog, photo, kStampNote);
        return notes.Count() > 0 ? notes.Value(0).Text() : std::string();
    }
    std::time_t CameraDate(const AssetRef& photo) {
        StampList dates(catalog, photo, kStampCameraDate);
        return dates.Count() > 0 ? dates.Value(0).Date() : 0;
    }
};

// The caption goes in as it is, with no XML escaping, so callers must pass text without markup
// characters such as ampersands or angle brackets.
std::string CaptionPacket(const std::string& caption) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
           "<rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           caption +
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>"
           "</x:xmpmeta>";
}

TEST_F(FormatsImport, EveryFormatIsCataloguedWithItsDateAndThumbnail) {
    const std::string folder = Folder("library");
    const std::vector<std::string> photos = {
        Sample(folder, "IMG_0001.HEIC", "photo.heic"), Sample(folder, "phone.avif", "photo.avif"),
        Sample(folder, "screen.png", "photo.png"),     Sample(folder, "web.webp", "photo.webp"),
        Sample(folder, "scan.TIF", "photo.tif"),       Sample(folder, "DSC_1.DNG", "photo.dng"),
        Sample(folder, "camera.jpg", "scene.jpg"),
    };
    Sample(folder, "notes.txt", "scene.ppm"); // not a photo
    ImportScanner scanner(folder, catalog, cache, nullptr);
    // Eight files lie in the folder and seven are pending: notes.txt holds an image, but its
    // extension keeps it out.
    EXPECT_EQ(scanner.Pending().size(), photos.size());
    ASSERT_TRUE(scanner.Process());
    EXPECT_TRUE(scanner.Unreadable().empty());
    // All samples are expected to carry the same capture time, so one value serves every format.
    // It is built from local fields, which keeps the test independent of the machine's time zone.
    const std::time_t date =
        *LocalTimeFromFields({2021, 6, 15, 10, 20, 30}, DaylightSaving::Decide);
    for (const std::string& path : photos) {
        const AssetRef photo = catalog.FindAssetByPath(path);
        ASSERT_TRUE(photo.IsValid()) << path;
        EXPECT_EQ(CameraDate(photo), date) << path;
        const StoredThumbnail stored = cache.GetStored(photo.AssetID());
        ASSERT_FALSE(stored.jpeg.empty()) << path;
        // Stored at twice the thumbnail box (a small JPEG's as large as its cheapest
        // reduction holds, to be made whole by a screen that needs it), handed out at the
        // box's own size.
        const JpegHeaderInfo header = ReadJpegHeader(stored.jpeg);
        // 280 by 210 is twice the 140 by 105 that Get returns further down. Only a JPEG may be
        // stored at scale 1, so another format that reaches the second branch fails on its
        // extension.
        if (stored.scale == 2) {
            EXPECT_EQ(header.width, 280) << path;
            EXPECT_EQ(header.height, 210) << path;
        } else {
            EXPECT_EQ(stored.scale, 1) << path;
            EXPECT_TRUE(path.ends_with(".jpg")) << path;
            EXPECT_GE(header.width, 140) << path;
            EXPECT_LT(header.width, 280) << path;
        }
        EXPECT_EQ(cache.Get(photo.AssetID())->Size(), (ImageSize{140, 105})) << path;
    }
}

TEST_F(FormatsImport, SidecarsAreReadForEveryFormat) {
    const std::string folder = Folder("library");
    // NAME.EXT.xmp beside a RAW and a JPEG, NAME.xmp beside a HEIF.
    const std::string raw = Sample(folder, "DSC_1.dng", "photo.dng");
    WriteFileBytes(raw + ".xmp", CaptionPacket("sidecar of the raw"));
    const std::string jpeg = Sample(folder, "camera.jpg", "scene.jpg");
    WriteFileBytes(jpeg + ".xmp", CaptionPacket("sidecar of the jpeg"));
    const std::string heif = Sample(folder, "IMG_2.heic", "photo.heic");
    WriteFileBytes(folder + "/IMG_2.xmp", CaptionPacket("short sidecar"));
    // A read-only JPEG with its own caption in the file and a sidecar: the sidecar is where
    // its information goes, so it is read first.
    const std::string readOnly = Sample(folder, "locked.jpg", "scene.jpg");
    // The caption is embedded while the file is still writable and before its sidecar exists. The
    // command goes through the shell with the path in single quotes, and exiftool has to be on the
    // search path; a nonzero status stops the test here.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-dc:Description=in the file' '" +
                           readOnly + "'")
                              .c_str()),
              0);
    WriteFileBytes(readOnly + ".xmp", CaptionPacket("sidecar of the locked one"));
    fs::permissions(readOnly, fs::perms::owner_read);
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    EXPECT_EQ(Note(catalog.FindAssetByPath(raw)), "sidecar of the raw");
    EXPECT_EQ(Note(catalog.FindAssetByPath(jpeg)), "sidecar of the jpeg");
    EXPECT_EQ(Note(catalog.FindAssetByPath(heif)), "short sidecar");
    EXPECT_EQ(Note(catalog.FindAssetByPath(readOnly)), "sidecar of the locked one");
    // Sidecars themselves are no photos.
    EXPECT_EQ(Rows(), 4);
}

TEST_F(FormatsImport, DamagedFilesAreNamedWithTheDecodersReason) {
    const std::string folder = Folder("library");
    const std::string whole = ReadFileBytes(FormatSamplesDir() / "photo.heic");
    const std::string cut = folder + "/cut.heic";
    // The first third keeps the start of the file, where HEIF has its type box, and loses the
    // rest.
    WriteFileBytes(cut, whole.substr(0, whole.size() / 3));
    const std::string foreign = folder + "/foreign.dng";
    WriteFileBytes(foreign, std::string(5000, 'x'));
    Sample(folder, "good.png", "photo.png");
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    // Damaged files get rows too: two of them and good.png make three.
    EXPECT_EQ(Rows(), 3);
    std::map<std::string, std::string> reasons;
    for (const UnreadableItem& item : scanner.Unreadable())
        reasons[item.path] = item.reason;
    // The size is checked first because operator[] below would insert an empty reason for a path
    // that was not reported.
    ASSERT_EQ(reasons.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // wording after it open.
    EXPECT_EQ(reasons[cut].rfind("Cannot read HEIF file: ", 0), 0u) << reasons[cut];
    EXPECT_EQ(reasons[foreign].rfind("Cannot read RAW file: ", 0), 0u) << reasons[foreign];
}

TEST_F(FormatsImport, ARawAndJpegPairIsOnePhotoUnlessPairingIsOff) {
    const std::string folder = Folder("library");
    const std::string jpeg = Sample(folder, "IMG_7.JPG", "scene.jpg");
    const std::string raw = Sample(folder, "IMG_7.DNG", "photo.dng");
    Sample(folder, "IMG_8.dng", "photo.dng"); // a RAW alone is a photo of its own
    ImportScanner scanner(folder, catalog, cache, nullptr);
    ASSERT_TRUE(scanner.Process());
    // Three files make two rows: IMG_7.JPG stands for its pair and IMG_8.dng for itself.
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(catalog.FindAssetByPath(jpeg).IsValid());
    EXPECT_FALSE(catalog.FindAssetByPath(raw).IsValid());
    EXPECT_NE(PhotoSizeLine(jpeg).find(", RAW+JPEG"), std::string::npos) << PhotoSizeLine(jpeg);
    EXPECT_EQ(CompanionFilesOf(jpeg), (std::vector<std::string>{raw}));

    // The preference is read through a store shared by the whole process, so the store must be in
    // place before the value is written, and it is taken away again once the unpaired import is
    // done.
    SetProcessPreferenceStore(
        std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    Preferences preferences;
    ASSERT_TRUE(preferences.WriteInt(kDontPairRawPreference, 1));
    EXPECT_EQ(PhotoSizeLine(jpeg).find("RAW+JPEG"), std::string::npos);
    // This scan runs on the same catalog, so the RAW is added to the two rows already there and
    // the JPEG keeps its own, which makes three.
    ImportScanner unpaired(folder, catalog, cache, nullptr);
    ASSERT_TRUE(unpaired.Process());
    SetProcessPreferenceStore(nullptr);
    EXPECT_TRUE(catalog.FindAssetByPath(raw).IsValid());
    EXPECT_EQ(Rows(), 3);
}

} // namespace
} // namespace kestrova::test

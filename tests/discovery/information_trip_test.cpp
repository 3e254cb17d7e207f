// Information that goes from one catalog into the file and from the file into another
// catalog, imported the way a second installation imports the photo: the dates keep their
// time of day through any number of trips, in summer and in winter.

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/embedding_pass.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "photo/embedded_information.h"
#include "platform/local_time.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <cstdio>
#include <filesystem>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ImportTest;

using test::RunTool;

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
    return LocalTimeFromFields({y, mo, d, h, mi, s}, DaylightSaving::Decide).value();
}

// Another installation: its own catalog and thumbnails in a folder of its own, importing
// the same photo folder.
class SecondCatalog {
public:
    explicit SecondCatalog(const fs::path& folder) {
        fs::create_directories(folder);
        catalog.Open((folder / "tarnwell.db").string());
        cache.Open((folder / "tarnwell.thumbs").string(), catalog.CatalogGuid());
    }
    AssetRef Import(const std::string& photoFolder, const std::string& path) {
        ImportScanner scanner(photoFolder, catalog, cache, nullptr);
        scanner.Process();
        return catalog.FindAssetByPath(path);
    }
    PhotoCatalog catalog;
    ThumbnailCache cache;
};

class InformationTrip : public ImportTest {
protected:
    std::pair<std::int64_t, std::int32_t> DateOf(PhotoCatalog& in, const AssetRef& photo) {
        StampList date(in, photo, kStampDate);
        return {date.Value(0).Date(), date.Value(0).DateSource()};
    }
    test::ScopedTimeZone m_zone{"Europe/Berlin"};
};

TEST_F(InformationTrip, AUserDateKeepsItsTimeOfDayInSummerAndWinter) {
    const bool tools = std::system("command -v exiftool >/dev/null") == 0;
    if (!tools)
        KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
    for (const auto& [name, noon, written] :
         {std::tuple{"summer", Local(2024, 7, 1, 12, 0, 0), "2024:07:01 12:00:00+02:00"},
          std::tuple{"winter", Local(2024, 1, 15, 12, 0, 0), "2024:01:15 12:00:00+01:00"}}) {
        const std::string folder = Folder(name);
        const std::string path = Photo(folder, "photo.jpg", "exifsamples-Canon_40D.jpg");
        ImportScanner first(folder, catalog, cache, nullptr);
        ASSERT_TRUE(first.Process());
        AssetRef photo = catalog.FindAssetByPath(path);
        StampList(catalog, photo, kStampUserDate).SetDate(noon, 0, 0);
        StampList(catalog, photo, kStampDate).SetDate(noon, 0, kStampUserDate);
        ASSERT_TRUE(WriteInformation(catalog, photo));
        // The moment written is the right one: 10:00 UTC in July, 11:00 in January.
        EXPECT_EQ(RunTool("exiftool -q -s -s -s -XMP-dc:Date '" + path + "'"),
                  std::string(written) + "\n")
            << name;
        // Three trips through catalogs of their own: 12:00 each time, as the date the photo
        // was taken, which the file's Exif block now says too.
        for (int trip = 0; trip < 3; ++trip) {
            SecondCatalog other(Temp().Path() / (std::string(name) + std::to_string(trip)));
            const AssetRef copy = other.Import(folder, path);
            ASSERT_TRUE(copy.IsValid());
            EXPECT_EQ(DateOf(other.catalog, copy),
                      (std::pair<std::int64_t, std::int32_t>{noon, kStampCameraDate}))
                << name << " trip " << trip;
            ASSERT_TRUE(WriteInformation(other.catalog, copy));
        }
    }
}

class AlwaysOk final : public MessageDialog {
public:
    bool Show(const std::string&, bool) override { return true; }
};

TEST_F(InformationTrip, AnItemWithACommaStaysOneItemThroughTheOneTimePass) {
    if (std::system("command -v exiftool >/dev/null") != 0)
        KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
    const std::string folder = Folder("lists");
    const std::string path = Photo(folder, "photo.jpg", "exiftool-IPTC.jpg");
    // Written by another program: a person's name and a country as one item each, in the
    // packet and in the IIM records.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -sep '#' "
                           "'-XMP-dc:Subject=Smith, John#\xE6\x97\xA5\xE6\x9C\xAC' "
                           "'-IPTC:Keywords=Smith, John#\xE6\x97\xA5\xE6\x9C\xAC' "
                           "'-XMP-dc:Coverage=Paris, Texas' -Photoshop:IPTCDigest=new '" +
                           path + "' >/dev/null")
                              .c_str()),
              0);
    ImportScanner first(folder, catalog, cache, nullptr);
    ASSERT_TRUE(first.Process());
    const AssetRef photo = catalog.FindAssetByPath(path);
    const std::vector<std::string> subjects = {"Smith, John", "\xE6\x97\xA5\xE6\x9C\xAC"};
    const auto items = [](PhotoCatalog& in, const AssetRef& of, std::int32_t type) {
        StampList list(in, of, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    };
    ASSERT_EQ(items(catalog, photo, kStampThing), subjects);
    StampList(catalog, photo, kStampRating).SetNumber(2, 0);
    AlwaysOk yes;
    const EmbeddingPassResult pass = RunEmbeddingPass(catalog, yes, nullptr);
    ASSERT_TRUE(pass.completed);
    ASSERT_EQ(pass.written, 1) << (pass.failures.empty() ? "" : pass.failures.front());
    EXPECT_EQ(RunTool("exiftool -q -s -s -s -sep '#' -XMP-dc:Subject -IPTC:Keywords "
                      "-XMP-dc:Coverage '" +
                      path + "'"),
              "Smith, John#\xE6\x97\xA5\xE6\x9C\xAC\nSmith, John#\xE6\x97\xA5\xE6\x9C\xAC\n"
              "Paris, Texas\n");
    SecondCatalog other(Temp().Path() / "second");
    const AssetRef copy = other.Import(folder, path);
    EXPECT_EQ(items(other.catalog, copy, kStampThing), subjects);
    EXPECT_EQ(items(other.catalog, copy, kStampPersonalPlace),
              std::vector<std::string>{"Paris, Texas"});
}

TEST_F(InformationTrip, ThePacketOfAnEarlierVersionKeepsItsLocalTime) {
    // Written before dates carried their offset: the local time of the photo's date
    // followed by "Z", with the program's photo ID.
    const std::string folder = Folder("old");
    const std::string path = Photo(folder, "photo.jpg", "exifsamples-Canon_40D.jpg");
    const std::string id = "6c1f4a5e-2b3d-4c8e-9f01-23456789abcd";
    const std::string packet =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk='Kestrova 2, Exempi XMP toolkit'>\n"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
        "xmlns:iX='http://ns.adobe.com/iX/1.0/'>\n"
        " <rdf:Description about='" +
        id +
        "'\n  xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
        "  <dc:identifier>" +
        id +
        "</dc:identifier>\n  <dc:date>2024-07-01T12:00:00Z</dc:date>\n"
        " </rdf:Description>\n <rdf:Description about='" +
        id + "'\n  xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/'>\n  <xapMM:DocumentID>" + id +
        "</xapMM:DocumentID>\n </rdf:Description>\n</rdf:RDF>\n</x:xapmeta>\n"
        "<?xpacket end='w'?>";
    auto image = CreatePhotoForFile(path);
    ASSERT_TRUE(image->WriteEmbedded(packet));
    // Once as the program's own form, once rewritten by another program.
    for (bool rewritten : {false, true}) {
        if (rewritten && std::system(("exiftool -q -overwrite_original -XMP-dc:Title=Harbour '" +
                                      path + "' >/dev/null 2>&1")
                                         .c_str()) != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
        SecondCatalog other(Temp().Path() / (rewritten ? "rewritten" : "own"));
        const AssetRef copy = other.Import(folder, path);
        EXPECT_EQ(DateOf(other.catalog, copy), (std::pair<std::int64_t, std::int32_t>{
                                                   Local(2024, 7, 1, 12, 0, 0), kStampUserDate}))
            << (rewritten ? "rewritten" : "own form");
    }
}

TEST_F(InformationTrip, ACameraDateWrittenInAnotherZoneIsStillTheCameras) {
    // Written in Berlin, read in New York: dc:date says 15:56:01+02:00 (09:56 in New York),
    // the camera's clock says 15:56:01 with no zone. It is the camera's date, not the user's.
    const std::string folder = Folder("zones");
    const std::string path = Photo(folder, "photo.jpg", "exifsamples-Canon_40D.jpg");
    ImportScanner first(folder, catalog, cache, nullptr);
    ASSERT_TRUE(first.Process());
    ASSERT_TRUE(WriteInformation(catalog, catalog.FindAssetByPath(path)));
    test::ScopedTimeZone newYork("America/New_York");
    SecondCatalog other(Temp().Path() / "new-york");
    const AssetRef copy = other.Import(folder, path);
    EXPECT_EQ(DateOf(other.catalog, copy), (std::pair<std::int64_t, std::int32_t>{
                                               Local(2008, 5, 30, 15, 56, 1), kStampCameraDate}));
    EXPECT_EQ(StampList(other.catalog, copy, kStampUserDate).Count(), 0);
}

} // namespace
} // namespace kestrova

// The import takes what other programs wrote into a photo for every field the program's own
// properties leave empty, and a later write of the program's own packet keeps all of it.

#include "catalog/stamp_list.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "photo/embedded_information.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <cstdio>

namespace kestrova::test {
namespace {

using test::RunTool;

using test::Local;

class OtherProgramsImport : public ImportTest {
protected:
    void SetUp() override {
        // Both tools are needed: exiftool writes nearly all the photos, exiv2 the one for
        // microsoft.jpg. The shell's && makes the status non-zero when either is missing.
        if (std::system("command -v exiftool >/dev/null && command -v exiv2 >/dev/null") != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
        m_folder = Folder("photos");
    }
    // A corpus photo given other programs' properties by a tool's command line (the file
    // name is appended).
    std::string Written(const std::string& name, const std::string& corpus,
                        const std::string& command) {
        const std::string path = Photo(m_folder, name, corpus);
        // The single quotes keep the path one shell word, so it must not contain an apostrophe
        // itself. Only standard output is thrown away; a tool's error text still reaches the test
        // log.
        EXPECT_EQ(std::system((command + " '" + path + "' >/dev/null").c_str()), 0) << command;
        return path;
    }
    // Reads the stamps of one type in list order. The tables compare whole vectors, so order and
    // number count as well as the texts.
    std::vector<std::string> Texts(const AssetRef& photo, std::int32_t type) {
        StampList list(catalog, photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }
    std::string Note(const AssetRef& photo) {
        const auto notes = Texts(photo, kStampNote);
        // A photo without a note gives an empty string, which is how a table row states that no
        // caption was found.
        return notes.empty() ? std::string() : notes[0];
    }
    std::string m_folder;
};

struct Expected {
    std::string name;
    int rating;
    std::string caption;
    std::vector<std::string> subjects;
    std::vector<std::string> places;
};

// The rating and the caption come from the first source that has one, the subjects and
// places from every source.
TEST_F(OtherProgramsImport, EachFieldComesFromTheSourcesThatHaveIt) {
    const std::string et = "exiftool -q -overwrite_original ";
    Photo(m_folder, "iptc.jpg", "exiftool-IPTC.jpg");
    Written(
        "xmp-over-exif.jpg", "exifsamples-Canon_40D.jpg",
        et + "-XMP-xmp:Rating=5 -EXIF:Rating=2 '-XMP-lr:HierarchicalSubject=Places|Spain|Seville' "
             "-IPTC:Keywords=iptc-keyword -XMP-photoshop:City=Seville "
             "-XMP-photoshop:Country=Spain -IPTC:City=Cadiz '-IPTC:Caption-Abstract=From IPTC' "
             "'-EXIF:ImageDescription=From Exif'");
    Written("own-wins.jpg", "exifsamples-Canon_40D.jpg",
            et +
                "-XMP-dc:Description=Own -XMP-dc:Subject=own -XMP-dc:Coverage=Home "
                "-XMP-xmp:Rating=1 -IPTC:Caption-Abstract=Theirs '-XMP-lr:HierarchicalSubject=a|b' "
                "-XMP-photoshop:City=Elsewhere");
    Written("microsoft.jpg", "exifsamples-Canon_40D.jpg",
            "exiv2 -q -M'set Xmp.MicrosoftPhoto.Rating 50' "
            "-M'set Xmp.digiKam.TagsList XmpSeq People/Family/Ann' "
            "-M'set Exif.Image.XPKeywords Byte 65 0 0 0'");
    Written("exif-only.jpg", "exifsamples-Canon_40D.jpg",
            et + "-EXIF:Rating=5 '-EXIF:ImageDescription=Harbour at dusk' "
                 "'-EXIF:XPKeywords=boat;quay'");
    Written("latin.jpg", "exifsamples-Canon_40D.jpg",
            et + "-charset iptc=Latin '-IPTC:Caption-Abstract=Caf\xC3\xA9' "
                 "'-IPTC:Keywords=K\xC3\xB6ln' '-IPTC:Country-PrimaryLocationName=Deutschland'");

    ImportScanner scanner(m_folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    EXPECT_TRUE(scanner.Unreadable().empty());

    const std::vector<Expected> table = {
        {"iptc.jpg",
         0,
         "A witty caption",
         {"ExifTool", "Test", "IPTC"},
         {"Kingston", "Ont", "Canada"}},
        // MWG: the Exif caption first; the packet's city over the IIM one.
        {"xmp-over-exif.jpg", 4, "From Exif", {"Seville", "iptc-keyword"}, {"Seville", "Spain"}},
        {"own-wins.jpg", 1, "Own", {"own"}, {"Home"}},
        {"microsoft.jpg", 3, "", {"Ann", "A"}, {}},
        {"exif-only.jpg", 4, "Harbour at dusk", {"boat", "quay"}, {}},
        {"latin.jpg", 0, "Caf\xC3\xA9", {"K\xC3\xB6ln"}, {"Deutschland"}},
    };
    for (const Expected& row : table) {
        const AssetRef photo = catalog.FindAssetByPath(m_folder + "/" + row.name);
        ASSERT_TRUE(photo.IsValid()) << row.name;
        EXPECT_EQ(photo.CachedRating(), row.rating) << row.name;
        EXPECT_EQ(Note(photo), row.caption) << row.name;
        EXPECT_EQ(Texts(photo, kStampThing), row.subjects) << row.name;
        EXPECT_EQ(Texts(photo, kStampPersonalPlace), row.places) << row.name;
    }
}

TEST_F(OtherProgramsImport, DateTakenFromThePacketWhenTheExifBlockHasNone) {
    // No Exif at all: the packet's date taken is the camera date.
    const std::string noExif = Written("no-exif.jpg", "mozilla-jpg-size-7x7.jpg",
                                       "exiftool -q -overwrite_original "
                                       "'-XMP-exif:DateTimeOriginal=2011:05:06 07:08:09'");
    const std::string created = Written("created.jpg", "mozilla-jpg-size-7x7.jpg",
                                        "exiftool -q -overwrite_original "
                                        "'-XMP-photoshop:DateCreated=2012:01:02 03:04:05'");
    // The Exif block's own date stays.
    const std::string camera = Written("camera.jpg", "exifsamples-Canon_40D.jpg",
                                       "exiftool -q -overwrite_original "
                                       "'-XMP-exif:DateTimeOriginal=2011:05:06 07:08:09'");
    ImportScanner scanner(m_folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    struct Case {
        std::string path;
        std::time_t date;
    };
    for (const Case& c :
         {Case{noExif, Local(2011, 5, 6, 7, 8, 9)}, Case{created, Local(2012, 1, 2, 3, 4, 5)},
          Case{camera, Local(2008, 5, 30, 15, 56, 1)}}) {
        const AssetRef photo = catalog.FindAssetByPath(c.path);
        StampList date(catalog, photo, kStampDate);
        ASSERT_EQ(date.Count(), 1) << c.path;
        EXPECT_EQ(date.Value(0).Date(), c.date) << c.path;
        EXPECT_EQ(date.Value(0).DateSource(), kStampCameraDate) << c.path;
    }
}

// What the import reads besides the packet's own properties: the date from IIM when
// nothing else has one, a comment someone wrote into Exif UserComment (not a camera's
// filler), the places of an IPTC Extension LocationShown, MWG's reading of a file whose
// copies disagree.
TEST_F(OtherProgramsImport, ReadsTheIimDateUserCommentsAndLocationsShown) {
    const std::string et = "exiftool -q -overwrite_original ";
    const std::string iimDate =
        Written("iim-date.jpg", "mozilla-jpg-size-7x7.jpg",
                et + "-IPTC:DateCreated=2007:08:09 -IPTC:TimeCreated=10:11:12+02:00");
    const std::string comment = Written("comment.jpg", "exifsamples-Canon_40D.jpg",
                                        et + "'-EXIF:UserComment=Grandma at ninety'");
    const std::string filler = Written("filler.jpg", "exifsamples-Canon_40D.jpg",
                                       et + "'-EXIF:UserComment=OLYMPUS DIGITAL CAMERA'");
    const std::string shown =
        Written("shown.jpg", "mozilla-jpg-size-7x7.jpg",
                et + "'-XMP-iptcExt:LocationShown={City=Porto,CountryName=Portugal}'");
    const std::string konica =
        Photo(m_folder, "konica.jpg", "exifsamples-Konica_Minolta_DiMAGE_Z3.jpg");
    const std::string mwg = Photo(m_folder, "mwg.jpg", "exiftool-MWG.jpg");
    ImportScanner scanner(m_folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());

    StampList date(catalog, catalog.FindAssetByPath(iimDate), kStampDate);
    EXPECT_EQ(date.Value(0).Date(), 1186647072); // 10:11:12 at +02:00
    EXPECT_EQ(date.Value(0).DateSource(), kStampCameraDate);
    EXPECT_EQ(Note(catalog.FindAssetByPath(comment)), "Grandma at ninety");
    EXPECT_EQ(Note(catalog.FindAssetByPath(filler)), "");
    // "KONICA MINOLTA DIGITAL CAMERA" in ImageDescription is the camera's, not a caption.
    EXPECT_EQ(Note(catalog.FindAssetByPath(konica)), "");
    EXPECT_EQ(Texts(catalog.FindAssetByPath(shown), kStampPersonalPlace),
              (std::vector<std::string>{"Porto", "Portugal"}));
    // exiftool's MWG sample: what its names call RIGHT.
    const AssetRef sample = catalog.FindAssetByPath(mwg);
    EXPECT_EQ(Note(sample), "RIGHT-EXIF-Description");
    EXPECT_EQ(Texts(sample, kStampThing),
              (std::vector<std::string>{"RIGHT1of2-XMP-Keywords", "RIGHT2of2-XMP-Keywords"}));
    EXPECT_EQ(Texts(sample, kStampPersonalPlace),
              (std::vector<std::string>{"RIGHT-IPTC-Location", "RIGHT-XMP-City", "RIGHT-IPTC-State",
                                        "RIGHT-IPTC-Country"}));
    EXPECT_EQ(sample.CachedRating(), 3);
}

// A write right after the import: nothing any program wrote is lost, and the copies of a
// field no longer say different things; later a rating and its removal reach every copy.
TEST_F(OtherProgramsImport, OurWriteKeepsEverythingAndTheCopiesAgree) {
    const std::string path =
        Written("kept.jpg", "exiftool-IPTC.jpg",
                "exiftool -q -overwrite_original -XMP-xmp:Rating=2 -EXIF:Rating=2 "
                "'-XMP-lr:HierarchicalSubject=Places|Spain|Seville' -XMP-photoshop:City=Seville "
                "'-EXIF:XPKeywords=boat;quay' -XMP-microsoft:RatingPercent=25 "
                // the sample's digest is stale: say the records and the packet agree
                "-Photoshop:IPTCDigest=new");
    ImportScanner scanner(m_folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    const AssetRef photo = catalog.FindAssetByPath(path);
    ASSERT_EQ(photo.CachedRating(), 2);
    const std::vector<std::string> subjects = {"Seville", "ExifTool", "Test",
                                               "IPTC",    "boat",     "quay"};
    EXPECT_EQ(Texts(photo, kStampThing), subjects);
    ASSERT_TRUE(WriteInformation(catalog, photo));
    // Each line one copy: the keywords everywhere, the Lightroom path kept, the cities of
    // the two sources the packet's, the caption and ratings as they were.
    EXPECT_EQ(RunTool("exiftool -s -s -s -sep '|' -IPTC:Caption-Abstract -XMP-dc:Description "
                      "-IPTC:Keywords -XMP-dc:Subject -EXIF:XPKeywords -XMP-lr:HierarchicalSubject "
                      "-IPTC:City -XMP-photoshop:City -EXIF:Rating -XMP-xmp:Rating "
                      "-XMP-microsoft:RatingPercent '" +
                      path + "'"),
              "A witty caption\nA witty caption\n"
              "Seville|ExifTool|Test|IPTC|boat|quay\nSeville|ExifTool|Test|IPTC|boat|quay\n"
              "Seville;ExifTool;Test;IPTC;boat;quay\n"
              "Places|Spain|Seville|ExifTool|Test|IPTC|boat|quay\n"
              "Seville\nSeville\n2\n2\n25\n");

    // A new rating: every rating follows it.
    StampList(catalog, photo, kStampRating).SetNumber(3, 0);
    ASSERT_TRUE(WriteInformation(catalog, photo));
    EXPECT_EQ(
        RunTool("exiftool -s -s -s -EXIF:Rating -XMP-xmp:Rating -XMP-microsoft:RatingPercent '" +
                path + "'"),
        "3\n3\n50\n");
    // Taken away: every rating goes.
    StampList(catalog, photo, kStampRating).RemoveAt(0);
    ASSERT_TRUE(WriteInformation(catalog, photo));
    EXPECT_EQ(
        RunTool("exiftool -s -s -s -EXIF:Rating -XMP-xmp:Rating -XMP-microsoft:RatingPercent '" +
                path + "'"),
        "");
}

} // namespace
} // namespace kestrova::test

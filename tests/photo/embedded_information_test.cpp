/*
 * Tests the round trip between a photo's stamps in the catalog and the XMP packet stored with its
 * file. The fixture gives each test a temporary directory with its own catalog; a test fills in
 * stamps, calls WriteInformation, and then inspects the result through a second catalog, exiftool,
 * exiv2 or a byte comparison. The opposite direction feeds packets as strings to ReadInformation
 * and looks at the stamps that come out. A closing table checks which stamps make
 * HasInformationToEmbed answer yes. Wherever a test claims that a file stays as it was, it reads
 * the bytes before the write it is judging.
 */
#include "photo/embedded_information.h"

#include "catalog/catalog_guid.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::RunTool;

// The shell's exit status is 0 only when both lookups succeed, so one missing tool is enough to
// report false.
bool HaveTools() {
    return std::system("command -v exiftool >/dev/null && command -v exiv2 >/dev/null") == 0;
}

// Takes the raw packet straight from the image file, without the catalog. The result of
// ReadEmbedded is not checked here, so a file that yields nothing shows up as a failed
// ReadInformation or a failed comparison in the calling test.
std::string PacketOf(const std::string& path) {
    std::string packet;
    auto image = CreatePhotoForFile(path);
    image->ReadEmbedded(nullptr, &packet);
    return packet;
}

using test::Local;

// A catalog in a fresh user environment and copies of corpus photos beside it.
class EmbeddedInformationTest : public ::testing::Test {
protected:
    // The environment is built from the temporary directory's path, and the catalog is opened in
    // the body, after the environment is in place.
    EmbeddedInformationTest() : m_environment(m_temp.Path()) {
        m_catalog.Open(m_temp.File("tarnwell.db"));
    }

    // The copy fails with an exception if the target name already exists, so a test must use each
    // name once. The permissions are replaced by owner read and write because a copy can inherit a
    // read-only mode from the corpus, which would send WriteInformation to a sidecar instead of
    // into the photo.
    std::string CopyPhoto(const std::string& corpusName, const std::string& as) {
        const fs::path target = m_temp.Path() / as;
        fs::copy_file(test::CorpusDir() / "jpeg" / corpusName, target);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }

    // The path need not name an existing file. Tests that only exercise the catalog add names for
    // which no file is ever created.
    AssetRef AddPhoto(const std::string& path) { return m_catalog.AddAsset(path, false); }

    // Sets the card that the expectations below spell out literally: three stars, "Beach", three
    // things in this order, one event, two places and a date. A change here has to be repeated in
    // those tests. The date names kStampUserDate as its source, but no kStampUserDate stamp is
    // set.
    void Describe(const AssetRef& photo) {
        StampList(m_catalog, photo, kStampRating).SetNumber(3, 0);
        StampList(m_catalog, photo, kStampNote).SetText("Beach", 0);
        StampList(m_catalog, photo, kStampThing).SetTexts({"sun", "sea", "sand"});
        StampList(m_catalog, photo, kStampEvent).SetTexts({"Holiday"});
        StampList(m_catalog, photo, kStampPersonalPlace).SetTexts({"Brighton", "Hove"});
        StampList(m_catalog, photo, kStampDate)
            .SetDate(Local(2003, 9, 23, 19, 12, 15), 0, kStampUserDate);
    }

    // Returns the texts in stamp order, so callers can check order as well as content. A photo
    // without stamps of this type gives an empty vector.
    std::vector<std::string> Texts(const AssetRef& photo, std::int32_t type) {
        StampList list(m_catalog, photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }

    // Declaration order matters: members are built top down and destroyed bottom up, so the
    // environment can use the directory's path, and the catalog goes away before the environment
    // and the directory it lives in.
    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
    PhotoCatalog m_catalog;
};

TEST_F(EmbeddedInformationTest, WrittenInformationTravelsToAnotherCatalog) {
    const std::string path = CopyPhoto("exifsamples-Canon_40D.jpg", "beach.jpg");
    const AssetRef photo = AddPhoto(path);
    Describe(photo);
    ASSERT_TRUE(WriteInformation(m_catalog, photo));

    // The second catalog has its own database and shares only the photo file with the first, so
    // whatever it learns must have come through the packet.
    PhotoCatalog other;
    other.Open(m_temp.File("other.db"));
    const AssetRef copy = other.AddAsset(path, false);
    // With a camera date of 2008 on the copy, the packet's 2003 date matches nothing the catalog
    // knows and has to be taken as a user date.
    StampList(other, copy, kStampCameraDate).SetDate(Local(2008, 7, 31, 10, 38, 11), 0, 0);
    ASSERT_TRUE(ReadInformation(other, copy, PacketOf(path)));
    // Reading replaces the identifier the copy got from AddAsset with the one in the packet, so
    // both catalogs name the photo alike.
    EXPECT_EQ(copy.Identifier(), photo.Identifier());
    EXPECT_EQ(copy.CachedRating(), 3);
    EXPECT_EQ(StampList(other, copy, kStampNote).Value(0).Text(), "Beach");
    StampList things(other, copy, kStampThing);
    ASSERT_EQ(things.Count(), 3);
    EXPECT_EQ(things.Value(2).Text(), "sand");
    StampList date(other, copy, kStampDate);
    EXPECT_EQ(date.Value(0).Date(), Local(2003, 9, 23, 19, 12, 15));
    EXPECT_EQ(date.Value(0).DateSource(), kStampUserDate);
    // Describe never set this stamp; reading the packet created it along with the date.
    EXPECT_EQ(StampList(other, copy, kStampUserDate).Count(), 1);
}

TEST_F(EmbeddedInformationTest, ExiftoolAndExiv2ReadTheWrittenPhoto) {
    if (!HaveTools())
        KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
    // The zone must be set before Describe, because the local time is converted there. On 23
    // September Berlin is on summer time, so 19:12:15 has to appear with the offset +02:00.
    test::ScopedTimeZone berlin("Europe/Berlin");
    const std::string path = CopyPhoto("exifsamples-Canon_40D.jpg", "beach.jpg");
    const AssetRef photo = AddPhoto(path);
    Describe(photo);
    ASSERT_TRUE(WriteInformation(m_catalog, photo));
    const std::string id = GuidToText(photo.Identifier());
    // With -s three times exiftool prints bare values in the order requested, and -struct keeps
    // lists in brackets. Nine tags give nine lines; a missing property would print no line and so
    // break the comparison.
    EXPECT_EQ(RunTool("exiftool -struct -s -s -s -XMP-dc:Identifier -XMP-dc:Description "
                      "-XMP-dc:Subject -XMP-dc:Relation -XMP-dc:Coverage -XMP-dc:Date "
                      "-XMP-xmp:CreateDate -XMP-xmp:Rating -XMP:Importance '" +
                      path + "'"),
              id + "\nBeach\n[sun,sea,sand]\n[Holiday]\n[Brighton,Hove]\n"
                   "2003:09:23 19:12:15+02:00\n2003:09:23 19:12:15+02:00\n3\n3\n");
    const std::string exiv2 = RunTool("exiv2 -q -PXkv '" + path + "' 2>&1");
    // Each entry is a regular expression searched anywhere in the output. The space and plus after
    // a key absorb the column padding, the escaped plus is the one in the time offset, and the
    // language qualifier is optional so that either way of printing it matches.
    for (const std::string& line :
         {"Xmp.dc.identifier +" + id,
          std::string("Xmp.dc.description +(lang=\"x-default\" )?Beach"),
          std::string("Xmp.dc.subject +sun, sea, sand"),
          std::string("Xmp.dc.coverage +Brighton, Hove"), std::string("Xmp.dc.relation +Holiday"),
          std::string("Xmp.xmp.Rating +3"), std::string("Xmp.dc.date +2003-09-23T19:12:15\\+02:00"),
          std::string("Xmp.xmp.CreateDate +2003-09-23T19:12:15\\+02:00"),
          std::string("importance +3")})
        EXPECT_TRUE(std::regex_search(exiv2, std::regex(line))) << line << "\n" << exiv2;
    // The picture and the Exif block are untouched.
    EXPECT_EQ(RunTool("exiftool -s -s -s -ModifyDate '" + path + "'"), "2008:07:31 10:38:11\n");
}

// The other programs' properties as exiftool lists them, one sorted line each (a
// rewrite may put the schemas in another order). The XMP toolkit keeps an alias and its
// base property as one (tiff:ImageDescription is dc:description, exif:DateTimeDigitized
// is xap:CreateDate, tiff:Software is xap:CreatorTool) and keeps the base's value when
// the two differ, so aliases are left out here. So are other programs' copies of the
// card's fields (their ratings, keyword paths, places and dates taken), which follow the
// card.
std::vector<std::string> ForeignProperties(const std::vector<std::string>& paths) {
    // -a keeps duplicate tags and -G1 puts the exact schema group before each name, so properties
    // with the same name in different schemas stay distinct lines.
    std::string command = "exiftool -a -G1 -s -XMP:all -x XMP-dc:all -x XMP-xmp:Rating "
                          "-x XMP-xmp:CreateDate -x XMP-xmpMM:DocumentID "
                          "-x XMP-xmpMM:InstanceID -x XMP-x:all -x XMP-rdf:all -x XMP-kvx:all "
                          "-x XMP-tiff:ImageDescription -x XMP-exif:DateTimeDigitized "
                          "-x XMP-tiff:Software -x XMP-microsoft:RatingPercent "
                          "-x XMP-lr:HierarchicalSubject -x XMP-digiKam:TagsList "
                          "-x XMP-photoshop:City -x XMP-photoshop:State -x XMP-photoshop:Country "
                          "-x XMP-photoshop:DateCreated -x XMP-exif:DateTimeOriginal "
                          "-x XMP-iptcCore:Location -x XMP-iptcExt:LocationShown*";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    std::vector<std::string> lines;
    std::string all = RunTool(command);
    // Splits at newlines and also accepts a last line without one. For "a\nb" it takes "a" from 0
    // to 1, then finds no newline, sets end to 3 and takes "b"; start becomes 4 and the loop ends.
    // A trailing newline adds no empty line.
    for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
        end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        lines.push_back(all.substr(start, end - start));
    }
    // The set_difference calls on these lists need sorted input. Sorting also mixes the lines of
    // all paths, so the lists are compared as one pool rather than photo by photo.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(EmbeddedInformationTest, OtherProgramsPropertiesInThePhotoSurvive) {
    if (!HaveTools())
        KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
    std::vector<std::string> paths;
    for (const char* name : {"exiftool-MWG.jpg", "exiv2-lightroom.jpg", "digikam-written-xmp.jpg",
                             "exiftool-PhotoMechanic.jpg", "exiv2-bug937-idimager.jpg"})
        paths.push_back(CopyPhoto(name, std::string("copy-") + name));
    const std::vector<std::string> before = ForeignProperties(paths);
    // Guards against an empty or nearly empty listing, for instance when exiftool fails: two empty
    // lists would compare equal and prove nothing.
    ASSERT_GT(before.size(), 40u);
    for (const std::string& path : paths) {
        const AssetRef photo = AddPhoto(path);
        Describe(photo);
        ASSERT_TRUE(WriteInformation(m_catalog, photo)) << path;
    }
    const std::vector<std::string> after = ForeignProperties(paths);
    std::vector<std::string> lost, gained;
    // Repeated lines are counted, not merged: a line found twice before and once after is reported
    // once as lost. The second call swaps the lists to catch properties that the write added.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(lost));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(gained));
    EXPECT_EQ(lost, std::vector<std::string>());
    EXPECT_EQ(gained, std::vector<std::string>());
    // The percent ratings that digiKam and IDimager wrote now say what ours says (three
    // stars: 50 to 74 percent; IDimager's 63 already did).
    for (const auto& [name, want] : {std::pair{"copy-digikam-written-xmp.jpg", "50\n"},
                                     std::pair{"copy-exiv2-bug937-idimager.jpg", "63\n50\n"}}) {
        const std::string path = (m_temp.Path() / name).string();
        EXPECT_EQ(RunTool("exiftool -a -s -s -s -XMP-microsoft:RatingPercent '" + path + "'"), want)
            << name;
    }
}

TEST_F(EmbeddedInformationTest, NothingHappensToFilesThatCannotTakeAPacket) {
    const std::string notJpeg = CopyPhoto("gwenview-png-with-jpeg-extension.jpg", "png.jpg");
    const std::string truncated = CopyPhoto("exiv2-truncated-17bytes.jpg", "short.jpg");
    for (const std::string& path : {notJpeg, truncated}) {
        // Both files exist and are writable, yet refusal must leave them byte for byte as they
        // were, so the contents are read before the write.
        const std::string bytes = test::ReadFileBytes(path);
        const AssetRef photo = AddPhoto(path);
        Describe(photo);
        EXPECT_FALSE(WriteInformation(m_catalog, photo)) << path;
        EXPECT_EQ(test::ReadFileBytes(path), bytes) << path;
    }
    // A missing photo must not end up with a sidecar of its own, unlike a photo that exists but is
    // read-only.
    for (const char* name : {"gone.jpg", "gone.dng"}) {
        const AssetRef missing = AddPhoto(m_temp.File(name));
        EXPECT_FALSE(WriteInformation(m_catalog, missing)) << name;
        EXPECT_FALSE(std::filesystem::exists(m_temp.File(name) + ".xmp")) << name;
    }
    // A default AssetRef refers to no photo, and the write must answer false for it.
    EXPECT_FALSE(WriteInformation(m_catalog, AssetRef()));
}

TEST_F(EmbeddedInformationTest, AReadOnlyPhotoGetsASidecarAndStaysAsItIs) {
    const std::string readOnly = CopyPhoto("exifsamples-Canon_40D.jpg", "readonly.jpg");
    ::chmod(readOnly.c_str(), 0444);
    // The write succeeds although the photo cannot be changed, so success alone does not say where
    // the information went; the bytes and the sidecar do.
    const std::string bytes = test::ReadFileBytes(readOnly);
    const AssetRef photo = AddPhoto(readOnly);
    Describe(photo);
    ASSERT_TRUE(WriteInformation(m_catalog, photo));
    EXPECT_EQ(test::ReadFileBytes(readOnly), bytes);
    // The suffix is appended to the full name, giving readonly.jpg.xmp, so the photo's own
    // extension is kept.
    const std::string sidecar = test::ReadFileBytes(readOnly + ".xmp");
    const std::optional<PacketInformation> read = ParseInformationPacket(sidecar);
    // Must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->rating, 3);
    EXPECT_EQ(read->things, (std::vector<std::string>{"sun", "sea", "sand"}));
}

// A clip is never rewritten: its information goes to IMG.MOV.xmp, which exiftool reads as
// the clip's, with the clip's own MIME type; writing again merges into that sidecar.
TEST_F(EmbeddedInformationTest, AClipsInformationGoesToItsSidecarWhichExiftoolReads) {
    const std::string clip = m_temp.File("IMG_0003.MOV");
    fs::copy_file(test::ClipsDir() / "portrait.mov", clip);
    const std::string bytes = test::ReadFileBytes(clip);
    const AssetRef photo = AddPhoto(clip);
    Describe(photo);
    std::string failure;
    ASSERT_TRUE(WriteInformation(m_catalog, photo, &failure)) << failure;
    EXPECT_EQ(test::ReadFileBytes(clip), bytes);
    ASSERT_TRUE(fs::exists(clip + ".xmp"));
    EXPECT_EQ(RunTool("exiftool -struct -s -s -s -XMP-dc:Description -XMP-dc:Subject "
                      "-XMP-dc:Format -XMP-xmp:Rating '" +
                      clip + ".xmp'"),
              "Beach\n[sun,sea,sand]\nvideo/quicktime\n3\n");
    // Only the note changes between the two writes. Reading back "Harbour" with the rating still 3
    // shows that the second write updated the sidecar.
    StampList(m_catalog, photo, kStampNote).SetText("Harbour", 0);
    ASSERT_TRUE(WriteInformation(m_catalog, photo, &failure)) << failure;
    EXPECT_EQ(RunTool("exiftool -s -s -s -XMP-dc:Description -XMP-xmp:Rating '" + clip + ".xmp'"),
              "Harbour\n3\n");
    EXPECT_EQ(test::ReadFileBytes(clip), bytes);
    std::vector<std::string> beside; // nothing else written beside the clip
    // The filter skips the catalog's own files but keeps anything named after the clip and any
    // leftover .tmp file, so a temporary file not cleaned up fails the test.
    for (const std::string& name : test::FileNames(m_temp.Path()))
        if (name.find("IMG_0003") != std::string::npos || name.find(".tmp") != std::string::npos)
            beside.push_back(name);
    EXPECT_EQ(beside, (std::vector<std::string>{"IMG_0003.MOV", "IMG_0003.MOV.xmp"}));
}

TEST_F(EmbeddedInformationTest, UnparsablePacketChangesNothing) {
    // No a.jpg exists on disk. ReadInformation gets the packet as a string, so the stamps can be
    // tested without a file.
    const AssetRef photo = AddPhoto(m_temp.File("a.jpg"));
    Describe(photo);
    const Guid id = photo.Identifier();
    // The markup stops in the middle of a tag. Reading must fail before any stamp is changed,
    // which the identifier, rating and things below confirm.
    EXPECT_FALSE(ReadInformation(m_catalog, photo, "<x:xmpmeta><rdf:RDF"));
    EXPECT_FALSE(ReadInformation(m_catalog, photo, ""));
    EXPECT_EQ(photo.Identifier(), id);
    EXPECT_EQ(photo.CachedRating(), 3);
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"sun", "sea", "sand"}));
}

// Another program's packet that does not parse holds what it holds: the write is refused,
// with a message naming the file, and the file stays byte for byte.
TEST_F(EmbeddedInformationTest, AFileWhosePacketDoesNotParseIsNotWritten) {
    const std::string path = CopyPhoto("exifsamples-Canon_40D.jpg", "broken.jpg");
    // The outer x:xmpmeta element is never closed, so the packet is not well-formed XML although
    // its inner part is complete and carries a foreign note.
    const std::string broken = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                               "<rdf:Description rdf:about='' xmlns:o='http://other/'>"
                               "<o:note>kept</o:note></rdf:Description></rdf:RDF>";
    // Plants the packet through the image class directly, bypassing WriteInformation, which would
    // refuse it. The bytes are read afterwards so that the comparison includes the broken packet.
    ASSERT_TRUE(CreatePhotoForFile(path)->WriteEmbedded(broken));
    const std::string bytes = test::ReadFileBytes(path);
    const AssetRef photo = AddPhoto(path);
    Describe(photo);
    std::string failure;
    EXPECT_FALSE(WriteInformation(m_catalog, photo, &failure));
    // The expected text comes from the same string resource, so rewording the message does not
    // break the test; only the path and separator are fixed here.
    EXPECT_EQ(failure, path + ": " + LoadString(kUnreadableExistingPacketText));
    EXPECT_EQ(test::ReadFileBytes(path), bytes);
}

TEST_F(EmbeddedInformationTest, PacketWithoutAPropertyClearsIt) {
    const AssetRef photo = AddPhoto(m_temp.File("a.jpg"));
    Describe(photo);
    // Rating, note, things, events and places are left unset, so the packet lacks them. Reading
    // treats the packet as the whole card: what it lacks is removed from the catalog rather than
    // kept.
    EmbeddedInformation bare;
    bare.photoId = "not-a-uuid";
    bare.title = "a";
    const Guid id = photo.Identifier();
    ASSERT_TRUE(ReadInformation(m_catalog, photo, BuildInformationPacket(bare, "")));
    EXPECT_EQ(photo.Identifier(), id); // an identifier that is no UUID keeps the photo's own
    EXPECT_EQ(photo.CachedRating(), 0);
    // The stamp itself must be gone, not merely hold a zero.
    EXPECT_EQ(StampList(m_catalog, photo, kStampRating).Count(), 0);
    EXPECT_EQ(StampList(m_catalog, photo, kStampNote).Count(), 0);
    EXPECT_TRUE(Texts(photo, kStampThing).empty());
    EXPECT_TRUE(Texts(photo, kStampEvent).empty());
    EXPECT_TRUE(Texts(photo, kStampPersonalPlace).empty());
}

// A packet date that equals the camera or file date already in the catalog tells nothing new, so
// the photo keeps its date and source. Any other date is taken over as the user's.
TEST_F(EmbeddedInformationTest, PacketDateIsAUserDateOnlyWhenItIsNew) {
    const std::time_t camera = Local(2008, 7, 31, 10, 38, 11);
    const std::time_t file = Local(2010, 1, 2, 3, 4, 5);
    for (const std::time_t packetDate : {camera, file, Local(1999, 12, 31, 23, 0, 0)}) {
        // The time in the name gives each round its own path and so its own asset, untouched by
        // the rounds before it.
        const AssetRef photo = AddPhoto(m_temp.File("d" + std::to_string(packetDate) + ".jpg"));
        StampList(m_catalog, photo, kStampFileCreateDate).SetDate(file, 0, 0);
        StampList(m_catalog, photo, kStampCameraDate).SetDate(camera, 0, 0);
        StampList(m_catalog, photo, kStampDate).SetDate(camera, 0, kStampCameraDate);
        EmbeddedInformation info;
        info.photoId = GuidToText(NewGuid());
        info.date = packetDate;
        ASSERT_TRUE(ReadInformation(m_catalog, photo, BuildInformationPacket(info, "")));
        StampList date(m_catalog, photo, kStampDate);
        // The file date of 2010 is not new, so the date stays at the camera's 2008 rather than
        // moving to 2010. The 1999 date matches neither, so it becomes the date, with
        // kStampUserDate as source and one stamp of that type.
        const bool isNew = packetDate != camera && packetDate != file;
        EXPECT_EQ(date.Value(0).Date(), isNew ? packetDate : camera);
        EXPECT_EQ(date.Value(0).DateSource(), isNew ? kStampUserDate : kStampCameraDate);
        EXPECT_EQ(StampList(m_catalog, photo, kStampUserDate).Count(), isNew ? 1 : 0);
    }
}

// One row of the table: describe puts stamps on an otherwise bare photo, and want is the expected
// answer. It is a plain function pointer, so the lambdas must not capture anything. The name
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct EmbedCase {
    const char* name;
    void (*describe)(PhotoCatalog&, const AssetRef&);
    bool want;
};

class HasInformation : public EmbeddedInformationTest,
                       public ::testing::WithParamInterface<EmbedCase> {};

// Every row runs with a fresh fixture, so stamps from one row cannot influence another. The photo
// file itself is never created.
TEST_P(HasInformation, Decides) {
    const AssetRef photo = AddPhoto(m_temp.File("p.jpg"));
    GetParam().describe(m_catalog, photo);
    EXPECT_EQ(HasInformationToEmbed(m_catalog, photo), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HasInformation,
    ::testing::Values(
        EmbedCase{"nothing", [](PhotoCatalog&, const AssetRef&) {}, false},
        EmbedCase{"rating",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      StampList(c, p, kStampRating).SetNumber(2, 0);
                  },
                  true},
        EmbedCase{
            "note",
            [](PhotoCatalog& c, const AssetRef& p) { StampList(c, p, kStampNote).SetText("x", 0); },
            true},
        EmbedCase{"place",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      StampList(c, p, kStampPersonalPlace).SetTexts({"Hove"});
                  },
                  true},
        EmbedCase{"user_date",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      // A user date counts on its own, even with no kStampDate beside it.
                      StampList(c, p, kStampUserDate).SetDate(1000000000, 0, 0);
                  },
                  true},
        EmbedCase{"file_date_while_camera_date",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      // The photo has a camera date, but its date comes from the file and lies 500
                      // seconds later. That departure from the camera's date is worth embedding.
                      StampList(c, p, kStampCameraDate).SetDate(1000000000, 0, 0);
                      StampList(c, p, kStampDate).SetDate(1000000500, 0, kStampFileCreateDate);
                  },
                  true},
        EmbedCase{"camera_date_only",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      // The date merely repeats what the camera recorded, so there is nothing to
                      // embed.
                      StampList(c, p, kStampCameraDate).SetDate(1000000000, 0, 0);
                      StampList(c, p, kStampDate).SetDate(1000000000, 0, kStampCameraDate);
                  },
                  false},
        EmbedCase{"file_date_without_camera",
                  [](PhotoCatalog& c, const AssetRef& p) {
                      // The source is the file date as in the row that wants true, but with no
                      // camera date to depart from, so the answer is no.
                      StampList(c, p, kStampFileCreateDate).SetDate(1000000000, 0, 0);
                      StampList(c, p, kStampDate).SetDate(1000000000, 0, kStampFileCreateDate);
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova

// One edit of the card on a real photo that other programs described, written into the
// file: afterwards every copy of that field the file holds (XMP, IPTC-IIM, Exif, Microsoft's,
// Lightroom's, digiKam's) says what the card says, exiftool's MWG reading and exiv2 read it
// back, and a second catalog importing the photo shows it.

#include "catalog/photo_catalog.h"
#include "catalog/photo_field.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "photo/copy_rules.h"
#include "photo/embedded_information.h"
#include "photo/xmp_packet.h"
#include "platform/local_time.h"
#include "support/ci_and_users.h"
#include "support/tool_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <map>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ImportTest;

using test::RunTool;

// Chooses both the PhotoField an edit is stored through and the copies compared afterwards.
// Neither switch in the test has a default, so a new enumerator without a case in both would store
// nothing or check nothing, and the row would still pass.
enum class Field { Caption, Subjects, Places, Rating, Date };

// One row is one photo file. The name becomes the file name, and exiftool's results are looked up
// by path, so names must be unique; the path is put between single quotes in shell commands, so a
// name can't hold an apostrophe.
struct OneEdit {
    const char* name;
    const char* corpus;
    // The whole text goes between one pair of single quotes, so the shell hands it over as a
    // single argument. That keeps the semicolon in -XPKeywords=boat;quay from ending the command.
    // An empty string skips the exiftool run.
    const char* prepare; // exiftool arguments that give the copy other programs' values first
    Field field;
    // The form depends on the field: a rating goes through std::stoi, which throws on an empty
    // string, so an emptied rating is written "0"; a date is written as ReadPacketDate takes it.
    const char* text; // what the user types on the card ("" empties the field)
};

// Corpus photos and the copies of the field each one holds.
const std::vector<OneEdit> kEdits = {
    // Exif ImageDescription, IIM 2:120 and dc:description, all three different (MWG sample).
    {"mwg_caption", "exiftool-MWG.jpg", "", Field::Caption, "Harbour at dusk, K\xC3\xA4te's boat"},
    // The same three, agreeing, with an IPTC digest.
    {"reagan_caption_emptied", "exiv2-Reagan.jpg", "", Field::Caption, ""},
    // IIM alone, in Latin-1: a text beyond it makes the records UTF-8.
    {"iim_caption", "exiftool-IPTC.jpg", "", Field::Caption, "Caf\xC3\xA9 on the quay"},
    // A camera's filler in ImageDescription and a blank UserComment.
    {"filler_caption", "exifsamples-Konica_Minolta_DiMAGE_Z3.jpg", "", Field::Caption, "Knechtova"},
    // A comment someone wrote in UserComment.
    {"user_comment_caption", "exifsamples-Canon_40D.jpg", "-UserComment=Grandma", Field::Caption,
     "Grandpa"},
    // dc:subject, IIM 2:25 and Lightroom's paths (with a digest).
    {"lightroom_subjects", "exiv2-lightroom.jpg", "", Field::Subjects, "next2; sea"},
    // dc:subject, IIM 2:25, Lightroom's and digiKam's paths.
    {"digikam_subjects_emptied", "digikam-written-xmp.jpg", "", Field::Subjects, ""},
    // Windows' XPKeywords.
    {"windows_subjects", "exifsamples-Canon_40D.jpg", "-XPKeywords=boat;quay", Field::Subjects,
     "boat; harbour"},
    // IIM keywords alone.
    {"iim_subjects", "exiftool-IPTC.jpg", "", Field::Subjects, "Kingston, Ontario"},
    // photoshop:City, State, Country and their IIM datasets: one place renamed.
    {"photomechanic_place_renamed", "exiftool-PhotoMechanic.jpg", "", Field::Places,
     "Kingston, State, Country"},
    {"iim_places_emptied", "exiftool-IPTC.jpg", "", Field::Places, ""},
    // xmp:Rating, Exif 0x4746, MicrosoftPhoto:Rating under two namespaces.
    {"idimager_rating", "exiv2-bug937-idimager.jpg", "", Field::Rating, "2"},
    {"idimager_rating_emptied", "exiv2-bug937-idimager.jpg", "", Field::Rating, "0"},
    {"digikam_rating", "digikam-written-xmp.jpg", "", Field::Rating, "3"},
    // Exif DateTimeOriginal and DateTimeDigitized alone, summer.
    {"canon_date", "exifsamples-Canon_40D.jpg", "", Field::Date, "2024-07-01T12:00:00"},
    // Exif, IIM 2:55/2:60 and photoshop:DateCreated, winter.
    {"mwg_date", "exiftool-MWG.jpg", "", Field::Date, "2024-01-15T12:00:00"},
    // IIM and photoshop:DateCreated without Exif.
    {"photomechanic_date", "exiftool-PhotoMechanic.jpg", "", Field::Date, "2023-08-09T07:30:00"},
};

// Used both for the date stored on the card and for the date expected back, so the two sides of
// the comparison come from the same reading of the table's text.
std::time_t TypedDate(const std::string& text) {
    const PacketDate date = ReadPacketDate(text);
    return date.when;
}

// A JSON value of exiftool as texts: a list's items, a single value as one.
std::vector<std::string> Texts(const QJsonValue& value) {
    // A tag the file does not hold arrives as an undefined value and gives an empty list, so a
    // loop over the result checks nothing for a missing copy.
    std::vector<std::string> texts;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            texts.push_back(item.toVariant().toString().toStdString());
    } else if (!value.isUndefined() && !value.isNull()) {
        // exiftool writes values that look like numbers as JSON numbers, for which
        // QJsonValue::toString() would give an empty string. Going through QVariant turns 2 into
        // "2".
        texts.push_back(value.toVariant().toString().toStdString());
    }
    return texts;
}

// An exiftool or exiv2 date text ("2024:07:01 12:00:00+02:00", with or without a fraction
// or zone; exiv2's "2024-07-01T..." too) as the moment it stands for here.
std::time_t MomentOf(std::string text) {
    // Only the two separators of the date change, and the size test keeps the indexes in range.
    // "2024:07:01 12:00:00+02:00" becomes "2024-07-01T12:00:00+02:00": the colons of the time and
    // the zone stay.
    if (text.size() >= 10 && text[4] == ':' && text[7] == ':') {
        text[4] = '-';
        text[7] = '-';
    }
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    return ParsePacketDate(text);
}

// The result is sorted, so it must be compared with a sorted list. Repeats are kept: two paths
// that give the same leaf yield two entries and do not equal a single keyword.
std::vector<std::string> Leaves(const std::vector<std::string>& paths, char separator) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths)
        leaves.push_back(KeywordLeaf(path, separator));
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

// Takes a copy, so the caller's order survives. Comparing two sorted lists ignores order but still
// notices a missing, extra or doubled item.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

class CopiesAgree : public ImportTest {
protected:
    void SetUp() override {
        // The joined command fails as soon as either tool is missing; the test reads each file
        // back with both.
        if (std::system("command -v exiftool >/dev/null && command -v exiv2 >/dev/null") != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
    }
    // Takes the catalog as a parameter because the test reads from the second one. The texts keep
    // the list's own order, so comparing them unsorted tests the order too.
    std::vector<std::string> Items(PhotoCatalog& in, const AssetRef& photo, std::int32_t type) {
        StampList list(in, photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }
    // The table's dates name no zone, so the test fixes one with daylight saving. The July row
    // lies at +02:00 and the January row at +01:00, and an hour lost to summer time shows up as a
    // wrong moment.
    test::ScopedTimeZone m_zone{"Europe/Berlin"};
};

// The order matters: prepare the files, import them, edit and write each one, then read them with
// the tools and a second catalog. Reading starts only after the last write, so one exiftool run
// can cover every photo.
TEST_F(CopiesAgree, AfterOneEditEveryCopyOfTheFieldSaysWhatTheCardSays) {
    const std::string folder = Folder("photos");
    std::vector<std::string> paths;
    for (const OneEdit& edit : kEdits) {
        const std::string path = Photo(folder, std::string(edit.name) + ".jpg", edit.corpus);
        if (*edit.prepare) {
            // The foreign values must be in the file before the scan, so that the import meets
            // them. With -overwrite_original, exiftool leaves no backup copy in the folder about
            // to be scanned.
            ASSERT_EQ(std::system(("exiftool -q -overwrite_original '" + std::string(edit.prepare) +
                                   "' '" + path + "' >/dev/null")
                                      .c_str()),
                      0)
                << edit.name;
        }
        // paths[i] belongs to kEdits[i]; both later loops rely on the two lists running in step.
        paths.push_back(path);
    }
    {
        ImportScanner scanner(folder, catalog, cache, nullptr);
        ASSERT_TRUE(scanner.Process());
    }
    for (std::size_t i = 0; i < kEdits.size(); ++i) {
        const OneEdit& edit = kEdits[i];
        const AssetRef photo = catalog.FindAssetByPath(paths[i]);
        ASSERT_TRUE(photo.IsValid()) << edit.name;
        switch (edit.field) {
        case Field::Caption:
        case Field::Subjects:
        case Field::Places: {
            const std::int32_t id = edit.field == Field::Caption    ? kFieldCaption
                                    : edit.field == Field::Subjects ? kFieldSubjects
                                                                    : kFieldPlace;
            PhotoField field(photo, id);
            field.SetText(edit.text);
            // WriteInformation gets only the catalog and the photo, not this field object, so the
            // edit has to be stored before it is called.
            field.Store();
            break;
        }
        case Field::Rating: {
            PhotoField field(photo, kFieldRating);
            field.SetNumber(std::stoi(edit.text));
            field.Store();
            break;
        }
        case Field::Date: {
            PhotoField field(photo, kFieldDate);
            field.SetDate(TypedDate(edit.text));
            // For the date field the number carries the source: the date is stored as one the user
            // set, not as the camera's or the file's.
            field.SetNumber(kStampUserDate);
            field.Store();
            break;
        }
        }
        std::string failure;
        ASSERT_TRUE(WriteInformation(catalog, photo, &failure)) << edit.name << ": " << failure;
    }

    // exiftool, in one run over every photo: each copy, and the MWG reading.
    std::string command = "exiftool -j -G1 -a -struct -use MWG -MWG:all "
                          "-IFD0:ImageDescription -ExifIFD:UserComment -IPTC:Caption-Abstract "
                          "-XMP-dc:Description -XMP-exif:UserComment "
                          "-IPTC:Keywords -XMP-dc:Subject -IFD0:XPKeywords "
                          "-XMP-lr:HierarchicalSubject -XMP-digiKam:TagsList "
                          "-XMP-dc:Coverage -XMP-photoshop:City -XMP-photoshop:State "
                          "-XMP-photoshop:Country -XMP-iptcCore:Location -IPTC:City "
                          "-IPTC:Province-State -IPTC:Country-PrimaryLocationName "
                          "-IPTC:Sub-location -XMP-xmp:Rating -IFD0:Rating "
                          "-XMP-microsoft:RatingPercent -ExifIFD:DateTimeOriginal "
                          "-ExifIFD:OffsetTimeOriginal -ExifIFD:CreateDate "
                          "-ExifIFD:OffsetTimeDigitized -IPTC:DateCreated -IPTC:TimeCreated "
                          "-XMP-photoshop:DateCreated -XMP-xmp:CreateDate -XMP-dc:Date";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    // Error output is dropped so that warnings cannot mix with the JSON. Text that does not parse
    // gives an empty array, which the size check below turns into a failure.
    const QJsonArray files =
        QJsonDocument::fromJson(QByteArray::fromStdString(RunTool(command + " 2>/dev/null")))
            .array();
    ASSERT_EQ(files.size(), static_cast<qsizetype>(kEdits.size()));
    // SourceFile repeats the path as it stood on the command line, so it can be looked up with
    // paths[i], whatever order the array has.
    std::map<std::string, QJsonObject> byFile;
    for (const QJsonValue& file : files)
        byFile[file.toObject()["SourceFile"].toString().toStdString()] = file.toObject();

    // The second catalog starts empty in a folder of its own, so what it shows of an edit can only
    // have come out of the photo files. Its cache is opened with the catalog's GUID, hence after
    // the catalog.
    const fs::path otherFolder = Temp().Path() / "other";
    fs::create_directories(otherFolder);
    PhotoCatalog other;
    other.Open((otherFolder / "tarnwell.db").string());
    ThumbnailCache otherCache;
    otherCache.Open((otherFolder / "tarnwell.thumbs").string(), other.CatalogGuid());
    {
        ImportScanner scanner(folder, other, otherCache, nullptr);
        ASSERT_TRUE(scanner.Process());
    }

    for (std::size_t i = 0; i < kEdits.size(); ++i) {
        const OneEdit& edit = kEdits[i];
        // Being const matters: a missing key then reads as undefined and is not added to the
        // object, so contains() stays truthful after a lookup.
        const QJsonObject tags = byFile[paths[i]];
        // The options print Exif, IPTC and XMP entries as lines of key, padding and value, which
        // the lambda below takes apart.
        const std::string exiv2 = RunTool("exiv2 -q -PEIXkv '" + paths[i] + "' 2>/dev/null");
        const auto exiv2Values = [&](const std::string& key) {
            std::vector<std::string> values;
            // The space after the key keeps Exif.Image.Rating from matching a longer key such as
            // Exif.Image.RatingPercent.
            for (std::size_t at = 0; (at = exiv2.find(key + " ", at)) != std::string::npos;) {
                // A key counts only at the start of a line; the same text inside some value is
                // stepped over.
                if (at != 0 && exiv2[at - 1] != '\n') {
                    at += key.size();
                    continue;
                }
                // With an empty value, the first character that is not a space is the newline
                // itself, so start equals end and an empty string is recorded.
                const std::size_t start = exiv2.find_first_not_of(' ', at + key.size());
                const std::size_t end = exiv2.find('\n', start);
                values.push_back(exiv2.substr(start, end - start));
                // Resuming on the newline, not after it, leaves that newline in front of the next
                // line's key, where the line-start test looks for it. A repeated key thus yields
                // one value per line.
                at = end;
            }
            return values;
        };
        const AssetRef copy = other.FindAssetByPath(paths[i]);
        ASSERT_TRUE(copy.IsValid()) << edit.name;
        SCOPED_TRACE(edit.name);
        switch (edit.field) {
        case Field::Caption: {
            const std::string want = edit.text;
            for (const char* tag :
                 {"IFD0:ImageDescription", "IPTC:Caption-Abstract", "XMP-dc:Description",
                  "ExifIFD:UserComment", "XMP-exif:UserComment"}) {
                // A camera's filler is no copy of the caption and may stay.
                for (const std::string& value : Texts(tags[tag])) {
                    if (!IsCameraFiller(value)) {
                        EXPECT_EQ(value, want) << tag;
                    }
                }
            }
            // Stricter than the loop above, which accepts an absent tag or an empty one: for an
            // emptied caption the MWG reading must be gone altogether, since a list holding "" is
            // not an empty list.
            EXPECT_EQ(Texts(tags["MWG:Description"]),
                      want.empty() ? std::vector<std::string>{} : std::vector{want});
            for (const char* key : {"Exif.Image.ImageDescription", "Iptc.Application2.Caption"}) {
                for (const std::string& value : exiv2Values(key)) {
                    EXPECT_EQ(value, want) << key;
                }
            }
            for (const std::string& value : exiv2Values("Xmp.dc.description")) {
                // exiv2 prints the language in front of a language alternative's text, so the
                // expected value carries the same prefix.
                EXPECT_EQ(value, "lang=\"x-default\" " + want);
            }
            const std::vector<std::string> notes = Items(other, copy, kStampNote);
            EXPECT_EQ(notes, want.empty() ? std::vector<std::string>{} : std::vector{want});
            break;
        }
        case Field::Subjects: {
            const std::vector<std::string> want = SplitListText(edit.text);
            for (const char* tag : {"IPTC:Keywords", "XMP-dc:Subject"}) {
                // IPTC keywords are checked only if the file has them, but dc:subject must exist
                // whenever subjects are expected. The std::string makes this a comparison of text;
                // two char pointers would compare addresses.
                if (tags.contains(tag) || (!want.empty() && tag == std::string("XMP-dc:Subject"))) {
                    EXPECT_EQ(Sorted(Texts(tags[tag])), Sorted(want)) << tag;
                }
            }
            for (const std::string& value : Texts(tags["IFD0:XPKeywords"])) {
                // XPKeywords holds the whole list in one string, so it is split before comparing.
                EXPECT_EQ(Sorted(SplitListText(value)), Sorted(want)) << "XPKeywords";
            }
            // Without the tag both sides are empty and agree. With it, the leaves must match the
            // card, even when the card's list is empty.
            EXPECT_EQ(Leaves(Texts(tags["XMP-lr:HierarchicalSubject"]), '|'),
                      tags.contains("XMP-lr:HierarchicalSubject") ? Sorted(want)
                                                                  : std::vector<std::string>{});
            EXPECT_EQ(Leaves(Texts(tags["XMP-digiKam:TagsList"]), '/'),
                      tags.contains("XMP-digiKam:TagsList") ? Sorted(want)
                                                            : std::vector<std::string>{});
            EXPECT_EQ(Sorted(Texts(tags["MWG:Keywords"])), Sorted(want));
            std::vector<std::string> iim = exiv2Values("Iptc.Application2.Keywords");
            if (!iim.empty()) {
                EXPECT_EQ(Sorted(iim), Sorted(want)) << "exiv2 IIM";
            }
            // Not sorted, unlike the checks above: the second catalog must also show the subjects
            // in the order they were typed.
            EXPECT_EQ(Items(other, copy, kStampThing), want);
            break;
        }
        case Field::Places: {
            const std::vector<std::string> want = SplitListText(edit.text);
            EXPECT_EQ(Texts(tags["XMP-dc:Coverage"]), want);
            for (const char* tag :
                 {"XMP-photoshop:City", "XMP-photoshop:State", "XMP-photoshop:Country",
                  "XMP-iptcCore:Location", "IPTC:City", "IPTC:Province-State",
                  "IPTC:Country-PrimaryLocationName", "IPTC:Sub-location", "MWG:City", "MWG:State",
                  "MWG:Country", "MWG:Location"}) {
                for (const std::string& value : Texts(tags[tag])) {
                    // Checks only that each value is one of the card's places, not which place
                    // belongs in which tag. For an emptied field, find returns end() for whatever
                    // is left, so a leftover value fails.
                    EXPECT_NE(std::find(want.begin(), want.end(), value), want.end())
                        << tag << " " << value;
                }
            }
            // Paired copies agree.
            EXPECT_EQ(Texts(tags["XMP-photoshop:City"]), Texts(tags["IPTC:City"]));
            EXPECT_EQ(Items(other, copy, kStampPersonalPlace), want);
            break;
        }
        case Field::Rating: {
            const int want = std::stoi(edit.text);
            for (const char* tag : {"XMP-xmp:Rating", "IFD0:Rating", "MWG:Rating"}) {
                const std::vector<std::string> values = Texts(tags[tag]);
                if (want == 0) {
                    for (const std::string& value : values) {
                        // No rating may be written as no tag, as 0 or as a negative number; only a
                        // positive value would contradict the card.
                        EXPECT_LE(std::stol(value), 0) << tag;
                    }
                } else {
                    for (const std::string& value : values) {
                        EXPECT_TRUE(StarsMean(std::stol(value), want)) << tag << " " << value;
                    }
                }
            }
            // The loops above pass when no tag exists at all, so this demands that a rating above
            // 0 really reached xmp:Rating.
            EXPECT_FALSE(Texts(tags["XMP-xmp:Rating"]).empty() && want != 0);
            for (const std::string& value : Texts(tags["XMP-microsoft:RatingPercent"])) {
                EXPECT_EQ(RatingOfMicrosoftPercent(std::stol(value)), want) << value;
            }
            for (const char* key : {"Xmp.xmp.Rating", "Exif.Image.Rating"}) {
                for (const std::string& value : exiv2Values(key)) {
                    EXPECT_TRUE(StarsMean(std::stol(value), want)) << key << " " << value;
                }
            }
            StampList rating(other, copy, kStampRating);
            // A photo without a rating stamp counts as 0, which is what the emptied row expects.
            EXPECT_EQ(rating.Count() > 0 ? rating.Value(0).Number() : 0, want);
            break;
        }
        case Field::Date: {
            const std::time_t want = TypedDate(edit.text);
            // The second name is the tag holding the offset of an Exif date, which Exif keeps
            // apart from the date. It is empty where there is no such companion tag.
            std::vector<std::pair<std::string, std::string>> copies = {
                {"XMP-photoshop:DateCreated", ""},
                {"XMP-xmp:CreateDate", ""},
                {"XMP-dc:Date", ""},
                {"MWG:DateTimeOriginal", ""},
                {"ExifIFD:DateTimeOriginal", "ExifIFD:OffsetTimeOriginal"},
                {"ExifIFD:CreateDate", "ExifIFD:OffsetTimeDigitized"}};
            for (const auto& [tag, offset] : copies) {
                for (const std::string& value : Texts(tags[tag.c_str()])) {
                    const std::vector<std::string> zone =
                        offset.empty() ? std::vector<std::string>{} : Texts(tags[offset.c_str()]);
                    // The offset is joined on before reading: "2024:07:01 12:00:00" and "+02:00"
                    // become one text. Moments are compared, not texts, so copies may differ in
                    // how they write the zone.
                    EXPECT_EQ(MomentOf(value + (zone.empty() ? "" : zone.front())), want) << tag;
                }
            }
            // The loop above accepts missing copies, so at least the MWG reading has to give a
            // date.
            EXPECT_FALSE(Texts(tags["MWG:DateTimeOriginal"]).empty());
            if (tags.contains("IPTC:DateCreated")) {
                // IIM keeps date and time in two datasets; with a space between them they form the
                // text MomentOf takes.
                EXPECT_EQ(MomentOf(Texts(tags["IPTC:DateCreated"]).front() + " " +
                                   Texts(tags["IPTC:TimeCreated"]).front()),
                          want);
            }
            for (const std::string& value : exiv2Values("Exif.Photo.DateTimeOriginal")) {
                // This value comes without its offset, so it is read in the test's own zone: the
                // file must hold the Berlin wall clock time.
                EXPECT_EQ(MomentOf(value), want) << "exiv2 " << value;
            }
            StampList date(other, copy, kStampDate);
            EXPECT_EQ(date.Value(0).Date(), want);
            break;
        }
        }
    }
}

} // namespace
} // namespace kestrova

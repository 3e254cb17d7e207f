// The import from devices, with libgphoto2's Directory Browse driver (a folder presented as
// a camera) and with a mounted card: items the library has are marked, copies go into dated
// folders and are checked before anything is deleted, and a device pulled out half way or a
// destination that fills up loses nothing and leaves nothing half-written.

#include "discovery/device_import.h"

#include "discovery/import_scanner.h"
#include "imaging/jpeg_segment_index.h"

#include "../imaging/jpeg_test_files.h"
#include "discovery_fixture.h"
#include "support/card_image.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Counts items and runs a step before one of them (pulling the camera out, say).
class ScriptedTransfer final : public TransferProgress {
public:
    // Accepts the count even when stop is set, so a run that is to be stopped still records its
    // count and ends at BeginPhoto or IsCancelled.
    bool SetPhotoCount(int count) override {
        counts.push_back(count);
        return true;
    }
    // The return value is read after the hook has run, so a hook that sets stop refuses the very
    // item it was called for. The name is recorded first and therefore includes a refused item.
    bool BeginPhoto(int index, const TransferPhoto& photo) override {
        names.push_back(photo.fileName);
        // Calling an empty std::function throws, and the listing test leaves the hook unset.
        if (beforeItem)
            beforeItem(index);
        return !stop;
    }
    bool SetPhotoPercent(int) override { return !stop; }
    bool IsCancelled() override { return stop; }

    // Receives the index as passed to BeginPhoto, counted from zero: acting at index 2 leaves two
    // items done before it.
    std::function<void(int)> beforeItem;
    bool stop = false;
    std::vector<int> counts;
    std::vector<std::string> names;
};

// A device folder with four photos of three different pictures, plus one file that is no photo.
// Tests change this tree freely, since it is built anew for each test inside its temporary folder.
class DeviceImportTest : public test::ImportTest {
protected:
    // The body can write below m_camera because members are initialised before it runs. The
    // pictures are dated 1, 2 and 3 June, so a run over them has to make three dated folders.
    DeviceImportTest() {
        fs::create_directories(m_camera / "DCIM" / "100CANON");
        fs::create_directories(m_camera / "DCIM" / "101CANON");
        Put("100CANON/IMG_0001.JPG", Picture(1, 0));
        Put("100CANON/IMG_0002.JPG", Picture(2, 1));
        Put("101CANON/IMG_0003.JPG", Picture(3, 2));
        Put("101CANON/IMG_0001.JPG", Picture(1, 0)); // the same picture again
        Put("100CANON/notes.txt", "not a photo");
    }
    // A picture with a camera date `day` days after 2024-06-01 12:00.
    static std::string Picture(int n, int day) {
        // The day is a single digit behind a fixed 0, so `day` must stay within 0 to 8. Day 1
        // gives "2024:06:02 12:00:00"; day 9 would give the malformed "2024:06:010".
        const std::string date = "2024:06:0" + std::to_string(1 + day) + " 12:00:00";
        // A different n changes the first MakeJpeg argument (41 for n = 1, 42 for n = 2) and so
        // makes a different picture. Calling again with the same n and day has to give the same
        // bytes: the duplicate item and the byte comparison in the first import test rest on that.
        const auto jpeg = test::WithSegments(
            test::MakeJpeg(40 + n, 30),
            {test::Segment(kApp1Marker, test::ExifPayload(test::DateExif(date)))});
        return std::string(jpeg.begin(), jpeg.end());
    }
    void Put(const std::string& path, const std::string& bytes) {
        test::WriteFileBytes(m_camera / "DCIM" / path, bytes);
    }
    // The port carries the folder's path, and the unplugging test looks for model and port
    // together in the failure text.
    DetectedCamera Camera() const { return {"Directory Browse", "disk:" + m_camera.string()}; }
    // Folder() creates the destination, so it exists before the import starts. Calls within one
    // test name the same folder, which lets a second run meet the files of the first.
    DeviceImportOptions Options(bool deleteAfter = false) {
        DeviceImportOptions options;
        options.destination = Folder("home/Pictures/Imported");
        options.deleteAfter = deleteAfter;
        return options;
    }
    // Sorted, so that expectations do not depend on the order in which items were copied.
    static std::vector<std::string> Items(const std::vector<DeviceImportResult::Copy>& copies) {
        std::vector<std::string> items;
        for (const auto& copy : copies)
            items.push_back(copy.item);
        std::sort(items.begin(), items.end());
        return items;
    }
    // Files whose names say they are half-written temporaries.
    static std::vector<std::string> Leftovers(const fs::path& folder) {
        std::vector<std::string> found;
        // A run that copied nothing may have no such folder, and the recursive iterator throws on
        // a missing one.
        if (!fs::exists(folder))
            return found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().front() == '.')
                found.push_back(entry.path().string());
        return found;
    }

    // Temp() belongs to the base class, which is constructed before this member, so its path can
    // be used here.
    fs::path m_camera = Temp().Path() / "camera";
};

TEST_F(DeviceImportTest, ACameraIsImportedOnceIntoDatedFoldersAsOneRoll) {
    const auto source = MakeCameraSource(Camera());
    DeviceImport import(*source, catalog, cache);
    ScriptedTransfer listing;
    std::vector<DeviceItem> items = import.List(&listing);
    ASSERT_EQ(items.size(), 4u); // the text file is no item
    EXPECT_EQ(listing.counts, std::vector<int>{4});
    // The second IMG_0001 is ticked as well: listing compares with the library, which is still
    // empty, and not the items with one another. That duplicate comes to light during Import.
    for (const DeviceItem& item : items) {
        EXPECT_TRUE(item.ticked) << item.path;
        EXPECT_FALSE(item.thumbnail.empty()) << item.path;
        EXPECT_TRUE(item.inLibrary.empty()) << item.path;
    }
    // Read before the import, because the checks below expect exactly one new roll for the run
    // although its copies land in three folders.
    const std::int32_t rollBefore = catalog.CurrentRollID();
    const DeviceImportResult result = import.Import(items, Options());
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(Items(result.copied), (std::vector<std::string>{"/DCIM/100CANON/IMG_0001.JPG",
                                                              "/DCIM/100CANON/IMG_0002.JPG",
                                                              "/DCIM/101CANON/IMG_0003.JPG"}));
    // An ASSERT, since the next line indexes the first element. The copy in 100CANON is the one
    // taken, and the one in 101CANON counts as already there.
    ASSERT_EQ(result.alreadyThere.size(), 1u); // the second IMG_0001: the same picture
    EXPECT_EQ(result.alreadyThere[0].item, "/DCIM/101CANON/IMG_0001.JPG");
    EXPECT_EQ(result.newPhotos, 3);
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 1);
    const fs::path imported = Temp().Path() / "home/Pictures/Imported";
    // Folders follow the camera date: Picture(2, 1) is dated 2024:06:02 and goes to 2024/06-02.
    // Options() sets no pattern, so this also checks the default one.
    for (const char* copy :
         {"2024/06-01/IMG_0001.JPG", "2024/06-02/IMG_0002.JPG", "2024/06-03/IMG_0003.JPG"}) {
        const AssetRef photo = catalog.FindAssetByPath((imported / copy).string());
        ASSERT_TRUE(photo.IsValid()) << copy;
        EXPECT_EQ(photo.RollID(), rollBefore + 1) << copy;
    }
    EXPECT_EQ(test::ReadFileBytes(imported / "2024/06-02/IMG_0002.JPG"), Picture(2, 1));
    EXPECT_TRUE(Leftovers(imported).empty());
    EXPECT_TRUE(fs::exists(m_camera / "DCIM/100CANON/IMG_0001.JPG")) << "deleted unasked";

    // Again: everything is marked, unticked, and nothing is copied.
    items = import.List();
    // This holds for the duplicate too: its own file was not copied, but the library has the same
    // picture.
    for (const DeviceItem& item : items) {
        EXPECT_FALSE(item.ticked) << item.path;
        EXPECT_NE(item.inLibrary, "") << item.path;
    }
    // The items are handed in unticked, so nothing is copied, and a run without copies must not
    // start a new roll.
    const DeviceImportResult again = import.Import(items, Options());
    EXPECT_TRUE(again.copied.empty());
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 1);
    EXPECT_EQ(Rows(), 3);
}

TEST_F(DeviceImportTest, DeletingAfterTheImportTakesOnlyCheckedCopies) {
    // One photo the library has already, from an earlier copy elsewhere.
    const std::string earlier = Folder("old");
    test::WriteFileBytes(fs::path(earlier) / "kept.jpg", Picture(3, 2));
    // Puts the picture into the catalog under another name and folder, so the match found below
    // must come from its content and not from IMG_0003.JPG.
    ImportScanner(earlier, catalog, cache, nullptr).Process();

    const auto source = MakeCameraSource(Camera());
    DeviceImport import(*source, catalog, cache);
    std::vector<DeviceItem> items = import.List();
    const auto third = std::find_if(items.begin(), items.end(), [](const DeviceItem& item) {
        return item.path == "/DCIM/101CANON/IMG_0003.JPG";
    });
    // Ends the test here if the item is missing, as `third` is dereferenced next.
    ASSERT_NE(third, items.end());
    EXPECT_FALSE(third->ticked);
    EXPECT_EQ(third->inLibrary, earlier + "/kept.jpg");
    const DeviceImportResult result = import.Import(items, Options(true));
    EXPECT_EQ(result.failure, "");
    std::vector<std::string> deleted = result.deleted;
    std::sort(deleted.begin(), deleted.end());
    // Two of four: IMG_0003 was unticked, and the IMG_0001 in 101CANON was skipped as a duplicate
    // of one copied in this run.
    EXPECT_EQ(deleted, (std::vector<std::string>{"/DCIM/100CANON/IMG_0001.JPG",
                                                 "/DCIM/100CANON/IMG_0002.JPG"}));
    // What was not copied now stays on the device: the photo the library had, and the
    // second copy of a picture.
    EXPECT_TRUE(fs::exists(m_camera / "DCIM/101CANON/IMG_0003.JPG"));
    EXPECT_TRUE(fs::exists(m_camera / "DCIM/101CANON/IMG_0001.JPG"));
}

TEST_F(DeviceImportTest, ACameraPulledOutHalfWayKeepsWhatWasCopiedAndDeletesNothing) {
    const auto source = MakeCameraSource(Camera());
    DeviceImport import(*source, catalog, cache);
    std::vector<DeviceItem> items = import.List();
    ScriptedTransfer transfer;
    const fs::path pulled = Temp().Path() / "pulled";
    // Runs inside BeginPhoto, before the third item is read. Items 0 and 1 are done by then, hence
    // the two copies expected below.
    transfer.beforeItem = [&](int index) {
        if (index == 2)
            fs::rename(m_camera, pulled); // the camera's folder is gone: as unplugged
    };
    const DeviceImportResult result = import.Import(items, Options(true), &transfer);
    EXPECT_NE(result.failure.find("Directory Browse (disk:" + m_camera.string() + ")"),
              std::string::npos)
        << result.failure;
    EXPECT_EQ(result.copied.size(), 2u);
    EXPECT_EQ(result.newPhotos, 2);
    // Deletion was asked for, yet a run that ends in a failure deletes nothing, not even the
    // originals of the two finished copies.
    EXPECT_TRUE(result.deleted.empty());
    for (const auto& copy : result.copied)
        EXPECT_TRUE(catalog.FindAssetByPath(copy.copy).IsValid()) << copy.copy;
    EXPECT_TRUE(Leftovers(Temp().Path() / "home/Pictures/Imported").empty());
    // IMG_0001.JPG, IMG_0002.JPG and notes.txt, looked up under the new name because the camera
    // folder was renamed.
    EXPECT_EQ(test::FileNames(pulled / "DCIM/100CANON").size(), 3u); // nothing deleted
}

// Stop ends the run between items: what was copied is checked, recorded and (asked to)
// deleted, the rest stays on the device, and the next run takes only the rest.
TEST_F(DeviceImportTest, StopKeepsWhatWasCopiedAndTheNextRunTakesTheRest) {
    const auto source = MakeCameraSource(Camera());
    DeviceImport import(*source, catalog, cache);
    ScriptedTransfer transfer;
    // Assigned at each item and true at index 1, so item 0 is copied and item 1 is refused before
    // it is read.
    transfer.beforeItem = [&](int index) { transfer.stop = index == 1; };
    const DeviceImportResult result = import.Import(import.List(), Options(true), &transfer);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(Items(result.copied), std::vector<std::string>{"/DCIM/100CANON/IMG_0001.JPG"});
    // Unlike a failure, a stop still deletes the originals of what was copied.
    EXPECT_EQ(result.deleted, std::vector<std::string>{"/DCIM/100CANON/IMG_0001.JPG"});
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Leftovers(Temp().Path() / "home/Pictures/Imported").empty());
    EXPECT_TRUE(fs::exists(m_camera / "DCIM/100CANON/IMG_0002.JPG"));

    // The new listing has three photos left. The IMG_0001 in 101CANON is unticked, because its
    // picture came in with the first run, which leaves two to copy.
    const DeviceImportResult rest = import.Import(import.List(), Options());
    EXPECT_EQ(rest.failure, "");
    EXPECT_EQ(Items(rest.copied), (std::vector<std::string>{"/DCIM/100CANON/IMG_0002.JPG",
                                                            "/DCIM/101CANON/IMG_0003.JPG"}));
    EXPECT_EQ(Rows(), 3);
}

// A card image in a loop device, pulled out of its reader half way: what was copied is
// whole and recorded, the failure names the card, nothing is deleted from it, and once put
// back the next run copies only the rest.
TEST_F(DeviceImportTest, ACardPulledOutHalfWayKeepsWhatWasCopiedAndTheNextRunTakesTheRest) {
    const fs::path where = Temp().Path() / "media" / "EOS_DIGITAL";
    test::CardImage card(Temp().Path() / "card.img", "EOS_DIGITAL", 8);
    KESTROVA_REQUIRE_CARD(card, where);
    // Copied, not moved: the tree in m_camera stays behind as the reference for the byte
    // comparison while the card is out.
    fs::copy(m_camera / "DCIM", where / "DCIM", fs::copy_options::recursive);
    const auto source = MakeCardSource(where.string());
    DeviceImport import(*source, catalog, cache);
    std::vector<DeviceItem> items = import.List();
    ASSERT_EQ(items.size(), 4u);
    ScriptedTransfer transfer;
    transfer.beforeItem = [&](int index) {
        if (index == 2)
            card.TakeOut();
    };
    const DeviceImportResult result = import.Import(items, Options(true), &transfer);
    EXPECT_NE(result.failure.find("the card in " + where.string()), std::string::npos)
        << result.failure;
    ASSERT_EQ(result.copied.size(), 2u);
    EXPECT_TRUE(result.deleted.empty());
    for (const auto& copy : result.copied) {
        EXPECT_TRUE(catalog.FindAssetByPath(copy.copy).IsValid()) << copy.copy;
        // Joined as strings because item paths start with a slash ("/DCIM/100CANON/..."); the path
        // operator `/` would drop m_camera before an absolute path.
        EXPECT_EQ(test::ReadFileBytes(copy.copy),
                  test::ReadFileBytes(m_camera.string() + copy.item))
            << copy.copy;
    }
    EXPECT_TRUE(Leftovers(Temp().Path() / "home/Pictures/Imported").empty());

    ASSERT_TRUE(card.PutIn(where));
    EXPECT_EQ(test::FileNames(where / "DCIM/100CANON").size(), 3u); // nothing deleted
    // The same source and import objects go on working after the card is back. Both IMG_0001 items
    // and IMG_0002 match the library now, so IMG_0003 is the one left.
    const DeviceImportResult rest = import.Import(import.List(), Options());
    EXPECT_EQ(rest.failure, "");
    EXPECT_EQ(Items(rest.copied), std::vector<std::string>{"/DCIM/101CANON/IMG_0003.JPG"});
    EXPECT_EQ(Rows(), 3);
}

// A device whose firmware names its files as it likes.
class NamingSource final : public DeviceSource {
public:
    std::string Name() const override { return "a phone"; }
    std::vector<DeviceItem> List() override {
        std::vector<DeviceItem> items;
        for (const char* name :
             {"IMG_0001.JPG", "../../escaped.jpg", "DCIM/../../../escaped.jpg", ".hidden.jpg"}) {
            DeviceItem item;
            item.path = std::string("/store/") + name;
            item.name = name;
            items.push_back(item);
        }
        return items;
    }
    std::vector<std::uint8_t> Read(const DeviceItem& item) override {
        // The name lengths 12, 17, 25 and 11 give four different pictures, so a bad name cannot go
        // uncopied merely because it was taken for a duplicate.
        return test::MakeJpeg(20 + static_cast<int>(item.name.size()), 16);
    }
    void Delete(const DeviceItem&) override {}
};

// Names that would lead a copy out of the destination, or hide it, are never offered, and
// are refused even when handed in ticked.
TEST_F(DeviceImportTest, ADevicesOwnNamesCannotLeadACopyOutOfTheDestination) {
    NamingSource source;
    DeviceImport import(source, catalog, cache);
    const std::vector<DeviceItem> listed = import.List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "IMG_0001.JPG");
    // Taken straight from the source to get past the filter in import.List(), so that Import has
    // to refuse the names by itself.
    std::vector<DeviceItem> everything = source.List();
    const DeviceImportResult result = import.Import(everything, Options());
    EXPECT_EQ(Items(result.copied), std::vector<std::string>{"/store/IMG_0001.JPG"});
    // Where those names lead from the destination: inside the test's own folder.
    for (const auto& entry : fs::recursive_directory_iterator(Temp().Path()))
        EXPECT_NE(entry.path().filename(), "escaped.jpg") << entry.path();
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DeviceImportTest, AFullDestinationEndsTheRunNamingTheFileAndLeavesNoHalfCopy) {
    // Items too large for what is left.
    for (int n = 0; n < 3; ++n)
        Put("100CANON/BIG_000" + std::to_string(n) + ".JPG",
            std::string(Picture(10 + n, 0)) + std::string(40000, 'x'));
    // 100k is 102400 bytes, and the three BIG files take more than 120000, so at most two fit. The
    // catalog and cache lie outside this disk and do not fill up with it.
    test::SmallDisk disk(Temp().Path() / "small", "size=100k");
    KESTROVA_REQUIRE_MOUNTED(disk);
    // A plain folder with DCIM in it serves as a card here; no mount is needed to read from it.
    const auto source = MakeCardSource(m_camera.string());
    DeviceImport import(*source, catalog, cache);
    std::vector<DeviceItem> items = import.List();
    DeviceImportOptions options = Options(true);
    // Replaces the folder set by Options(), which lies on the roomy disk.
    options.destination = disk.Path().string();
    const DeviceImportResult result = import.Import(items, options);
    EXPECT_NE(result.failure.find("No space left on device"), std::string::npos) << result.failure;
    EXPECT_NE(result.failure.find(disk.Path().string()), std::string::npos) << result.failure;
    // The run must get some items across before the disk fills, or the loop below would check
    // nothing.
    EXPECT_FALSE(result.copied.empty());
    for (const auto& copy : result.copied)
        EXPECT_TRUE(catalog.FindAssetByPath(copy.copy).IsValid()) << copy.copy;
    EXPECT_TRUE(Leftovers(disk.Path()).empty());
    EXPECT_TRUE(result.deleted.empty());
    // Two IMG files, notes.txt and the three BIG files: nothing was deleted although deletion was
    // asked for.
    EXPECT_EQ(test::FileNames(m_camera / "DCIM/100CANON").size(), 6u);
}

TEST_F(DeviceImportTest, AMountedCardIsFoundByItsCameraFolder) {
    test::SmallDisk card(Temp().Path() / "media" / "EOS_DIGITAL", "size=1m");
    KESTROVA_REQUIRE_MOUNTED(card);
    const std::vector<std::string> before = MountedCards(false);
    // Counts this one path instead of comparing the whole list, since the machine running the test
    // may have cards of its own mounted. Without DCIM the mount must not be listed.
    EXPECT_EQ(std::count(before.begin(), before.end(), card.Path().string()), 0);
    fs::create_directories(card.Path() / "DCIM" / "100CANON");
    test::WriteFileBytes(card.Path() / "DCIM/100CANON/IMG_0009.JPG", Picture(9, 0));
    const std::vector<std::string> cards = MountedCards(false);
    EXPECT_EQ(std::count(cards.begin(), cards.end(), card.Path().string()), 1);
    const auto source = MakeCardSource(card.Path().string());
    EXPECT_EQ(source->Name(), "the card in " + card.Path().string());
    DeviceImport import(*source, catalog, cache);
    const DeviceImportResult result = import.Import(import.List(), Options());
    EXPECT_EQ(result.failure, "");
    ASSERT_EQ(result.copied.size(), 1u);
    EXPECT_TRUE(catalog.FindAssetByPath(result.copied[0].copy).IsValid());
}

struct PatternCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    const char* pattern;
    const char* want;
};
class DatedFolderPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DatedFolderPattern, MakesAFolderInsideTheDestination) {
    struct tm fields {};
    // struct tm counts years from 1900 and months from zero, so 124 and 5 mean June 2024. With
    // tm_isdst at -1, mktime works out daylight saving itself, and noon keeps clear of a change of
    // date.
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 5;
    fields.tm_mday = 9;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    EXPECT_EQ(DatedFolder(GetParam().pattern, std::mktime(&fields)), GetParam().want);
}

// Patterns are cut down to a relative path: "../../YYYY/./.." loses its dot parts and leaves
// "2024", and "/etc/YYYY" loses its leading slash, as an absolute path joined to the destination
// would replace it. The characters `:`, `*` and `?` are dropped, which turns "YYYY:MM*DD?" into
// "20240609". The single D in "Day" is left as it stands.
INSTANTIATE_TEST_SUITE_P(Table, DatedFolderPattern,
                         ::testing::Values(PatternCase{"default", "YYYY/MM-DD", "2024/06-09"},
                                           PatternCase{"flat", "YYYY-MM-DD", "2024-06-09"},
                                           PatternCase{"short_year", "YY/MM", "24/06"},
                                           PatternCase{"words", "Photos YYYY/Day DD",
                                                       "Photos 2024/Day 09"},
                                           PatternCase{"no_escape", "../../YYYY/./..", "2024"},
                                           PatternCase{"absolute", "/etc/YYYY", "etc/2024"},
                                           PatternCase{"odd_characters", "YYYY:MM*DD?", "20240609"},
                                           PatternCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Time 0 counts as no date and must not turn into a folder for 1970; the empty result adds no
// folder below the destination.
TEST(DatedFolder, NoDateMeansNoFolder) {
    EXPECT_EQ(DatedFolder("YYYY/MM-DD", 0), "");
}

} // namespace
} // namespace kestrova

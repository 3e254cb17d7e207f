// The library's check-up finds each planted fault, says nothing of a sound photo, and its
// repairs mend what is safe to mend.

#include "discovery/library_doctor.h"

#include "app/registry_preference_store.h"
#include "catalog/sqlite_database.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "imaging/jpeg_image.h"
#include "imaging/thumbnail_picture.h"
#include "photo/embedded_information.h"
#include "photo/xmp_packet.h"
#include "platform/durable_file.h"
#include "support/database_damage.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace kestrova::test {
namespace {

void SetLastWrite(const std::string& path, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class DoctorTest : public ImportTest {
protected:
    std::vector<std::pair<DoctorCheck, std::string>> Found(const DoctorReport& report) {
        std::vector<std::pair<DoctorCheck, std::string>> found;
        for (const DoctorFinding& finding : report.findings)
            found.emplace_back(finding.check, finding.subject);
        std::sort(found.begin(), found.end());
        return found;
    }
    const DoctorFinding* FindingFor(const DoctorReport& report, const std::string& subject) {
        for (const DoctorFinding& finding : report.findings)
            if (finding.subject == subject)
                return &finding;
        return nullptr;
    }
    std::string Preferences() { return (Temp().Path() / "user.reg").string(); }
};

TEST_F(DoctorTest, EachPlantedFaultIsFoundAndTheSafeOnesAreRepaired) {
    const std::string folder = Folder("photos");
    const std::string sound = Photo(folder, "sound.jpg", "exifsamples-Canon_40D.jpg");
    const std::string gone = Photo(folder, "gone.jpg");
    const std::string back = Photo(folder, "back.jpg");
    const std::string kept = Photo(folder, "kept.jpg");
    const std::string stale = Photo(folder, "stale.jpg");
    const std::string lacking = Photo(folder, "lacking.jpg", "exifsamples-Canon_40D.jpg");
    const std::string differing = Photo(folder, "differing.jpg", "exifsamples-Canon_40D.jpg");
    ImportScanner scanner(folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    // Sound: information in both places, alike.
    StampList(catalog, catalog.FindAssetByPath(sound), kStampRating).SetNumber(2, 0);
    ASSERT_TRUE(WriteInformation(catalog, catalog.FindAssetByPath(sound)));
    // Missing for good, and marked so.
    fs::remove(gone);
    catalog.FindAssetByPath(gone).SetMissing(1);
    // Marked missing, but there again.
    catalog.FindAssetByPath(back).SetMissing(1);
    // On a medium that is not mounted: the mount point is left empty.
    const std::string mountPoint = Folder("mnt/usb");
    const std::string unmounted = mountPoint + "/holiday/x.jpg";
    catalog.AddAsset(unmounted, false).SetMissing(1);
    // Original copies: one whose photo has a row, one whose photo has none.
    Photo(folder, "kept.jpg.orig");
    const std::string orphan = Photo(folder, "lost.jpg.orig");
    // A photo changed after its thumbnail was made.
    SetLastWrite(stale, std::time(nullptr) - 600);
    cache.SetTimeStamp(catalog.FindAssetByPath(stale).AssetID(),
                       FileTimeFromUnix(std::time(nullptr) - 3600));
    // Information only in the catalog.
    StampList(catalog, catalog.FindAssetByPath(lacking), kStampNote).SetText("Harbour", 0);
    // Information in the file that says otherwise, written after the catalog's.
    const AssetRef other = catalog.FindAssetByPath(differing);
    StampList(catalog, other, kStampRating).SetNumber(3, 0);
    ASSERT_TRUE(WriteInformation(catalog, other));
    {
        EmbeddedInformation info = CollectInformation(catalog, other);
        info.rating = 1;
        std::string packet;
        JpegImage(differing).ReadEmbedded(nullptr, &packet);
        ASSERT_TRUE(JpegImage(differing).WriteEmbedded(BuildInformationPacket(info, packet)));
        SetLastWrite(differing, std::time(nullptr) + 7200);
        SetLastWrite(sound, std::time(nullptr) - 3600);
    }
    // Make the thumbnails of the rewritten photos current again, except the stale one.
    for (const std::string& path : {sound, differing}) {
        const AssetRef photo = catalog.FindAssetByPath(path);
        cache.PutEncoded(photo.AssetID(), cache.GetEncoded(photo.AssetID()));
    }
    SetLastWrite(differing, std::time(nullptr) - 60);        // older than its new thumbnail
    SetLastWrite(catalog.Path(), std::time(nullptr) - 7200); // the catalog changed before
    // A preference file with a line that is no value.
    {
        RegistryPreferenceStore store(RegistryPreferenceStore::Root::CurrentUser, Preferences());
        ASSERT_TRUE(store.WriteInt("ShowTips", 1));
        WriteFileBytes(Preferences(), ReadFileBytes(Preferences()) + "ShowTips=1\n");
    }

    const DoctorReport report = ExamineLibrary(catalog, cache, Preferences());
    EXPECT_EQ(Found(report), (std::vector<std::pair<DoctorCheck, std::string>>{
                                 {DoctorCheck::MissingPhoto, gone},
                                 {DoctorCheck::UnmountedPhoto, unmounted},
                                 {DoctorCheck::PhotoIsBack, back},
                                 {DoctorCheck::OrphanOriginal, orphan},
                                 {DoctorCheck::InformationDiffers, differing},
                                 {DoctorCheck::InformationNotInFile, lacking},
                                 {DoctorCheck::StaleThumbnail, stale},
                                 {DoctorCheck::PreferenceFile, Preferences()},
                             }));
    EXPECT_FALSE(report.Healthy());
    const DoctorFinding* differs = FindingFor(report, differing);
    ASSERT_NE(differs, nullptr);
    EXPECT_NE(differs->detail.find("rating"), std::string::npos) << differs->detail;
    EXPECT_NE(differs->detail.find("the file changed last"), std::string::npos) << differs->detail;
    EXPECT_FALSE(FindingFor(report, unmounted)->needsCare);
    EXPECT_FALSE(FindingFor(report, back)->needsCare);
    EXPECT_NE(FindingFor(report, Preferences())->detail.find("line "), std::string::npos);

    // Examining changed nothing.
    EXPECT_FALSE(
        cache.IsCurrent(catalog.FindAssetByPath(stale).AssetID(), std::time(nullptr) - 600));
    const std::vector<DoctorRepair> repairs = RepairLibrary(catalog, cache, report);
    ASSERT_EQ(repairs.size(), 2u);
    for (const DoctorRepair& repair : repairs)
        EXPECT_TRUE(repair.done) << repair.finding.subject << ": " << repair.result;
    std::string packet;
    JpegImage(lacking).ReadEmbedded(nullptr, &packet);
    EXPECT_EQ(ParseInformationPacket(packet)->note, "Harbour");

    const DoctorReport after = ExamineLibrary(catalog, cache, Preferences());
    for (const DoctorFinding& finding : after.findings) {
        EXPECT_NE(finding.check, DoctorCheck::StaleThumbnail) << finding.subject;
        EXPECT_NE(finding.check, DoctorCheck::InformationNotInFile) << finding.subject;
    }
    EXPECT_EQ(after.findings.size(), report.findings.size() - 2);
}

// A photo whose file time lies ahead of the clock: the thumbnail the repair makes stays
// current, so the next check-up finds nothing to repair.
TEST_F(DoctorTest, ARepairedThumbnailOfAPhotoDatedAheadStaysCurrent) {
    const std::string folder = Folder("photos");
    const std::string ahead = Photo(folder, "ahead.jpg");
    ImportScanner scanner(folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    SetLastWrite(ahead, std::time(nullptr) + 365 * 24 * 60 * 60);
    const DoctorReport report = ExamineLibrary(catalog, cache, "");
    ASSERT_EQ(Found(report), (std::vector<std::pair<DoctorCheck, std::string>>{
                                 {DoctorCheck::StaleThumbnail, ahead}}));
    const std::vector<DoctorRepair> repairs = RepairLibrary(catalog, cache, report);
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_TRUE(repairs[0].done) << repairs[0].result;
    EXPECT_TRUE(ExamineLibrary(catalog, cache, "").findings.empty());
}

// A write killed half-way leaves a hidden temporary file as large as what it wrote: the
// check-up lists those in the photos' folders, in the catalog's folder (its snapshots, a
// defragmented copy) and in the other folders it is given (copy targets), and the repair
// removes them. One a write still holds, one written a moment ago, and other hidden files
// stay.
TEST_F(DoctorTest, TemporariesOfKilledWritesAreListedAndRemoved) {
    const std::string folder = Folder("photos");
    const std::string target = Folder("copies");
    Photo(folder, "a.jpg");
    ImportScanner scanner(folder, catalog, cache, &progress);
    ASSERT_TRUE(scanner.Process());
    // Made first: a process's first write into a folder cleans it already.
    DurableFile held(folder + "/b.jpg");
    held.Write(std::string_view("being written"));
    const std::string catalogFolder = FolderOfPath(catalog.Path());
    fs::create_directories(catalogFolder + "/snapshots");
    const auto plant = [](const std::string& path, std::time_t age) {
        WriteFileBytes(path, std::string(20000, 'k'));
        SetLastWrite(path, std::time(nullptr) - age);
        return path;
    };
    const std::vector<std::string> stale = {
        plant(folder + "/.kestrova-Killed.tmp", 600),
        plant(target + "/.kestrova-Copied.tmp", 600),
        plant(catalogFolder + "/snapshots/.kestrova-Snapsh.tmp", 600),
        plant(catalog.Path() + ".defragged", 600),
    };
    const std::string fresh = plant(folder + "/.kestrova-JustNo.tmp", 0);
    const std::string other = plant(folder + "/.hidden-notes", 600);
    SetLastWrite(held.TemporaryPath(), std::time(nullptr) - 600);

    const DoctorReport report = ExamineLibrary(catalog, cache, "", -1, {target});
    std::vector<std::string> listed;
    for (const DoctorFinding& finding : report.findings) {
        if (finding.check != DoctorCheck::StaleTemporary)
            continue;
        listed.push_back(finding.subject);
        EXPECT_TRUE(finding.repairable);
        EXPECT_EQ(finding.detail, "a temporary file a stopped write left (20 KB)");
    }
    std::vector<std::string> want = stale;
    std::sort(want.begin(), want.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, want);
    EXPECT_FALSE(report.Healthy());
    EXPECT_STREQ(DoctorCheckName(DoctorCheck::StaleTemporary), "stale-temporary");

    for (const DoctorRepair& repair : RepairLibrary(catalog, cache, report))
        EXPECT_TRUE(repair.done) << repair.finding.subject << ": " << repair.result;
    for (const std::string& path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : {fresh, other, held.TemporaryPath()})
        EXPECT_TRUE(fs::exists(path)) << path;
    held.Commit();
}

TEST_F(DoctorTest, DamagedDatabasesAreFound) {
    const std::string folder = Folder("photos");
    for (int i = 0; i < 40; ++i)
        catalog.AddAsset(folder + "/photo-with-a-long-name-" + std::to_string(i) + ".jpg", false);
    const DoctorReport sound = ExamineLibrary(catalog, cache, "");
    EXPECT_TRUE(sound.Healthy());
    EXPECT_EQ(sound.photosChecked, 40);
    // An index page whose keys are overwritten: the file still opens, but its index and
    // its table no longer agree.
    ASSERT_NO_FATAL_FAILURE(DamageThePageBefore(
        catalog.Path(), "SELECT rootpage FROM sqlite_schema WHERE type='index' AND "
                        "tbl_name='Asset' ORDER BY rootpage LIMIT 1"));
    const DoctorReport damaged = ExamineLibrary(catalog, cache, "");
    ASSERT_FALSE(damaged.findings.empty());
    EXPECT_EQ(damaged.findings[0].check, DoctorCheck::CatalogIntegrity);
    EXPECT_FALSE(damaged.Healthy());
}

// The photo files are read on threads of their own, well ahead of the catalog's walk:
// the findings come in the catalog's order all the same, and alike for any number of
// threads, over more photos than the threads may run ahead.
TEST_F(DoctorTest, FindingsKeepTheirOrderWhateverTheNumberOfReadingThreads) {
    const std::string folder = Folder("many");
    const std::string described = Photo(folder, "described.jpg", "exifsamples-Canon_40D.jpg");
    {
        const AssetRef photo = catalog.AddAsset(described, false);
        StampList(catalog, photo, kStampRating).SetNumber(2, 0);
        ASSERT_TRUE(WriteInformation(catalog, photo));
    }
    const std::string plain = Photo(folder, "plain.jpg");
    const std::vector<std::uint8_t> thumbnail = MakeThumbnailJpeg(plain);
    for (int i = 0; i < 300; ++i) {
        const std::string path = folder + "/p" + std::to_string(1000 + i) + ".jpg";
        // Their packets say rating 2: photos rated otherwise differ, unrated ones lack it.
        fs::copy_file(i % 4 == 0 ? plain : described, path);
        AssetRef photo = catalog.AddAsset(path, false);
        if (i % 7 != 0)
            cache.PutEncoded(photo.AssetID(), thumbnail);
        if (i % 5 == 1)
            StampList(catalog, photo, kStampRating).SetNumber(3, 0);
        if (i % 6 == 2)
            StampList(catalog, photo, kStampNote).SetText("note " + std::to_string(i), 0);
        if (i % 11 == 3) {
            photo.SetMissing(1);
            if (i % 2)
                fs::remove(path);
        }
    }
    const DoctorReport inline_ = ExamineLibrary(catalog, cache, "", 0);
    const auto flat = [](const DoctorReport& report) {
        std::vector<std::string> lines;
        for (const DoctorFinding& f : report.findings)
            lines.push_back(std::string(DoctorCheckName(f.check)) + " " + f.subject + " " +
                            f.detail + " " + std::to_string(f.assetId));
        return lines;
    };
    ASSERT_GT(inline_.findings.size(), 200u);
    EXPECT_EQ(inline_.photosChecked, 301);
    // In the catalog's order: by photo.
    for (std::size_t i = 1; i < inline_.findings.size(); ++i)
        EXPECT_LE(inline_.findings[i - 1].assetId, inline_.findings[i].assetId) << i;
    for (int threads : {1, 2, 3, -1}) {
        const DoctorReport pooled = ExamineLibrary(catalog, cache, "", threads);
        EXPECT_EQ(flat(pooled), flat(inline_)) << threads << " threads";
        EXPECT_EQ(pooled.photosChecked, inline_.photosChecked);
    }
    // Every kind planted above was found.
    std::set<DoctorCheck> kinds;
    for (const DoctorFinding& f : inline_.findings)
        kinds.insert(f.check);
    EXPECT_EQ(kinds, (std::set<DoctorCheck>{DoctorCheck::MissingPhoto, DoctorCheck::PhotoIsBack,
                                            DoctorCheck::InformationDiffers,
                                            DoctorCheck::InformationNotInFile,
                                            DoctorCheck::StaleThumbnail}));
}

// A catalog text holding several items (a comma or semicolon in it, blanks at its ends) is
// compared as the write put it into the file: as its items.
TEST_F(DoctorTest, ListsAreComparedAsTheWritePutThemIntoTheFile) {
    const std::string folder = Folder("lists");
    const std::string path = Photo(folder, "a.jpg", "exifsamples-Canon_40D.jpg");
    const AssetRef photo = catalog.AddAsset(path, false);
    StampList(catalog, photo, kStampThing).SetTexts({"sea; sun", " sky ", "boat"});
    StampList(catalog, photo, kStampEvent).SetTexts({"Trip"});
    ASSERT_TRUE(WriteInformation(catalog, photo));
    const auto information = [&] {
        std::vector<std::string> found;
        for (const DoctorFinding& f : ExamineLibrary(catalog, cache, "", 0).findings)
            if (f.check == DoctorCheck::InformationDiffers ||
                f.check == DoctorCheck::InformationNotInFile)
                found.push_back(f.detail);
        return found;
    };
    EXPECT_EQ(information(), std::vector<std::string>{});
    StampList(catalog, photo, kStampThing).SetTexts({"sea", "sun", "sky"});
    const std::vector<std::string> found = information();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("subjects differ", 0), 0u) << found[0];
}

// Each folder is listed for original copies once, by whichever thread looks at its first
// photo: a folder met again later, a folder whose first photo is marked missing, and the
// same answer from any number of threads. A folder none of whose photos is there is not
// listed.
TEST_F(DoctorTest, OriginalCopiesAreFoundInEveryFolderOnceWhateverTheNumberOfThreads) {
    const std::string one = Folder("one");
    const std::string two = Folder("two");
    const std::string three = Folder("three");
    const std::string emptied = Folder("emptied");
    // The catalog's order: one, two, one again, three (its first photo marked missing),
    // emptied (its photo gone, not yet marked).
    for (const std::string& path :
         {Photo(one, "a.jpg"), Photo(two, "a.jpg"), Photo(one, "b.jpg"), three + "/gone.jpg",
          Photo(three, "b.jpg"), Photo(emptied, "a.jpg")})
        catalog.AddAsset(path, false);
    catalog.FindAssetByPath(three + "/gone.jpg").SetMissing(1);
    fs::remove(emptied + "/a.jpg");
    Photo(one, "b.jpg.orig"); // its photo has a row
    const std::vector<std::pair<DoctorCheck, std::string>> orphans = {
        {DoctorCheck::OrphanOriginal, Photo(one, "c.jpg.orig")},
        {DoctorCheck::OrphanOriginal, Photo(one, "d.jpg.orig")},
        {DoctorCheck::OrphanOriginal, Photo(three, "c.jpg.orig")},
        {DoctorCheck::OrphanOriginal, Photo(two, "c.jpg.orig")},
    };
    Photo(emptied, "c.jpg.orig");
    Photo(two, "notes.txt.orig"); // not a photo's original
    for (int threads : {0, 1, 2, 3}) {
        std::vector<std::pair<DoctorCheck, std::string>> found;
        for (const DoctorFinding& f : ExamineLibrary(catalog, cache, "", threads).findings)
            if (f.check == DoctorCheck::OrphanOriginal)
                found.emplace_back(f.check, f.subject);
        // In the order of the folders' names, then of the files'.
        EXPECT_EQ(found, orphans) << threads << " threads";
    }
}

// The thumbnail file gets the quick check; it still finds a damaged page of thumbnails.
TEST_F(DoctorTest, DamagedThumbnailFileIsFound) {
    const std::string folder = Folder("photos");
    const std::string plain = Photo(folder, "plain.jpg");
    const std::vector<std::uint8_t> thumbnail = MakeThumbnailJpeg(plain);
    for (int i = 0; i < 60; ++i)
        cache.PutEncoded(
            catalog.AddAsset(folder + "/x" + std::to_string(i) + ".jpg", false).AssetID(),
            thumbnail);
    for (const DoctorFinding& finding : ExamineLibrary(catalog, cache, "").findings)
        EXPECT_NE(finding.check, DoctorCheck::ThumbnailIntegrity) << finding.detail;
    ASSERT_NO_FATAL_FAILURE(DamageThePageBefore(
        cache.Path(), "SELECT rootpage FROM sqlite_schema WHERE name = 'Cache'"));
    const DoctorReport damaged = ExamineLibrary(catalog, cache, "");
    ASSERT_FALSE(damaged.findings.empty());
    EXPECT_EQ(damaged.findings[0].check, DoctorCheck::ThumbnailIntegrity);
    EXPECT_NE(damaged.findings[0].detail, "ok");
    EXPECT_FALSE(damaged.Healthy());
}

} // namespace
} // namespace kestrova::test

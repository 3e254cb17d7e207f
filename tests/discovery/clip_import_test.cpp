// A phone's DCIM folder: photos, clips and a Live Photo pair import as one library. Clips
// get their running time, frame and file size, the recording date and a thumbnail of a
// real frame; a Live Photo is one item (its still) that knows its clip; a bad clip is
// catalogued with an empty thumbnail and named with its reason, and is not retried while
// it stays as it is.

#include "app/string_table.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"
#include "imaging/photo_files.h"
#include "imaging/video_clip.h"
#include "platform/local_time.h"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace kestrova::test {
namespace {

std::string CopyClip(const std::string& folder, const std::string& clip,
                     const std::string& as = "") {
    const fs::path target = fs::path(folder) / (as.empty() ? clip : as);
    fs::copy_file(ClipsDir() / clip, target, fs::copy_options::overwrite_existing);
    return target.string();
}

std::map<std::string, std::string> Reasons(const ImportScanner& scanner) {
    std::map<std::string, std::string> reasons;
    for (const UnreadableItem& item : scanner.Unreadable())
        reasons[fs::path(item.path).filename().string()] = item.reason;
    return reasons;
}

TEST_F(ImportTest, PhoneFolderImportsPhotosClipsAndLivePhotosAsOneLibrary) {
    const std::string dcim = Folder("DCIM/100PHONE");
    const std::string photo = Photo(dcim, "IMG_0001.jpg", "exifsamples-Canon_40D.jpg");
    const std::string plain = CopyClip(dcim, "container.mp4", "VID_0002.mp4");
    const std::string portrait = CopyClip(dcim, "portrait.mov", "IMG_0003.MOV");
    const std::string silent = CopyClip(dcim, "silent.mp4", "VID_0004.MKV.mp4");
    const std::string still = CopyClip(dcim, "IMG_0042.JPG");
    const std::string live = CopyClip(dcim, "IMG_0042.MOV");
    // Same name but for the letter case: not a pair (names are compared exactly).
    CopyClip(dcim, "IMG_0042.JPG", "IMG_0050.JPG");
    const std::string unpaired = CopyClip(dcim, "container.mov", "img_0050.MOV");
    for (const char* bad :
         {"empty.mp4", "truncated.mp4", "unknown_codec.mp4", "huge_duration.mp4", "not_a_clip.mov"})
        CopyClip(dcim, bad);
    WriteFileBytes(fs::path(dcim) / "notes.txt", "not a photo");

    ImportScanner scanner(Folder("DCIM"), catalog, cache, &progress);
    EXPECT_EQ(scanner.FilesFound(), 12) << "the Live Photo's clip is not a file of its own";
    ASSERT_TRUE(scanner.Process());
    EXPECT_EQ(Rows(), 12);
    EXPECT_FALSE(catalog.FindAssetByPath(live).IsValid());

    // Bad clips: recorded, thumbnail empty, named with the reason.
    std::string unknown = LoadString(kUnknownCodecClipText);
    unknown.replace(unknown.find("%s"), 2, "kvx9");
    EXPECT_EQ(Reasons(scanner), (std::map<std::string, std::string>{
                                    {"empty.mp4", LoadString(kEmptyPhotoFile)},
                                    {"huge_duration.mp4", LoadString(kHugeDurationClipText)},
                                    {"not_a_clip.mov", LoadString(kDamagedClipText)},
                                    {"truncated.mp4", LoadString(kDamagedClipText)},
                                    {"unknown_codec.mp4", unknown}}));
    const AssetRef unknownRow = catalog.FindAssetByPath(dcim + "/unknown_codec.mp4");
    ASSERT_TRUE(unknownRow.IsValid());
    EXPECT_TRUE(cache.GetEncoded(unknownRow.AssetID()).empty());
    EXPECT_EQ(unknownRow.Clip().durationMs, 2000) << "what the container says is kept";

    // A clip: its fields, the date the phone recorded it, a thumbnail of a real frame.
    const AssetRef turned = catalog.FindAssetByPath(portrait);
    ASSERT_TRUE(turned.IsValid());
    EXPECT_TRUE(turned.IsClip());
    EXPECT_EQ(turned.Clip(),
              (ClipFields{2000, 240, 320, static_cast<std::int64_t>(fs::file_size(portrait)), ""}));
    StampList date(catalog, turned, kStampDate);
    ASSERT_EQ(date.Count(), 1);
    EXPECT_EQ(date.Value(0).DateSource(), kStampCameraDate);
    EXPECT_EQ(date.Value(0).Date(),
              *LocalTimeFromFields({2022, 3, 4, 5, 6, 7}, DaylightSaving::StandardTime));
    const std::vector<std::uint8_t> thumbnail = cache.GetEncoded(turned.AssetID());
    ASSERT_FALSE(thumbnail.empty());
    EXPECT_EQ(DecodeJpegFromMemory(thumbnail)->Size(), (ImageSize{157, 210})); // twice the box

    // Without a recording date: the file's date.
    StampList fileDate(catalog, catalog.FindAssetByPath(silent), kStampDate);
    EXPECT_EQ(fileDate.Value(0).DateSource(), kStampFileCreateDate);
    EXPECT_FALSE(cache.GetEncoded(catalog.FindAssetByPath(plain).AssetID()).empty());

    // The Live Photo: the still, which knows its clip.
    const AssetRef pair = catalog.FindAssetByPath(still);
    ASSERT_TRUE(pair.IsValid());
    EXPECT_FALSE(pair.IsClip());
    EXPECT_EQ(pair.PairedClipPath(), live);
    EXPECT_EQ(catalog.FindAssetByPath(dcim + "/IMG_0050.JPG").PairedClipPath(), "");
    EXPECT_TRUE(catalog.FindAssetByPath(unpaired).IsClip());
    EXPECT_EQ(catalog.FindAssetByPath(photo).Clip(), ClipFields{});

    // Nothing is retried while the files stay as they are.
    ImportScanner again(Folder("DCIM"), catalog, cache, nullptr);
    EXPECT_TRUE(again.Pending().empty());
    EXPECT_TRUE(again.Unreadable().empty());
}

TEST_F(ImportTest, ClipCopiedBesideAStillLaterMakesItALivePhoto) {
    const std::string folder = Folder("phone");
    const std::string still = CopyClip(folder, "IMG_0042.JPG");
    ImportScanner(folder, catalog, cache, nullptr).Process();
    EXPECT_EQ(catalog.FindAssetByPath(still).PairedClipPath(), "");
    const std::string live = CopyClip(folder, "IMG_0042.MOV");
    ImportScanner again(folder, catalog, cache, nullptr);
    EXPECT_TRUE(again.Pending().empty());
    again.Process();
    EXPECT_EQ(catalog.FindAssetByPath(still).PairedClipPath(), live);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(ImportTest, FilesAWatcherReportsPairAsTheScanPairsThem) {
    const std::string folder = Folder("phone");
    const std::string still = CopyClip(folder, "IMG_0042.JPG");
    const std::string live = CopyClip(folder, "IMG_0042.MOV");
    const std::string clip = CopyClip(folder, "silent.mp4");
    // The clip reported first, then the still: one item either way.
    ImportScanner watched({live, clip}, catalog, cache, false);
    ASSERT_EQ(watched.Pending().size(), 2u);
    EXPECT_EQ(watched.Pending()[0].path, still);
    EXPECT_EQ(watched.Pending()[0].pairedClip, "IMG_0042.MOV");
    for (const PendingPhoto& pending : watched.Pending())
        watched.Record(pending, ImportScanner::LearnFacts(pending));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(catalog.FindAssetByPath(still).PairedClipPath(), live);
    EXPECT_TRUE(watched.AddFiles({still, live}).empty()) << "both current now";
    EXPECT_EQ(catalog.FindAssetByPath(clip).Clip().frameWidth, 160);
}

// A phone's year: a thousand photos with fifty clips among them, each clip recorded between
// two photos. Every clip is catalogued as a clip with a thumbnail of a frame, the photos stay
// photos, and the strip's date order puts each clip where it was recorded.
TEST_F(ImportTest, ThousandPhotosWithFiftyClipsImportInDateOrder) {
    constexpr int kPhotos = 1000;
    constexpr int kEvery = 20; // a clip after every twentieth photo
    const std::string folder = Folder("DCIM/100PHONE");
    const std::time_t start = 1'600'000'000;
    const auto dated = [](const std::string& path, std::time_t t) {
        const timespec times[2] = {{t, 0}, {t, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        return path;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        expected.push_back(dated(Photo(folder, name), start + i * 100));
        if (i % kEvery == 0) {
            std::snprintf(name, sizeof name, "VID_%04d.mp4", i);
            expected.push_back(dated(CopyClip(folder, "silent.mp4", name), start + i * 100 + 50));
        }
    }

    ImportScanner scanner(folder, catalog, cache, &progress);
    EXPECT_EQ(scanner.FilesFound(), static_cast<int>(expected.size()));
    ASSERT_TRUE(scanner.Process());
    EXPECT_TRUE(scanner.Unreadable().empty());

    PhotoSet strip(&catalog, kSetAll);
    strip.SetOrder(kOrderDate);
    strip.Rebuild();
    EXPECT_EQ(strip.Paths(), expected);
    int clips = 0;
    for (std::int32_t i = 0; i < strip.Count(); ++i) {
        const AssetRef item = strip.AssetAt(i);
        const bool clip = item.FullPath().ends_with(".mp4");
        EXPECT_EQ(item.IsClip(), clip) << item.FullPath();
        if (!clip)
            continue;
        ++clips;
        EXPECT_EQ(item.Clip().durationMs, 2000) << item.FullPath();
        EXPECT_EQ(item.Clip().frameWidth, 160) << item.FullPath();
        const std::vector<std::uint8_t> thumbnail = cache.GetEncoded(item.AssetID());
        ASSERT_FALSE(thumbnail.empty()) << item.FullPath();
        EXPECT_EQ(DecodeJpegFromMemory(thumbnail)->Size(), (ImageSize{160, 120}))
            << "the whole frame, smaller than the box" << item.FullPath();
    }
    EXPECT_EQ(clips, kPhotos / kEvery);
}

} // namespace
} // namespace kestrova::test

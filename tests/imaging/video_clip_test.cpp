// Video clips: what a probe of each container reads, why a bad clip is refused (and that it
// is refused at once), and the representative frame compared pixel for pixel with the
// frame ffmpeg itself decodes at the same time.

#include "app/string_table.h"
#include "imaging/clip_frame.h"
#include "imaging/clip_image.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "imaging/video_clip.h"
#include "platform/child_program.h"
#include "platform/local_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace kestrova {
namespace {

// Resolves a bare file name against the test clips' folder; the file need not exist, which the
// missing-file case below relies on.
std::string Clip(const std::string& name) {
    return (test::ClipsDir() / name).string();
}

// A fixed zone without daylight saving rules from tzdata: Central European time.
class ScopedCentralEurope {
public:
    // Replaces TZ for the whole process while the object lives. Times computed before its
    // construction or after its destruction use another zone, so the probe and the expected value
    // must both be evaluated inside its scope.
    ScopedCentralEurope() {
        // The text is copied into a std::string before setenv runs, because the pointer getenv
        // returns may no longer be valid once the variable changes.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        // An unset variable and one set to no text both leave m_old empty; this flag tells them
        // apart, so the destructor knows whether to restore or to remove.
        m_had = std::getenv("TZ") != nullptr;
        // POSIX counts the offset westwards, so -1 is one hour ahead of UTC. Summer time runs from
        // the last Sunday of March to the last Sunday of October, where it ends at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library read the changed variable now; not every conversion function is
        // required to do so by itself.
        tzset();
    }
    ~ScopedCentralEurope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Reads the fields as local time in the zone in force at the call, so a ScopedCentralEurope must
// be alive. The result is dereferenced at once, so the fields must form a date that converts. The
// June and the March date both pass StandardTime.
std::time_t CameraClock(int year, int month, int day, int hour, int minute, int second) {
    return *LocalTimeFromFields({year, month, day, hour, minute, second},
                                DaylightSaving::StandardTime);
}

// The check takes the extension with its dot and compares it as a whole: "mp4" lacks the dot,
// ".mp4x" is too long and ".mo" too short.
TEST(ClipNames, EveryContainerInAnyCaseAndNothingElse) {
    for (const char* yes : {".mp4", ".MOV", ".m4v", ".3gp", ".MKV", ".webm", ".Avi", ".mts"})
        EXPECT_TRUE(IsClipFileName(yes)) << yes;
    for (const char* no : {".jpg", ".mp3", ".m4a", "mp4", ".mp4x", ".mo", ""})
        EXPECT_FALSE(IsClipFileName(no)) << no;
    EXPECT_TRUE(IsClipPath("/DCIM/100APPLE/IMG_0001.MOV"));
    // Only the file's own extension counts; a folder that is named like a clip does not turn the
    // photo inside it into one.
    EXPECT_FALSE(IsClipPath("/clips.mov/IMG_0001.JPG"));
}

// One clip and what its probe must report. The size, rotation and sound are the same for the whole
// table and so stand in the test body.
struct ContainerCase {
    const char* file;
    const char* codec;
    std::int64_t durationMs;
    bool dated; // the container carries a creation time
};

class ContainerProbe : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerProbe, ReadsRunningTimeSizeSoundAndDate) {
    // Must come before the probe, so that ProbeClip and CameraClock turn wall clocks into times
    // under the same zone rules.
    const ScopedCentralEurope zone;
    const ContainerCase& c = GetParam();
    const ClipFacts facts = ProbeClip(Clip(c.file));
    // The running time may be off by 60 ms either way, so for the 2000 ms clips anything from 1940
    // to 2060 passes.
    EXPECT_NEAR(static_cast<double>(facts.durationMs), static_cast<double>(c.durationMs), 60.0);
    EXPECT_EQ(facts.width, 160);
    EXPECT_EQ(facts.height, 120);
    EXPECT_EQ(facts.rotation, 0);
    EXPECT_TRUE(facts.hasAudio);
    EXPECT_TRUE(facts.decodable);
    EXPECT_EQ(facts.videoCodec, c.codec);
    EXPECT_EQ(facts.fileBytes, std::filesystem::file_size(Clip(c.file)));
    // 10:20:30 UTC is 12:20:30 on a summer day in Central Europe: the wall clock is kept.
    EXPECT_EQ(facts.recorded, c.dated ? CameraClock(2021, 6, 5, 12, 20, 30) : 0);
}

// The AVI and MTS rows expect no date, which the probe reports as 0. CAPITALS.MOV shows that the
// case of the extension does not matter to the probe either.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerProbe,
                         ::testing::Values(ContainerCase{"container.mp4", "h264", 2000, true},
                                           ContainerCase{"container.mov", "h264", 2000, true},
                                           ContainerCase{"container.m4v", "h264", 2000, true},
                                           ContainerCase{"container.3gp", "h264", 2000, true},
                                           ContainerCase{"container.mkv", "h264", 2000, true},
                                           ContainerCase{"container.webm", "vp8", 2000, true},
                                           ContainerCase{"container.avi", "mpeg4", 2000, false},
                                           ContainerCase{"container.mts", "h264", 2000, false},
                                           ContainerCase{"CAPITALS.MOV", "h264", 2000, true}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so "container.mp4" becomes "container_mp4". The extension
                             // must stay in, or the container.* rows would all get the same name.
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// The probe reports the sides after the turn, 240 by 320, together with the rotation of 90, so a
// caller must not swap them a second time.
TEST(ClipProbe, PortraitClipIsTurnedAndKeepsThePhonesWallClock) {
    const ScopedCentralEurope zone;
    const ClipFacts facts = ProbeClip(Clip("portrait.mov"));
    EXPECT_EQ(facts.rotation, 90);
    EXPECT_EQ(facts.width, 240);
    EXPECT_EQ(facts.height, 320);
    // QuickTime's local date: 05:06:07 as the phone showed it, whatever its offset.
    EXPECT_EQ(facts.recorded, CameraClock(2022, 3, 4, 5, 6, 7));
}

TEST(ClipProbe, ClipWithoutSoundAndClipWithoutDate) {
    const ClipFacts facts = ProbeClip(Clip("silent.mp4"));
    EXPECT_FALSE(facts.hasAudio);
    EXPECT_EQ(facts.recorded, 0);
    EXPECT_NEAR(static_cast<double>(facts.durationMs), 2000.0, 60.0);
}

// Probing and decoding part ways here: the probe succeeds and reports codec and size with
// decodable false, and only the request for a frame throws.
TEST(ClipProbe, UnknownCodecIsCataloguedButItsFrameIsRefusedByName) {
    const ClipFacts facts = ProbeClip(Clip("unknown_codec.mp4"));
    EXPECT_FALSE(facts.decodable);
    EXPECT_EQ(facts.videoCodec, "kvx9");
    EXPECT_EQ(facts.width, 160);
    // Caught by hand rather than with EXPECT_THROW, because the message has to be compared as well
    // as the type.
    try {
        ReadClipFrame(Clip("unknown_codec.mp4"), 140, 105);
        FAIL() << "a frame of an unknown codec";
    } catch (const std::domain_error& e) {
        // The expected text comes from the string table, so rewording the message does not break
        // the test as long as it keeps its "%s", whose two characters are replaced by the codec's
        // name.
        std::string want = LoadString(kUnknownCodecClipText);
        want.replace(want.find("%s"), 2, "kvx9");
        EXPECT_EQ(std::string(e.what()), want);
    }
}

struct BadCase {
    const char* file;
    int text; // 0: the system's text for a missing file
};

class BadClip : public ::testing::TestWithParam<BadCase> {};

// Runs each bad clip through the probe and then through the frame reader; both must throw
// std::domain_error with the same text. An exception of another type is not caught here and fails
// the test.
TEST_P(BadClip, IsRefusedWithItsReasonByProbeAndFrame) {
    const BadCase& c = GetParam();
    const std::string want = c.text ? LoadString(c.text) : std::strerror(ENOENT);
    for (const bool frame : {false, true}) {
        try {
            if (frame)
                ReadClipFrame(Clip(c.file), 140, 105);
            else
                ProbeClip(Clip(c.file));
            // Records the failure without leaving the test, so the frame reader is still tried
            // when the probe wrongly accepts the clip.
            ADD_FAILURE() << c.file << " was read" << (frame ? " for a frame" : "");
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()), want) << c.file << (frame ? " (frame)" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BadClip,
                         ::testing::Values(BadCase{"empty.mp4", kEmptyClipText},
                                           BadCase{"not_a_clip.mov", kDamagedClipText},
                                           BadCase{"truncated.mp4", kDamagedClipText},
                                           BadCase{"huge_duration.mp4", kHugeDurationClipText},
                                           BadCase{"sound_only.mp4", kNoVideoClipText},
                                           BadCase{"no_such_clip.mp4", 0}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Cuts at the first dot, so "not_a_clip.mov" gives "not_a_clip". This
                             // works while the table's names differ before their dots.
                             return name.substr(0, name.find('.'));
                         });

// An ordinary open of a named pipe for reading blocks until something opens it for writing.
// Nothing ever does here, so code that waited would hang the test instead of failing it.
TEST(ClipProbe, NamedPipeIsRefusedWithoutWaitingForAWriter) {
    const test::TempDir dir;
    const std::string pipe = dir.File("camera.mp4");
    // Fatal on failure: a missing file raises std::domain_error too, so without the pipe the
    // checks below would pass and prove nothing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(ProbeClip(pipe), std::domain_error);
    EXPECT_THROW(ReadClipFrame(pipe, 140, 105), std::domain_error);
}

// A limit of zero is used up before any reading starts, so the outcome does not depend on the
// machine's speed. The reason must be the slow-clip text, not the one for damage.
TEST(ClipProbe, TimeLimitEndsTheReadingWithItsOwnReason) {
    for (const char* name : {"container.mp4", "container.mts"}) {
        try {
            ProbeClip(Clip(name), std::chrono::milliseconds(0));
            ADD_FAILURE() << name << " was probed in no time";
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()), LoadString(kSlowClipText)) << name;
        }
        EXPECT_THROW(ReadClipFrame(Clip(name), 0, 0, std::chrono::milliseconds(0)),
                     std::domain_error);
    }
}

// The frame ffmpeg decodes `seconds` into the clip (turned upright as ffmpeg turns it), as
// rows of blue-green-red without padding.
std::string FfmpegFrame(const std::string& clip, std::int64_t ms, const test::TempDir& dir) {
    const std::string out = dir.File("frame.bgr");
    char at[32];
    // Writes milliseconds as seconds with three padded decimals: 833 becomes "0.833" and 1005
    // becomes "1.005". Without the padding 1005 would read "1.5", another frame.
    std::snprintf(at, sizeof at, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    // With -ss ahead of -i ffmpeg seeks in the input, then decodes up to that time. The bgr24
    // format gives three bytes a pixel, the layout MeanDifference expects, and -nostdin keeps
    // ffmpeg off the test's input.
    const ProgramEnd end =
        RunProgramAndWait({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-ss", at, "-i", clip,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", out});
    EXPECT_TRUE(end.Succeeded()) << "ffmpeg (from the ffmpeg package) failed on " << clip;
    return test::ReadFileBytes(out);
}

// The mean difference of the picture's bytes from ffmpeg's frame of the same size.
double MeanDifference(const PhotoImage& picture, const std::string& reference) {
    const PixelView view = picture.View();
    const std::size_t rowBytes = static_cast<std::size_t>(view.width) * 3;
    // A frame of another size cannot be compared byte by byte; 255 is the largest difference
    // possible, so the caller's limit of 2.0 fails. A 160 by 120 frame needs 57600 bytes.
    if (reference.size() != rowBytes * view.height)
        return 255.0;
    double sum = 0;
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = view.Row(y);
        // The reference's bytes are chars, which may be signed; without the cast a byte of 200
        // would count as -56 and spoil the difference.
        for (std::size_t i = 0; i < rowBytes; ++i)
            sum +=
                std::abs(int{row[i]} - int{static_cast<std::uint8_t>(reference[rowBytes * y + i])});
    }
    return sum / static_cast<double>(reference.size());
}

// The plain average of all colour bytes, from 0 for black to 255 for white, without weighting the
// colours.
double MeanBrightness(const PhotoImage& picture) {
    const PixelView view = picture.View();
    double sum = 0;
    for (int y = 0; y < view.height; ++y)
        for (int i = 0; i < view.width * 3; ++i)
            sum += view.Row(y)[i];
    return sum / (view.width * 3.0 * view.height);
}

struct FrameCase {
    const char* file;
    int width, height;         // upright
    std::int64_t fromMs, toMs; // where the chosen frame must be
};

class RepresentativeFrame : public ::testing::TestWithParam<FrameCase> {};

// The frame's own timeMs is handed to ffmpeg, so the pixel check proves that picture and reported
// time belong together; the range in the table proves that the right moment was chosen.
TEST_P(RepresentativeFrame, IsTheFrameFfmpegDecodesAtItsTime) {
    const FrameCase& c = GetParam();
    // A box of 0 by 0 gives the frame at the clip's full size, as the size check shows; a scaled
    // picture could not be compared with ffmpeg's.
    const ClipFrame frame = ReadClipFrame(Clip(c.file), 0, 0);
    ASSERT_TRUE(frame.picture);
    EXPECT_EQ(frame.picture->Size(), (ImageSize{c.width, c.height}));
    EXPECT_GE(frame.timeMs, c.fromMs);
    EXPECT_LE(frame.timeMs, c.toMs);
    EXPECT_GT(MeanBrightness(*frame.picture), 40.0) << "a black frame stands for the clip";
    const test::TempDir dir;
    // A mean difference below 2 of 255 leaves room for small rounding differences in colour
    // conversion, while a different moving picture would exceed it.
    EXPECT_LT(MeanDifference(*frame.picture, FfmpegFrame(Clip(c.file), frame.timeMs, dir)), 2.0);
}

// A tenth of the 2000 ms of container.mp4 is 200 ms, and its next key frame lies at 1000. In
// portrait.mov the key frame after 25 frames lies at 25/30 s, or 833.3 ms, so 833 and 834 both
// pass.
INSTANTIATE_TEST_SUITE_P(
    Clips, RepresentativeFrame,
    ::testing::Values(
        // The key frame after a tenth: one a second (25 frames a second, -g 25).
        FrameCase{"container.mp4", 160, 120, 1000, 1000},
        // A single key frame at the start: the one before the tenth (Matroska keeps times
        // in milliseconds, and the first frame is shown 3 ms in).
        FrameCase{"container.webm", 160, 120, 0, 3},
        // Black until one second, one key frame only: the first frame after the black.
        FrameCase{"black_start.mp4", 320, 240, 1000, 1000},
        // Stored landscape, shown portrait; a key frame every 25 frames at 30 a second.
        FrameCase{"portrait.mov", 240, 320, 833, 834},
        // The end is cut off: a frame is still found.
        FrameCase{"truncated_headers_first.mp4", 160, 120, 0, 1000}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.')
                ch = '_';
        return name;
    });

TEST(RepresentativeFrame, ScaledToTheBoxKeepingItsShape) {
    const ClipFrame portrait = ReadClipFrame(Clip("portrait.mov"), 140, 105);
    ASSERT_TRUE(portrait.picture);
    // The height decides: 320 must shrink to 105, and 240 * 105 / 320 is 78.75, cut to 78.
    EXPECT_EQ(portrait.picture->Size(), (ImageSize{78, 105}));
    const ClipFrame small = ReadClipFrame(Clip("container.mp4"), 1000, 1000);
    EXPECT_EQ(small.picture->Size(), (ImageSize{160, 120})) << "never enlarged";
}

TEST(ClipPicture, ThePicturePipelineGetsTheFrameAndNeverWritesTheClip) {
    auto image = CreatePhotoForFile(Clip("portrait.mov"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Kind(), kClipImageKind);
    EXPECT_FALSE(image->CanSave());
    EXPECT_FALSE(image->RotateFile(90));
    EXPECT_FALSE(image->WriteEmbedded("<x:xmpmeta/>")) << "its information is the sidecar's";
    EXPECT_EQ(image->MimeType(), "video/quicktime");
    // Loading scales the picture into the box, yet FileSize keeps the clip's upright 240 by 320,
    // so the two sizes must not be mixed up.
    image->Load(Clip("portrait.mov"), 140, 105);
    EXPECT_EQ(image->Size(), (ImageSize{78, 105}));
    EXPECT_EQ(image->FileSize(), (ImageSize{240, 320}));
    EXPECT_EQ(ReadPhotoDimensions(Clip("portrait.mov")), (ImageSize{240, 320}));
    // The thumbnail the import and the check-up make, as the cache stores it (twice the
    // box, never enlarged).
    const std::vector<std::uint8_t> jpeg = MakeThumbnailJpeg(Clip("portrait.mov"));
    // Twice the box is 280 by 210; the height decides again, and 240 * 210 / 320 is 157.5, cut to
    // 157. The 160 by 120 clip already fits and keeps its size.
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(DecodeJpegFromMemory(jpeg)->Size(), (ImageSize{157, 210}));
    EXPECT_EQ(DecodeJpegFromMemory(MakeThumbnailJpeg(Clip("container.mkv")))->Size(),
              (ImageSize{160, 120}));
    // Thumbnail making and OpenPhoto answer a bad clip with an empty result, where ProbeClip and
    // ReadClipFrame throw.
    EXPECT_TRUE(MakeThumbnailJpeg(Clip("truncated.mp4")).empty());
    EXPECT_FALSE(OpenPhoto(Clip("empty.mp4"), 140, 105));

    // The type follows from the name alone, in any case, so these files need not exist. A name
    // that is no clip gets the general binary type.
    const std::pair<const char*, const char*> types[] = {{"a.MP4", "video/mp4"},
                                                         {"a.m4v", "video/mp4"},
                                                         {"a.mov", "video/quicktime"},
                                                         {"a.3gp", "video/3gpp"},
                                                         {"a.mkv", "video/x-matroska"},
                                                         {"a.webm", "video/webm"},
                                                         {"a.avi", "video/x-msvideo"},
                                                         {"a.MTS", "video/mp2t"},
                                                         {"a.jpg", "application/octet-stream"}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(ClipMimeType(name), type) << name;
}

TEST(ClipDuration, AsTheStripShowsIt) {
    // Seconds are cut, not rounded: 59999 ms is still "0:59". Minutes get a leading zero only
    // behind an hour, so 3723000 ms, or 3600 + 120 + 3 seconds, is "1:02:03". A negative length
    // shows as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00"},        {999, "0:00"},        {7400, "0:07"},
        {59999, "0:59"},    {60000, "1:00"},      {754000, "12:34"},
        {3599999, "59:59"}, {3723000, "1:02:03"}, {-5, "0:00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatClipDuration(ms), text) << ms;
}

} // namespace
} // namespace kestrova

// Writing photo files: SaveJpeg's carried-over segments, and WriteEmbedded's replacement of
// the XMP packet, which must never leave a photo half-written or lose its times.

#include "imaging/jpeg_image.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/photo_files.h"
#include "jpeg_test_files.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace {

using test::Bytes;
using test::Segment;

// The count of 14 is needed because the literal contains zero bytes: 5 for the name, 2 for the
// version, 1 for the unit, 4 for the densities and 2 for a thumbnail of size 0 by 0.
const std::string kJfif = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
// Carries a date, so a test can tell from a non-zero date that the Exif segment was kept and
// found.
const std::string kExif =
    Segment(0xE1, test::ExifPayload(test::DateExif("2003:09:23 19:12:15", true)));

// The markers of a file's segments in order, with "SOS+" for the scan and its data.
std::vector<int> Markers(const std::string& path) {
    JpegSegmentIndex index;
    index.OpenFile(path);
    std::vector<int> markers;
    for (std::size_t i = 0; i < index.Count(); ++i)
        markers.push_back(index.Segment(i).marker);
    return markers;
}

// Gives the payloads, without marker and length, of the segments with this marker in file order.
// They are copied into strings because the index they come from ends with this function.
std::vector<std::string> SegmentTexts(const std::string& path, int marker) {
    JpegSegmentIndex index;
    index.OpenFile(path);
    std::vector<std::string> texts;
    for (std::size_t n = 0; n < index.Count(marker); ++n) {
        // `n` stays below Count(marker), so there is a segment to find and the result can be
        // dereferenced unchecked.
        const auto bytes = index.Bytes(*index.Find(marker, n));
        texts.emplace_back(bytes.begin(), bytes.end());
    }
    return texts;
}

// A temporary folder for each test, with helpers to put photos in and to see what is left there.
// The second fixture below builds on it.
class PhotoFolder : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.File(name);
        test::WriteFileBytes(path, test::ToString(bytes));
        return path;
    }
    // The default size equals that of the MakeJpeg(48, 32) sources. The picture comes from pixels
    // and not from a file, so segments of a source can reach the saved file only through the
    // source path given to SaveJpeg.
    std::unique_ptr<PhotoImage> Picture(int width = 48, int height = 32) {
        auto pixels = test::TexturedPixels(width, height);
        return ImageFromView(kJpegImageKind, test::ViewOf(pixels, width, height));
    }
    // Sorted because a directory is listed in no particular order. Temporary files left behind
    // show up here as extra names.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir m_dir;
};

TEST_F(PhotoFolder, SaveKeepsExifXmpApp13AndCommentsInOrder) {
    // The APP2 and APP14 payloads here are only the texts "ICC profile" and "Adobe", not a real
    // profile chunk or a full Adobe marker, and are left out of the saved file. The test on real
    // photos further down shows the genuine ones being kept.
    const std::string source =
        Write("original.jpg",
              test::WithSegments(test::MakeJpeg(48, 32),
                                 {kExif, Segment(0xE2, "ICC profile"),
                                  Segment(0xE1, test::XmpPayload("<old/>")),
                                  Segment(0xFE, "first comment"), Segment(0xED, "Photoshop 3.0"),
                                  Segment(0xEE, "Adobe"), Segment(0xFE, "second comment")}));
    const std::string target = m_dir.File("edited.jpg");
    Picture()->SaveJpeg(target, source, 90);

    const std::vector<int> markers = Markers(target);
    // Has to stop the test when it fails: the range up to begin() + 5 below would otherwise run
    // past the end of a shorter list.
    ASSERT_GE(markers.size(), 6u);
    // SOI, Exif APP1, XMP APP1, APP13, both comments, then the new picture's tables: no
    // APP0 (the Exif segment took its place), no APP2, no APP14.
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 5),
              (std::vector<int>{0xE1, 0xE1, 0xED, 0xFE, 0xFE}));
    // None of the carried or dropped kinds may turn up later either, which would mean a segment
    // written twice or in the wrong place.
    for (std::size_t i = 5; i < markers.size(); ++i) {
        EXPECT_NE(markers[i], 0xE0);
        EXPECT_NE(markers[i], 0xE2);
        EXPECT_NE(markers[i], 0xEE);
        EXPECT_NE(markers[i], 0xFE);
    }
    EXPECT_EQ(SegmentTexts(target, 0xFE),
              (std::vector<std::string>{"first comment", "second comment"}));
    JpegImage saved(target);
    std::time_t date = 0;
    std::string packet;
    ASSERT_TRUE(saved.ReadEmbedded(&date, &packet));
    EXPECT_NE(date, 0);
    EXPECT_EQ(packet, "<old/>");
    auto reloaded = OpenPhoto(target, 0, 0);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->Size(), (ImageSize{48, 32}));
}

TEST_F(PhotoFolder, APacketBeforeTheExifSegmentHidesNeitherTheDateNorTheExif) {
    // The layout older writers of the packet left: APP0, XMP, Exif.
    const std::string source =
        Write("original.jpg",
              test::WithSegments(test::MakeJpeg(48, 32),
                                 {kJfif, Segment(0xE1, test::XmpPayload("<p/>")), kExif}));
    std::time_t date = 0;
    // The null pointer leaves the packet out and asks for the date alone.
    JpegImage(source).ReadEmbedded(&date, nullptr);
    EXPECT_NE(date, 0);
    const std::string target = m_dir.File("edited.jpg");
    Picture()->SaveJpeg(target, source, 90);
    // The save changes the order: the packet stood before the Exif segment in the source and comes
    // after it in the target.
    const auto app1 = SegmentTexts(target, 0xE1);
    ASSERT_EQ(app1.size(), 2u);
    EXPECT_EQ(app1[0].substr(0, 4), "Exif");
    EXPECT_EQ(app1[1], test::XmpPayload("<p/>"));
    // The source's JFIF segment (its density) leads, the Exif segment right after it.
    const std::vector<int> markers = Markers(target);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 2),
              (std::vector<int>{0xE0, 0xE1}));
}

TEST_F(PhotoFolder, SaveWithoutExifStartsWithTheEncodersApp0) {
    const std::string source =
        Write("original.jpg", test::WithSegments(test::MakeJpeg(48, 32),
                                                 {kJfif, Segment(0xE1, test::XmpPayload("<p/>")),
                                                  Segment(0xFE, "note")}));
    const std::string target = m_dir.File("edited.jpg");
    Picture()->SaveJpeg(target, source, 90);
    // Without an Exif segment the file opens with APP0, and the packet and the comment follow in
    // the order they had in the source.
    const std::vector<int> markers = Markers(target);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 3),
              (std::vector<int>{0xE0, 0xE1, 0xFE}));
}

TEST_F(PhotoFolder, SaveFromASourceWithOnlyApp0IsPlainEncoding) {
    const std::string source = Write("original.jpg", test::MakeJpeg(48, 32));
    auto picture = Picture();
    const std::string withSource = m_dir.File("a.jpg"), plain = m_dir.File("b.jpg");
    picture->SaveJpeg(withSource, source, 75);
    picture->SaveJpeg(plain, std::nullopt, 75);
    // With nothing to carry over, naming a source must not change a single byte. The next line
    // ties both files to the encoding in memory, so all three ways of encoding at quality 75 give
    // the same bytes.
    EXPECT_EQ(test::ReadFileBytes(withSource), test::ReadFileBytes(plain));
    EXPECT_EQ(test::ReadFileBytes(plain), test::ToString(picture->EncodeJpegToMemory(75)));
}

// The segments of a file with one marker whose payload starts with `name`, whole.
std::vector<std::string> NamedSegments(const std::string& path, int marker, std::string_view name) {
    std::vector<std::string> found;
    for (const std::string& text : SegmentTexts(path, marker))
        if (text.compare(0, name.size(), name) == 0)
            found.push_back(text);
    return found;
}

// Real photos with their colour segments: a re-encoded save keeps what says how to show
// the colours, so that a colour-managed viewer shows the same colours before and after.
TEST_F(PhotoFolder, SaveKeepsTheIccProfileTheAdobeMarkerAndTheJfifDensity) {
    // Eleven letters and the zero byte. The length is given because a view made from the bare
    // literal would stop before the zero.
    const std::string_view icc{"ICC_PROFILE\0", 12};
    for (const char* name :
         {"exiftool-ExifTool.jpg", "libvips-sample.jpg", "exiv2-Reagan.jpg", "pillow-cmyk-ycck.jpg",
          "digikam-Martian_face_viking.jpg", "exifsamples-Canon_40D.jpg"}) {
        SCOPED_TRACE(name);
        const std::string source = (test::CorpusDir() / "jpeg" / name).string();
        auto picture = OpenPhoto(source, 0, 0);
        ASSERT_TRUE(picture);
        const std::string target = m_dir.File(std::string("saved-") + name);
        picture->SaveJpeg(target, source, 90);
        // The profile's chunks, byte for byte (all of these profiles are RGB ones).
        EXPECT_EQ(NamedSegments(target, 0xE2, icc), NamedSegments(source, 0xE2, icc));
        // Adobe's marker stays, saying YCbCr: what the encoder wrote (a YCCK source's too).
        const auto adobe = NamedSegments(source, 0xEE, "Adobe");
        const auto saved = NamedSegments(target, 0xEE, "Adobe");
        ASSERT_EQ(saved.size(), adobe.empty() ? 0u : 1u);
        if (!adobe.empty()) {
            // The first 11 bytes are the name (5), the version (2) and two flag fields (2 each).
            // Byte 11 is the colour transform, where 1 means YCbCr and 2 means YCCK, so it is
            // checked on its own and not against the source.
            EXPECT_EQ(saved[0].substr(0, 11), adobe[0].substr(0, 11));
            EXPECT_EQ(saved[0][11], '\1');
        }
        // The JFIF density, without the old picture's thumbnail.
        const auto jfif = NamedSegments(source, 0xE0, std::string("JFIF\0", 5));
        const auto savedJfif = NamedSegments(target, 0xE0, std::string("JFIF\0", 5));
        if (!jfif.empty()) {
            ASSERT_EQ(savedJfif.size(), 1u);
            // Name (5), version (2), unit (1) and two densities (4) make 12 bytes. The two bytes
            // after them are the thumbnail's width and height; comparing the whole rest with two
            // zeros also shows that no thumbnail pixels follow.
            EXPECT_EQ(savedJfif[0].substr(0, 12), jfif[0].substr(0, 12)); // units, densities
            EXPECT_EQ(savedJfif[0].substr(12), std::string(2, '\0'));     // no thumbnail
            EXPECT_EQ(Markers(target)[0], 0xE0);
        }
        EXPECT_TRUE(OpenPhoto(target, 0, 0));
    }
}

TEST_F(PhotoFolder, AProfileOfAnotherColourSpaceDoesNotTravel) {
    // A grey profile (colour space "GRAY" at byte 16 of its header) and a picture that the
    // encoder writes in colour: the profile would not describe it.
    std::string header(128, '\0');
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "GRAY");
    header.replace(36, 4, "acsp");
    const std::string profile = std::string("ICC_PROFILE\0\1\1", 14) + header;
    const std::string source = Write(
        "grey.jpg", test::WithSegments(test::MakeJpeg(48, 32), {kJfif, Segment(0xE2, profile)}));
    const std::string target = m_dir.File("saved.jpg");
    Picture()->SaveJpeg(target, source, 90);
    // The name is given without its zero byte, so any chunk that starts with these letters would
    // be found.
    EXPECT_TRUE(NamedSegments(target, 0xE2, "ICC_PROFILE").empty());
}

TEST_F(PhotoFolder, SaveReportsAMissingFolder) {
    const std::string source =
        Write("original.jpg", test::WithSegments(test::MakeJpeg(48, 32), {kExif}));
    // Runs once with a source to carry segments from and once without. Both have to fail with the
    // same text, down to the newline at its end.
    for (const std::optional<std::string>& from :
         {std::optional<std::string>(source), std::optional<std::string>()}) {
        try {
            Picture()->SaveJpeg(m_dir.File("gone/edited.jpg"), from, 90);
            // FAIL records the failure and returns from the test. It does not throw, so the
            // handler below cannot swallow it.
            FAIL() << "saved";
        } catch (const std::domain_error& e) {
            // The codec's text, with the file and the system's reason.
            EXPECT_EQ(std::string(e.what()), "Cannot write JPEG data to file " +
                                                 m_dir.File("gone/edited.jpg") +
                                                 ": No such file or directory\n");
        }
    }
}

TEST_F(PhotoFolder, SaveReportsAFolderItCannotWrite) {
    const std::string source =
        Write("original.jpg", test::WithSegments(test::MakeJpeg(48, 32), {kExif}));
    std::filesystem::create_directory(m_dir.Path() / "locked");
    const std::string target = (m_dir.Path() / "locked/edited.jpg").string();
    // The earlier file has to be in place before the folder loses its write permission.
    test::WriteFileBytes(target, "previous version");
    // Root is not held back by permission bits, so under root the save would succeed and the test
    // would prove nothing.
    test::ScopedUnprivilegedUser user(m_dir.Path());
    chmod((m_dir.Path() / "locked").c_str(), 0555);
    for (const std::optional<std::string>& from :
         {std::optional<std::string>(source), std::optional<std::string>()}) {
        try {
            Picture()->SaveJpeg(target, from, 90);
            FAIL() << "saved";
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot write JPEG data to file " + target + ": Permission denied\n");
        }
        // Checked after each attempt: a refused save must leave the file it was meant to replace
        // as it was.
        EXPECT_EQ(test::ReadFileBytes(target), "previous version");
    }
    // A missing source is refused as well, although this target lies in the outer folder, which
    // was not locked. The save does not fall back to encoding without the source.
    EXPECT_THROW(Picture()->SaveJpeg(m_dir.File("x.jpg"), m_dir.File("missing.jpg"), 90),
                 std::domain_error);
}

class EmbeddedPacket : public PhotoFolder {
protected:
    // APP0, Exif, an old packet, then the picture, with old times on the file.
    std::string OldPhoto() {
        const std::string path =
            Write("photo.jpg",
                  test::WithSegments(test::MakeJpeg(48, 32),
                                     {kJfif, kExif, Segment(0xE1, test::XmpPayload("<old/>")),
                                      Segment(0xFE, "kept")}));
        // The first entry is the access time, the second the modification time. They differ so
        // that a swap would show, and they have nanoseconds so that restoring whole seconds only
        // would show too.
        const struct timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
        // Comes after the writing, which would set the modification time to now. The chmod below
        // does not touch either of these times.
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        chmod(path.c_str(), 0640);
        return path;
    }
    static struct stat Status(const std::string& path) {
        // Starts zeroed, so if stat fails, the times and the mode come back as 0 and the
        // expectations on them fail.
        struct stat st {};
        stat(path.c_str(), &st);
        return st;
    }
};

TEST_F(EmbeddedPacket, ReplacesTheOldPacketRightAfterJfifAndExif) {
    const std::string path = OldPhoto();
    const std::string before = test::ReadFileBytes(path);
    JpegImage photo(path);
    ASSERT_TRUE(photo.WriteEmbedded("<new packet/>"));
    const std::vector<int> markers = Markers(path);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 4),
              (std::vector<int>{0xE0, 0xE1, 0xE1, 0xFE}));
    EXPECT_EQ(SegmentTexts(path, 0xE1)[0].substr(0, 4), "Exif");
    EXPECT_EQ(SegmentTexts(path, 0xE1)[1], test::XmpPayload("<new packet/>"));
    std::string packet;
    std::time_t date = 0;
    // The same object that wrote the packet reads it back, so it must not answer with something it
    // held from before the write.
    ASSERT_TRUE(photo.ReadEmbedded(&date, &packet));
    EXPECT_EQ(packet, "<new packet/>");
    EXPECT_NE(date, 0);
    // Everything after the segments is the old file's, byte for byte.
    const std::string after = test::ReadFileBytes(path);
    // MakeJpeg is called again with the same size to get the bytes the photo was built from. The
    // old file is held against this tail as well, which shows that the comparison is with bytes it
    // really ended in.
    const std::string tail = test::TailAfterApp0(test::MakeJpeg(48, 32));
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
    EXPECT_EQ(before.substr(before.size() - tail.size()), tail);
    // The replacement must leave no temporary file in the folder.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"photo.jpg"}));
}

TEST_F(EmbeddedPacket, KeepsTheFilesTimesAndPermissions) {
    const std::string path = OldPhoto();
    JpegImage photo(path);
    ASSERT_TRUE(photo.WriteEmbedded("<x/>"));
    // Taken before anything reads the photo again, since a read may move the access time.
    const struct stat st = Status(path);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    // The mask removes the file type, which st_mode holds in its higher bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(EmbeddedPacket, AnEmptyPacketRemovesEveryPacket) {
    // One packet stands before the Exif segment and one after it, so removing only the first one
    // found, or only those past the Exif segment, would leave one.
    const std::string path =
        Write("photo.jpg", test::WithSegments(test::MakeJpeg(16, 16),
                                              {kJfif, Segment(0xE1, test::XmpPayload("<a/>")),
                                               kExif, Segment(0xE1, test::XmpPayload("<b/>"))}));
    JpegImage photo(path);
    ASSERT_TRUE(photo.WriteEmbedded(""));
    // Filled beforehand so that the empty result shows that ReadEmbedded set it. A photo without a
    // packet still counts as read: the call returns true.
    std::string packet = "stale";
    ASSERT_TRUE(photo.ReadEmbedded(nullptr, &packet));
    EXPECT_EQ(packet, "");
    const std::vector<int> markers = Markers(path);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 2),
              (std::vector<int>{0xE0, 0xE1}));
    EXPECT_EQ(SegmentTexts(path, 0xE1).size(), 1u); // the Exif segment
}

TEST_F(EmbeddedPacket, AnOldPacketInFirstPlaceDoesNotShadowTheNewOne) {
    const std::string path =
        Write("photo.jpg", test::WithSegments(test::MakeJpeg(16, 16),
                                              {Segment(0xE1, test::XmpPayload("<old/>")), kJfif}));
    JpegImage photo(path);
    // The single APP1 segment checked at the end means that the old packet was removed, not just
    // pushed behind the new one.
    ASSERT_TRUE(photo.WriteEmbedded("<new/>"));
    std::string packet;
    photo.ReadEmbedded(nullptr, &packet);
    EXPECT_EQ(packet, "<new/>");
    EXPECT_EQ(SegmentTexts(path, 0xE1).size(), 1u);
}

TEST_F(EmbeddedPacket, APacketTooLargeForOneSegmentIsRefused) {
    const std::string path = OldPhoto();
    const std::string before = test::ReadFileBytes(path);
    JpegImage photo(path);
    // Tests both sides of the limit: one byte over is refused with the file unchanged, and exactly
    // kMaxXmpPacket bytes go through. The same object is used for both, so a refusal must leave it
    // usable.
    EXPECT_FALSE(photo.WriteEmbedded(std::string(kMaxXmpPacket + 1, 'x')));
    EXPECT_EQ(test::ReadFileBytes(path), before);
    // The largest that fits is written and read back whole.
    const std::string largest(kMaxXmpPacket, 'y');
    ASSERT_TRUE(photo.WriteEmbedded(largest));
    std::string packet;
    photo.ReadEmbedded(nullptr, &packet);
    EXPECT_EQ(packet, largest);
}

TEST_F(EmbeddedPacket, FailsWithoutChangeOnFilesItCannotUse) {
    JpegImage missing(m_dir.File("missing.jpg"));
    EXPECT_FALSE(missing.WriteEmbedded("<x/>"));
    // The file holds nothing but 0xFF bytes, so no marker code is ever reached. WriteEmbedded
    // reports this by returning false, while ReadEmbedded throws for the same file.
    const std::string broken = Write("broken.jpg", Bytes(200, 0xFF));
    JpegImage brokenPhoto(broken);
    EXPECT_FALSE(brokenPhoto.WriteEmbedded("<x/>"));
    EXPECT_EQ(test::ReadFileBytes(broken), std::string(200, '\xFF'));
    EXPECT_THROW(brokenPhoto.ReadEmbedded(nullptr, nullptr), std::domain_error);

    const std::string path = OldPhoto();
    const std::string before = test::ReadFileBytes(path);
    chmod(m_dir.Path().c_str(), 0555);
    // Under root the folder stays writable in spite of its mode. The write would then succeed, so
    // the check is left out.
    if (access(m_dir.Path().c_str(), W_OK) != 0) {
        JpegImage photo(path);
        EXPECT_FALSE(photo.WriteEmbedded("<x/>"));
        EXPECT_EQ(test::ReadFileBytes(path), before);
    }
    // Gives the folder its write permission back, without which an ordinary user could not delete
    // the files in it.
    chmod(m_dir.Path().c_str(), 0755);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"broken.jpg", "photo.jpg"}));
}

TEST_F(EmbeddedPacket, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
    const std::string path = OldPhoto();
    const std::string oldBytes = test::ReadFileBytes(path);
    // Large enough that the old and the new file differ greatly in size, so a mixture of the two
    // matches neither.
    const std::string big(60000, 'p');
    // The new file, made once in a copy.
    const std::string copy = m_dir.File("copy.jpg");
    test::WriteFileBytes(copy, oldBytes);
    ASSERT_TRUE(JpegImage(copy).WriteEmbedded(big));
    const std::string newBytes = test::ReadFileBytes(copy);
    // The loop below rejects any photo name other than photo.jpg, so the copy must be gone before
    // it starts.
    std::filesystem::remove(copy);

    // Every round starts again from the old bytes, but the folder is not emptied. What a killed
    // child leaves behind stays there and is looked at again in the later rounds.
    for (int round = 0; round < 12; ++round) {
        test::WriteFileBytes(path, oldBytes);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child has no way out of this loop except the signal. If it returned, it would
            // carry on running the tests as a second process.
            for (;;) {
                // Writing the same packet over the new file has to give the same bytes again, or
                // the comparison with newBytes below would fail although no write was interrupted.
                JpegImage(path).WriteEmbedded(big);
                JpegImage(path).WriteEmbedded(big); // and again over the new file
            }
        }
        // The waits run from 200 microseconds in round 0 to 200 + 11 * 450 = 5150 in round 11,
        // which spreads the kills over different moments of the writing.
        usleep(static_cast<useconds_t>(200 + round * 450));
        // SIGKILL cannot be caught, so the child gets no chance to finish a write or to tidy up.
        kill(child, SIGKILL);
        // Waits until the child has really ended. Without this it might still replace the file
        // while it is being read below, and it would remain as a zombie process.
        waitpid(child, nullptr, 0);
        const std::string now = test::ReadFileBytes(path);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "round " << round;
        // A kill between creating and renaming the temporary file may leave it behind,
        // under a name no import takes for a photo.
        for (const std::string& name : FolderEntries())
            EXPECT_TRUE(name == "photo.jpg" || !IsPhotoPath(name)) << name;
    }
}

} // namespace
} // namespace kestrova

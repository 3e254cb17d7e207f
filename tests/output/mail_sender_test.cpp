// Sending photos by e-mail through a recording stand-in for xdg-email: the reduced copies,
// the subject and text, the Email tab's sequence with its tip, unreadable photos, failed
// hand-overs and the life of the copies.

#include "../app/scoped_env_var.h"
#include "catalog/photo_catalog.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/video_clip.h"
#include "output/email_photos.h"
#include "output/mail_sender.h"
#include "output/xdg_email_transport.h"
#include "share_test_support.h"
#include "support/tagged_jpeg.h"

#include <gtest/gtest.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Runs sends against a fake xdg-email in a temporary folder, then checks the arguments it
// recorded, the files they name and the texts the dialog collected. SendEmailTabPhotos finds its
// photos through the flags in the catalog, while Send takes the paths directly; both end in a call
// to the fake, whose exit code a test can set. The sender is local to a test because its end
// deletes the reduced copies, so attachments have to be inspected while it is still alive.
class MailSending : public ::testing::Test {
protected:
    // The members are built before this body runs, so TMPDIR already names the tmp folder when it
    // is created here. A send needs that folder to exist, and so does CopyFolders, whose directory
    // iterator throws on a missing one.
    MailSending() {
        fs::create_directories(m_dir.Path() / "tmp");
        fs::create_directories(m_dir.Path() / "Pictures/Town");
        m_catalog.Open(m_dir.File("tarnwell.db"));
    }

    // Only builds the path and creates nothing, so a test can also use it to name a photo that
    // does not exist.
    std::string Photo(const std::string& relative) const {
        return (m_dir.Path() / "Pictures" / relative).string();
    }
    // The file is written before it is catalogued. The path comes back in the form the catalog was
    // given, so tests can compare it with the paths in a result.
    std::string AddToEmailTab(const std::string& relative, int width, int height) {
        WritePhoto(Photo(relative), width, height);
        m_catalog.AddAsset(Photo(relative), false).SetFlag(kFlagToEmail, true);
        return Photo(relative);
    }
    // The private folders the sender made under TMPDIR.
    std::vector<fs::path> CopyFolders() const {
        // Every entry of tmp counts, whatever its name, so an empty list means that nothing at all
        // was left behind.
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(m_dir.Path() / "tmp"))
            folders.push_back(entry.path());
        return folders;
    }
    // Hands the sender a way to look rather than a finished transport, so the search happens when
    // the sender asks and can be repeated after a failed start.
    MailSender::TransportFinder OnPath() {
        return [] { return FindMailTransport(nullptr); };
    }

    // Declared first because the members below take their paths from it. Members are destroyed in
    // reverse order, so the folder outlives the catalog, the fake and the environment settings.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    ScopedEnvVar m_tmp{"TMPDIR", (m_dir.Path() / "tmp").string()};
    FakeXdgEmail m_fake{m_dir.Path()};
    PhotoCatalog m_catalog;
    RecordingDialog m_dialog;
    MemoryPreferences m_preferences;
};

// A photo's stored size and the size its copy must have.
struct SizeCase {
    const char* name;
    int width;
    int height;
    ImageSize want;
};
// MailSending already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReducedCopy : public MailSending, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReducedCopy, FitsTheBoxAtQuality65KeepingSegments) {
    const SizeCase& c = GetParam();
    const std::string photo = AddToEmailTab("Party.JPG", c.width, c.height);
    MailSender sender(m_dialog, OnPath());
    const MailSendResult result = sender.Send(MailRequest{{photo}});
    ASSERT_EQ(result.outcome, MailSendResult::Outcome::kHandedOver) << result.detail;

    const auto calls = m_fake.Calls();
    // Stops the test here if the count is wrong, since the next line indexes the first call.
    ASSERT_EQ(calls.size(), 1u);
    const auto attached = FakeXdgEmail::Values(calls[0], "--attach");
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(fs::path(attached[0]).filename(), "Party.JPG")
        << "the attachment's name is the photo's, though the file is the reduced copy";
    EXPECT_NE(attached[0], photo);
    const WrittenJpeg copy = ReadWrittenJpeg(attached[0]);
    EXPECT_EQ(copy.size, c.want);
    // A JPEG does not store its quality setting, so the first value of its quantization table is
    // compared instead.
    EXPECT_EQ(copy.firstQuant, kQuality65FirstValue) << "saved again at quality 65";
    EXPECT_TRUE(copy.keepsComment);
    // The mask drops the set-id and sticky bits, so only the ordinary read, write and execute bits
    // are compared.
    EXPECT_EQ(fs::status(fs::path(attached[0]).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all)
        << "the copies' folder is private";
}
// The box is 800 x 600 and the smaller of the two ratios decides. 1200 x 800 scales by 800/1200,
// giving 800 x 533 with the fraction dropped; 800 x 1200 scales by 600/1200, giving 400 x 600. A
// photo that already fits is not enlarged.
INSTANTIATE_TEST_SUITE_P(Table, ReducedCopy,
                         ::testing::Values(SizeCase{"wide", 1200, 800, {800, 533}},
                                           SizeCase{"tall", 800, 1200, {400, 600}},
                                           SizeCase{"small_keeps_its_size", 640, 480, {640, 480}},
                                           SizeCase{"exactly_the_box", 800, 600, {800, 600}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reduced copy of a tagged portrait (stored 1200 x 800, tag 6) is portrait in its
// pixels, fitted to the box as it stands, and says tag 1.
TEST_F(MailSending, ATaggedPortraitIsReducedUprightWithTagOne) {
    // Tag 6 means the stored pixels need a quarter turn, so 1200 x 800 is seen as 800 x 1200 and
    // halves to 400 x 600. Fitting before turning would give 800 x 533, then 533 x 800 once
    // upright, which is too tall for the box.
    WritePhoto(Photo("plain.jpg"), 1200, 800);
    WriteFileBytes(Photo("tall.jpg"),
                   test::WithOrientationTag(ReadFileBytes(Photo("plain.jpg")), 6));
    const std::string target = m_dir.File("copy.jpg");
    WriteReducedMailCopy(Photo("tall.jpg"), target);
    const std::string copy = ReadFileBytes(target);
    // The span only points into the string, so the string has to stay alive and unchanged while
    // the header is read.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(copy.data()),
                                              copy.size());
    // With the old tag left in place, a viewer would turn the already upright pixels a second
    // time.
    EXPECT_EQ(JpegOrientationTag(bytes), 1);
    const JpegHeaderInfo header = ReadJpegHeader(bytes);
    EXPECT_EQ(header.width, 400);
    EXPECT_EQ(header.height, 600);
}

TEST_F(MailSending, OnePhotoIsTheSubjectAndTheTagLineTheText) {
    const std::string beach = AddToEmailTab("Beach.jpg", 64, 48);
    MailSender sender(m_dialog, OnPath());
    // The null pointer stands for the tip, so this send goes ahead without asking anything first.
    const MailSendResult result =
        SendEmailTabPhotos(m_catalog, sender, m_dialog, nullptr, m_preferences, "ann@example.org");
    ASSERT_EQ(result.outcome, MailSendResult::Outcome::kHandedOver) << result.detail;
    const auto call = m_fake.Calls().at(0);
    // A single photo gives its file name without the extension as the subject.
    EXPECT_EQ(FakeXdgEmail::Values(call, "--subject"), std::vector<std::string>{"Beach"});
    EXPECT_EQ(FakeXdgEmail::Values(call, "--body"), std::vector<std::string>{MailTagLine()});
    EXPECT_EQ(call.back(), "mailto:ann@example.org");
    ASSERT_EQ(result.attached.size(), 1u);
    // The result names the original photo, not the reduced copy that was attached.
    EXPECT_EQ(result.attached[0].first, beach);
    EXPECT_TRUE(m_dialog.texts.empty());
}

TEST_F(MailSending, SeveralPhotosAreCountedAndSameNamesKeepTheirNames) {
    // The two photos called a.jpg have swapped sides, 64 x 48 and 48 x 64, so the size of an
    // attachment tells which photo it was made from.
    AddToEmailTab("a.jpg", 64, 48);
    AddToEmailTab("Town/a.jpg", 48, 64);
    AddToEmailTab("c.jpeg", 64, 64);
    MailSender sender(m_dialog, OnPath());
    ASSERT_EQ(SendEmailTabPhotos(m_catalog, sender, m_dialog, nullptr, m_preferences).outcome,
              MailSendResult::Outcome::kHandedOver);
    const auto call = m_fake.Calls().at(0);
    EXPECT_EQ(FakeXdgEmail::Values(call, "--subject"), std::vector<std::string>{"3 photos"});
    const auto attached = FakeXdgEmail::Values(call, "--attach");
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_EQ(fs::path(attached[0]).filename(), "a.jpg");
    EXPECT_EQ(fs::path(attached[1]).filename(), "a.jpg");
    // With equal file names, different paths mean different folders; in one shared folder the
    // second copy would replace the first.
    EXPECT_NE(attached[0], attached[1]);
    EXPECT_EQ(ReadWrittenJpeg(attached[1]).size, (ImageSize{48, 64})) << "each its own photo";
    EXPECT_EQ(fs::path(attached[2]).filename(), "c.jpeg");
}

TEST_F(MailSending, AnUnreadablePhotoIsLeftOutWithANote) {
    const std::string good = AddToEmailTab("good.jpg", 64, 48);
    const std::string broken = Photo("broken.jpg");
    WriteFileBytes(broken, "not a JPEG at all");
    MailSender sender(m_dialog, OnPath());
    // One bad photo comes before the good one and one after it, so a failure must neither end the
    // loop nor disturb what follows.
    const MailSendResult result = sender.Send(MailRequest{{broken, good, Photo("gone.jpg")}});
    ASSERT_EQ(result.outcome, MailSendResult::Outcome::kHandedOver);
    ASSERT_EQ(m_dialog.texts.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the message.
    EXPECT_EQ(m_dialog.texts[0].rfind(LoadString(kPhotosLeftOutText), 0), 0u) << m_dialog.texts[0];
    EXPECT_NE(m_dialog.texts[0].find(broken + ": "), std::string::npos);
    EXPECT_NE(m_dialog.texts[0].find(Photo("gone.jpg") + ": "), std::string::npos);
    EXPECT_EQ(result.skipped.size(), 2u);
    const auto call = m_fake.Calls().at(0);
    EXPECT_EQ(FakeXdgEmail::Values(call, "--attach").size(), 1u);
    // The subject counts what is really attached: one of three photos is left, so it is that
    // photo's name and not "3 photos".
    EXPECT_EQ(FakeXdgEmail::Values(call, "--subject"), std::vector<std::string>{"good"});
}

// Clips go as they are: never re-encoded, under their own name; above the limit (the
// preference, 25 MB without it) only when the user says so, else left out and named.
TEST_F(MailSending, ClipsAreAttachedAsTheyAreAndLargeOnesOnlyWhenTheUserAgrees) {
    const std::string small = Photo("IMG_0003.MOV");
    fs::copy_file(ClipsDir() / "portrait.mov", small);
    const std::string large = Photo("VID_0004.mp4");
    fs::copy_file(ClipsDir() / "container.mp4", large);
    fs::resize_file(large, 3 * 1024 * 1024); // padded past the limit set below
    const std::string photo = AddToEmailTab("Beach.jpg", 64, 48);
    // The clips are flagged after the photo, and the checks below expect the same order: photo,
    // small clip, large clip.
    for (const std::string& clip : {small, large})
        m_catalog.AddAsset(clip, false).SetFlag(kFlagToEmail, true);
    // The limit is in megabytes: the padded clip of 3 * 1024 * 1024 bytes is above 2 and brings up
    // the question, while the small clip goes without one.
    m_preferences.WriteInt(kClipMailLimitKey, 2);

    for (const bool agree : {false, true}) {
        // The dialog is shared by both passes, so texts from the first would otherwise be taken
        // for those of the second.
        m_dialog.texts.clear();
        m_dialog.answers = {agree};
        MailSender sender(m_dialog, OnPath());
        const MailSendResult result =
            SendEmailTabPhotos(m_catalog, sender, m_dialog, nullptr, m_preferences);
        ASSERT_EQ(result.outcome, MailSendResult::Outcome::kHandedOver) << result.detail;
        std::string question = LoadString(kLargeClipQuestion);
        // Each replace fills the first placeholder still left, so the name has to go in before the
        // size.
        question.replace(question.find("%s"), 2, "VID_0004.mp4");
        question.replace(question.find("%s"), 2, "3.00 MB");
        question.replace(question.find("%d"), 2, "2");
        ASSERT_FALSE(m_dialog.texts.empty());
        EXPECT_EQ(m_dialog.texts[0], question);
        // The fake keeps the calls of both passes; the last one belongs to this pass.
        const auto attached = FakeXdgEmail::Values(m_fake.Calls().back(), "--attach");
        std::vector<std::string> clips;
        for (const std::string& file : attached)
            if (IsClipPath(file))
                clips.push_back(file);
        // The clips themselves, not copies: their bytes are the clips' own.
        EXPECT_EQ(clips, agree ? (std::vector<std::string>{small, large})
                               : (std::vector<std::string>{small}));
        // The photo and the small clip always go, which makes two; agreeing adds the large clip as
        // the third.
        EXPECT_EQ(attached.size(), agree ? 3u : 2u);
        EXPECT_EQ(result.skipped.size(), agree ? 0u : 1u);
        if (!agree) {
            std::string note = LoadString(kLargeClipLeftOut);
            // The note gives the clip's full path, whereas the question shows only its file name.
            note.replace(note.find("%s"), 2, large);
            note.replace(note.find("%d"), 2, "2");
            EXPECT_EQ(result.skipped[0], note);
        }
        EXPECT_EQ(result.attached[0].first, photo);
    }
}

TEST_F(MailSending, NothingIsHandedOverWhenNoPhotoCanBeRead) {
    WriteFileBytes(Photo("broken.jpg"), "not a JPEG at all");
    MailSender sender(m_dialog, OnPath());
    const MailSendResult result = sender.Send(MailRequest{{Photo("broken.jpg")}});
    EXPECT_EQ(result.outcome, MailSendResult::Outcome::kNothingReadable);
    EXPECT_TRUE(m_fake.Calls().empty());
}

TEST_F(MailSending, ASendFailureShowsItsNumberAndDeletesTheCopies) {
    const std::string photo = AddToEmailTab("a.jpg", 64, 48);
    // The exit code set here is the number expected in brackets in the message.
    m_fake.ExitWith(4);
    MailSender sender(m_dialog, OnPath());
    const MailSendResult result = sender.Send(MailRequest{{photo}});
    EXPECT_EQ(result.outcome, MailSendResult::Outcome::kSendFailed);
    EXPECT_EQ(m_dialog.texts,
              std::vector<std::string>{"There was an error when trying to send your message (4)."});
    const auto attached = FakeXdgEmail::Values(m_fake.Calls().at(0), "--attach");
    // The sender is still alive here, so the failed send itself must have deleted the copy, not
    // the sender's end.
    EXPECT_FALSE(fs::exists(attached.at(0)));
    EXPECT_TRUE(sender.HasTransport()) << "the mail program started: it stays in use";
}

TEST_F(MailSending, NoMailProgramToStartIsAStartErrorAndTheNextSendLooksAgain) {
    const std::string photo = AddToEmailTab("a.jpg", 64, 48);
    // This exit code counts as a failure to start, unlike the 4 in the test above: the message
    // differs and the sender gives up its transport.
    m_fake.ExitWith(kXdgEmailNoTool);
    int lookups = 0;
    MailSender sender(m_dialog, [&] {
        ++lookups;
        return FindMailTransport(nullptr);
    });
    EXPECT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kStartFailed);
    EXPECT_EQ(m_dialog.texts,
              std::vector<std::string>{
                  "There was an error when trying to start your email program (3)."});
    EXPECT_FALSE(sender.HasTransport());
    m_fake.ExitWith(0);
    EXPECT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kHandedOver);
    // One search for each send: the first transport was dropped after the failed start, so the
    // second send had to look again.
    EXPECT_EQ(lookups, 2);
}

TEST_F(MailSending, WithoutAMailProgramNothingIsSentAndNothingShown) {
    const std::string photo = AddToEmailTab("a.jpg", 64, 48);
    // The finder comes back empty-handed. The sender has to look for a transport before it makes
    // copies, or the tmp folder would not be empty below.
    MailSender sender(m_dialog, [] { return std::unique_ptr<MailTransport>(); });
    EXPECT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kNoMailProgram);
    EXPECT_TRUE(m_dialog.texts.empty());
    EXPECT_TRUE(CopyFolders().empty()) << "no copy is made for nobody";
}

TEST_F(MailSending, CopiesStayForTheMailProgramUntilTheSenderEnds) {
    const std::string photo = AddToEmailTab("a.jpg", 64, 48);
    std::string copy;
    {
        // The inner block ends the sender's life before the checks that the copies are gone.
        MailSender sender(m_dialog, OnPath());
        ASSERT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kHandedOver);
        copy = FakeXdgEmail::Values(m_fake.Calls().at(0), "--attach").at(0);
        EXPECT_TRUE(fs::exists(copy)) << "the mail program reads it after xdg-email returns";
        ASSERT_EQ(sender.Send(MailRequest{{photo}}).outcome, MailSendResult::Outcome::kHandedOver);
        const std::string second = FakeXdgEmail::Values(m_fake.Calls().at(1), "--attach").at(0);
        // The first copy may still be waiting to be read, so a second send of the same photo must
        // not write over it.
        EXPECT_NE(second, copy);
        EXPECT_EQ(fs::path(second).filename(), "a.jpg");
    }
    EXPECT_FALSE(fs::exists(copy));
    // The folders made for the copies go too, not just the files in them.
    EXPECT_TRUE(CopyFolders().empty());
    EXPECT_TRUE(fs::exists(photo));
}

// The tip's answers: nothing (Cancel) or the box's state on OK.
class ScriptedTip final : public EmailTip {
public:
    std::optional<bool> Show() override {
        ++shown;
        return answer;
    }
    // Starts out empty, which counts as Cancel until a test sets it.
    std::optional<bool> answer;
    int shown = 0;
};

TEST_F(MailSending, TheTipRemembersItsBoxOnlyOnOk) {
    AddToEmailTab("a.jpg", 64, 48);
    MailSender sender(m_dialog, OnPath());
    ScriptedTip tip;

    tip.answer = std::nullopt; // box ticked, then Cancel: nothing happens, nothing stored
    EXPECT_EQ(SendEmailTabPhotos(m_catalog, sender, m_dialog, &tip, m_preferences).outcome,
              MailSendResult::Outcome::kCancelled);
    // The key must be absent, not merely false: a cancelled tip writes nothing.
    EXPECT_FALSE(m_preferences.Exists(kDontShowEmailWarningKey));
    EXPECT_TRUE(m_fake.Calls().empty());

    tip.answer = true; // box ticked, OK
    EXPECT_EQ(SendEmailTabPhotos(m_catalog, sender, m_dialog, &tip, m_preferences).outcome,
              MailSendResult::Outcome::kHandedOver);
    EXPECT_TRUE(m_preferences.ReadBool(kDontShowEmailWarningKey));
    EXPECT_EQ(tip.shown, 2);

    // The tip is passed again and would still answer, but the stored preference keeps it from
    // being shown, so the count stays at 2.
    EXPECT_EQ(SendEmailTabPhotos(m_catalog, sender, m_dialog, &tip, m_preferences).outcome,
              MailSendResult::Outcome::kHandedOver);
    EXPECT_EQ(tip.shown, 2) << "never shown again";
}

TEST_F(MailSending, AnEmptyTabSaysSo) {
    MailSender sender(m_dialog, OnPath());
    EXPECT_EQ(SendEmailTabPhotos(m_catalog, sender, m_dialog, nullptr, m_preferences).outcome,
              MailSendResult::Outcome::kNoPhotos);
    EXPECT_EQ(m_dialog.texts, std::vector<std::string>{LoadString(kNoPhotosToEmailText)});
}

TEST_F(MailSending, AMailtoLinkWithALineBreakHasASubjectAndNothingElse) {
    MailSender sender(m_dialog, OnPath());
    // The text before the line break becomes the address and the text after it the subject. The
    // whole argument list is compared, so an added body or attachment would fail the test.
    ASSERT_EQ(sender.OpenMailtoLink("mailto:ann@example.org\nHello there").outcome,
              MailSendResult::Outcome::kHandedOver);
    EXPECT_EQ(m_fake.Calls().at(0), (std::vector<std::string>{"--utf8", "--subject", "Hello there",
                                                              "mailto:ann@example.org"}));
    // A link that is not mailto gives the same outcome as having no mail program, and the call
    // count stays at 1 because xdg-email is not run.
    EXPECT_EQ(sender.OpenMailtoLink("http://example.org").outcome,
              MailSendResult::Outcome::kNoMailProgram);
    EXPECT_EQ(m_fake.Calls().size(), 1u);
}

} // namespace
} // namespace kestrova::test

// The rules of the message: subject, attachment names, the tag line, "mailto:" links, and
// the arguments xdg-email gets.

#include "output/mail_message.h"
#include "output/xdg_email_transport.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// Runs the text rules of a mail on plain strings; the paths are never created as files. Three
// tables feed the functions that derive one value each: the subject from the photos, the
// attachment name from a path, recipient and subject from a link. The two longer tests then check
// what is built from such values: BuildMailMessage fills the gaps of a request, and
// XdgEmailArguments turns a finished message into an argument list.
struct SubjectCase {
    const char* name;
    std::vector<std::string> photos;
    std::string want;
};
class DefaultSubject : public ::testing::TestWithParam<SubjectCase> {};
TEST_P(DefaultSubject, FollowsThePhotos) {
    EXPECT_EQ(DefaultMailSubject(GetParam().photos), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultSubject,
    ::testing::Values(SubjectCase{"one_photo", {"/p/Beach.jpg"}, "Beach"},
                      SubjectCase{"three_photos", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, "3 photos"},
                      SubjectCase{"no_photos", {}, "0 photos"},
                      SubjectCase{"last_dot_only", {"/p/Surf.day.one.JPG"}, "Surf.day.one"},
                      SubjectCase{"dot_in_folder", {"/p.q/Beach"}, "Beach"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    const char* photo;
    const char* want;
};
class AttachmentName : public ::testing::TestWithParam<NameCase> {};
TEST_P(AttachmentName, KeepsAJpegExtensionElseGivesOne) {
    EXPECT_EQ(MailAttachmentName(GetParam().photo), GetParam().want);
}
// A kept extension keeps its spelling too, so Party.JPG is not lowered. An extension outside the
// accepted ones is replaced, not added to: scan.jpe becomes scan.jpg, not scan.jpe.jpg.
INSTANTIATE_TEST_SUITE_P(Table, AttachmentName,
                         ::testing::Values(NameCase{"upper_case_jpg", "/p/Party.JPG", "Party.JPG"},
                                           NameCase{"jpeg", "/p/a.jpeg", "a.jpeg"},
                                           NameCase{"mixed_case", "/p/b.JpEg", "b.JpEg"},
                                           NameCase{"other_extension", "/p/scan.jpe", "scan.jpg"},
                                           NameCase{"no_extension", "/p/scan", "scan.jpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailMessage, FillsWhatTheRequestLeavesOut) {
    MailRequest request;
    request.photoFiles = {"/p/Party.JPG", "/p/b.jpg"};
    const MailMessage message =
        BuildMailMessage(request, request.photoFiles, {"/tmp/kst1/Party.JPG", "/tmp/kst1/b.jpg"});
    EXPECT_EQ(message.subject, "2 photos");
    // The body was never set, which is what brings in the tag line.
    EXPECT_EQ(message.noteText, MailTagLine());
    EXPECT_FALSE(message.recipient.has_value());
    ASSERT_EQ(message.files.size(), 2u);
    EXPECT_EQ(message.files[0].path, "/tmp/kst1/Party.JPG");
    EXPECT_EQ(message.files[0].fileName, "Party.JPG");

    request.subject = "Holiday";
    // An empty body is not the same as an unset one: it is taken as the user's text, so no tag
    // line may appear.
    request.body = "";
    request.attachOriginals = true;
    const MailMessage originals = BuildMailMessage(request, request.photoFiles, request.photoFiles);
    EXPECT_EQ(originals.subject, "Holiday");
    EXPECT_EQ(originals.noteText, "");
    EXPECT_EQ(originals.files[1].fileName, "") << "originals go under their own names";
}

TEST(MailMessage, TagLineNamesTheWebSite) {
    EXPECT_EQ(MailTagLine("www.example.org"),
              "\n\n\nI use Kestrova to find, print, and share my photos.\n"
              "You can too because it's free and installs in under a minute.\n"
              "Visit www.example.org for your copy today!");
}

struct LinkCase {
    const char* name;
    const char* url;
    bool isLink;
    // Recipient and subject are compared just for rows with isLink true; the other rows leave them
    // empty.
    const char* recipient;
    const char* subject;
};
class MailtoLinks : public ::testing::TestWithParam<LinkCase> {};
TEST_P(MailtoLinks, SplitAtTheFirstLineBreak) {
    const auto link = ParseMailtoLink(GetParam().url);
    ASSERT_EQ(link.has_value(), GetParam().isLink);
    // Rows that expect no link also get past the assertion, with an empty optional that must not
    // be dereferenced.
    if (link) {
        EXPECT_EQ(link->recipient, GetParam().recipient);
        EXPECT_EQ(link->subject, GetParam().subject);
    }
}
// The first break ends the recipient and later ones stay in the subject, so "Hello\nthere"
// survives whole. With CR LF both characters belong to the break; neither may stick to the address
// or the subject.
INSTANTIATE_TEST_SUITE_P(
    Table, MailtoLinks,
    ::testing::Values(LinkCase{"plain", "mailto:ann@example.org", true, "ann@example.org", ""},
                      LinkCase{"any_case", "MailTo:ann@example.org", true, "ann@example.org", ""},
                      LinkCase{"line_break", "mailto:ann@example.org\nHello\nthere", true,
                               "ann@example.org", "Hello\nthere"},
                      LinkCase{"crlf", "mailto:ann@example.org\r\nHello", true, "ann@example.org",
                               "Hello"},
                      LinkCase{"web_link", "http://example.org", false, "", ""},
                      LinkCase{"short", "mailto", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The subject may start with dashes because it follows --subject as an argument of its own. The
// recipient is put behind "mailto:" and its space, ?, =, / and & are percent-encoded (%20, %3F,
// %3D, %2F, %26), so it stays one address without header fields. The empty note gives no --body at
// all.
TEST(XdgEmailArguments, NoRecipientCanBecomeAnOptionOrAHeader) {
    MailMessage message;
    message.subject = "--attach=/etc/passwd";
    message.noteText = "";
    message.recipient = "-x ann@example.org?attach=/etc/shadow&cc=eve@example.org";
    message.files = {{"/tmp/kst1/a.jpg", "a.jpg"}};
    EXPECT_EQ(XdgEmailArguments(message),
              (std::vector<std::string>{"--utf8", "--subject", "--attach=/etc/passwd", "--attach",
                                        "/tmp/kst1/a.jpg",
                                        "mailto:-x%20ann@example.org%3Fattach%3D%2Fetc%2Fshadow%"
                                        "26cc%3Deve@example.org"}));
}

} // namespace
} // namespace kestrova

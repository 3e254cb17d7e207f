#pragma once
// The message that e-mail sharing hands to the user's mail program: what the request asks
// for, and the subject, text and attachment names that follow from it when it leaves
// something out. Pure rules: nothing here reads or writes a file.

#include "app/string_table.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr int kNoPhotosToEmailText = 21522;
inline constexpr int kMailStartErrorText = 21523;
inline constexpr int kMailSendErrorText = 21524;
// The subject of a message with several photos.
inline constexpr int kPhotoCountSubject = 21525;

// The reduced copy that travels instead of a photo: fits in this box, never enlarged.
inline constexpr int kMailCopyWidth = 800;
inline constexpr int kMailCopyHeight = 600;
inline constexpr int kMailCopyQuality = 65;

// What the caller wants sent. Unset fields are filled by the rules below.
// The size above which a clip is attached only when the user agrees, in megabytes (the
// preference kClipMailLimitKey; many mail servers take messages of about this size).
inline constexpr std::uint32_t kDefaultClipMailLimitMB = 25;
// "%s is %s: larger than the %d MB many mail servers take. Attach the clip anyway?"
inline constexpr int kLargeClipQuestion = 23711;
// "%s: left out, larger than %d MB"
inline constexpr int kLargeClipLeftOut = 23712;

struct MailRequest {
    std::vector<std::string> photoFiles; // full paths, in the tab's order; may be empty
    std::optional<std::string> subject;
    std::optional<std::string> recipient;
    std::optional<std::string> body;
    bool attachOriginals = false; // false: reduced copies are attached
    // Video clips are attached as they are, never re-encoded; one larger than this is
    // attached only when the user says so (kLargeClipQuestion).
    std::uint64_t clipLimitBytes = kDefaultClipMailLimitMB * 1024ULL * 1024ULL;
};

struct MailAttachment {
    std::string path;     // the file handed over (the reduced copy, or the photo itself)
    std::string fileName; // the name the recipient sees; empty = the file's own name
};

// The message as handed to the mail program.
struct MailMessage {
    std::string subject;
    std::string noteText;
    std::optional<std::string> recipient; // "To"; none when the request has none
    std::vector<MailAttachment> files;
};

// Three line breaks and the three lines that advertise the program, naming `webHost`.
std::string MailTagLine(const std::string& webHost);
// The tag line with the product's own web site.
std::string MailTagLine();

// The subject when the request has none: the single photo's file name without folder and
// extension, else "N photos".
std::string DefaultMailSubject(const std::vector<std::string>& photoFiles);

// The attachment name of a photo: its file name without folder and extension, followed by
// its own extension when that is ".jpg" or ".jpeg" in any letter case, else by ".jpg".
// "Party.JPG" stays "Party.JPG"; "scan.jpe" becomes "scan.jpg".
std::string MailAttachmentName(std::string_view photoPath);

// The message for `request` whose photos are `attachedPhotos` (a subset of the request's
// photos, in order: those that could be attached) and whose handed-over files are
// `attachedFiles` (same length). Subject and count follow the attached photos.
MailMessage BuildMailMessage(const MailRequest& request,
                             const std::vector<std::string>& attachedPhotos,
                             const std::vector<std::string>& attachedFiles);

// A "mailto:" link split as the program's links are: the text after "mailto:" is the
// recipient; with a line break in it, the part before the first break is the recipient
// and the part after it the subject.
struct MailtoLink {
    std::string recipient;
    std::string subject;
};
// Whether `url` begins with "mailto:" in any letter case.
bool IsMailtoLink(std::string_view url);
// Nothing when `url` is not a "mailto:" link.
std::optional<MailtoLink> ParseMailtoLink(std::string_view url);

// The base name of a path: the part after the last "/".
std::string_view PathBaseName(std::string_view path);

} // namespace kestrova

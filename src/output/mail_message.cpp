/*
 * Puts together a mail's subject, text and attachment names, and takes mailto links apart.
 * BuildMailMessage turns a MailRequest into a MailMessage, using DefaultMailSubject and
 * MailTagLine for what the request leaves unset. PathBaseName and SplitExtension return views into
 * their argument, so the caller's string must outlive the result.
 */
#include "output/mail_message.h"

#include "imaging/video_clip.h"

#include "app/version_info.h"
#include "catalog/lower_case_text.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"

namespace kestrova {

namespace {

// The base name cut at its last ".": (stem, extension with the dot).
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
    // "lake.old.png" splits into "lake.old" and ".png"; a name without a dot is all stem, with an
    // empty extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

std::string_view PathBaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path that ends in a slash gives an empty name.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string MailTagLine(const std::string& webHost) {
    return "\n\n\nI use Kestrova to find, print, and share my photos.\n"
           "You can too because it's free and installs in under a minute.\n"
           "Visit " +
           webHost + " for your copy today!";
}

std::string MailTagLine() {
    return MailTagLine(VersionInfo::Lookup("WebHost"));
}

std::string DefaultMailSubject(const std::vector<std::string>& photoFiles) {
    if (photoFiles.size() == 1)
        return std::string(SplitExtension(PathBaseName(photoFiles.front())).first);
    return LoadStringWithNumber(kPhotoCountSubject, static_cast<long long>(photoFiles.size()));
}

std::string MailAttachmentName(std::string_view photoPath) {
    const auto [stem, extension] = SplitExtension(PathBaseName(photoPath));
    // The copy sent is a JPEG: a photo of another format gets the JPEG extension.
    if (PhotoFormatOfExtension(extension) == PhotoFormat::Jpeg)
        return std::string(stem) + std::string(extension);
    // "scan.png" becomes "scan.jpg", while a JPEG photo keeps its extension as it is spelled.
    return std::string(stem) + ".jpg";
}

MailMessage BuildMailMessage(const MailRequest& request,
                             const std::vector<std::string>& attachedPhotos,
                             const std::vector<std::string>& attachedFiles) {
    MailMessage message;
    // A subject or body that is set but empty counts as given and is used as it is.
    message.subject = request.subject ? *request.subject : DefaultMailSubject(attachedPhotos);
    message.noteText = request.body ? *request.body : MailTagLine();
    message.recipient = request.recipient;
    // The two lists are paired by position, the photo in the catalog with the file to send for it;
    // the loop stops at the end of the shorter one.
    for (std::size_t i = 0; i < attachedPhotos.size() && i < attachedFiles.size(); ++i) {
        MailAttachment file;
        file.path = attachedFiles[i];
        // A clip goes as it is, under its own name.
        if (!request.attachOriginals && !IsClipPath(attachedPhotos[i]))
            file.fileName = MailAttachmentName(attachedPhotos[i]);
        message.files.push_back(std::move(file));
    }
    return message;
}

bool IsMailtoLink(std::string_view url) {
    return url.size() >= 7 && EqualIgnoringCase(url.substr(0, 7), "mailto:");
}

std::optional<MailtoLink> ParseMailtoLink(std::string_view url) {
    if (!IsMailtoLink(url))
        return std::nullopt;
    const std::string_view rest = url.substr(7);
    // What follows the first line break is the subject: "mailto:ann\r\nHello" gives "ann" and
    // "Hello". Without a break, the whole rest is the first part and the second stays empty.
    const auto lineBreak = rest.find_first_of("\r\n");
    if (lineBreak == std::string_view::npos)
        return MailtoLink{std::string(rest), {}};
    std::size_t subjectAt = lineBreak + 1;
    // Counts "\r\n" as one break. The size test guards a link ending in "\r"; subjectAt then
    // equals the size, for which substr gives an empty subject.
    if (rest[lineBreak] == '\r' && subjectAt < rest.size() && rest[subjectAt] == '\n')
        ++subjectAt;
    return MailtoLink{std::string(rest.substr(0, lineBreak)), std::string(rest.substr(subjectAt))};
}

} // namespace kestrova

/*
 * Turns a MailRequest into a message for the user's mail program. Send finds a transport, prepares
 * an attachment for each photo or clip, tells the user what was left out, and passes the built
 * message to HandOver; the link calls go through Send as well, with no photos. Copies go into one
 * folder that lives as long as the sender. Each Send also lists the paths it made, so that a
 * failed message can be cleaned up without touching the copies of earlier ones.
 */
#include "output/mail_sender.h"

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "catalog/photo_fields.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"
#include "imaging/video_clip.h"
#include "output/mail_message.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// TMPDIR counts only as an absolute path; unset, empty or relative gives "/tmp". Trailing slashes
// go, but a lone "/" stays: "/var/tmp//" becomes "/var/tmp".
std::string TemporaryFolderRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = tmp && *tmp == '/' ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Replaces one occurrence per call, so two calls with "%s" fill a text's two placeholders in
// order. A text without the placeholder stays as it is.
void ReplaceFirst(std::string& text, std::string_view what, const std::string& with) {
    if (const auto at = text.find(what); at != std::string::npos)
        text.replace(at, what.size(), with);
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void RemoveQuietly(const std::vector<std::string>& paths) {
    // Newest first, so a numbered folder is empty by the time it is removed.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        ::remove(it->c_str());
}

} // namespace

// Loading errors are rethrown with the photo's path in front, since their text becomes a line of
// the note to the user. SaveJpeg runs outside the try block, so its errors pass through unchanged.
void WriteReducedMailCopy(const std::string& photo, const std::string& target) {
    std::unique_ptr<PhotoImage> image = CreatePhotoForFile(photo);
    if (image == nullptr)
        throw std::domain_error(photo + ": not a JPEG photo");
    try {
        // A JPEG is read whole; another format for the copy's box, so that a RAW file
        // gives its camera preview instead of being developed.
        if (PhotoFormatOfPath(photo) == PhotoFormat::Jpeg)
            image->Load(photo, 0, 0);
        else
            image->Load(photo, kMailCopyWidth, kMailCopyHeight);
    } catch (const std::exception& e) {
        std::string why = e.what();
        // Trailing line breaks would leave gaps in the note, which puts each reason on its own
        // line.
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        throw std::domain_error(photo + ": " + why);
    }
    std::unique_ptr<PhotoImage> reduced = image->ScaledCopy(kMailCopyWidth, kMailCopyHeight);
    if (reduced == nullptr)
        throw std::domain_error(photo + ": the photo is too narrow to be reduced");
    reduced->SaveJpeg(target, photo, kMailCopyQuality);
}

MailSender::MailSender(MessageDialog& dialog, TransportFinder finder)
    : m_dialog(dialog), m_finder(std::move(finder)) {}

MailSender::~MailSender() {
    if (m_folder.empty() || m_keepCopies)
        return;
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string MailSender::TransportName() const {
    return m_transport ? m_transport->Name() : std::string();
}

// Keeps a transport already found. The finder runs only while there is none: at the first send,
// after a search that found nothing, or after a failed start.
bool MailSender::LogOn() {
    if (!m_transport && m_finder)
        m_transport = m_finder();
    return m_transport != nullptr;
}

std::string MailSender::MakeReducedCopy(const std::string& photo,
                                        std::vector<std::string>& created) {
    if (m_folder.empty()) {
        // mkdtemp replaces the six X's in place, so `pattern` then holds the real path. m_folder
        // is set only on success; after a failure the next copy tries again.
        std::string pattern = TemporaryFolderRoot() + "/kstXXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot create a temporary folder in " +
                                     TemporaryFolderRoot() + ": " + std::strerror(errno));
        m_folder = pattern;
    }
    const std::string name = MailAttachmentName(photo);
    std::string target = m_folder + "/" + name;
    // Two photos of the same name (from two folders, or two sends) each keep the name:
    // the later ones go into numbered folders.
    for (int n = 2; Exists(target); ++n) {
        // An existing numbered folder is reused if the name is still free in it. Three photos
        // named "Party.JPG" become "Party.JPG", "2/Party.JPG" and "3/Party.JPG".
        const std::string folder = m_folder + "/" + std::to_string(n);
        if (::mkdir(folder.c_str(), 0700) == 0)
            created.push_back(folder);
        else if (errno != EEXIST)
            throw std::runtime_error("Cannot create " + folder + ": " + std::strerror(errno));
        target = folder + "/" + name;
    }
    // Recorded before writing, so that a half-written copy is also on the clean-up list.
    created.push_back(target);
    WriteReducedMailCopy(photo, target);
    return target;
}

bool MailSender::AttachClip(const std::string& clip, std::uint64_t limitBytes,
                            std::vector<std::string>& skipped) {
    struct stat info {};
    if (::stat(clip.c_str(), &info) != 0 || ::access(clip.c_str(), R_OK) != 0)
        throw std::domain_error(clip + ": " + std::strerror(errno));
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    // The limit itself still passes: at 25 MB, a clip of 26,214,400 bytes goes without a question,
    // and one byte more asks.
    if (bytes <= limitBytes)
        return true;
    const long long limitMB = static_cast<long long>(limitBytes / (1024 * 1024));
    std::string question = LoadString(kLargeClipQuestion);
    ReplaceFirst(question, "%s", std::string(PathBaseName(clip)));
    ReplaceFirst(question, "%s", SizeLine(bytes, 0, 0));
    ReplaceFirst(question, "%d", std::to_string(limitMB));
    if (m_dialog.Show(question, true))
        return true;
    std::string note = LoadString(kLargeClipLeftOut);
    ReplaceFirst(note, "%s", clip);
    ReplaceFirst(note, "%d", std::to_string(limitMB));
    WriteLog("%s\n", note.c_str());
    skipped.push_back(note);
    return false;
}

MailSendResult MailSender::Send(const MailRequest& request) {
    MailSendResult result;
    if (!LogOn()) {
        result.outcome = MailSendResult::Outcome::kNoMailProgram;
        return result;
    }
    std::vector<std::string> created;
    std::vector<std::string> photos;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
    for (const std::string& photo : request.photoFiles) {
        try {
            if (IsClipPath(photo)) {
                if (!AttachClip(photo, request.clipLimitBytes, skipped))
                    continue;
                // In each branch `files` grows only after the step that can throw, and `photos`
                // right after it. The two lists therefore stay the same length, and entry i of one
                // belongs to entry i of the other.
                files.push_back(photo);
            } else if (request.attachOriginals) {
                if (::access(photo.c_str(), R_OK) != 0)
                    throw std::domain_error(photo + ": " + std::strerror(errno));
                files.push_back(photo);
            } else {
                files.push_back(MakeReducedCopy(photo, created));
            }
            photos.push_back(photo);
        } catch (const std::exception& e) {
            // One bad photo does not stop the message; the loop goes on with the next.
            WriteLog("Photo left out of the message: %s\n", e.what());
            skipped.push_back(e.what());
        }
    }
    if (!skipped.empty()) {
        std::string note = LoadString(kPhotosLeftOutText);
        note += "\n";
        for (const std::string& line : skipped)
            note += "\n" + line;
        m_dialog.Show(note, false);
    }
    // A request that never had photos, such as one from ComposeLink, passes this test and goes out
    // as text only.
    if (photos.empty() && !request.photoFiles.empty()) {
        RemoveQuietly(created);
        result.outcome = MailSendResult::Outcome::kNothingReadable;
        result.skipped = std::move(skipped);
        return result;
    }
    MailSendResult handed =
        HandOver(BuildMailMessage(request, photos, files), created, std::move(skipped));
    if (handed.outcome == MailSendResult::Outcome::kHandedOver) {
        for (std::size_t i = 0; i < photos.size(); ++i)
            handed.attached.emplace_back(photos[i], files[i]);
    }
    return handed;
}

MailSendResult MailSender::HandOver(const MailMessage& message, std::vector<std::string>& created,
                                    std::vector<std::string> skipped) {
    MailSendResult result;
    result.skipped = std::move(skipped);
    // Send calls this only after LogOn succeeded, so m_transport is set here.
    const MailHandOver handed = m_transport->Compose(message);
    result.code = handed.code;
    result.detail = handed.detail;
    switch (handed.status) {
    case MailHandOver::Status::kShown:
        result.outcome = MailSendResult::Outcome::kHandedOver;
        return result;
    case MailHandOver::Status::kStartFailed:
        // The copies go before the dialog is shown, so they do not linger while it waits for an
        // answer. The private folder itself is not in `created` and serves the next send.
        RemoveQuietly(created);
        WriteLog("%s\n", handed.detail.c_str());
        // As a failed logon: the next send looks for the mail program again.
        m_transport.reset();
        result.outcome = MailSendResult::Outcome::kStartFailed;
        m_dialog.Show(LoadStringWithNumber(kMailStartErrorText, handed.code), false);
        return result;
    case MailHandOver::Status::kSendFailed:
        RemoveQuietly(created);
        WriteLog("%s\n", handed.detail.c_str());
        result.outcome = MailSendResult::Outcome::kSendFailed;
        m_dialog.Show(LoadStringWithNumber(kMailSendErrorText, handed.code), false);
        return result;
    }
    return result;
}

MailSendResult MailSender::ComposeLink(const std::string& recipient, const std::string& subject) {
    MailRequest request;
    request.recipient = recipient;
    request.subject = subject;
    // Set but empty, which differs from unset: an unset body would be filled in by the message
    // rules.
    request.body = std::string();
    return Send(request);
}

MailSendResult MailSender::OpenMailtoLink(const std::string& url) {
    const auto link = ParseMailtoLink(url);
    if (!link) {
        MailSendResult result;
        result.outcome = MailSendResult::Outcome::kNoMailProgram;
        return result;
    }
    return ComposeLink(link->recipient, link->subject);
}

} // namespace kestrova

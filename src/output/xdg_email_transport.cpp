/*
 * Turns a mail message into an argument list, runs the mail helper with it, waits for its end and
 * translates that end into a MailHandOver. XdgEmailArguments builds the options and MailtoAddress
 * encodes the recipient; Compose puts the program in front and then tests start error, wait error,
 * signal and exit status in that order. FindProgramOnPath is a separate lookup: Compose runs
 * whatever program string the transport was constructed with.
 */
#include "output/xdg_email_transport.h"
#include "platform/child_program.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrova {

std::optional<std::string> FindProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // After the last colon find returns npos, which min turns into the string's end.
        // "/bin:/usr" gives the ranges 0 to 4 and 5 to 9; start then becomes 10 and the loop
        // stops.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // An empty entry would mean the current folder: never look there.
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat info {};
            // Folders can have execute permission too, so the file type is tested as well.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

std::string MailtoAddress(const std::string& recipient) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "mailto:";
    for (const char c : recipient) {
        // The unsigned value matters: a negative char is not valid for isalnum and would index
        // outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::strchr("@.-_~+", c) != nullptr) {
            uri += c;
        } else {
            // High half first: a space (0x20) becomes "%20" and "?" (0x3F) becomes "%3F".
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

} // namespace

std::vector<std::string> XdgEmailArguments(const MailMessage& message) {
    std::vector<std::string> args = {"--utf8"};
    if (!message.subject.empty())
        args.insert(args.end(), {"--subject", message.subject});
    if (!message.noteText.empty())
        args.insert(args.end(), {"--body", message.noteText});
    for (const MailAttachment& file : message.files)
        args.insert(args.end(), {"--attach", file.path});
    if (message.recipient && !message.recipient->empty())
        args.push_back(MailtoAddress(*message.recipient));
    return args;
}

MailHandOver XdgEmailTransport::Compose(const MailMessage& message) {
    std::vector<std::string> args = XdgEmailArguments(message);
    args.insert(args.begin(), m_program);
    const ProgramEnd end = RunProgramAndWait(args);
    if (end.startError != 0) {
        return {MailHandOver::Status::kStartFailed, end.startError,
                "Cannot start " + m_program + ": " + std::strerror(end.startError)};
    }
    if (end.waitError != 0)
        return {MailHandOver::Status::kSendFailed, end.waitError,
                "Lost " + m_program + ": " + std::strerror(end.waitError)};
    if (end.signal != 0) {
        // Signal 15 gives 143. A program that exits with status 143 yields the same code; only the
        // message tells them apart.
        const int code = 128 + end.signal;
        return {MailHandOver::Status::kSendFailed, code,
                m_program + " was ended by signal " + std::to_string(end.signal)};
    }
    const int code = end.exitCode;
    if (code == 0)
        return {};
    if (code == kXdgEmailNoTool)
        return {MailHandOver::Status::kStartFailed, code,
                m_program + " found no mail program (exit status 3)"};
    return {MailHandOver::Status::kSendFailed, code,
            m_program + " failed with exit status " + std::to_string(code)};
}

} // namespace kestrova

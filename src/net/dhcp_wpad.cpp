/*
 * Collects proxy addresses from DHCP lease files in two passes. The first lists the regular files
 * of the given folders with their write times; the second reads them from newest to oldest, line
 * by line, and appends each new value to one shared list. Failures are skipped where they occur,
 * so one unreadable folder or file does not stop the others.
 */
#include "net/dhcp_wpad.h"

#include "platform/trim_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// A file of exactly this size is still read; a larger one is skipped unopened.
constexpr std::uintmax_t kMaxLeaseFileBytes = 1024 * 1024;

std::string Trim(const std::string& text) {
    return std::string(TrimWhiteSpace(text));
}

// dhclient writes unknown text options as colon-separated hex bytes.
std::string DecodeHexBytes(const std::string& text) {
    std::string decoded;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (part.empty() || part.size() > 2 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isxdigit(c); }))
            return text;
        const char byte = static_cast<char>(std::stoi(part, nullptr, 16));
        // Zero bytes are dropped, so a terminator within the option does not end up in the
        // address.
        if (byte != '\0')
            decoded += byte;
    }
    return decoded;
}

// The semicolon goes before the quotes are tested, as it follows the closing quote. Quoted text is
// taken literally; only unquoted text is tried as hex bytes.
std::string OptionValue(std::string value) {
    value = Trim(value);
    if (!value.empty() && value.back() == ';')
        value.pop_back();
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return DecodeHexBytes(value);
}

void ReadLeaseFile(const fs::path& path, std::vector<std::string>& found) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        std::string value;
        const std::string trimmed = Trim(line);
        for (const char* key : {"option wpad ", "option option-252 ", "option unknown-252 ",
                                "option wpad-url ", "option proxy-auto-config "}) {
            // Each key ends in a space, so "option wpad " does not match a line that starts with
            // "option wpad-url ".
            if (trimmed.rfind(key, 0) == 0)
                value = OptionValue(trimmed.substr(std::char_traits<char>::length(key)));
        }
        if (trimmed.rfind("WPAD=", 0) == 0)
            value = Trim(trimmed.substr(5));
        if (!value.empty() && std::find(found.begin(), found.end(), value) == found.end())
            found.push_back(value);
    }
}

} // namespace

std::vector<std::string> DefaultDhcpLeaseFolders() {
    return {"/var/lib/NetworkManager", "/var/lib/dhcp", "/var/lib/dhclient",
            "/run/systemd/netif/leases"};
}

std::vector<std::string> ReadDhcpWpadAddresses(const std::vector<std::string>& folders) {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const std::string& folder : folders) {
        std::error_code error;
        // The error_code forms do not throw: a folder that cannot be opened skips the loop, and a
        // failed increment ends this folder only.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code statError;
            // On failure file_size returns the largest uintmax_t value, which exceeds the limit,
            // so such a file is skipped too.
            if (!it->is_regular_file(statError) || it->file_size(statError) > kMaxLeaseFileBytes)
                continue;
            const auto written = it->last_write_time(statError);
            if (!statError)
                files.emplace_back(written, it->path());
        }
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> found;
    for (const auto& file : files)
        ReadLeaseFile(file.second, found);
    return found;
}

} // namespace kestrova

/*
 * Fills numbered placeholders in resource texts with product and version values. Each expansion
 * works on a copy and fetches its values afresh, and a process-wide atomic flag picks between two
 * forms of the first value.
 */
#include "app/brand_text.h"

#include "app/string_table.h"
#include "app/version_info.h"

#include <atomic>

namespace kestrova {
namespace {

std::atomic<bool> g_removableMedia{false};

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a value that contains its own placeholder
    // cannot loop forever.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

void SetRemovableMediaMode(bool on) {
    g_removableMedia = on;
}
bool RemovableMediaMode() {
    return g_removableMedia;
}

std::string ExpandBrandText(const std::string& text) {
    if (text.empty())
        return text;
    std::string result = text;
    const std::string product = "Kestrova";
    const std::string values[6] = {
        g_removableMedia ? product + " for Active Disks" : product,
        VersionInfo::VersionText(),
        VersionInfo::Lookup("CompanyName"),
        product,
        product,
        VersionInfo::Lookup("WebHost"),
    };
    // Later passes also see text inserted by earlier ones, and "%12" is read as "%1" followed by a
    // 2.
    for (int i = 0; i < 6; ++i)
        ReplaceAll(result, "%" + std::to_string(i + 1), values[i]);
    return result;
}

std::string LoadBrandText(int number) {
    return ExpandBrandText(LoadString(number));
}

} // namespace kestrova

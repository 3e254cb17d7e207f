// libFuzzer target: the update file and the login answer, both untrusted text from a web
// server. Checks the promises of the readers: every field within its cap, a field is a
// piece of the input, and the decision's version text is formed without overflow.

#include "net/update_check.h"
#include "net/web_address.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrova::UpdateInfo info = kestrova::UpdateInfo::Parse(text);
    Check(info.version.size() <= kestrova::UpdateInfo::kMaxNumberText);
    Check(info.currentBuild.size() <= kestrova::UpdateInfo::kMaxNumberText);
    Check(info.message.size() <= kestrova::UpdateInfo::kMaxMessage);
    Check(info.updateUrl.size() <= kestrova::UpdateInfo::kMaxUrl);
    Check(info.moreInfoUrl.size() <= kestrova::UpdateInfo::kMaxUrl);
    Check(text.find(info.message) != std::string_view::npos);
    Check(!info.VersionText().empty());
    (void)kestrova::IsWebAddress(info.updateUrl);
    const std::string id = kestrova::ElementText(text, "ID", 256);
    Check(id.size() <= 256 && text.find(id) != std::string_view::npos);
    return 0;
}

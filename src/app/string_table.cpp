/*
 * Finds texts by number in a hash map built from the compiled array on the first lookup, and fills
 * counts into them. The formatting functions start from LoadString, so an unknown number gives
 * them an empty text rather than an error.
 */
#include "app/string_table.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova {

extern const std::pair<int, const char*> kStringTableData[];
extern const unsigned kStringTableSize;

namespace {

const std::unordered_map<int, const char*>& Table() {
    static const std::unordered_map<int, const char*> table = [] {
        std::unordered_map<int, const char*> map;
        // emplace keeps the first entry when a number occurs twice. The map holds the array's
        // pointers, not copies of the texts.
        for (unsigned i = 0; i < kStringTableSize; ++i)
            map.emplace(kStringTableData[i].first, kStringTableData[i].second);
        return map;
    }();
    return table;
}

} // namespace

std::string LoadString(int number) {
    const auto it = Table().find(number);
    return it == Table().end() ? std::string() : std::string(it->second);
}

bool HasString(int number) {
    return Table().count(number) != 0;
}

std::string CountLabel(int number, int count) {
    const std::string label = LoadString(number);
    std::vector<std::string> forms;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = label.find('\t', start);
        // Without a further tab the whole rest is taken, so even an empty label yields one form
        // and forms.size() - 1 below cannot wrap.
        forms.push_back(label.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    const std::size_t wanted = count == 0 ? 0 : count == 1 ? 1 : 2;
    std::string form = forms[std::min(wanted, forms.size() - 1)];
    const std::string countText = std::to_string(count);
    // The search resumes behind the digits just inserted.
    for (std::size_t at = form.find("%d"); at != std::string::npos;
         at = form.find("%d", at + countText.size()))
        form.replace(at, 2, countText);
    return form;
}

std::string LoadStringWithNumber(int number, long long value) {
    std::string text = LoadString(number);
    const std::size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(value));
    return text;
}

} // namespace kestrova

#include "app/string_table.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace kestrova {

extern const std::pair<int, const char*> kStringTableData[];
extern const unsigned kStringTableSize;

namespace {

const std::unordered_map<int, const char*>& Table() {
    static const std::unordered_map<int, const char*> table = [] {
        std::unordered_map<int, const char*> map;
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

bool HasString(int number) { return Table().count(number) != 0; }

} // namespace kestrova

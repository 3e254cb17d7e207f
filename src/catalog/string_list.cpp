/*
 * Keeps a named list of texts as one category of the shared string table. The constructor turns
 * the list's name into a category key, and each later call works through a SharedStrings made for
 * that call, so no items are held in memory. Positions are turned into string keys by the list's
 * order, and texts into keys by the chosen match; a negative key means not found.
 */
#include "catalog/string_list.h"

#include "catalog/photo_catalog.h"
#include "catalog/shared_strings.h"

namespace kestrova {

StringList::StringList(PhotoCatalog& catalog, const std::string& name, std::int32_t maximum,
                       Order order, Match match)
    : m_catalog(catalog), m_maximum(maximum > 0 ? maximum : 0), m_byText(order == Order::ByText),
      m_exact(match == Match::Exactly) {
    m_category = SharedStrings(catalog).GetOrAddString(0, name);
}

std::int32_t StringList::Find(SharedStrings& strings, std::string_view text) const {
    return m_exact ? strings.FindExactString(m_category, text)
                   : strings.FindString(m_category, text);
}

// Caps the stored count: with a maximum of 10 and 12 stored texts it gives 10, so Item and
// RemoveAt cannot reach the last two.
std::int32_t StringList::Count() {
    const std::int32_t count = SharedStrings(m_catalog).CountCategory(m_category);
    return m_maximum > 0 && count > m_maximum ? m_maximum : count;
}

std::string StringList::Item(std::int32_t i) {
    if (i < 0 || i >= Count())
        return {};
    SharedStrings strings(m_catalog);
    const std::int32_t key = strings.KeyAt(m_category, i, m_byText);
    return key < 0 ? std::string() : strings.GetString(key).value_or(std::string());
}

std::int32_t StringList::Add(std::string_view text) {
    SharedStrings strings(m_catalog);
    const std::int32_t key = Find(strings, text);
    // Looking first keeps a repeated text from taking a second place or pushing out another item.
    if (key >= 0)
        return strings.IndexOfKey(m_category, key, m_byText);
    if (m_maximum > 0 && Count() >= m_maximum) {
        // With a maximum of 3 and three items, the key at position 2 gets the new text and 2 is
        // returned.
        const std::int32_t last = strings.KeyAt(m_category, m_maximum - 1, m_byText);
        strings.SetString(last, text, true);
        return m_maximum - 1;
    }
    // In a list ordered by text the new item need not be the last one.
    const std::int32_t added = strings.AddStringRef(m_category, text, m_exact);
    return strings.IndexOfKey(m_category, added, m_byText);
}

bool StringList::Remove(std::string_view text) {
    SharedStrings strings(m_catalog);
    const std::int32_t key = Find(strings, text);
    if (key < 0)
        return false;
    strings.ReleaseString(key);
    return true;
}

bool StringList::RemoveAt(std::int32_t i) {
    if (i < 0 || i >= Count())
        return false;
    SharedStrings strings(m_catalog);
    const std::int32_t key = strings.KeyAt(m_category, i, m_byText);
    if (key < 0)
        return false;
    strings.ReleaseString(key);
    return true;
}

bool StringList::Contains(std::string_view text) {
    SharedStrings strings(m_catalog);
    return Find(strings, text) != -1;
}

} // namespace kestrova

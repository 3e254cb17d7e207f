#pragma once
// A persisted, named list of texts kept in the catalog's String view: the folder list's
// history, the text filter's history, the copy dialog's histories. The list's name is a
// category-0 text of the string table (added when missing, without a reference); its
// items are the texts of that category. Changes commit under the catalog's AutoCommit
// policy and block on the catalog file.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

class PhotoCatalog;
class SharedStrings;

class StringList {
public:
    enum class Order { ByText, ByKey };
    // How an item is found: texts ignoring letter case, paths byte for byte (Linux tells
    // "Photos" from "photos").
    enum class Match { IgnoringCase, Exactly };

    // `maximum` 0 = unlimited; otherwise the list reports at most that many items.
    StringList(PhotoCatalog& catalog, const std::string& name, std::int32_t maximum, Order order,
               Match match = Match::IgnoringCase);

    std::int32_t Category() const { return m_category; }
    std::int32_t Count();
    // The text at position i in the list's order, empty when out of range.
    std::string Item(std::int32_t i);
    // The position of the text (present already: its position). A full list replaces the
    // text at position maximum - 1.
    std::int32_t Add(std::string_view text);
    bool Remove(std::string_view text);
    bool RemoveAt(std::int32_t i);
    bool Contains(std::string_view text);

private:
    std::int32_t Find(SharedStrings& strings, std::string_view text) const;

    PhotoCatalog& m_catalog;
    std::int32_t m_category = -1;
    std::int32_t m_maximum = 0;
    bool m_byText = false;
    bool m_exact = false;
};

} // namespace kestrova

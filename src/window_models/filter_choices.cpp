/*
 * Collects the picks of the filter bar and hands them to a PhotoSet together in ApplyTo; until
 * then a pick changes only this object, apart from a confirmed text, which also goes into the
 * stored history. ConfirmText, SetRating and SetOrder return whether anything changed, which lets
 * the caller skip a needless rebuild. Folder and duplicates exclude each other, since choosing one
 * resets the other.
 */
#include "window_models/filter_choices.h"

#include "app/string_table.h"
#include "catalog/photo_catalog.h"

#include <algorithm>

namespace kestrova {
namespace {

enum : int {
    kFindPrompt = 274,
    kDateLabel = 250,
    kRatingLabel = 251,
    kFolderLabel = 252,
    kTitleLabel = 253,
    kRollLabel = 254,
    kAnyRatingText = 21300,
    kNoRatingText = 21301,
    kOnlyText = 21302,
    kOrBetterText = 21303,
};

constexpr char kStar = '\x01';
constexpr const char* kHistoryName = "TextFilterHistory";

std::string Trimmed(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Text made only of blanks ends here; substr would throw if it were given npos as its start.
    if (first == std::string::npos)
        return {};
    // Both ends are included, hence the + 1: in "  sea " the first is 2 and the last 4, so 3
    // characters are taken.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Stars(int count) {
    return std::string(static_cast<std::size_t>(count), kStar);
}

} // namespace

FilterChoices::FilterChoices(PhotoCatalog& catalog)
    : m_catalog(catalog), m_history(catalog, kHistoryName, kHistoryMaximum,
                                    StringList::Order::ByKey, StringList::Match::IgnoringCase) {
    Reset();
}

std::string FilterChoices::Prompt() {
    return LoadString(kFindPrompt);
}

bool FilterChoices::ConfirmText(const std::string& text) {
    std::string wanted = Trimmed(text);
    // The prompt is trimmed as well, so blanks around the loaded string cannot make it pass for a
    // search. The comparison minds letter case.
    if (wanted == Trimmed(Prompt()))
        wanted.clear();
    // Comes before the check for a change, so confirming the active text again still reaches the
    // history.
    if (!wanted.empty())
        m_history.Add(wanted);
    if (wanted == m_text)
        return false;
    m_text = std::move(wanted);
    return true;
}

std::vector<std::string> FilterChoices::History() {
    std::vector<std::string> texts;
    for (std::int32_t i = 0, count = m_history.Count(); i < count; ++i)
        texts.push_back(m_history.Item(i));
    return texts;
}

const std::vector<std::int32_t>& FilterChoices::RatingChoices() {
    static const std::vector<std::int32_t> choices = {
        kRatedAny,         kRatedFour,        kRatedThreeOrBetter,
        kRatedTwoOrBetter, kRatedOneOrBetter, kRatedNone,
    };
    return choices;
}

std::string FilterChoices::RatingLabel(std::int32_t choice) {
    switch (choice) {
    case kRatedFour:
        return Stars(4);
    case kRatedThreeOnly:
    case kRatedTwoOnly:
    case kRatedOneOnly:
        return Stars(kRatedOneOnly - choice + 1) + LoadString(kOnlyText);
    case kRatedNone:
        return LoadString(kNoRatingText);
    case kRatedThreeOrBetter:
    case kRatedTwoOrBetter:
    case kRatedOneOrBetter:
        // Needs the three numbers to be consecutive, with fewer stars for a higher number: choice
        // 105 gives 107 - 105 + 1 = 3 stars.
        return Stars(kRatedOneOrBetter - choice + 1) + LoadString(kOrBetterText);
    case kRatedAny:
        return LoadString(kAnyRatingText);
    default:
        return {};
    }
}

bool FilterChoices::SetRating(std::int32_t choice) {
    const auto& choices = RatingChoices();
    // The "only" ratings have labels but are not in RatingChoices, so they are refused here.
    if (choice == m_rating || std::find(choices.begin(), choices.end(), choice) == choices.end())
        return false;
    m_rating = choice;
    return true;
}

const std::vector<SortChoice>& FilterChoices::SortChoices() {
    static const std::vector<SortChoice> choices = {
        {kDateLabel, kOrderDate}, {kFolderLabel, kOrderFolder}, {kRatingLabel, kOrderRating},
        {kRollLabel, kOrderRoll}, {kTitleLabel, kOrderTitle},
    };
    return choices;
}

bool FilterChoices::SetOrder(std::int32_t order) {
    const auto& choices = SortChoices();
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [order](const SortChoice& c) { return c.order == order; });
    if (!listed || order == m_order)
        return false;
    m_order = order;
    return true;
}

void FilterChoices::Reset() {
    m_order = m_catalog.CurrentRollID() == 0 ? kOrderDate : kOrderRoll;
}

// Every setting is passed on, empty and default ones too, so a filter the user removed is also
// removed from a set that had it before.
void FilterChoices::ApplyTo(PhotoSet& set) const {
    set.SetTextFilter(m_text);
    set.SetRatingFilter(m_rating);
    set.SetFolderFilter(m_folder);
    set.SetOrder(m_order);
    set.SetDuplicatesOnly(m_duplicates);
}

} // namespace kestrova

#pragma once
// FilterChoices: what the filter bar's Find, Rated and Sort by controls and its folder
// choice have chosen, and how that narrows and orders the filmstrip's set. The bar draws
// these choices and forwards the user's picks here; the folder itself is chosen by
// FolderChooser, which reports the folder back through SetFolder.
//
// Find keeps its earlier searches in the catalog's StringList "TextFilterHistory" (at most
// 8, oldest first); confirming a text writes through to the catalog file. Everything else
// lives in the object only.
//
// Main thread only.

#include "catalog/photo_set.h"
#include "catalog/string_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class PhotoCatalog;

// One entry of the Sort by choice: the number of its label and the order it selects.
struct SortChoice {
    int textNumber = 0;
    std::int32_t order = kOrderDate;
};

class FilterChoices {
public:
    // The history holds at most this many texts.
    static constexpr std::int32_t kHistoryMaximum = 8;

    // Starts with no text, "Any rating", all folders and the order Reset picks.
    explicit FilterChoices(PhotoCatalog& catalog);

    // ---- Find
    // The prompt shown in the empty box ("Everything - or type here").
    static std::string Prompt();
    // The text that filters now; empty for none.
    const std::string& Text() const { return m_text; }
    // The user confirmed `text`. Blanks at both ends are dropped; an empty text or the
    // prompt itself removes the filter and is not kept. Any other text becomes the filter
    // and joins the history (a text already there, in any letter case, is not added
    // again). Returns whether the filter changed.
    bool ConfirmText(const std::string& text);
    // The earlier searches, oldest first.
    std::vector<std::string> History();

    // ---- Rated
    // The choices in the order the bar lists them: 108, 100, 105, 106, 107, 104.
    static const std::vector<std::int32_t>& RatingChoices();
    // The choice's label; each character with code 1 stands for one star. Empty for a
    // number that is no choice.
    static std::string RatingLabel(std::int32_t choice);
    std::int32_t Rating() const { return m_rating; }
    // False (and nothing changes) for a number that is not a listed choice or is chosen
    // already.
    bool SetRating(std::int32_t choice);

    // ---- Sort by
    // "Date", "Folder", "Rating", "Roll", "Title", in this order.
    static const std::vector<SortChoice>& SortChoices();
    std::int32_t Order() const { return m_order; }
    // False (and nothing changes) for an order that no entry selects or the order chosen
    // already.
    bool SetOrder(std::int32_t order);
    // The order of a fresh bar: "Date" while the catalog's CurrentRollID (the last import's
    // roll) is 0, that is after the first import made the only roll; "Roll" otherwise.
    // Reads the catalog.
    void Reset();
    // An import added photos: the filmstrip shows the rolls, the newest last.
    void ImportAddedPhotos() { m_order = kOrderRoll; }

    // ---- Folder
    // The folder chosen last ("" = all folders).
    const std::string& Folder() const { return m_folder; }
    // Choosing a folder ends the showing of duplicates.
    void SetFolder(const std::string& folder) {
        m_folder = folder;
        m_duplicates = false;
    }
    // ---- Duplicates: the photos whose picture another photo has too, side by side, in
    // place of a folder.
    bool Duplicates() const { return m_duplicates; }
    void ShowDuplicates() {
        m_duplicates = true;
        m_folder.clear();
    }

    // Puts the text, rating and folder filters and the order on `set`; the caller rebuilds
    // it.
    void ApplyTo(PhotoSet& set) const;

private:
    PhotoCatalog& m_catalog;
    StringList m_history;
    std::string m_text;
    std::int32_t m_rating = kRatedAny;
    std::int32_t m_order = kOrderDate;
    std::string m_folder;
    bool m_duplicates = false;
};

} // namespace kestrova

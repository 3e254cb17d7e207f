/*
 * Reconciles one set of photo metadata values with another and filters or shortens text, using
 * nothing but the arguments. Places and keywords are matched byte for byte, so a difference in
 * case makes a different value, while camera filler is matched ignoring ASCII case. The two Align
 * functions keep what still matches in its old position and fit new values in around it.
 */
#include "photo/copy_rules.h"

#include <algorithm>
#include <cctype>

namespace kestrova {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The sizes are compared first because std::equal takes its length from `a` alone and would read
// past a shorter `b`. The casts matter since tolower is undefined for negative char values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool Contains(const std::vector<std::string>& items, std::string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

// A slot left without a value in the result has no known replacement. With slots Paris, Rome,
// Paris and places Rome, Oslo, the one stale value Paris pairs with the one added place Oslo,
// giving Oslo, Rome, Oslo.
std::vector<std::optional<std::string>> AlignPlaceSlots(const std::vector<std::string>& slots,
                                                        const std::vector<std::string>& places) {
    std::vector<std::optional<std::string>> result(slots.size());
    std::vector<std::size_t> stale; // slots whose value is no place any more
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (Contains(places, slots[i]))
            result[i] = slots[i];
        else
            stale.push_back(i);
    }
    std::vector<std::string> added; // places no slot holds, each once
    for (const std::string& place : places)
        if (!Contains(slots, place) && !Contains(added, place))
            added.push_back(place);
    // Distinct stale values in order: several slots with one value (photoshop:City and
    // the city of a LocationShown) were one place.
    std::vector<std::string> staleValues;
    for (std::size_t i : stale)
        if (!Contains(staleValues, slots[i]))
            staleValues.push_back(slots[i]);
    // Pairing goes by position, so it is done only when the counts agree; with one stale value and
    // two new places nothing tells which replaced it, and the slot stays empty.
    if (!staleValues.empty() && staleValues.size() == added.size()) {
        for (std::size_t i : stale) {
            const auto at = std::find(staleValues.begin(), staleValues.end(), slots[i]);
            result[i] = added[static_cast<std::size_t>(at - staleValues.begin())];
        }
    }
    return result;
}

// A path without the separator is its own leaf, and one ending in it has an empty leaf.
std::string KeywordLeaf(std::string_view path, char separator) {
    const auto at = path.rfind(separator);
    return std::string(Trim(at == std::string_view::npos ? path : path.substr(at + 1)));
}

// With separator "|", paths "Places|Rome" and "Pets|Rex" and subjects Rome and Sea give
// "Places|Rome" and "Sea". Two paths that share a leaf are both kept.
std::vector<std::string> AlignKeywordPaths(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& subjects,
                                           char separator) {
    std::vector<std::string> result;
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
        std::string leaf = KeywordLeaf(path, separator);
        if (!Contains(subjects, leaf))
            continue;
        result.push_back(path);
        leaves.push_back(std::move(leaf));
    }
    for (const std::string& subject : subjects) {
        if (!Contains(leaves, subject)) {
            // A separator inside the subject would make it a path of several levels.
            std::string top = subject;
            std::replace(top.begin(), top.end(), separator, ' ');
            result.push_back(top);
            // Records the subject as given, not the altered `top`, so that a repeat of it is
            // recognised and not added twice.
            leaves.push_back(subject);
        }
    }
    return result;
}

// Counts above 4 are treated as 4, so 5 stars agree with rating 4; zero or negative counts agree
// only with rating 0.
bool StarsMean(long stars, int rating) {
    if (stars <= 0)
        return rating == 0;
    return std::min(stars, 4L) == rating;
}

bool IsCameraFiller(std::string_view text, std::string_view make, std::string_view model) {
    // What cameras write into ImageDescription and UserComment unasked.
    static constexpr std::string_view kFillers[] = {
        "OLYMPUS DIGITAL CAMERA",
        "SONY DSC",
        "MINOLTA DIGITAL CAMERA",
        "KONICA MINOLTA DIGITAL CAMERA",
        "DIGITAL CAMERA",
        "Exif_JPEG_PICTURE",
        "SAMSUNG DIGITAL CAMERA",
        "PENTAX DIGITAL CAMERA",
        "KODAK DIGITAL CAMERA",
        "DCIM",
        "Default",
        "Camera",
    };
    // Blank text counts as filler. The whole trimmed text must match, so "Camera on the beach" is
    // kept.
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty())
        return true;
    for (std::string_view filler : kFillers)
        if (SameIgnoringCase(trimmed, filler))
            return true;
    const std::string_view trimmedMake = Trim(make);
    const std::string_view trimmedModel = Trim(model);
    return (!trimmedMake.empty() && SameIgnoringCase(trimmed, trimmedMake)) ||
           (!trimmedModel.empty() && SameIgnoringCase(trimmed, trimmedModel));
}

std::string CutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    // text[end] is the first byte left out, and it exists because the text is longer than `bytes`.
    // Cutting "aé" (61 C3 A9) to 2 bytes finds A9 there, steps back to C3 and returns "a".
    std::size_t end = bytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace kestrova

#pragma once
// How the copies of one field that other programs keep in a photo file (in the XMP packet,
// in IPTC-IIM, in Exif) are brought in line with the catalog's value, the Metadata
// Working Group's guidance (MWG 2.0) where it speaks: every copy the file holds ends up
// saying what the card says, a copy that already means it is left as it is (five stars
// stay five for a rating of four), and a copy of a field the user emptied goes.
//
// Pure rules on values; no file, no toolkit. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Place copies ("slots": a location, city, state or country property of one source) as
// the file has them, in the order the import reads them, against the catalog's places.
// A slot whose value is still a place stays. The slots whose values are no longer places
// are the places the user renamed when their number is the number of new places (items
// that no slot holds): each takes the new place in the same order. Otherwise they go.
// Returns each slot's new value, nothing for a slot that goes.
std::vector<std::optional<std::string>> AlignPlaceSlots(const std::vector<std::string>& slots,
                                                        const std::vector<std::string>& places);

// Hierarchical keywords ("Places|Spain|Seville" with `separator` '|', digiKam's
// "Places/Spain/Seville" with '/') against the catalog's subjects: a path whose leaf is
// still a subject stays; one whose leaf is not goes; a subject that is the leaf of no path
// is added as a path of its own, at the top. Order kept, new paths after the old ones.
std::vector<std::string> AlignKeywordPaths(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& subjects,
                                           char separator);

// The last level of a hierarchical keyword, blanks trimmed.
std::string KeywordLeaf(std::string_view path, char separator);

// Whether a star rating of another program (xmp:Rating, Exif 0x4746: 0-5, 5 the highest)
// means the catalog's `rating` (0-4, 4 the highest): 5 and 4 both mean 4; 0 and below
// mean none.
bool StarsMean(long stars, int rating);

// Whether a caption copy is a camera's filler rather than anything a person wrote:
// blanks only, or a text cameras put there on their own ("OLYMPUS DIGITAL CAMERA",
// "SONY DSC", ...), or the camera's own make or model.
bool IsCameraFiller(std::string_view text, std::string_view make = {}, std::string_view model = {});

// The longest start of `text` of at most `bytes` bytes that ends on a whole UTF-8
// character: IPTC-IIM datasets have such limits (64 for a keyword, 2000 for a caption).
std::string CutUtf8(std::string_view text, std::size_t bytes);

} // namespace kestrova

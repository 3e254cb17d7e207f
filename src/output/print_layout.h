#pragma once
// The ten fixed print layouts and the user's print options. Lengths are hundredths of an
// inch; the engine turns them into printer pixels (length x dpi / 100, truncated).

#include <array>
#include <cstdint>

namespace kestrova {

enum class LayoutKind : int {
    PrintSize = 1,      // cells of a print size (4x6, 5x7, 8x10)
    PerPage = 2,        // a fixed number of photos sharing the page
    ThumbnailSheet = 3, // one-inch cells, small labels
    AllOnOnePage = 4,   // every photo on one page in 2:3 cells as large as they fit
};

// Which labels go under each photo (bits, combinable).
enum LabelBits : unsigned {
    kLabelNone = 0,
    kLabelTitle = 1,
    kLabelCaption = 2,
    kLabelDate = 4,
};
using LabelSet = unsigned;

struct PrintLayout {
    int row;          // position in the layout list, 0 to 9
    const char* name; // the name the layout list shows
    LayoutKind kind;
    int photosPerPage; // PerPage only, else 0
    int width;         // hundredths of an inch (a proportion for AllOnOnePage)
    int height;
    int gap; // hundredths of an inch between cells
};

inline constexpr int kLayoutCount = 10;

// The layouts in the order the dialog lists them.
const std::array<PrintLayout, kLayoutCount>& PrintLayouts();
// Row `row` of the table; row 0 for a row outside 0..9.
const PrintLayout& PrintLayoutAt(int row);
// The row whose name equals `name` exactly; -1 when none.
int FindPrintLayout(const char* name);

// The largest number of copies a print accepts: more would only ever be a typing slip, and
// it keeps every page count within int.
inline constexpr int kMaxCopies = 9999;

struct PrintOptions {
    int copies = 1;        // each photo printed this many times, 1 to kMaxCopies
    bool fillPage = false; // "Fill each page with the same photo"
    bool rotate = true;    // "Rotate the photo"
    bool crop = true;      // "Crop the photo"
    LabelSet labels = kLabelNone;

    // Storing 0 (or a negative number) stores 1; more than kMaxCopies stores kMaxCopies.
    void SetCopies(long long value);
};

// What the engine uses for a layout kind: ThumbnailSheet and AllOnOnePage print every
// photo once without filling pages; ThumbnailSheet never rotates nor crops; AllOnOnePage
// has no labels.
PrintOptions EffectiveOptions(const PrintOptions& options, LayoutKind kind);

} // namespace kestrova

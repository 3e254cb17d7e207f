/*
 * Holds the fixed table of layouts, finds rows in it by number or exact name, and limits the copy
 * count. EffectiveOptions overrides what a layout kind rules out on a copy, so the user's own
 * choices survive a change of layout.
 */
#include "output/print_layout.h"

#include <cstring>

namespace kestrova {

const std::array<PrintLayout, kLayoutCount>& PrintLayouts() {
    // Each entry's row must equal its position: PrintLayoutAt indexes by position, while
    // FindPrintLayout returns the stored row.
    static const std::array<PrintLayout, kLayoutCount> layouts = {{
        {0, "4x6 prints", LayoutKind::PrintSize, 0, 400, 600, 10},
        {1, "5x7 prints", LayoutKind::PrintSize, 0, 500, 700, 10},
        {2, "8x10 prints", LayoutKind::PrintSize, 0, 800, 1000, 10},
        {3, "1 per page", LayoutKind::PerPage, 1, 0, 0, 10},
        {4, "2 per page", LayoutKind::PerPage, 2, 0, 0, 10},
        {5, "4 per page", LayoutKind::PerPage, 4, 0, 0, 10},
        {6, "6 per page", LayoutKind::PerPage, 6, 0, 0, 10},
        {7, "8 per page", LayoutKind::PerPage, 8, 0, 0, 10},
        {8, "All on one page", LayoutKind::AllOnOnePage, 0, 3, 2, 5},
        {9, "Thumbnails", LayoutKind::ThumbnailSheet, 0, 100, 100, 5},
    }};
    return layouts;
}

const PrintLayout& PrintLayoutAt(int row) {
    if (row < 0 || row >= kLayoutCount)
        row = 0;
    return PrintLayouts()[static_cast<std::size_t>(row)];
}

int FindPrintLayout(const char* name) {
    for (const PrintLayout& layout : PrintLayouts()) {
        if (std::strcmp(layout.name, name) == 0)
            return layout.row;
    }
    return -1;
}

void PrintOptions::SetCopies(long long value) {
    // Both limits apply before the cast, so 5000000000 becomes 9999 instead of being cut to fit an
    // int.
    if (value < 1)
        value = 1;
    if (value > kMaxCopies)
        value = kMaxCopies;
    copies = static_cast<int>(value);
}

PrintOptions EffectiveOptions(const PrintOptions& options, LayoutKind kind) {
    PrintOptions effective = options;
    if (kind == LayoutKind::ThumbnailSheet || kind == LayoutKind::AllOnOnePage) {
        effective.copies = 1;
        effective.fillPage = false;
    }
    // Runs after the shared overrides, so a thumbnail sheet keeps only the labels from the user's
    // options.
    if (kind == LayoutKind::ThumbnailSheet) {
        effective.rotate = false;
        effective.crop = false;
    }
    if (kind == LayoutKind::AllOnOnePage)
        effective.labels = kLabelNone;
    return effective;
}

} // namespace kestrova

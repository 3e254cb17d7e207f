#pragma once
// The settings a printer prints with: paper and orientation, plus the resolution the
// printer draws at. Copied whole, never shared. The field mask says which fields the
// program has set, the way a driver's settings record does.

#include <QPageSize>

namespace kestrova {

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

struct PrinterSettingsBlock {
    static constexpr unsigned kOrientationField = 1;
    static constexpr unsigned kPaperSizeField = 2;

    unsigned fields = 0;
    int orientation = kPortrait; // kPortrait or kLandscape (another value: unknown)
    int paperSize = 0;           // the paper's number in the printer's paper list
    QPageSize paper;             // the paper itself; invalid = the printer's default paper
    int resolution = 0;          // dots per inch; 0 = the printer's own default

    bool IsLandscape() const { return orientation == kLandscape; }
    // A copy with the orientation forced (and its field bit set).
    PrinterSettingsBlock WithOrientation(int value) const {
        PrinterSettingsBlock copy = *this;
        copy.orientation = value;
        copy.fields |= kOrientationField;
        return copy;
    }
};

} // namespace kestrova

#pragma once
// The page a printer offers for one settings block, in printer pixels. Page coordinates
// have their origin at the top left of the printable area.

namespace kestrova {

struct PageMetrics {
    int width = 0;          // printable width W
    int height = 0;         // printable height H
    int dpiX = 0;           // pixels per inch across
    int dpiY = 0;           // pixels per inch down
    int physicalWidth = 0;  // PW: the whole sheet
    int physicalHeight = 0; // PH
    int offsetX = 0;        // where the printable area starts on the sheet
    int offsetY = 0;

    friend bool operator==(const PageMetrics&, const PageMetrics&) = default;
};

// The same sheet turned a quarter: sides, resolutions and offsets exchanged.
inline PageMetrics Turned(const PageMetrics& m) {
    return PageMetrics{m.height,         m.width,         m.dpiY,    m.dpiX,
                       m.physicalHeight, m.physicalWidth, m.offsetY, m.offsetX};
}

} // namespace kestrova

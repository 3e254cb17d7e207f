#pragma once
// The program's fonts. The windows name "Arial" (the cell, label and message fonts) and
// "SmallFonts" (the small label font); on Linux these are Liberation Sans, which has
// Arial's metrics, and a small sans, so that texts take the widths the layouts expect.

namespace kestrova {

// Maps the names the windows use to installed fonts. Called once, after the application
// object exists and before any window is made.
void InstallProgramFonts();

} // namespace kestrova

#pragma once
// Brand texts: "%1" … "%6" in resource texts replaced by the product name, version and
// related values.

#include <string>

namespace kestrova {

// Replaces every "%1", then every "%2", … then every "%6" in `text`. An empty text is
// returned unchanged.
std::string ExpandBrandText(const std::string& text);

// The string table's text `number`, expanded. Empty when the table has no such text.
std::string LoadBrandText(int number);

// Removable-media ("Active Disk") mode changes %1; set once at start-up.
void SetRemovableMediaMode(bool on);
bool RemovableMediaMode();

} // namespace kestrova

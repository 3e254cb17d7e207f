// Compiled by the build's own tests with the include view of a lower layer: it must fail,
// since the platform layer may not see the app layer above it.
#include "app/brand_text.h"

int main() {
    return kestrova::ExpandBrandText("%1").empty() ? 1 : 0;
}

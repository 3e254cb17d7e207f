// Compiled by the build's own tests with the include view of the import layer: it must
// fail, since the windows' rules sit above the core.
#include "window_models/strip_geometry.h"

int main() {
    return 0;
}

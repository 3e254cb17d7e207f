// Compiled by the build's own tests with the include view of the windows' rules: it must
// fail, since those rules hold no widget.
#include "ui/input_events.h"

int main() {
    return 0;
}

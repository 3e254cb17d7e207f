// kestrova: the desktop program's entry point.

#include "app/brand_text.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::cout << kestrova::ExpandBrandText("%1 %2") << "\n";
            return 0;
        }
    }
    return 0;
}

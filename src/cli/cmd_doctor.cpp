#include "cli/commands.h"

#include <stdexcept>

namespace kestrova::cli {

int RunDoctor(CliArgs&) {
    throw std::runtime_error("not ready");
}

} // namespace kestrova::cli

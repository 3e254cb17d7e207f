#pragma once
// The children the desktop program builds its main window from.

#include "ui/main_window/program_window.h"

namespace kestrova {

MainWindowParts ProgramParts();

// The search progress window of imports started after start-up (the folder choice, a
// second start's request), over the active window.
std::function<std::unique_ptr<ImportProgress>(bool showAtOnce)>
ProgramSearchProgress(ProgramSession& session);

} // namespace kestrova

#pragma once
// The children the desktop program builds its main window from: the real windows where
// they exist, the stand-ins of stand_ins.h for the rest.

#include "ui/main_window/program_window.h"

namespace kestrova {

MainWindowParts ProgramParts();

// The search progress window of imports started after start-up (the folder choice, a
// second start's request), over the active window.
std::function<std::unique_ptr<ImportProgress>(bool showAtOnce)>
ProgramSearchProgress(ProgramSession& session);

} // namespace kestrova

#pragma once
// How core code shows a message to the user: OK, or OK and Cancel. The desktop program
// implements it with the program's message box; the command-line tool with a prompt on
// the terminal; tests with a scripted double that records the texts it was shown.

#include <string>

namespace kestrova {

class MessageDialog {
public:
    virtual ~MessageDialog() = default;
    // Shows `text` (already brand-expanded) and waits for the user. Returns true when OK
    // was chosen. Blocks the calling thread.
    virtual bool Show(const std::string& text, bool withCancel) = 0;
};

} // namespace kestrova

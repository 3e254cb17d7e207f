#pragma once
// Asking for a password on the terminal: the prompt on stderr, the answer typed without
// echo (the terminal's settings put back on every way out, Ctrl-C too); when stdin is not
// a terminal, its first line is the password, for scripts and tests. Blocks on stdin.

#include <string>

namespace kestrova::cli {

// One line of stdin without its line end; false at end of input.
bool ReadLine(std::string& line);
// False at end of input or when the terminal cannot be set.
bool ReadPassword(const std::string& prompt, std::string& password);

} // namespace kestrova::cli

#pragma once
// Starting another program: an argument vector, never a shell, so that no text handed over
// (an address, a path, a subject) can become a command. The one place that spawns and
// reaps child processes.

#include <string>
#include <vector>

namespace kestrova {

// How a program that was waited for ended.
struct ProgramEnd {
    int startError = 0; // errno of a failed start (the program missing, not executable)
    int waitError = 0;  // errno when the child could not be waited for
    int signal = 0;     // the signal that ended it, 0 when it exited
    int exitCode = 0;   // its exit status when it exited
    bool Succeeded() const {
        return startError == 0 && waitError == 0 && signal == 0 && exitCode == 0;
    }
};

// Runs `arguments[0]` with the rest as its arguments and waits for it. A name without a
// slash is looked up in PATH.
ProgramEnd RunProgramAndWait(const std::vector<std::string>& arguments);

// The same with "NAME=VALUE" entries added to (or replacing) the environment the child gets
// (the caller's own environment is not changed: a secret handed to the child this way is
// seen by no other program of the user), and what the child writes on its standard error
// kept in `errors` (at most 64 KiB; standard output and input are /dev/null).
ProgramEnd RunProgramAndWait(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, std::string& errors);

// Starts the program and returns at once; the child is reaped when it ends, by a thread of
// its own (an opener such as xdg-open may live as long as the browser it started). Returns
// 0, or the errno of a failed start.
int StartProgram(const std::vector<std::string>& arguments);

} // namespace kestrova

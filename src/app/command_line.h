#pragma once
// The program's command line: "/import:FOLDER" asks to import a folder, "/view:PHOTO" to
// view a photo. Used at start-up and when a second instance hands its command line over.

#include <string>

namespace kestrova {

enum class CommandLineKind { None, ImportFolder, ViewPhoto };

struct CommandLineRequest {
    CommandLineKind kind = CommandLineKind::None;
    // The folder or photo path, without white space at either end; quotes are kept.
    std::string text;

    bool operator==(const CommandLineRequest&) const = default;
};

// Finds "/import:" (case counts) anywhere in `commandLine`, else "/view:"; the request's
// text is everything after the keyword, further words and other keywords included, with
// white space (by the C library's classification) removed from both ends. Without either
// keyword there is no request. Never fails.
CommandLineRequest ParseCommandLine(const std::string& commandLine);

// The command line as one text, the way the original platform handed it over: the
// arguments after the program's name joined by single blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// The command line this process hands on: JoinCommandLine's text, except that a plain
// path without either keyword becomes a request for it, made absolute against the current
// folder (a second instance's current folder is not the first's): a folder is an import
// request ("/import:FOLDER"), anything else a view request ("/view:PHOTO"). Of several
// plain arguments, the joined text is the path when it names something, else the first
// argument when it does (a file manager hands every chosen file over). Reads the file
// system for those tests.
std::string CommandLineFromArguments(int argc, const char* const* argv);

// "none", "import" or "view", for logs and the programs' plain text output.
const char* CommandLineKindName(CommandLineKind kind);

} // namespace kestrova

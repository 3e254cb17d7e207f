#pragma once
// The diagnostic log "debug.log": written only when the preference "EnableLogging" is set
// (read once, at the first message of the run). Each message is one open-append-close of
// the whole text, so the file is complete even after a crash. Thread-safe: messages come
// from the main thread and from worker threads. Never throws; a file that cannot be
// opened is skipped silently.

#include <string>

namespace kestrova {

// Formats printf-style (no length limit) and passes the result to WriteLogText.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends `text` unchanged when logging is enabled.
void WriteLogText(const std::string& text);

// The log file's path: $KESTROVA_LOG_DIR/debug.log when that variable is set (tests,
// support sessions); else beside the program, or in the user data folder when the
// program's folder cannot be written (an installed program). In removable-media mode
// always beside the program.
std::string DiagnosticLogPath();

// Forgets the enabled state read at the first message, so that the next message reads the
// preference again. For tests, which simulate several runs in one process.
void ResetDiagnosticLogForTesting();

} // namespace kestrova

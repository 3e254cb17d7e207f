#pragma once
// The commands of kestrova-cli. Each command is one function over its arguments; the
// table in command_table.cpp lists them for dispatch and --help.
//
// Exit status: 0 success, 1 failure (with a one-line message naming the file and the
// reason on stderr), 2 bad usage.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Thrown for bad usage: reported with the command's usage line, exit 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the command name. Options are taken out as they are read; what
// remains are the positional arguments.
class CliArgs {
public:
    explicit CliArgs(std::vector<std::string> args) : m_args(std::move(args)) {}

    // "--name VALUE" (or "--name=VALUE"); the last one wins. Throws UsageError when the
    // value is missing.
    std::optional<std::string> TakeOption(const std::string& name);
    // Every "--name VALUE", in order.
    std::vector<std::string> TakeOptions(const std::string& name);
    // "--name" present.
    bool TakeFlag(const std::string& name);
    // The remaining arguments; throws UsageError for a leftover "--option".
    std::vector<std::string> Positionals() const;
    // Exactly `count` positionals, else UsageError.
    std::vector<std::string> ExactPositionals(std::size_t count) const;

private:
    std::vector<std::string> m_args;
};

// A text as one field of tab-separated output: a backslash becomes "\\", a tab "\t" and a
// line break "\n", so that every record stays one line of fields (file names may hold all
// three). Other bytes pass unchanged.
std::string TabField(const std::string& text);

struct CliCommand {
    const char* name;
    const char* usage;   // e.g. "catalog [--catalog DIR]"
    const char* summary; // one line for --help
    int (*run)(CliArgs& args);
};

const std::vector<CliCommand>& CliCommands();

} // namespace kestrova::cli

/*
 * Splits a command's arguments by repeated passes over one list: each Take call removes what it
 * matched and keeps the rest in order. Positionals rejects leftover options, so a command must
 * take its options and flags before it asks for positionals. TabField stands apart and escapes
 * text for output.
 */
#include "cli/cli_command.h"

namespace kestrova::cli {

std::optional<std::string> CliArgs::TakeOption(const std::string& name) {
    std::optional<std::string> value;
    for (const std::string& v : TakeOptions(name))
        value = v;
    return value;
}

std::vector<std::string> CliArgs::TakeOptions(const std::string& name) {
    std::vector<std::string> values;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < m_args.size(); ++i) {
        const std::string& arg = m_args[i];
        if (arg == name) {
            if (i + 1 >= m_args.size())
                throw UsageError(name + " needs a value");
            // The next word is the value whatever it looks like: "--to --yes" yields "--yes".
            values.push_back(m_args[++i]);
        } else if (arg.rfind(name + "=", 0) == 0) {
            values.push_back(arg.substr(name.size() + 1));
        } else {
            rest.push_back(arg);
        }
    }
    // A missing value throws before this point, leaving the list unchanged.
    m_args = std::move(rest);
    return values;
}

bool CliArgs::TakeFlag(const std::string& name) {
    bool found = false;
    std::vector<std::string> rest;
    for (const std::string& arg : m_args) {
        if (arg == name)
            found = true;
        else
            rest.push_back(arg);
    }
    m_args = std::move(rest);
    return found;
}

std::vector<std::string> CliArgs::Positionals() const {
    for (const std::string& arg : m_args) {
        // A bare "--" and words like "-x" pass as positionals; "--yes=1" is rejected, since
        // TakeFlag matches whole words only.
        if (arg.size() > 2 && arg.rfind("--", 0) == 0)
            throw UsageError("unknown option " + arg);
    }
    return m_args;
}

std::vector<std::string> CliArgs::ExactPositionals(std::size_t count) const {
    std::vector<std::string> values = Positionals();
    if (values.size() != count)
        throw UsageError("expected " + std::to_string(count) + " argument(s), got " +
                         std::to_string(values.size()));
    return values;
}

std::string TabField(const std::string& text) {
    std::string field;
    field.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Without this case, a backslash followed by "t" would read the same as an escaped tab.
        case '\\':
            field += "\\\\";
            break;
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        default:
            field += c;
        }
    }
    return field;
}

} // namespace kestrova::cli

/*
 * Turns the process's arguments into one request text and reads such a text back.
 * CommandLineFromArguments leaves a text that already holds a keyword alone; otherwise it makes
 * the path absolute and puts in front the keyword that ParseCommandLine looks for.
 */
#include "app/command_line.h"

#include "platform/trim_text.h"
#include <cctype>
#include <filesystem>

namespace kestrova {
namespace {

std::string TrimSpace(const std::string& text) {
    return std::string(TrimWhiteSpace(text));
}

} // namespace

CommandLineRequest ParseCommandLine(const std::string& commandLine) {
    static const std::pair<const char*, CommandLineKind> keywords[] = {
        {"/import:", CommandLineKind::ImportFolder},
        {"/view:", CommandLineKind::ViewPhoto},
    };
    // The table's order decides, not the position in the text: "/view:a /import:b" gives an import
    // of "b".
    for (const auto& [keyword, kind] : keywords) {
        const std::string word = keyword;
        const std::size_t at = commandLine.find(word);
        if (at != std::string::npos)
            return {kind, TrimSpace(commandLine.substr(at + word.size()))};
    }
    return {};
}

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

std::string CommandLineFromArguments(int argc, const char* const* argv) {
    const std::string line = JoinCommandLine(argc, argv);
    if (ParseCommandLine(line).kind != CommandLineKind::None)
        return line;
    std::string path = TrimSpace(line);
    if (path.empty())
        return line;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return line;
    // Several arguments: a path that a shell split at its blanks when they name something
    // together, else the first of several files or folders a file manager handed over
    // (one photo is shown, one folder imported).
    if (argc > 2 && !std::filesystem::exists(absolute, error)) {
        std::filesystem::path first = std::filesystem::absolute(TrimSpace(argv[1]), error);
        if (!error && std::filesystem::exists(first, error))
            absolute = std::move(first);
    }
    // Normalising works on the text alone, so "/a/b/../c" becomes "/a/c" without consulting the
    // file system.
    std::string text = absolute.lexically_normal().string();
    // The normal form keeps a trailing slash: "/photos/" becomes "/photos" here, while the root
    // "/" stays because one character must remain.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // When the path cannot be examined this is false, so a path that does not exist becomes a view
    // request.
    const bool folder = std::filesystem::is_directory(absolute, error);
    return (folder ? "/import:" : "/view:") + text;
}

const char* CommandLineKindName(CommandLineKind kind) {
    switch (kind) {
    case CommandLineKind::ImportFolder:
        return "import";
    case CommandLineKind::ViewPhoto:
        return "view";
    case CommandLineKind::None:
        break;
    }
    return "none";
}

} // namespace kestrova

#include "app/diagnostic_log.h"

#include "app/brand_text.h"
#include "app/preference_store.h"
#include "platform/atomic_file.h"
#include "platform/durable_file.h"
#include "platform/special_folders.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

constexpr const char* kLogName = "debug.log";

std::mutex g_mutex;
std::optional<bool> g_enabled; // guarded by g_mutex

bool Enabled() {
    if (!g_enabled) {
        // Before start-up has made the store nothing can be known yet; ask again later
        // rather than keep "off" for the whole run.
        if (!ProcessPreferenceStore())
            return false;
        g_enabled = Preferences().ReadBool("EnableLogging");
    }
    return *g_enabled;
}

} // namespace

std::string DiagnosticLogPath() {
    if (const char* folder = std::getenv("KESTROVA_LOG_DIR"); folder && *folder)
        return std::string(folder) + "/" + kLogName;
    const std::string programFolder = ProgramFolder();
    // On removable media the log stays on the medium whatever happens: nothing may be
    // written to the computer the program runs on.
    if (RemovableMediaMode() || access(programFolder.c_str(), W_OK) == 0)
        return programFolder + "/" + kLogName;
    return UserDataFolder() + "/" + kLogName;
}

void WriteLogText(const std::string& text) {
    std::lock_guard lock(g_mutex);
    if (!Enabled())
        return;
    const std::string path = DiagnosticLogPath();
    const auto slash = path.rfind('/');
    std::string ignored;
    if (slash != std::string::npos && slash > 0)
        MakeFolders(path.substr(0, slash), ignored);
    try {
        AppendToFile(path, text);
    } catch (const DurableWriteError&) {
        // A log that cannot be written must never stop the work it describes.
    }
}

void WriteLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (size > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(size));
    }
    va_end(args);
    if (!text.empty())
        WriteLogText(text);
}

void ResetDiagnosticLogForTesting() {
    std::lock_guard lock(g_mutex);
    g_enabled.reset();
}

} // namespace kestrova

/*
 * Sends an address out of the program by one of three ways: the mail component, a browser command
 * or the desktop. OpenLink lets PlanLink sort the address, then calls the matching function in
 * m_ways; a function that is not set counts as a failed way. DesktopWays supplies the real
 * functions, with DefaultBrowserCommand as the source of the browser's command line.
 */
#include "ui/main_window/link_opener.h"

#include "window_models/program_window_model.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kestrova {

LinkOpener::Ways LinkOpener::DesktopWays(std::function<bool(const std::string&)> openMail) {
    Ways ways;
    // The arguments go over as a list, so one with spaces stays whole: {"viewer", "-n", "a b"}
    // starts "viewer" with two arguments. True means that the program started, not that it showed
    // the page.
    ways.startProgram = [](const std::vector<std::string>& arguments) {
        if (arguments.empty())
            return false;
        QStringList rest;
        for (std::size_t i = 1; i < arguments.size(); ++i)
            rest << QString::fromStdString(arguments[i]);
        return QProcess::startDetached(QString::fromStdString(arguments[0]), rest);
    };
    ways.openWithDesktop = [](const std::string& address) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    ways.browserCommand = DefaultBrowserCommand;
    ways.openMail = std::move(openMail);
    return ways;
}

std::vector<std::string> LinkOpener::DefaultBrowserCommand(const std::string& address) {
    QProcess settings;
    settings.start("xdg-settings", {"get", "default-web-browser"});
    // Blocks for at most three seconds. A missing tool, a timeout or a failing exit gives an empty
    // list, as does each later step that fails, and OpenLink then turns to the desktop.
    if (!settings.waitForFinished(3000) || settings.exitStatus() != QProcess::NormalExit ||
        settings.exitCode() != 0)
        return {};
    const QString id = QString::fromUtf8(settings.readAllStandardOutput()).trimmed();
    // A desktop entry's id is a plain file name; anything else is not looked up.
    if (id.isEmpty() || id.contains('/') || !id.endsWith(".desktop"))
        return {};
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id,
                                                QStandardPaths::LocateFile);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 256 KiB, which bounds the work whatever the file's size.
    const QByteArray text = file.read(256 * 1024);
    const std::optional<std::string> exec =
        DesktopEntryExec(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!exec)
        return {};
    return BrowserArguments(*exec, address);
}

bool LinkOpener::OpenLink(const std::string& address, bool newWindow) {
    const LinkPlan plan = PlanLink(address);
    switch (plan.way) {
    case LinkPlan::Way::Refused:
        return false;
    case LinkPlan::Way::Mail:
        return m_ways.openMail && m_ways.openMail(plan.address);
    case LinkPlan::Way::Browser:
        break;
    }
    // Only an empty command falls through to the desktop; once there is a command, the result of
    // starting it is the answer.
    if (newWindow && m_ways.browserCommand && m_ways.startProgram) {
        const std::vector<std::string> command = m_ways.browserCommand(plan.address);
        if (!command.empty())
            return m_ways.startProgram(command);
    }
    return m_ways.openWithDesktop && m_ways.openWithDesktop(plan.address);
}

bool LinkOpener::Open(const std::string& url) {
    return IsWebAddress(url) && OpenLink(url, true);
}

} // namespace kestrova

#pragma once
// The new-version dialog of the update check, and the short wait of a check the user
// asked for: a small window with "Stop" while the event loop keeps every window painting.
//
// GUI thread only; both block in a nested event loop until answered.

#include "net/update_check.h"

#include <QDialog>

namespace kestrova {

class NewVersionDialog final : public UpdateDialog {
public:
    explicit NewVersionDialog(QWidget* parent) : m_parent(parent) {}
    // Caption the product name; "Update now", "Remind me later", and "More info" when
    // asked for. Closing counts as "Remind me later".
    Choice Show(const std::string& title, const std::string& message, bool withMoreInfo) override;

private:
    QWidget* m_parent;
};

enum class UpdateWaitEnd { kEnded, kTimedOut, kStopped };

// Waits up to `waitMs` for the worker of `check`, showing "Stop" (object name
// "UpdateWait"). Returns as soon as the worker has ended, the time is up, or the user
// stopped the wait.
UpdateWaitEnd WaitForUpdateCheck(UpdateCheck& check, int waitMs, QWidget* parent);

} // namespace kestrova

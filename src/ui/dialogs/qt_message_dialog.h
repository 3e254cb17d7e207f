#pragma once
// QtMessageDialog ("MessageDialog"): the program's own message box. The caption is the
// product's name, the buttons OK, or OK and Cancel; Enter chooses OK and Escape Cancel (OK
// when there is no Cancel, since then the box only informs).
//
// Show() runs a modal event loop on the GUI thread and blocks until a button is chosen;
// called from another thread it hands the question to the GUI thread and waits there.
// While the box is up it shows the normal arrow cursor, even when the caller has put up
// the wait cursor.

#include "app/message_dialog.h"

#include <QPointer>
#include <QWidget>

namespace kestrova {

class QtMessageDialog final : public MessageDialog {
public:
    // The box is owned by `owner` when it is shown (by its nearest shown ancestor while it
    // is hidden) and otherwise by the active window.
    explicit QtMessageDialog(QWidget* owner = nullptr) : m_owner(owner) {}

    bool Show(const std::string& text, bool withCancel) override;

private:
    bool ShowHere(const std::string& text, bool withCancel);
    QWidget* ParentForBox() const;

    QPointer<QWidget> m_owner;
};

} // namespace kestrova

#pragma once
// The program's message box on a plain QMessageBox: OK, or OK and Cancel, captioned with
// the product name. Stands in until the program's own message dialog is there.
//
// GUI thread only; blocks in a nested event loop.

#include "app/message_dialog.h"

class QWidget;

namespace kestrova {

class MessageBoxDialog final : public MessageDialog {
public:
    explicit MessageBoxDialog(QWidget* owner = nullptr) : m_owner(owner) {}
    void SetOwner(QWidget* owner) { m_owner = owner; }
    bool Show(const std::string& text, bool withCancel) override;

private:
    QWidget* m_owner;
};

} // namespace kestrova

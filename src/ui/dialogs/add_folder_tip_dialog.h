#pragma once
// The adding-folders tip: how to add folders to the search, a picture of the folder
// finder's choice, and "Don't show this message again". However it is closed ("OK" or
// Esc), the box is stored into the preference "DontShowAddFolderTip".
//
// GUI thread only; writes the process-wide preference store when closed.

#include <QDialog>

class QCheckBox;

namespace kestrova {

class AddFolderTipDialog final : public QDialog {
public:
    explicit AddFolderTipDialog(QWidget* parent = nullptr);
    bool DontShowAgain() const;
    void done(int result) override;

private:
    QCheckBox* m_dontShow = nullptr;
};

} // namespace kestrova

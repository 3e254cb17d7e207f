#pragma once
// The Information dialog (Help button, F1): the product and its version, the legal notice,
// and six entries, each a button with a line that says what it does. The entries' actions
// belong to the main window; the dialog reports them and stays open, "Close" closes it.
//
// GUI thread only.

#include <QDialog>

#include <functional>

class QPushButton;

namespace kestrova {

class InformationDialog final : public QDialog {
public:
    enum class Entry { Help, Promotions, Support, TellAFriend, Privacy, Close };

    InformationDialog(std::function<void(Entry)> act, QWidget* parent = nullptr);
    QPushButton* EntryButton(Entry entry) const;

private:
    std::function<void(Entry)> m_act;
    QPushButton* m_buttons[6] = {};
};

} // namespace kestrova

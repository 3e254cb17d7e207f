#pragma once
// The Information dialog (Help button, F1): the product and its version, the legal notice,
// and eight entries, each a button with a line that says what it does (right after Help,
// the check for a newer version, whose line is command 10035's tooltip; before Close, where
// the catalog lives: this computer or a server). The entries' actions
// belong to the main window; the dialog reports them and stays open, "Close" closes it.
//
// GUI thread only.

#include <QDialog>

#include <functional>

class QPushButton;

namespace kestrova {

class InformationDialog final : public QDialog {
public:
    enum class Entry {
        Help,
        CheckForUpdates,
        Promotions,
        Support,
        TellAFriend,
        Privacy,
        LibraryOnServer,
        Close
    };
    static constexpr int kEntries = 8;

    InformationDialog(std::function<void(Entry)> act, QWidget* parent = nullptr);
    QPushButton* EntryButton(Entry entry) const;

private:
    std::function<void(Entry)> m_act;
    QPushButton* m_buttons[kEntries] = {};
};

} // namespace kestrova

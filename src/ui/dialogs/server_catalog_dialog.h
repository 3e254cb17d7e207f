#pragma once
// ServerCatalogDialog ("ServerCatalogDialog"): where the desktop program's catalog lives. The
// server's address (postgresql://USER@HOST/DATABASE, with sslmode and libpq's other
// parameters), Test (connects and says what is there), "Switch to This Server" and "Use This
// Computer's Catalog" (each takes effect at the next start), and Close. The line under the
// address says what the last button found; the rules are window_models/server_choice.h.
// The dialog has no password field: the password lives in ~/.pgpass, never in the
// preferences.
//
// GUI thread only; Test and Switch block on the server for at most its connect time-out
// (the wait cursor shows meanwhile).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

class ServerCatalogDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ServerCatalogDialog(QWidget* parent = nullptr);

    QLineEdit* Address() const { return m_address; }
    QLabel* Answer() const { return m_answer; }
    QPushButton* TestButton() const { return m_test; }
    QPushButton* SwitchButton() const { return m_switch; }
    QPushButton* LocalButton() const { return m_local; }

private:
    void Show(bool ok, const std::string& text);

    QLineEdit* m_address = nullptr;
    QLabel* m_answer = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_switch = nullptr;
    QPushButton* m_local = nullptr;
};

} // namespace kestrova

#pragma once
// LoginDialog ("LoginDialog"): the print service's login. Its title line, the explanation,
// the "User name" and "Password" fields, the sign-up text with the service's logo, and
// "Join dotPhoto" (opens the sign-up page; the dialog stays), "Login" and "Cancel". The
// user name starts with what the caller gives (the preference "Login"); the focus goes
// to the first empty field. The dialog stores nothing: the caller keeps the user name, and
// the password lives only in the field until TakePassword() moves it out and empties the
// field.
//
// GUI thread only.

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kestrova {

class LoginDialog final : public QDialog {
    Q_OBJECT
public:
    LoginDialog(const std::string& userName, std::function<void()> join, QWidget* parent = nullptr);
    ~LoginDialog() override;

    std::string UserName() const;
    // The typed password; the field is emptied.
    std::string TakePassword();

    QLineEdit* UserNameField() const { return m_user; }
    QLineEdit* PasswordField() const { return m_password; }
    QPushButton* JoinButton() const { return m_join; }
    QPushButton* LoginButton() const { return m_login; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_joinPage;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_join = nullptr;
    QPushButton* m_login = nullptr;
};

} // namespace kestrova

#include "ui/dialogs/server_catalog_dialog.h"

#include "ui/wait_cursor.h"
#include "window_models/server_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

ServerCatalogDialog::ServerCatalogDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ServerCatalogDialog");
    setWindowTitle("Library on a Server");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel("Several computers can share one library when its catalog is on a "
                             "PostgreSQL server. The password is read from ~/.pgpass.",
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* label = new QLabel("Server's address:", this);
    layout->addWidget(label);
    m_address = new QLineEdit(this);
    m_address->setObjectName("ServerAddress");
    m_address->setPlaceholderText("postgresql://anna@nas/photos?sslmode=require");
    m_address->setText(QString::fromStdString(ServerChoice::KeptAddress()));
    label->setBuddy(m_address);
    layout->addWidget(m_address);
    m_answer = new QLabel(this);
    m_answer->setObjectName("ServerAnswer");
    m_answer->setWordWrap(true);
    m_answer->setTextFormat(Qt::PlainText);
    m_answer->setMinimumHeight(m_answer->fontMetrics().lineSpacing() * 3);
    layout->addWidget(m_answer);

    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton("&Test", this);
    m_switch = new QPushButton("&Switch to This Server", this);
    m_local = new QPushButton("Use This &Computer's Catalog", this);
    auto* close = new QPushButton("Close", this);
    for (QPushButton* button : {m_test, m_switch, m_local, close}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    m_test->setObjectName("ServerTest");
    m_switch->setObjectName("ServerSwitch");
    m_local->setObjectName("ServerUseLocal");
    layout->addLayout(buttons);

    connect(m_test, &QPushButton::clicked, this, [this] {
        WaitCursor wait;
        const ServerChoiceAnswer answer = ServerChoice::Test(m_address->text().toStdString());
        Show(answer.ok, answer.text);
    });
    connect(m_switch, &QPushButton::clicked, this, [this] {
        WaitCursor wait;
        const ServerChoiceAnswer answer = ServerChoice::Switch(m_address->text().toStdString());
        if (answer.ok)
            m_address->setText(QString::fromStdString(ServerChoice::KeptAddress()));
        Show(answer.ok, answer.text);
    });
    connect(m_local, &QPushButton::clicked, this, [this] {
        const ServerChoiceAnswer answer = ServerChoice::UseThisComputer();
        Show(answer.ok, answer.text);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, sizeHint().height());
}

void ServerCatalogDialog::Show(bool ok, const std::string& text) {
    m_answer->setProperty("ok", ok);
    m_answer->setText(QString::fromStdString(text));
}

} // namespace kestrova

/*
 * Builds a form around one address line and hands each decision to ServerChoice. Test and Switch
 * pass the typed text on, the third button goes back to this computer, and each of the three puts
 * its ServerChoiceAnswer into the label under the address through Show. The dialog keeps no state
 * besides its widgets, and the calls run directly in the click handlers.
 */
#include "ui/dialogs/server_catalog_dialog.h"

#include "app/string_table.h"
#include "ui/label_text.h"
#include "ui/wait_cursor.h"
#include "window_models/server_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// print_strings.h defines another kTitleText in the enclosing namespace, so including it here
// would make the name ambiguous.
constexpr int kTitleText = 23402;
constexpr int kIntroText = 23403;
constexpr int kAddressLabel = 23404;
constexpr int kTestLabel = 23405;
constexpr int kSwitchLabel = 23406;
constexpr int kThisComputerLabel = 23407;
constexpr int kCloseLabel = 21412;

} // namespace

ServerCatalogDialog::ServerCatalogDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ServerCatalogDialog");
    setWindowTitle(Text(LoadString(kTitleText)));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(Text(LoadString(kIntroText)), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* label = new QLabel(Text(LoadString(kAddressLabel)), this);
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
    // Plain text keeps Qt from reading angle brackets or ampersands in an answer as markup.
    m_answer->setTextFormat(Qt::PlainText);
    // Room for three lines is held from the start, so a short answer does not move the buttons.
    m_answer->setMinimumHeight(m_answer->fontMetrics().lineSpacing() * 3);
    layout->addWidget(m_answer);

    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton(LabelText(LoadString(kTestLabel)), this);
    m_switch = new QPushButton(LabelText(LoadString(kSwitchLabel)), this);
    m_local = new QPushButton(LabelText(LoadString(kThisComputerLabel)), this);
    auto* close = new QPushButton(LabelText(LoadString(kCloseLabel)), this);
    for (QPushButton* button : {m_test, m_switch, m_local, close}) {
        // Push buttons in a QDialog are auto-default; left so, Enter in the address line would
        // press one of them.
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
        // After a successful switch the line shows the address as kept; after a failure the typed
        // text stays for correction.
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
    // The outcome is also kept as a property, so it can be read without interpreting the text.
    m_answer->setProperty("ok", ok);
    m_answer->setText(QString::fromStdString(text));
}

} // namespace kestrova

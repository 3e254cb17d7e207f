/*
 * Lays out the print service's login and hands the typed values to the caller. The constructor
 * builds the fields and connects the buttons: Login and Cancel only end the dialog with accept or
 * reject, while Join runs the caller's function and leaves it open. After the dialog has ended the
 * caller reads UserName() and calls TakePassword(), which empties the password field. The logo is
 * painted by a small widget of its own, so it needs no image resource.
 */
#include "ui/dialogs/login_dialog.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/dialogs/print_strings.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

QString Text(int number) {
    return QString::fromStdString(LoadString(number));
}

// The print service's logo as the program draws it: three prints fanned out, the top one
// showing a sun over hills.
class ServiceLogo final : public QWidget {
public:
    explicit ServiceLogo(QWidget* parent) : QWidget(parent) {
        setObjectName("ServiceLogo");
        setFixedSize(88, 72);
    }

protected:
    // Works in the widget's fixed 88 by 72 area and paints from back to front, so the upright-most
    // print, the white one, ends up on top of the two light ones.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF print(22, 14, 48, 38);
        const auto drawPrint = [&](double angle, const QColor& fill) {
            painter.save();
            // Turns the print about its own centre, (46, 33), rather than about the widget's
            // corner; save and restore keep one print's angle from adding to the next.
            painter.translate(print.center());
            painter.rotate(angle);
            painter.translate(-print.center());
            painter.setPen(QPen(ProgramPalette::Text(), 1.5));
            painter.setBrush(fill);
            painter.drawRect(print);
            painter.restore();
        };
        drawPrint(-14, ProgramPalette::Light());
        drawPrint(-6, ProgramPalette::Light());
        drawPrint(4, Qt::white);
        // The same 4 degree turn as the top print, so that the picture lies squarely inside its
        // frame. It is not undone, as everything painted from here on belongs to that print.
        painter.translate(print.center());
        painter.rotate(4);
        painter.translate(-print.center());
        // A 4 pixel border leaves a picture from (26, 18) to (66, 48). The sun is then centred at
        // (56, 26), and the hills run from (26, 48) over (48, 40) to (66, 44) and back along the
        // bottom edge.
        const QRectF picture = print.adjusted(4, 4, -4, -4);
        painter.fillRect(picture, ProgramPalette::Slate());
        painter.setPen(Qt::NoPen);
        painter.setBrush(ProgramPalette::Accent());
        painter.drawEllipse(QPointF(picture.right() - 10, picture.top() + 8), 5, 5);
        QPainterPath hills;
        hills.moveTo(picture.left(), picture.bottom());
        hills.quadTo(picture.left() + 12, picture.top() + 12, picture.left() + 22,
                     picture.bottom() - 8);
        hills.quadTo(picture.left() + 30, picture.top() + 16, picture.right(),
                     picture.bottom() - 4);
        hills.lineTo(picture.right(), picture.bottom());
        hills.closeSubpath();
        painter.setBrush(ProgramPalette::Light());
        painter.drawPath(hills);
    }
};

// Without word wrap a long explanation would stay on one line and force the dialog to that width.
QLabel* Wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

LoginDialog::LoginDialog(const std::string& userName, std::function<void()> join, QWidget* parent)
    : QDialog(parent), m_joinPage(std::move(join)) {
    setObjectName("LoginDialog");
    setWindowTitle(QString::fromStdString(LoadBrandText(kMessageCaption)));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(Text(kLoginTitleText), this);
    title->setObjectName("LoginTitle");
    QFont font = title->font();
    font.setBold(true);
    // Relative to the dialog's own font: 9 points become 11.25.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(Wrapped(Text(kLoginExplanationText), this));

    auto* fields = new QGridLayout;
    m_user = new QLineEdit(QString::fromStdString(userName), this);
    m_user->setObjectName("UserName");
    m_password = new QLineEdit(this);
    m_password->setObjectName("Password");
    m_password->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(Text(kUserNameText), this);
    userLabel->setBuddy(m_user);
    auto* passwordLabel = new QLabel(Text(kPasswordText), this);
    passwordLabel->setBuddy(m_password);
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(m_user, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(m_password, 1, 1);
    layout->addLayout(fields);

    auto* joinLine = new QHBoxLayout;
    joinLine->addWidget(new ServiceLogo(this), 0, Qt::AlignTop);
    joinLine->addWidget(Wrapped(Text(kJoinExplanationText), this), 1);
    m_join = new QPushButton(LabelText(Text(kJoinButtonText)), this);
    m_join->setObjectName("JoinButton");
    // With auto-default on, Enter while this button has the focus would open the sign-up page
    // instead of logging in.
    m_join->setAutoDefault(false);
    joinLine->addWidget(m_join, 0, Qt::AlignVCenter);
    layout->addLayout(joinLine);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_login = new QPushButton(LabelText(Text(kLoginButtonText)), this);
    m_login->setObjectName("LoginButton");
    m_login->setDefault(true);
    auto* cancel = new QPushButton(LabelText(Text(kCancelText)), this);
    cancel->setObjectName("CancelButton");
    cancel->setAutoDefault(false);
    buttons->addWidget(m_login);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_join, &QPushButton::clicked, this, [this] {
        if (m_joinPage)
            m_joinPage();
    });
    connect(m_login, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Covers the ways out on which nobody called TakePassword(). The field is a child widget, which Qt
// deletes only after this body has run, so it can still be used here.
LoginDialog::~LoginDialog() {
    m_password->clear();
}

std::string LoginDialog::UserName() const {
    return m_user->text().toStdString();
}

// The text is copied out as UTF-8 before the field is cleared, so a second call returns an empty
// string unless something was typed in between.
std::string LoginDialog::TakePassword() {
    std::string password = m_password->text().toStdString();
    m_password->clear();
    return password;
}

// Done on showing rather than in the constructor, so that the choice follows what the user name
// field holds each time the dialog appears.
void LoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_user->text().isEmpty())
        m_user->setFocus(Qt::OtherFocusReason);
    else
        m_password->setFocus(Qt::OtherFocusReason);
}

} // namespace kestrova

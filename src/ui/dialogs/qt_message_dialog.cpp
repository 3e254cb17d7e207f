/*
 * Builds a new message box for each question and runs it modally on the GUI thread. Show picks the
 * thread: a call on the GUI thread goes straight to ShowHere, a call from elsewhere is posted to
 * it and waits for the answer. ShowHere asks ParentForBox for a window to sit on, lays out the
 * text and buttons, and turns the dialog's result into true or false. Without an application
 * object there is no box and the answer is false.
 */
#include "ui/dialogs/qt_message_dialog.h"
#include "net/event_wait.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace kestrova {
namespace {} // namespace

bool QtMessageDialog::Show(const std::string& text, bool withCancel) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread())
        return ShowHere(text, withCancel);
    bool chosen = false;
    // The lambda may capture by reference because the blocking connection holds this thread until
    // it has run. Used on the GUI thread itself it would deadlock, hence the direct call above.
    QMetaObject::invokeMethod(
        app, [&] { chosen = ShowHere(text, withCancel); }, Qt::BlockingQueuedConnection);
    return chosen;
}

// m_owner reads as null once the owner has been destroyed; the walk is then skipped and the active
// window, if there is one, serves.
QWidget* QtMessageDialog::ParentForBox() const {
    for (QWidget* widget = m_owner; widget; widget = widget->parentWidget())
        if (widget->isVisible())
            return widget->window();
    return QApplication::activeWindow();
}

bool QtMessageDialog::ShowHere(const std::string& text, bool withCancel) {
    QDialog box(ParentForBox());
    box.setObjectName("MessageDialog");
    box.setWindowTitle(QString::fromStdString(LoadBrandText(kMessageCaption)));
    box.setWindowModality(Qt::ApplicationModal);

    auto* message = new QLabel(QString::fromStdString(text), &box);
    message->setObjectName("MessageText");
    // Plain text keeps a message with angle brackets from being read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumWidth(320);
    message->setMaximumWidth(520);

    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* ok = buttons->addButton(QString::fromStdString(LoadString(kOkText)),
                                         QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    if (withCancel) {
        QPushButton* cancel = buttons->addButton(QString::fromStdString(LoadString(kCancelText)),
                                                 QDialogButtonBox::RejectRole);
        cancel->setObjectName("CancelButton");
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(message);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A question asked while a network wait drops input must still be answerable.
    box.setProperty(kTakesInputDuringWaits, true);
    const ArrowCursor arrow;
    ok->setFocus();
    const int result = box.exec();
    // Without Cancel the box only informs: however it was closed, the answer is OK.
    return !withCancel || result == QDialog::Accepted;
}

} // namespace kestrova

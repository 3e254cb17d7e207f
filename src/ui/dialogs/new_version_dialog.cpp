/*
 * Runs two modal dialogs for the update check: one offers the new version, the other waits for the
 * check's worker within a time limit. Each lives on the stack and keeps its answer in a local
 * variable that the handlers set by reference before they close the dialog. The wait polls from a
 * timer inside the dialog's event loop, so the window keeps responding.
 */
#include "ui/dialogs/new_version_dialog.h"
#include "net/event_wait.h"

#include "app/brand_text.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {
namespace {

QString Brand(int number) {
    return QString::fromStdString(LoadBrandText(number));
}

} // namespace

UpdateDialog::Choice NewVersionDialog::Show(const std::string& title, const std::string& message,
                                            bool withMoreInfo) {
    QDialog dialog(m_parent);
    dialog.setObjectName("NewVersionDialog");
    dialog.setProperty(kTakesInputDuringWaits, true);
    dialog.setWindowTitle(Brand(5097));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QString::fromStdString(title), &dialog);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    // The message comes from the server: shown as plain text, never as markup.
    auto* text = new QLabel(&dialog);
    text->setTextFormat(Qt::PlainText);
    text->setText(QString::fromStdString(message));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&dialog);
    Choice choice = Choice::kRemindLater;
    // ActionRole buttons don't close a dialog by themselves, so each gets its own handler. All of
    // them accept, and `choice` tells them apart. `result` is captured by value, as the parameter
    // is gone when the click comes.
    const auto add = [&](int textNumber, const char* name, Choice result) {
        QPushButton* button = buttons->addButton(Brand(textNumber), QDialogButtonBox::ActionRole);
        button->setObjectName(name);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &choice, result] {
            choice = result;
            dialog.accept();
        });
    };
    add(21433, "UpdateNow", Choice::kUpdateNow);
    add(21434, "RemindLater", Choice::kRemindLater);
    if (withMoreInfo)
        add(21435, "MoreInfo", Choice::kMoreInfo);
    layout->addWidget(buttons);
    // Esc or closing the window rejects the dialog, which counts as being reminded later.
    if (dialog.exec() != QDialog::Accepted)
        return Choice::kRemindLater;
    return choice;
}

UpdateWaitEnd WaitForUpdateCheck(UpdateCheck& check, int waitMs, QWidget* parent) {
    // No dialog appears when the worker has already ended.
    if (check.WaitForWorker(0))
        return UpdateWaitEnd::kEnded;
    QDialog dialog(parent);
    dialog.setObjectName("UpdateWait");
    dialog.setWindowTitle(Brand(5097));
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(Brand(21436), &dialog));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* stop = buttons->addButton(Brand(21437), QDialogButtonBox::RejectRole);
    stop->setObjectName("Stop");
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Stop and Esc reject the dialog without touching `end`, so this value stands for both.
    UpdateWaitEnd end = UpdateWaitEnd::kStopped;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        // Asks with a wait of 0 to keep the event loop running; an end just after one poll is
        // noticed about 50 ms later.
        if (check.WaitForWorker(0)) {
            end = UpdateWaitEnd::kEnded;
            dialog.accept();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &dialog, [&] {
        end = UpdateWaitEnd::kTimedOut;
        dialog.accept();
    });
    // Both timers fire only once exec() runs the event loop. Whichever handler closes the dialog
    // first settles `end`, and running out of time does not itself ask the check to stop.
    poll.start();
    deadline.start(waitMs);
    dialog.exec();
    return end;
}

} // namespace kestrova

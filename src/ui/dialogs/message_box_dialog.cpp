/*
 * Makes a fresh modal QMessageBox for each call and reduces the button pressed to a bool.
 */
#include "ui/dialogs/message_box_dialog.h"

#include "app/brand_text.h"

#include <QMessageBox>

namespace kestrova {

bool MessageBoxDialog::Show(const std::string& text, bool withCancel) {
    QMessageBox box(m_owner);
    box.setWindowTitle(QString::fromStdString(LoadBrandText(5097)));
    // Otherwise Qt guesses the format, and text with tags could show as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Esc counts as Cancel, or as OK when that is the only button.
    return box.exec() == QMessageBox::Ok;
}

} // namespace kestrova

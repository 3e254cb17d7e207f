/*
 * Builds a tip window from brand texts, a small painted picture and a check box, and saves the
 * state of that box as it closes. The constructor stacks the widgets from top to bottom and gives
 * the labels and the box one set of colours. OK and Esc both end in done, which writes the
 * preference before QDialog closes the window.
 */
#include "ui/dialogs/add_folder_tip_dialog.h"

#include "app/brand_text.h"
#include "app/preference_store.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

QString Brand(int number) {
    return QString::fromStdString(LoadBrandText(number));
}

// A folder with a plus sign: the folder finder's "Add folder to list...".
class AddFolderPicture final : public QWidget {
public:
    // The size is fixed because paintEvent draws at absolute coordinates, which a smaller widget
    // would clip.
    explicit AddFolderPicture(QWidget* parent) : QWidget(parent) { setFixedSize(96, 72); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath folder;
        folder.moveTo(8, 18);
        folder.lineTo(34, 18);
        folder.lineTo(40, 24);
        folder.lineTo(80, 24);
        folder.lineTo(80, 64);
        folder.lineTo(8, 64);
        folder.closeSubpath();
        painter.setPen(QPen(ProgramPalette::Text(), 2));
        painter.setBrush(ProgramPalette::Slate());
        painter.drawPath(folder);
        // Painted after the folder so that the disc covers its top right corner. A radius of 14
        // around (76, 22) spans x 62 to 90 and y 8 to 36, inside the 96 by 72 widget.
        painter.setBrush(ProgramPalette::Accent());
        painter.drawEllipse(QPointF(76, 22), 14, 14);
        // Each arm reaches 8 from the disc's centre and the round cap adds 2, so the plus stays
        // within the radius of 14.
        painter.setPen(QPen(ProgramPalette::Light(), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(76, 14), QPointF(76, 30));
        painter.drawLine(QPointF(68, 22), QPointF(84, 22));
    }
};

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

AddFolderTipDialog::AddFolderTipDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("AddFolderTip");
    setWindowTitle(Brand(5097));
    // White text on the tip's grey.
    QPalette colours = palette();
    // The same palette is handed to the labels and the check box at the end; the button box is
    // left out and does not get it there.
    colours.setColor(QPalette::Window, QColor(161, 163, 165));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(Brand(21420), this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(WrappedLabel(Brand(21421), this));
    layout->addWidget(WrappedLabel(Brand(21422), this));
    layout->addWidget(new AddFolderPicture(this), 0, Qt::AlignHCenter);
    layout->addWidget(WrappedLabel(Brand(21423), this));
    m_dontShow = new QCheckBox(LabelText(Brand(kDontShowAgainText)), this);
    m_dontShow->setObjectName("DontShowAgain");
    layout->addWidget(m_dontShow);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Brand(kOkText), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    // Labels and the box keep the palette they were made with: give them the tip's colours.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel*>(child) != nullptr || child == m_dontShow)
            child->setPalette(colours);
}

bool AddFolderTipDialog::DontShowAgain() const {
    return m_dontShow->isChecked();
}

// QDialog's accept() and reject() both come through here, so a tick counts even when the tip is
// dismissed with Esc. A clear box is written too, as false.
void AddFolderTipDialog::done(int result) {
    Preferences().WriteBool("DontShowAddFolderTip", DontShowAgain());
    QDialog::done(result);
}

} // namespace kestrova

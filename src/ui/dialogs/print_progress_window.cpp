#include "ui/dialogs/print_progress_window.h"

#include "ui/input_events.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "ui/progress/progress_art.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace kestrova {

PrintProgressWindow::PrintProgressWindow(QWidget* owner)
    // No Qt parent: the main window is not this window's to disable or repaint; the owner
    // is only its transient parent.
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_owner(owner) {
    setObjectName("PrintProgressWindow");
    setWindowIcon(ProgramIcon());
    setFixedSize(300, 120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    m_text = new QLabel(this);
    m_text->setObjectName("PrintingText");
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    layout->addStretch();
    m_stop = new QPushButton(this);
    m_stop->setObjectName("StopPrinting");
    m_stop->setMinimumWidth(120);
    layout->addWidget(m_stop, 0, Qt::AlignHCenter);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_stopPressed = true; });
}

PrintProgressWindow::~PrintProgressWindow() {
    EndFiltering();
}

void PrintProgressWindow::Show(const std::string& title, const std::string& text,
                               const std::string& button) {
    setWindowTitle(QString::fromStdString(title));
    m_text->setText(QString::fromStdString(text));
    m_stop->setText(LabelText(button));
    m_stopPressed = false;
    if (m_owner) {
        const QRect area = m_owner->window()->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
        winId();
        if (QWindow* own = windowHandle())
            own->setTransientParent(m_owner->window()->windowHandle());
    }
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    show();
    raise();
    activateWindow();
    repaint();
}

bool PrintProgressWindow::ProcessEvents(int milliseconds) {
    // Events are handled while waiting, so a click on Stop or a repaint is not held back
    // for the whole interval; the loop ends early when Stop is pressed.
    QEventLoop loop;
    QTimer::singleShot(std::max(0, milliseconds), &loop, &QEventLoop::quit);
    const QMetaObject::Connection stop =
        connect(m_stop, &QPushButton::clicked, &loop, &QEventLoop::quit);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!m_stopPressed && milliseconds > 0)
        loop.exec();
    disconnect(stop);
    return m_stopPressed;
}

void PrintProgressWindow::Close() {
    EndFiltering();
    hide();
}

void PrintProgressWindow::EndFiltering() {
    if (!m_filtering)
        return;
    m_filtering = false;
    qApp->removeEventFilter(this);
}

bool PrintProgressWindow::IsOwnInput(QObject* receiver) const {
    if (receiver->isWindowType())
        return true; // it goes on to a widget, and is judged there
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget)
        return false;
    return IsInWindowOrItsQuestion(widget, this);
}

bool PrintProgressWindow::eventFilter(QObject* watched, QEvent* event) {
    if (IsUserInputEvent(event->type()))
        return !IsOwnInput(watched);
    if (event->type() == QEvent::Close && event->spontaneous() && watched != this)
        return !IsOwnInput(watched);
    return false;
}

void PrintProgressWindow::closeEvent(QCloseEvent* event) {
    // The title bar's button is not a way to stop: only "Stop printing" is.
    if (m_filtering)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void PrintProgressWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ProgramPalette::Light());
    painter.fillRect(QRect(0, 0, width(), 4), ProgramPalette::Slate());
}

} // namespace kestrova

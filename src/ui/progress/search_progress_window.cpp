/*
 * Shows the progress of a photo search that runs on the window's own thread, and keeps the program
 * responsive meanwhile. The search reports through SetTotal and Step, which repaint what changed,
 * let waiting events through and return false once the user has asked to stop. From construction
 * until Stop or destruction an application-wide event filter holds back input meant for other
 * windows, and a wait cursor is set. Cancelling only sets a flag, so the search ends when it next
 * looks at a returned value or at IsCancelled.
 */
#include "ui/progress/search_progress_window.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "app/version_info.h"
#include "catalog/asset_ref.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"
#include "output/borrowed_image.h"
#include "ui/dialogs/qt_message_dialog.h"
#include "ui/input_events.h"
#include "ui/label_text.h"
#include "ui/progress/progress_art.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace kestrova {
namespace {

constexpr int kTitleText = 5093;     // "%1 - Searching for new photos"
constexpr int kSearchingText = 2007; // "%1 is searching for new photos..."
constexpr int kFoundText = 2008;     // "%d photos found.  Please wait while ..."
constexpr int kStopText = 363;       // "Stop Searching"
constexpr int kBrandName = 5097;     // "%1"
constexpr int kVersionLine = 21100;  // "Version %2"

constexpr QSize kSlotSize{64, 48};
// 64 for the slot and 7 for the gap: slots start at x = 25, 96, 167 and so on.
constexpr int kSlotStep = 71;
const QColor kBarFill{128, 128, 255};
const QColor kEmptySlot{240, 240, 240};

// The thumbnail of `photo` as the window shows it; null when there is none.
QImage CachedThumbnail(ThumbnailCache& cache, const AssetRef& photo) {
    try {
        const std::unique_ptr<PhotoImage> picture = cache.Get(photo.AssetID());
        if (!picture)
            return {};
        // The copy owns its pixels, which matters because picture is destroyed on return.
        return BorrowedImage(picture->View()).copy();
    } catch (const std::exception&) {
        return {}; // a thumbnail is only shown; the import goes on without it
    }
}

QFont LabelFont(int pixelSize) {
    QFont font("Liberation Sans");
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QSize SearchProgressWindow::WindowSize(Form form) {
    return form == Form::Splash ? QSize(400, 330) : QSize(400, 160);
}

QRect SearchProgressWindow::BarRect(Form form) {
    const int top = Top(form);
    // Both corners are inclusive, which makes the bar 348 wide and 19 high.
    return QRect(QPoint(25, top + 25), QPoint(372, top + 43));
}

QRect SearchProgressWindow::SlotRect(Form form, int slot) {
    return QRect(QPoint(25 + kSlotStep * slot, Top(form) + 62), kSlotSize);
}

QRegion SearchProgressWindow::Outline(QSize size) {
    // How far each of the outermost rows is drawn in, from the edge inwards; this rounds the
    // corners. At width 400 the first row covers 386 pixels, from x = 7.
    static constexpr int kInsets[] = {7, 5, 4, 3, 2, 1};
    constexpr int kRows = static_cast<int>(std::size(kInsets));
    const int width = size.width();
    const int height = size.height();
    // The full-width middle part; max keeps its height from going negative in a window lower than
    // twelve rows.
    QRegion region(0, kRows, width, std::max(0, height - 2 * kRows));
    for (int row = 0; row < kRows && row < height; ++row) {
        const int inset = kInsets[row];
        region += QRect(inset, row, width - 2 * inset, 1);
        region += QRect(inset, height - 1 - row, width - 2 * inset, 1);
    }
    return region;
}

SearchProgressWindow::SearchProgressWindow(Form form, QWidget* owner)
    // No Qt parent: the caller owns the window and may end it after its owner; the owner
    // is the window's transient parent instead, which keeps it above the owner.
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_form(form), m_owner(owner) {
    setObjectName("SearchProgressWindow");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString::fromStdString(LoadBrandText(kTitleText)));
    setWindowIcon(ProgramIcon());
    setFixedSize(WindowSize(form));
    setMask(Outline(size()));
    setFocusPolicy(Qt::StrongFocus);
    // Only this window's painting shows; nothing beneath it needs to be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_stop = new QPushButton(LabelText(LoadString(kStopText)), this);
    m_stop->setObjectName("StopSearching");
    // The window keeps the keyboard: every key counts (Escape stops, others take it back),
    // so the button must not take the focus and turn Space into a click.
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_stop->setGeometry(135, Top(form) + 120, 130, 26);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_cancelled = true; });

    // Installed on the application, the filter sees events for every object of this thread before
    // they are delivered. EndWork must undo this and the cursor and the count below.
    qApp->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_working = true;
    ++s_working;
}

SearchProgressWindow::~SearchProgressWindow() {
    EndWork();
}

// Runs from both Stop and the destructor; m_working lets only the first call act, so the count and
// the cursor stack are not unwound twice.
void SearchProgressWindow::EndWork() {
    if (!m_working)
        return;
    m_working = false;
    --s_working;
    qApp->removeEventFilter(this);
    // Override cursors form a stack: the arrow, if set, lies on top of the wait cursor and comes
    // off first.
    if (m_arrowCursor)
        QGuiApplication::restoreOverrideCursor();
    m_arrowCursor = false;
    QGuiApplication::restoreOverrideCursor();
}

void SearchProgressWindow::enterEvent(QEnterEvent* event) {
    // The pointer is an arrow over this window, where the button can be clicked. The flag allows
    // one push at a time, to match the single pop in leaveEvent or EndWork.
    if (m_working && !m_arrowCursor) {
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        m_arrowCursor = true;
    }
    QWidget::enterEvent(event);
}

void SearchProgressWindow::leaveEvent(QEvent* event) {
    if (m_arrowCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_arrowCursor = false;
    }
    QWidget::leaveEvent(event);
}

bool SearchProgressWindow::SetTotal(std::int32_t count) {
    // After Stop a late report must not bring the window back; it still gets the user's answer.
    if (m_stopped)
        return !m_cancelled;
    ShowIfHidden();
    m_total = count;
    repaint(BarRect(m_form));
    Pump(false);
    return !m_cancelled;
}

bool SearchProgressWindow::Step(std::int32_t index, bool withThumbnail, const AssetRef& photo) {
    if (m_stopped)
        return !m_cancelled;
    ShowIfHidden();
    m_index = index;
    QRegion changed(BarRect(m_form));
    // A photo without a thumbnail leaves the slots as they are and does not use up a turn.
    if (withThumbnail && m_cache && photo.IsValid()) {
        QImage thumbnail = CachedThumbnail(*m_cache, photo);
        if (!thumbnail.isNull()) {
            m_thumbnails[static_cast<std::size_t>(m_nextSlot)] = std::move(thumbnail);
            changed += SlotRect(m_form, m_nextSlot);
            // The slots are filled in a ring: after the last one the first, now the oldest, is
            // replaced.
            m_nextSlot = (m_nextSlot + 1) % static_cast<int>(m_thumbnails.size());
        }
    }
    // repaint draws at once, whereas update would wait for events to be processed, and Pump may
    // skip that this time.
    repaint(changed);
    Pump(false);
    return !m_cancelled;
}

bool SearchProgressWindow::IsCancelled() const {
    // Events may be processed only on the window's own thread; a call from another thread just
    // reads the flag.
    if (QThread::currentThread() == thread())
        const_cast<SearchProgressWindow*>(this)->Pump(false);
    return m_cancelled;
}

MessageDialog* SearchProgressWindow::Owner() {
    // Made on first need and kept for later questions, with this window as its parent.
    if (!m_messages)
        m_messages = std::make_unique<QtMessageDialog>(this);
    return m_messages.get();
}

void SearchProgressWindow::ShowNow() {
    if (m_stopped)
        return;
    Centre();
    if (m_owner) {
        // The owner's handle may be null, which simply leaves this window without a transient
        // parent.
        winId(); // makes the native window, so that it can have a transient parent
        if (QWindow* own = windowHandle())
            own->setTransientParent(m_owner->window()->windowHandle());
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // The search is about to go on without returning to the event loop, so the window is painted
    // now and its events are let through regardless of the interval.
    repaint();
    Pump(true);
}

void SearchProgressWindow::Stop() {
    // Set before anything else, so that nothing reached from here on can show the window again.
    m_stopped = true;
    hide();
    EndWork();
}

void SearchProgressWindow::ShowIfHidden() {
    if (!isVisible())
        ShowNow();
}

void SearchProgressWindow::Centre() {
    QRect area;
    // A visible owner gives the place; otherwise the free area of its screen, or of the primary
    // one, does. With no screen at all the window stays where it is.
    if (m_owner && m_owner->isVisible()) {
        area = m_owner->frameGeometry();
    } else {
        QScreen* screen = m_owner ? m_owner->screen() : QGuiApplication::primaryScreen();
        if (screen)
            area = screen->availableGeometry();
    }
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void SearchProgressWindow::Pump(bool now) {
    // Shared by all windows of the thread, so that a handler run by one window's pump cannot start
    // a nested one through another.
    static thread_local bool pumping = false;
    if (pumping)
        return; // an event handler reached here from inside our own processing
    // Steps may come far faster than events need handling. The timer is invalid before the first
    // pump, which therefore always runs.
    if (!now && m_sincePump.isValid() && m_sincePump.elapsed() < kPumpInterval.count())
        return;
    pumping = true;
    // Restarted before the events are handled, so the interval is counted from one start to the
    // next.
    m_sincePump.restart();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pumping = false;
}

bool SearchProgressWindow::IsOwnInput(QObject* receiver) const {
    if (receiver->isWindowType())
        return true; // the event goes on to a widget, and is judged there
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget) {
        // Shortcuts go to actions and shortcut objects: they belong to the active window.
        const QWidget* active = QApplication::activeWindow();
        // With no active window the shortcut is held back. The recursion goes one level deep, as
        // the active window is a widget.
        return active && IsOwnInput(const_cast<QWidget*>(active));
    }
    return IsInWindowOrItsQuestion(widget, this);
}

bool SearchProgressWindow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true from the filter swallows the event.
    if (IsUserInputEvent(event->type()))
        return !IsOwnInput(watched);
    // Closing another window (its title bar's button) is input too.
    if (event->type() == QEvent::Close && event->spontaneous() && watched != this)
        return !IsOwnInput(watched);
    return false;
}

void SearchProgressWindow::keyPressEvent(QKeyEvent* event) {
    // The last key decides: any key but Escape also takes back a click on the button, as long as
    // the search has not yet read the flag.
    m_cancelled = event->key() == Qt::Key_Escape;
    event->accept();
}

QPixmap SearchProgressWindow::Background() const {
    // Painted once and kept, since each step repaints part of the window.
    if (m_background.isNull())
        m_background = m_form == Form::Splash ? PaintSplashPicture(size(), devicePixelRatioF())
                                              : PaintPlainPanel(size(), devicePixelRatioF());
    return m_background;
}

void SearchProgressWindow::PaintBar(QPainter& painter) const {
    const QRect bar = BarRect(m_form);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // A 1-wide pen draws one pixel beyond the rectangle's right and bottom, so the rectangle is
    // made smaller to keep the frame inside the bar.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inner = bar.adjusted(1, 1, -1, -1);
    painter.fillRect(inner, Qt::white);
    std::string text;
    // Until a total and a first index are known there is no share to show, and the division below
    // would have no valid divisor.
    if (m_total >= 1 && m_index >= 0) {
        // The index counts from 0, hence the + 1: index 49 of 200 fills 346 * 50 / 200 = 86
        // pixels. The 64-bit product cannot overflow for large counts, and min holds the fill
        // within the bar if the index passes the total.
        const qint64 filled = std::min<qint64>(inner.width(), static_cast<qint64>(inner.width()) *
                                                                  (m_index + 1) / m_total);
        painter.fillRect(QRect(inner.topLeft(), QSize(static_cast<int>(filled), inner.height())),
                         kBarFill);
        text = LoadBrandText(kFoundText);
        // Replaced by hand, so a translated text without the mark is shown as it is.
        if (const std::size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(m_total));
    } else {
        text = LoadBrandText(kSearchingText);
    }
    // The text must fit in the bar whatever the language: smaller type when it does not.
    const QString label = QString::fromStdString(text);
    int pixels = 11;
    // Stops at 7 pixels even if the label is still too wide.
    while (pixels > 7 && QFontMetrics(LabelFont(pixels)).horizontalAdvance(label) > inner.width())
        --pixels;
    painter.setFont(LabelFont(pixels));
    painter.setPen(QColor(0x1E, 0x24, 0x30));
    painter.drawText(inner, Qt::AlignCenter, label);
}

void SearchProgressWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The window is marked opaque, so the background must cover every pixel before anything else
    // is drawn.
    painter.drawPixmap(0, 0, Background());
    if (m_form == Form::Splash) {
        painter.setPen(SplashTextColour());
        painter.setFont(LabelFont(13));
        const QFontMetrics metrics(painter.font());
        const int line = metrics.lineSpacing();
        const QString copyright = QString::fromStdString(
            VersionInfo::Lookup("LegalCopyright") + " " + VersionInfo::Lookup("LegalTrademarks"));
        painter.drawText(QRect(25, 105, 350, line), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(LoadBrandText(kBrandName)));
        painter.drawText(QRect(25, 105 + line, 350, line), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(LoadBrandText(kVersionLine)));
        painter.setFont(LabelFont(11));
        painter.drawText(
            QRect(25, 105 + 2 * line, 350, 2 * QFontMetrics(LabelFont(11)).lineSpacing()),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, copyright);
    }
    PaintBar(painter);
    for (int slot = 0; slot < static_cast<int>(m_thumbnails.size()); ++slot) {
        const QRect box = SlotRect(m_form, slot);
        painter.fillRect(box, kEmptySlot);
        const QImage& thumbnail = m_thumbnails[static_cast<std::size_t>(slot)];
        if (thumbnail.isNull())
            continue;
        // Fits the thumbnail into the slot, enlarging small ones too: 120 x 80 becomes 64 x 42 and
        // sits 3 pixels below the slot's top.
        const QSize fitted = thumbnail.size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.x() + (box.width() - fitted.width()) / 2,
                           box.y() + (box.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
    }
}

std::unique_ptr<StartupProgressWindow> MakeStartupProgressWindow() {
    // The window is returned hidden; the first SetTotal or Step shows it. It is given no cache
    // here, and without one Step adds no thumbnails.
    return std::make_unique<SearchProgressWindow>(SearchProgressWindow::Form::Splash, nullptr);
}

std::unique_ptr<SearchProgressWindow> MakeSearchProgressWindow(QWidget* owner, bool showAtOnce,
                                                               ThumbnailCache* cache) {
    auto window = std::make_unique<SearchProgressWindow>(SearchProgressWindow::Form::Plain, owner);
    // Handed over before the window is shown, because showing it already processes events.
    window->UseThumbnailCache(cache);
    if (showAtOnce)
        window->ShowNow();
    return window;
}

} // namespace kestrova

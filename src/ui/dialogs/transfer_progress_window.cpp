/*
 * Shows a photo transfer in a frameless window and tells the caller whether the user wants it
 * stopped. The caller reports through SetPhotoCount, then BeginPhoto for a photo and
 * SetPhotoPercent while it moves; these update the shown state, repaint at once and pump the event
 * queue, which is where a click on Stop or a key press arrives. Their result is false once a stop
 * is asked for, and ending the transfer is left to the caller. The constructor disables the
 * owner's window and sets a cursor, and the destructor undoes both, so the object's lifetime spans
 * the transfer.
 */
#include "ui/dialogs/transfer_progress_window.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"
#include "net/event_wait.h"
#include "output/borrowed_image.h"
#include "ui/dialogs/print_strings.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "ui/progress/progress_art.h"
#include "ui/progress/search_progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace kestrova {
namespace {

constexpr int kCopyCaptionText = 21532;     // "Copying photos"
constexpr int kCopyExplanationText = 21533; // "Copying photos, please wait..."

// Fixed places in window coordinates. Each bar's label ends just above its bar: the photo label
// covers y 98 to 111 and its bar starts at 113.
const QRect kExplanationRect(14, 14, 280, 30);
const QRect kThumbnailRect(14, 48, 64, 48);
const QRect kStatusRect(88, 50, 206, 18);
const QRect kNameRect(88, 70, 206, 18);
const QRect kPhotoLabelRect(14, 98, 280, 14);
const QRect kOverallLabelRect(14, 126, 280, 14);

// Fills only the first "%d", so a text with two numbers takes two calls in order. A format without
// one comes back unchanged.
std::string WithNumber(std::string format, int value) {
    if (const std::size_t at = format.find("%d"); at != std::string::npos)
        format.replace(at, 2, std::to_string(value));
    return format;
}

// Gives a null image when there is no cache, the id is negative or the picture can't be had;
// paintEvent then leaves the box white.
QImage Thumbnail(ThumbnailCache* cache, std::int32_t assetId) {
    if (!cache || assetId < 0)
        return {};
    try {
        const std::unique_ptr<PhotoImage> picture = cache->Get(assetId);
        if (!picture)
            return {};
        // copy() gives the image its own pixels, since `picture` is destroyed on return.
        return BorrowedImage(picture->View()).copy();
    } catch (const std::exception&) {
        return {}; // only shown: the transfer goes on without it
    }
}

QFont SmallFont(int pixels, bool bold = false) {
    QFont font("Liberation Sans");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TransferTexts TransferTexts::Upload(std::string caption, std::string explanation,
                                    std::string stopLabel) {
    TransferTexts texts;
    texts.caption = std::move(caption);
    texts.explanation = std::move(explanation);
    texts.stopLabel = std::move(stopLabel);
    texts.countFormat = LoadString(kPhotosToUploadText);
    texts.photoBarLabel = LoadString(kUploadingPhotoText);
    texts.overallBarLabel = LoadString(kOverallProgressText);
    return texts;
}

// Sets no stopLabel. With an empty label the window makes no button and keyPressEvent ignores
// Escape, so such a transfer can't be cancelled from here.
TransferTexts TransferTexts::Copy() {
    TransferTexts texts;
    texts.caption = LoadBrandText(kCopyCaptionText);
    texts.explanation = LoadBrandText(kCopyExplanationText);
    texts.countFormat = LoadString(kPhotosToCopyText);
    texts.photoBarLabel = LoadString(kCopyingPhotoText);
    texts.overallBarLabel = LoadString(kOverallProgressText);
    return texts;
}

// Shared by paintEvent and by SetPhotoPercent's partial repaint, so the area redrawn matches the
// bar drawn.
QRect TransferProgressWindow::PhotoBarRect() {
    return QRect(14, 113, 280, 12);
}

QRect TransferProgressWindow::OverallBarRect() {
    return QRect(14, 141, 280, 12);
}

TransferProgressWindow::TransferProgressWindow(QWidget* owner, TransferTexts texts,
                                               ThumbnailCache* cache)
    // No Qt parent: the owner's window is disabled while this one lives, and a child of a
    // disabled window would be disabled with it.
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_texts(std::move(texts)),
      m_cache(cache), m_ownerWindow(owner ? owner->window() : nullptr) {
    setObjectName("TransferProgressWindow");
    // Its Stop must work while the upload waits on the network.
    setProperty(kTakesInputDuringWaits, true);
    setWindowTitle(QString::fromStdString(m_texts.caption));
    setWindowIcon(ProgramIcon());
    setFixedSize(kWidth, kHeight);
    setMask(SearchProgressWindow::Outline(size()));
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background first, so paintEvent has to cover the whole window; the
    // panel drawn there does this.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!m_texts.stopLabel.empty()) {
        m_stop = new QPushButton(LabelText(m_texts.stopLabel), this);
        m_stop->setObjectName("StopTransfer");
        // The window keeps the keyboard: Escape stops and other keys take it back.
        m_stop->setFocusPolicy(Qt::NoFocus);
        m_stop->setGeometry(84, 161, 140, 24);
        connect(m_stop, &QPushButton::clicked, this, [this] { m_stopClicked = true; });
    }

    if (m_ownerWindow) {
        m_ownerWasEnabled = m_ownerWindow->isEnabled();
        // Disabling takes the keyboard from the owner; it goes back there afterwards.
        m_ownerFocus = m_ownerWindow->focusWidget();
        // Pump delivers events for the whole program, so without this the user could work in the
        // owner's window in the middle of a transfer.
        m_ownerWindow->setEnabled(false);
        const QRect area = m_ownerWindow->frameGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
        // Asking for the id creates the native window, without which windowHandle() would be null
        // and no transient parent could be set before show().
        winId();
        if (QWindow* own = windowHandle())
            own->setTransientParent(m_ownerWindow->windowHandle());
    }
    // The caller shows the wait cursor for the whole transfer; over the window the user
    // still points at the stop button.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    repaint();
    Pump();
}

TransferProgressWindow::~TransferProgressWindow() {
    QGuiApplication::restoreOverrideCursor();
    hide();
    // An owner that was already disabled before the transfer stays disabled.
    if (m_ownerWindow && m_ownerWasEnabled) {
        m_ownerWindow->setEnabled(true);
        m_ownerWindow->activateWindow();
        // The remembered widget may have been disabled or hidden meanwhile, and then it does not
        // get the keyboard back.
        if (m_ownerFocus && m_ownerFocus->isEnabled() && m_ownerFocus->isVisible())
            m_ownerFocus->setFocus(Qt::OtherFocusReason);
    }
}

// Handles what is pending and returns without waiting for more. Handlers run inside this call, so
// the stop flags can change here.
void TransferProgressWindow::Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TransferProgressWindow::SetPhotoCount(int count) {
    m_count = std::max(0, count);
    // An index of -1 means no photo has begun, and StatusLine shows the count text. The stop flags
    // are not reset, so a click on Stop made earlier still counts.
    m_index = -1;
    m_name.clear();
    m_thumbnail = QImage();
    m_photoPercent = m_overallPercent = 0;
    repaint();
    Pump();
    return !IsCancelled();
}

bool TransferProgressWindow::BeginPhoto(int index, const TransferPhoto& photo) {
    m_index = std::max(0, index);
    m_name = photo.fileName;
    m_thumbnail = Thumbnail(m_cache, photo.assetId);
    m_photoPercent = 0;
    // Counts the photos before this one as done: index 1 of 4 gives 25. A count of zero gives 0
    // instead of a division by zero.
    m_overallPercent = m_count > 0 ? std::min(100, m_index * 100 / m_count) : 0;
    // Painted before returning: the photo shows before its transfer starts.
    repaint();
    Pump();
    return !IsCancelled();
}

bool TransferProgressWindow::SetPhotoPercent(int percent) {
    const int photo = std::clamp(percent, 0, 100);
    // The current photo adds its share to the finished ones: at 50 percent of index 1 of 4, (50 +
    // 100) / 4 gives 37. The index is raised to 0 in case no photo has begun.
    const int overall =
        m_count > 0 ? std::min(100, (photo + std::max(0, m_index) * 100) / m_count) : 0;
    // Frequent reports with unchanged numbers cost no painting, but events are still pumped below
    // so that Stop keeps answering.
    if (photo != m_photoPercent || overall != m_overallPercent) {
        m_photoPercent = photo;
        m_overallPercent = overall;
        repaint(PhotoBarRect().united(OverallBarRect()));
    }
    Pump();
    return !IsCancelled();
}

// Only reads the flags, without pumping. A click on Stop is final, while Escape can be withdrawn
// by a later key.
bool TransferProgressWindow::IsCancelled() {
    return m_stopClicked || m_escape;
}

std::string TransferProgressWindow::StatusLine() const {
    if (m_index < 0)
        return WithNumber(m_texts.countFormat, m_count);
    std::string line = LoadString(kPhotoOfText);
    // The index counts from 0 and the text from 1: index 2 of 5 fills "Photo %d of %d" as "Photo 3
    // of 5". The photo's number must go in first.
    line = WithNumber(line, m_index + 1);
    return WithNumber(line, m_count);
}

void TransferProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (m_stop)
        m_escape = event->key() == Qt::Key_Escape;
    event->accept();
}

void TransferProgressWindow::closeEvent(QCloseEvent* event) {
    // The window ends with its transfer, not by itself.
    event->ignore();
}

void TransferProgressWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The panel is kept between paints. It starts out null with an empty size, so the first paint
    // makes it.
    if (m_panel.deviceIndependentSize().toSize() != size())
        m_panel = PaintPlainPanel(size(), devicePixelRatioF());
    painter.drawPixmap(0, 0, m_panel);
    painter.setPen(ProgramPalette::Text());
    painter.setFont(SmallFont(12, true));
    painter.drawText(kExplanationRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     QString::fromStdString(m_texts.explanation));

    painter.fillRect(kThumbnailRect, Qt::white);
    if (!m_thumbnail.isNull()) {
        // Fits the picture inside the box and centres it: 300 x 400 becomes 36 x 48, with 14
        // pixels free on either side.
        const QSize fitted = m_thumbnail.size().scaled(kThumbnailRect.size(), Qt::KeepAspectRatio);
        const QRect target(kThumbnailRect.x() + (kThumbnailRect.width() - fitted.width()) / 2,
                           kThumbnailRect.y() + (kThumbnailRect.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_thumbnail);
    }
    painter.setPen(ProgramPalette::Slate());
    painter.drawRect(kThumbnailRect.adjusted(0, 0, -1, -1));

    painter.setPen(ProgramPalette::Text());
    painter.setFont(SmallFont(12));
    painter.drawText(kStatusRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(StatusLine()));
    const QFontMetrics metrics(painter.font());
    painter.drawText(
        kNameRect, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(QString::fromStdString(m_name), Qt::ElideMiddle, kNameRect.width()));
    painter.setFont(SmallFont(11));
    painter.drawText(kPhotoLabelRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(m_texts.photoBarLabel));
    painter.drawText(kOverallLabelRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(m_texts.overallBarLabel));

    const auto drawBar = [&](const QRect& bar, int percent) {
        painter.setPen(ProgramPalette::Text());
        painter.setBrush(Qt::NoBrush);
        // drawRect's outline reaches one pixel past the rectangle's width and height, hence the -1
        // to stay inside the bar.
        painter.drawRect(bar.adjusted(0, 0, -1, -1));
        const QRect inner = bar.adjusted(1, 1, -1, -1);
        painter.fillRect(inner, Qt::white);
        // Whole pixels, rounded down: a bar 280 wide has 278 inside its frame, so 37 percent fills
        // 102.
        const int filled = inner.width() * std::clamp(percent, 0, 100) / 100;
        painter.fillRect(QRect(inner.topLeft(), QSize(filled, inner.height())),
                         ProgramPalette::Slate());
    };
    drawBar(PhotoBarRect(), m_photoPercent);
    drawBar(OverallBarRect(), m_overallPercent);
}

} // namespace kestrova

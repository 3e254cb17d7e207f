/*
 * Shows a set of photos as a grid of thumbnails and runs the commands of that set's button bar, a
 * separate widget that the tab makes and deletes. Buttons enter through Command(), which changes
 * m_contents or starts a print, upload, mail or copy run on the GUI thread. After a change to the
 * set, Changed() lays out the grid, drops the pictures of photos that left and asks for a repaint,
 * so m_contents has to be up to date before it is called. Painting takes scaled pictures from
 * m_thumbnails and asks the background loader, m_pictures, for the others, whose arrival triggers
 * the next repaint.
 */
#include "ui/set_tabs/set_tab.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/program_startup.h"
#include "output/copy_photos.h"
#include "output/email_photos.h"
#include "output/mail_sender.h"
#include "platform/trash.h"
#include "ui/dialogs/transfer_progress_window.h"
#include "ui/filmstrip/strip_thumbnails.h"
#include "ui/label_text.h"
#include "ui/program_palette.h"
#include "ui/set_tabs/print_tab_actions.h"
#include "ui/set_tabs/set_tab_dialogs.h"
#include "ui/wait_cursor.h"
#include "window_models/program_window_model.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace kestrova {
namespace {

// The buttons are laid out 3 pixels below the top with a height of 32 - 6 = 26, which leaves 3
// pixels below them too.
constexpr int kBarHeight = 32;

// The program's messages with the pointer as an arrow while they wait for the user, also
// when they come up in the middle of a step under the wait cursor.
class ArrowMessages final : public MessageDialog {
public:
    // Keeps only a reference, so the wrapped dialog has to outlive this object.
    explicit ArrowMessages(MessageDialog& dialog) : m_dialog(dialog) {}
    bool Show(const std::string& text, bool withCancel) override {
        // Held until Show() returns, so the arrow covers the whole wait for the answer.
        const ArrowCursor arrow;
        return m_dialog.Show(text, withCancel);
    }

private:
    MessageDialog& m_dialog;
};

// The busy flag for the length of a run, cleared on every way out.
class BusyRun {
public:
    explicit BusyRun(PartsHost& host) : m_host(host) { m_host.SetBusy(true); }
    ~BusyRun() { m_host.SetBusy(false); }
    // A copy's destructor would clear the busy flag while the run is still going on, hence no
    // copies.
    BusyRun(const BusyRun&) = delete;
    BusyRun& operator=(const BusyRun&) = delete;

private:
    PartsHost& m_host;
};

// Holds the notes of a run until its progress window has closed; questions go through
// at once.
class LaterMessages final : public MessageDialog {
public:
    explicit LaterMessages(MessageDialog& dialog) : m_dialog(dialog) {}
    bool Show(const std::string& text, bool withCancel) override {
        // The run needs the answer to go on, so a question cannot be put off as a note can.
        if (withCancel)
            return m_dialog.Show(text, true);
        m_notes.push_back(text);
        // The caller gets true, as if the note had been confirmed, although the user has not seen
        // it yet.
        return true;
    }
    // Shows the held notes in the order they came. Notes still held when the object is destroyed
    // are lost, so the run has to call this after closing its window.
    void ShowNow() {
        for (const std::string& note : m_notes)
            m_dialog.Show(note, false);
        m_notes.clear();
    }

private:
    MessageDialog& m_dialog;
    std::vector<std::string> m_notes;
};

} // namespace

// Each entry is a command number and the gap in pixels to the left of its button. The number also
// selects the button's text and is what a click passes to Command(), so a new entry needs a brand
// text and a case there. An unknown tab number gives a bar without buttons.
std::vector<SetTab::ButtonSpec> SetTab::Buttons(int tabNumber) {
    switch (tabNumber) {
    case kTabPrint:
        return {{1016, 0}, {1015, 10}, {5189, 10}, {2201, 10}, {5080, 20}, {5098, 25}, {21002, 30}};
    case kTabEmail:
        return {{5081, 0}, {343, 10}, {5189, 10}, {2201, 10}, {1009, 30}};
    case kTabCopy:
        return {{5172, 0}, {5173, 10}, {5189, 10}, {2201, 10}, {5174, 60}};
    case kTabDeleted:
        return {{346, 0}, {602, 20}, {345, 20}};
    default:
        return {};
    }
}

// The bar is made as a child of `parent`, not of the tab, so it is a sibling that the tab does not
// hide or delete through Qt's parent chain.
SetTab::SetTab(ProgramSession& session, PartsHost& host, StripPart* strip, int tabNumber,
               QWidget* parent)
    : QWidget(parent), m_session(session), m_host(host), m_strip(strip),
      m_contents(session.Catalog(), tabNumber) {
    setObjectName(m_contents.Kind().windowName);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_messages = std::make_unique<ArrowMessages>(session.Messages());
    m_contents.SetWaitScope([] { return std::make_shared<WaitCursor>(); });
    MakeButtonBar(parent);
    m_contents.Reload();
    // Thumbnails are read and decoded off the GUI thread, as the filmstrip's are: a tab of a
    // thousand photos paints at once and fills in as they arrive.
    m_pictures = std::make_unique<StripThumbnails>(session.Cache().IsOpen() ? session.Cache().Path()
                                                                            : std::string());
    // A photo may have left the tab between the request and the arrival of its picture; then there
    // is nothing to repaint.
    m_pictures->arrived = [this](std::int32_t assetId) {
        if (m_contents.Set().IndexOf(assetId) >= 0)
            update();
    };
    m_pictures->SetPixelRatio(devicePixelRatioF());
    ServeSharperThumbnails(*m_pictures, session.Catalog(), &session.Cache());
    // New thumbnails (an import, an edit) replace the ones drawn.
    m_thumbnailChanges = session.Cache().Events().Subscribe([this](const CatalogChangeSet& set) {
        bool changed = false;
        for (const CatalogEvent& change : set) {
            for (const std::int32_t id : change.assets) {
                // Both copies have to go: the loader's picture and the scaled one made from it. If
                // the loader kept its own, the next paint would scale the old picture again.
                m_pictures->Forget(id);
                // Unlike `||`, `|=` evaluates its right side even when `changed` is already true,
                // so the erase runs for each photo.
                changed |= m_thumbnails.erase(id) > 0;
            }
        }
        if (changed)
            update();
    });
}

SetTab::~SetTab() {
    // The subscription's callback uses m_pictures and m_thumbnails, so it is cancelled before
    // anything is torn down.
    m_thumbnailChanges.Cancel();
    // The bar belongs to the main window's widgets; its buttons call this tab.
    delete m_buttonBar;
}

// A way left empty is replaced when it is used, not here: the trash falls back to MoveToTrash,
// links and folders to the desktop, and the copy progress to TransferProgressWindow.
void SetTab::SetWays(Ways ways) {
    m_ways = std::move(ways);
    // The next send looks for the mail program the new way.
    m_mail.reset();
}

void SetTab::MakeButtonBar(QWidget* owner) {
    m_buttonBar = new QWidget(owner);
    m_buttonBar->setObjectName(QString::fromUtf8(m_contents.Kind().windowName) + "Buttons");
    m_buttonBar->setAutoFillBackground(true);
    QPalette colours = m_buttonBar->palette();
    colours.setColor(QPalette::Window, ProgramPalette::TabIdle());
    m_buttonBar->setPalette(colours);
    m_buttonOrder = Buttons(TabNumber());
    for (const ButtonSpec& spec : m_buttonOrder) {
        const CommandTexts texts = SplitCommandText(LoadBrandText(spec.command));
        auto* button = new QPushButton(kestrova::LabelText(texts.label), m_buttonBar);
        button->setObjectName("Button" + QString::number(spec.command));
        button->setToolTip(Text(texts.tooltip));
        // A click on a button leaves the keyboard focus where it was, so the arrow keys go on
        // moving the selection in the tab.
        button->setFocusPolicy(Qt::NoFocus);
        const int command = spec.command;
        connect(button, &QPushButton::clicked, this, [this, command] { Command(command); });
        m_buttons[command] = button;
    }
    m_buttonBar->installEventFilter(this);
    LayOutButtons();
    m_buttonBar->hide();
}

// Only watches the bar's size; the event is passed on, so the bar still handles its own resize.
bool SetTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buttonBar && event->type() == QEvent::Resize)
        LayOutButtons();
    return QWidget::eventFilter(watched, event);
}

void SetTab::LayOutButtons() {
    // The gaps between the buttons are fixed; the room around each label gives way when the
    // bar is narrower than the buttons want (a small screen), down to 8 pixels.
    constexpr int kWidest = 24;
    constexpr int kNarrowest = 8;
    int labels = 0;
    int gaps = 0;
    for (const ButtonSpec& spec : m_buttonOrder) {
        // at() throws for a command without a button. MakeButtonBar() fills the order and the map
        // in the same loop and calls this only afterwards.
        const QPushButton* button = m_buttons.at(spec.command);
        labels += QFontMetrics(button->font()).horizontalAdvance(button->text());
        gaps += spec.gap;
    }
    const int count = static_cast<int>(m_buttonOrder.size());
    // The 8 is the 4-pixel margin at either end. With seven buttons, labels of 600 pixels and gaps
    // of 105, a bar 800 wide leaves 800 - 8 - 600 - 105 = 87, so 87 / 7 = 12 pixels of padding
    // each. At 1000 wide the share is 41 and is cut to 24; at 700 it is negative and is raised to
    // 8.
    const int room = m_buttonBar->width() - 8 - labels - gaps;
    const int padding = count == 0 ? kWidest : std::clamp(room / count, kNarrowest, kWidest);
    int x = 4;
    for (const ButtonSpec& spec : m_buttonOrder) {
        QPushButton* button = m_buttons.at(spec.command);
        const int width = QFontMetrics(button->font()).horizontalAdvance(button->text()) + padding;
        x += spec.gap;
        button->setGeometry(x, 3, width, kBarHeight - 6);
        x += width;
    }
    // Setting the minimum can resize the bar and so come back here through eventFilter(). That
    // ends by itself, because the minimum is worked out from labels and gaps and not from the
    // bar's present width.
    m_buttonBar->setMinimumSize(4 + labels + gaps + count * kNarrowest + 4, kBarHeight);
}

// Null for a command that has no button on this tab.
QPushButton* SetTab::Button(int command) const {
    const auto found = m_buttons.find(command);
    return found == m_buttons.end() ? nullptr : found->second;
}

// For when the catalog may have changed behind m_contents, as after a print or upload run;
// commands that changed m_contents themselves call Changed() directly.
void SetTab::Refresh() {
    m_contents.Reload();
    Changed();
}

void SetTab::Changed() {
    LayOut();
    // Thumbnails of photos that left the tab are not kept.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();) {
        if (m_contents.Set().IndexOf(it->first) < 0)
            it = m_thumbnails.erase(it);
        else
            ++it;
    }
    update();
}

// The photo count goes into the grid as well as the size, so this has to run after each change of
// the set and not only on a resize.
void SetTab::LayOut() {
    m_grid = LayOutSetTab(width(), height(), m_contents.Count());
    const QSize size(m_grid.thumbWidth, m_grid.thumbHeight);
    // Pictures are made for the screen's pixel ratio; on another screen, again.
    const qreal ratio = devicePixelRatioF();
    // The scaled pictures fit one cell size at one pixel ratio. When either changes they are all
    // dropped, and the next paint makes those it needs from the loader's pictures.
    if (size != m_thumbnailSize || ratio != m_pictures->PixelRatio()) {
        m_thumbnailSize = size;
        m_pictures->SetPixelRatio(ratio);
        m_thumbnails.clear();
    }
}

void SetTab::Toggle(std::int32_t assetId, bool extend) {
    // -1 stands for no current photo when the tab has no strip.
    const std::int32_t current = m_strip != nullptr ? m_strip->CurrentAssetId() : -1;
    m_contents.Toggle(assetId, extend, m_host.StripSet(), current, isVisible());
    Changed();
}

// Returns true for a command it knows even when nothing changed, for example with no photo to take
// out, and false only for a number without a case. The first two groups hold one number for each
// of the print, e-mail and copy tabs.
bool SetTab::Command(int command) {
    switch (command) {
    case 1016:
    case 5081:
    case 5172:
        if (m_contents.ClearOne(isVisible()))
            Changed();
        return true;
    case 1015:
    case 343:
    case 5173:
        m_contents.ClearAll();
        Changed();
        return true;
    case 5189: {
        m_contents.AddRecent(*m_messages);
        Changed();
        return true;
    }
    case 2201: {
        m_contents.AddStrip(m_host.StripSet(), *m_messages);
        Changed();
        return true;
    }
    case 21002:
        PrintTabPhotos(window(), m_session, m_host);
        Refresh();
        return true;
    case 5080:
    case 5098:
        UploadTabPhotos(window(), m_session, m_host, command == 5098);
        Refresh();
        return true;
    case 1009:
        SendPhotos();
        return true;
    case 5174:
        CopyPhotos();
        return true;
    case 346:
        RestoreOne();
        return true;
    case 602:
        RestoreAll();
        return true;
    case 345:
        EmptyTrash();
        return true;
    default:
        return false;
    }
}

void SetTab::RestoreOne() {
    // The tab is checked first, so ClearOne() is never reached on another tab, where it would take
    // a photo out of that tab's set.
    if (TabNumber() != kTabDeleted || !m_contents.ClearOne(isVisible()))
        return;
    Changed();
    m_host.FiltersChanged(false);
}

void SetTab::RestoreAll() {
    if (TabNumber() != kTabDeleted)
        return;
    m_contents.ClearAll();
    Changed();
    m_host.FiltersChanged(false);
}

void SetTab::EmptyTrash() {
    if (TabNumber() != kTabDeleted || m_contents.Count() == 0)
        return;
    // Read before the trash is emptied, because FiltersChanged() below may move the strip to
    // another photo.
    const std::int32_t noted = m_strip != nullptr ? m_strip->CurrentAssetId() : -1;
    const auto trash =
        m_ways.trash ? m_ways.trash : [](const std::string& path) { return MoveToTrash(path); };
    if (!m_contents.EmptyTrash(*m_messages, trash))
        return;
    Changed();
    m_host.FiltersChanged(false);
    // The noted photo may itself have been deleted, so it is made current again only if the strip
    // still holds it.
    if (noted >= 0 && m_host.StripSet().IndexOf(noted) >= 0)
        m_host.MakeCurrent(noted);
}

void SetTab::SendPhotos() {
    // One mail component for the tab's sends: its copies stay until the program ends,
    // since the mail program reads them after the hand-over.
    if (!m_mail) {
        // Made on the first send, and again on the first one after SetWays() has dropped it.
        m_mail = m_ways.mailTransport
                     ? std::make_unique<MailSender>(*m_messages, m_ways.mailTransport)
                     : std::make_unique<MailSender>(*m_messages);
    }
    const auto openLink = m_ways.openLink ? m_ways.openLink : [](const std::string& address) {
        return QDesktopServices::openUrl(QUrl(Text(address)));
    };
    EmailTipWindow tip(window(), openLink);
    Preferences preferences;
    // The tip and the messages show an arrow; the copies are made under the wait cursor.
    WaitCursor wait;
    SendEmailTabPhotos(m_session.Catalog(), *m_mail, *m_messages, &tip, preferences);
}

// Asks for the options, runs the copy on the GUI thread and reports at the end. An empty tab or a
// cancelled dialog returns before the busy flag is set or a progress window is made.
void SetTab::CopyPhotos() {
    PhotoCatalog& catalog = m_session.Catalog();
    MessageDialog& messages = *m_messages;
    if (!CheckCopyTabHasPhotos(catalog, messages))
        return;
    Preferences preferences;
    std::optional<CopyOptions> options;
    {
        CopyOptionsDialog dialog(catalog, preferences, messages, window(), m_ways.chooseFolder);
        if (dialog.exec() != QDialog::Accepted || !dialog.Options())
            return;
        // Copied out so that the dialog is gone, at the end of this block, before the run starts.
        options = dialog.Options();
    }
    CopyRunHooks hooks;
    hooks.openFolder = m_ways.openFolder ? m_ways.openFolder : [](const std::string& folder) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Text(folder))))
            OpenFolderInFileBrowser(folder);
    };
    // Steps the strip off a photo that is about to be archived, but only when it is the current
    // one; other photos leave the strip where it is.
    hooks.beforeArchive = [this](std::int32_t assetId) {
        if (m_strip != nullptr && m_strip->CurrentAssetId() == assetId)
            m_strip->Next(false);
    };
    hooks.tabChanged = [this] {
        m_contents.Reload();
        Changed();
        // Painted at once rather than with update(), since the copy occupies the GUI thread and a
        // posted paint event would wait for the event loop.
        repaint();
    };
    hooks.photosArchived = [this] { m_host.FiltersChanged(false); };
    {
        // Held by pointer so that the flag can be cleared before the closing messages, while an
        // early way out still clears it through the destructor.
        auto busy = std::make_unique<BusyRun>(m_host);
        std::unique_ptr<TransferProgress> progress =
            m_ways.copyProgress ? m_ways.copyProgress(window())
                                : std::make_unique<TransferProgressWindow>(
                                      window(), TransferTexts::Copy(), &m_session.Cache());
        // The end of the run (its message or the folder) comes after the window closed.
        const auto finish = std::move(hooks.openFolder);
        std::string folder;
        // During the run the hook only records the folder. The real opener was moved to `finish`
        // above, before this assignment replaces it.
        hooks.openFolder = [&folder](const std::string& done) { folder = done; };
        LaterMessages later(messages);
        CopyRunResult result = RunCopyPhotos(catalog, *options, progress.get(), later, hooks);
        // The order counts: the progress window closes, the host stops being busy, the held notes
        // are shown, and only then does the folder open. It opens only if the run reported a
        // folder and no errors.
        progress.reset();
        busy.reset();
        later.ShowNow();
        if (result.errors.empty() && !folder.empty())
            finish(folder);
    }
    m_contents.ResetRecentCursor();
    Refresh();
}

// --- Drawing and input

void SetTab::resizeEvent(QResizeEvent*) {
    LayOut();
}

// Returns the scaled picture, or a null image while there is nothing to draw. The reference points
// into m_thumbnails, so it must not be kept across anything that erases entries, such as LayOut()
// or Changed().
const QImage& SetTab::Thumbnail(std::int32_t assetId) {
    static const QImage kNotYet;
    const auto found = m_thumbnails.find(assetId);
    if (found != m_thumbnails.end())
        return found->second;
    StripThumbnails::State state = StripThumbnails::State::Waiting;
    const QImage* picture = m_pictures->Find(assetId, &state);
    if (state == StripThumbnails::State::Waiting || m_thumbnailSize.isEmpty())
        return kNotYet; // drawn as an empty box, and again when it arrives
    // Stays null when the loader has finished without a picture. The null image is stored too, so
    // the photo keeps its empty box and is not looked up on each paint, until a cache event erases
    // the entry.
    QImage image;
    if (state == StripThumbnails::State::Present && picture != nullptr) {
        // Scaled in device pixels: the grid's cells are laid out in device-independent ones.
        const qreal ratio = m_pictures->PixelRatio();
        // For a cell of 120 x 90 at a ratio of 1.5 the picture is fitted into 180 x 135 device
        // pixels. Marked with that ratio, it measures up to 120 x 90 again when it is drawn.
        const QSize device(static_cast<int>(m_thumbnailSize.width() * ratio),
                           static_cast<int>(m_thumbnailSize.height() * ratio));
        image = picture->scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
    }
    return m_thumbnails.emplace(assetId, std::move(image)).first->second;
}

void SetTab::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The widget is marked as painting all its pixels itself, so Qt does not clear the background;
    // without this fill old content would show between the cells.
    painter.fillRect(rect(), ProgramPalette::Light());
    const std::int32_t count = m_contents.Count();
    if (count == 0) {
        const SetTabKind& kind = m_contents.Kind();
        // A first text number of 0 means that this kind of tab stays blank when it is empty.
        if (kind.emptyTexts[0] == 0)
            return;
        painter.setPen(ProgramPalette::Text());
        QFont font = painter.font();
        font.setBold(true);
        const QRect area = rect().adjusted(24, 0, -24, 0);
        // The two texts meet around the middle with 8 pixels between them: in a tab 200 high the
        // upper one ends at 96 and the lower one starts at 104.
        const QRect upper(area.left(), area.top(), area.width(), area.height() / 2 - 4);
        const QRect lower(area.left(), area.height() / 2 + 4, area.width(), area.height() / 2);
        painter.setFont(font);
        painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                         Text(LoadBrandText(kind.emptyTexts[0])));
        font.setBold(false);
        painter.setFont(font);
        painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         Text(LoadBrandText(kind.emptyTexts[1])));
        return;
    }
    const int tw = m_grid.thumbWidth;
    const int th = m_grid.thumbHeight;
    const QRect dirty = event->rect();
    for (std::int32_t i = 0; i < count; ++i) {
        const QRect cell(m_grid.X(i), m_grid.Y(i), tw, th);
        // Cells run row by row, so once one starts below the dirty area the later ones do too. The
        // 4 pixels here and in the next test are the width of the selection frame around a cell.
        if (cell.top() > dirty.bottom() + 4)
            break;
        if (!cell.adjusted(-4, -4, 4, 4).intersects(dirty))
            continue;
        // Asked only for cells being repainted, so photos scrolled or clipped out of the dirty
        // area cost no loading.
        const QImage& thumbnail = Thumbnail(m_contents.AssetIdAt(i));
        if (thumbnail.isNull()) {
            painter.setPen(ProgramPalette::Slate());
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else {
            const QSize size = thumbnail.deviceIndependentSize().toSize();
            // Centres a picture narrower or lower than its cell: one of 60 x 90 in a cell of 120 x
            // 90 starts 30 pixels in.
            const QRect at(cell.x() + (tw - size.width()) / 2, cell.y() + (th - size.height()) / 2,
                           size.width(), size.height());
            painter.drawImage(at, thumbnail);
        }
    }
    const std::int32_t selected = m_contents.Selected();
    if (selected >= 0 && selected < count) {
        const QRect cell(m_grid.X(selected), m_grid.Y(selected), tw, th);
        const QColor frame = ProgramPalette::Accent();
        // The frame lies outside the cell and covers none of the picture. The top and bottom
        // strips are 8 pixels wider than the cell and so include the corners; the side strips are
        // just the cell's height. The + 1 below is needed because QRect's bottom() and right() are
        // the last pixel inside.
        painter.fillRect(cell.left() - 4, cell.top() - 4, tw + 8, 4, frame);
        painter.fillRect(cell.left() - 4, cell.bottom() + 1, tw + 8, 4, frame);
        painter.fillRect(cell.left() - 4, cell.top(), 4, th, frame);
        painter.fillRect(cell.right() + 1, cell.top(), 4, th, frame);
    }
}

void SetTab::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const std::int32_t position = m_grid.PositionAt(at.x(), at.y(), m_contents.Count());
    setFocus(Qt::MouseFocusReason);
    // A press beside the photos gives a negative position and leaves the selection as it is.
    if (position >= 0 && position != m_contents.Selected()) {
        m_contents.Select(position);
        update();
    }
}

void SetTab::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const std::int32_t position = m_grid.PositionAt(at.x(), at.y(), m_contents.Count());
    if (position < 0)
        return;
    m_contents.Select(position);
    update();
    // The view command carries no photo of its own, so the host is given the photo as its current
    // one first.
    m_host.MakeCurrent(m_contents.AssetIdAt(position));
    m_host.RunCommand(kCmdViewPhoto);
}

void SetTab::keyPressEvent(QKeyEvent* event) {
    TabKey key;
    // Arrows from the numeric keypad carry the keypad modifier and are accepted; with Shift, Ctrl
    // or Alt the key goes to the base class instead.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        key = TabKey::Left;
        break;
    case Qt::Key_Right:
        key = TabKey::Right;
        break;
    case Qt::Key_Up:
        key = TabKey::Up;
        break;
    case Qt::Key_Down:
        key = TabKey::Down;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The column count lets the up and down keys move by a whole row of the grid as it is laid out
    // now.
    m_contents.Select(
        MoveSelection(m_contents.Selected(), m_contents.Count(), m_grid.columns, key));
    update();
}

} // namespace kestrova

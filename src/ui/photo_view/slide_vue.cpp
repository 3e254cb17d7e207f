#include "ui/photo_view/slide_vue.h"

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_files.h"
#include "photo/crop_masks.h"
#include "ui/photo_view/clip_player.h"
#include "ui/photo_view/view_buttons.h"
#include "ui/program_palette.h"
#include "window_models/program_window_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr int kTextNone = 21800;
constexpr int kTextRotateMask = 21801;
constexpr int kTextCropPhoto = 21802;

constexpr int kGrip = 5;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QColor NormalBackground() {
    return QColor(221, 222, 225);
}

int TabOfCommand(int command) {
    switch (command) {
    case kCmdTogglePrint:
        return kTabPrint;
    case kCmdToggleEmail:
        return kTabEmail;
    default:
        return kTabCopy;
    }
}

int FlagOfCommand(int command) {
    switch (command) {
    case kCmdTogglePrint:
        return kFlagToRemotePrint;
    case kCmdToggleEmail:
        return kFlagToEmail;
    default:
        return kFlagToCopy;
    }
}

constexpr int kTabCommands[3] = {kCmdTogglePrint, kCmdToggleEmail, kCmdToggleCopy};
constexpr int kTabTooltips[3] = {5073, 362, 403};

} // namespace

SlideVue::SlideVue(PhotoCatalog& catalog, ThumbnailCache* thumbnails, MessageDialog& messages,
                   PartsHost& host, QWidget* parent)
    : QWidget(parent), m_catalog(catalog), m_thumbnails(thumbnails), m_messages(messages),
      m_host(host), m_catalogHost(catalog, thumbnails), m_session(catalog, messages, *this),
      m_shadow(MakeShadowPieces()) {
    setObjectName("SlideVue");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The card's changes are written into the file when the photo is left.
    m_session.WriteInformationOnLeave(true);
    m_subscription =
        catalog.Events().Subscribe([this](const CatalogChangeSet& set) { OnCatalogChange(set); });

    for (int i = 0; i < 3; ++i) {
        auto* button = new TabToggleButton(kTabCommands[i], this);
        button->setToolTip(Text(LoadString(kTabTooltips[i])));
        const int command = kTabCommands[i];
        connect(button, &QAbstractButton::clicked, this, [this, command] {
            if (!m_photo.IsValid())
                return;
            const bool extend = (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
            m_host.ToggleInTab(TabOfCommand(command), m_photo.AssetID(), extend);
            RefreshTabStates();
        });
        m_tabButtons[i] = button;
    }
    m_proportionButton = SmallButton(Text(LoadString(kTextNone)), this);
    m_proportionButton->setFixedWidth(70);
    connect(m_proportionButton, &QPushButton::clicked, this, [this] { ShowProportionMenu(); });
    m_rotateMaskButton = SmallButton(Text(LoadString(kTextRotateMask)), this);
    m_rotateMaskButton->setFixedWidth(70);
    connect(m_rotateMaskButton, &QPushButton::clicked, this, [this] { Command(kCmdRotateMask); });
    m_cropButton = SmallButton(Text(LoadString(kTextCropPhoto)), this);
    m_cropButton->setFixedWidth(70);
    connect(m_cropButton, &QPushButton::clicked, this, [this] { Command(kCmdCrop); });
    m_undoButton = SmallButton(QString(), this);
    connect(m_undoButton, &QPushButton::clicked, this, [this] { Command(kCmdViewUndo); });
    m_revertButton = SmallButton(QString(), this);
    connect(m_revertButton, &QPushButton::clicked, this, [this] { Command(kCmdRevert); });
    m_clipPlayer = new ClipPlayer(this);
    connect(m_clipPlayer, &ClipPlayer::Finished, this, [this] {
        if (m_slideshow)
            m_host.ClipEnded();
    });

    // Keys of the view's own commands; they act while the view is shown and the focus is
    // not in a text field that takes the key itself.
    const std::pair<const char*, int> keys[] = {
        {"Ctrl+E", kCmdRedEye}, {"Ctrl+M", kCmdMaskMode}, {"Ctrl+B", kCmdBlackAndWhite},
        {"Ctrl+A", kCmdSepia},  {"Ctrl+R", kCmdRevert},
    };
    for (const auto& [key, command] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int number = command;
        connect(shortcut, &QShortcut::activated, this, [this, number] {
            if (isVisible())
                Command(number);
        });
    }
    RefreshButtons();
}

SlideVue::~SlideVue() {
    m_subscription.Cancel();
    if (m_decode.Running())
        m_decode.result.wait();
    if (m_prefetch.Running())
        m_prefetch.result.wait();
    for (auto& retired : m_retired)
        retired.wait();
    // A window closed by the desktop has ended editing already; this is the last chance
    // for any other way out, where no message can be shown any more.
    if (!m_session.State().undo.empty()) {
        try {
            const SaveOutcome outcome = m_session.LeavePhoto(false);
            if (outcome.kind == SaveOutcome::Kind::Failed)
                WriteLogText(outcome.message + "\n");
        } catch (const std::exception& error) {
            WriteLog("Saving the photo's edits failed: %s\n", error.what());
        }
    }
}

QAbstractButton* SlideVue::TabButton(int command) const {
    for (int i = 0; i < 3; ++i)
        if (kTabCommands[i] == command)
            return m_tabButtons[i];
    return nullptr;
}

// --- EditSessionHost

void SlideVue::SetWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SlideVue::StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) {
    m_catalogHost.StoreThumbnail(assetId, thumbnail);
}

void SlideVue::TouchThumbnail(std::int32_t assetId) {
    m_catalogHost.TouchThumbnail(assetId);
}

void SlideVue::WriteInformation(const AssetRef& photo) {
    m_catalogHost.WriteInformation(photo);
}

// --- Showing and leaving photos

void SlideVue::ShowPhoto(const AssetRef& photo) {
    if (photo == m_photo && photo.IsValid())
        return;
    const AssetRef previous = m_photo;
    // The line about the last save beside the photo; leaving may set it again, and then it
    // stays for the photo shown next.
    m_notice.clear();
    Leave(true, photo);
    m_photo = photo;
    m_fileSize = {};
    m_thumbnailPicture = QImage();
    m_scaled = QImage();
    if (photo.IsValid()) {
        const std::string path = photo.FullPath();
        m_fileSize = ReadPhotoDimensions(path);
        LoadThumbnailPicture();
        m_cameFrom = previous;
        m_prefetchWaiting = true;
        if (m_prefetch.Running() && m_prefetch.path == path) {
            m_decode = std::move(m_prefetch);
            m_prefetch = Decode{};
            TakeDecoded(m_decode.serial);
        } else {
            StartDecode(m_decode, path);
        }
    }
    ShowClipOf(photo);
    RefreshTabStates();
    Relayout();
    update();
}

void SlideVue::Leave(bool showAnother, const AssetRef& next) {
    const SaveOutcome outcome =
        showAnother ? m_session.ShowPhotoUndecoded(next) : m_session.LeavePhoto(false);
    m_mask = {};
    m_dragHandle = MaskHandle::None;
    if (m_decode.Running())
        m_retired.push_back(std::move(m_decode.result));
    m_decode = Decode{};
    m_decodeFailed = false;
    unsetCursor();
    ReportSave(outcome);
}

void SlideVue::ReportSave(const SaveOutcome& outcome) {
    if (outcome.kind == SaveOutcome::Kind::Failed)
        m_messages.Show(outcome.message, false);
    if (outcome.kind == SaveOutcome::Kind::SavedBeside) {
        // One line in the view: the edits are in a new file, the photo's own is unchanged.
        std::string text = LoadString(kSavedBesideText);
        const std::string name = outcome.beside.substr(outcome.beside.rfind('/') + 1);
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
        m_notice = Text(text);
        update();
    }
}

void SlideVue::EndEditing() {
    const bool pending = !m_session.State().undo.empty();
    // With nothing to write the photo stays as it is, its editable answer included.
    if (!m_photo.IsValid() || (!pending && !m_session.InformationChanged()))
        return;
    const QImage shown = m_scaled;
    Leave(true, m_photo);
    // The photo stays shown; what was drawn stands in until the saved file is decoded.
    m_thumbnailPicture = shown.isNull() ? m_thumbnailPicture : shown;
    m_scaled = QImage();
    if (pending)
        m_fileSize = ReadPhotoDimensions(m_photo.FullPath());
    StartDecode(m_decode, m_photo.FullPath());
    Relayout();
    update();
}

QSize SlideVue::DecodeBox() const {
    int w = m_fullScreen ? width() : width() - kAreaInsetLeft - kAreaInsetRight;
    int h = m_fullScreen ? height() : height() - kAreaInsetTop - kAreaInsetBottom;
    if (w < 64 || h < 64) {
        // Not laid out yet: decode for the window the view will most likely fill.
        w = 1920;
        h = 1080;
    }
    return {w, h};
}

void SlideVue::StartDecode(Decode& job, const std::string& path) {
    if (job.Running())
        m_retired.push_back(std::move(job.result));
    const QSize box = DecodeBox();
    m_session.SetViewSize(box.width(), box.height());
    job.path = path;
    job.width = box.width();
    job.height = box.height();
    job.serial = ++m_serial;
    const int serial = job.serial;
    job.result = DecodeForView(
        {path, box.width(), box.height(), width(), height(), m_fullScreen}, [this, serial] {
            QMetaObject::invokeMethod(
                this, [this, serial] { TakeDecoded(serial); }, Qt::QueuedConnection);
        });
}

void SlideVue::TakeDecoded(int serial) {
    std::erase_if(m_retired, [](std::future<ViewPicture>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!m_decode.Running() || m_decode.serial != serial)
        return;
    if (m_decode.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The thread has posted its report and is returning: wait for the picture unless
        // this report came ahead of a decode that is still working.
        if (m_decode.result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
            return;
    }
    ViewPicture decoded = m_decode.result.get();
    m_decode = Decode{};
    if (decoded.image && m_session.AdoptPicture(std::move(decoded.image))) {
        const ImageSize full = m_session.FullSize();
        m_fileSize = full;
        PictureChanged(std::move(decoded.scaled));
        m_host.PictureLoaded(full.width, full.height);
    } else if (!m_session.State().image) {
        m_decodeFailed = true;
        m_thumbnailPicture = QImage();
        Relayout();
        update();
    }
}

bool SlideVue::WaitForPicture() {
    if (m_decode.Running()) {
        const int serial = m_decode.serial;
        m_decode.result.wait();
        TakeDecoded(serial);
    }
    return m_session.State().image != nullptr;
}

void SlideVue::Prefetch(const AssetRef& previous, const AssetRef& shown) {
    const PhotoSet& set = m_host.StripSet();
    if (!set.IsValid() || !shown.IsValid())
        return;
    const std::int32_t at = set.IndexOf(shown.AssetID());
    if (at < 0)
        return;
    const std::int32_t from = previous.IsValid() ? set.IndexOf(previous.AssetID()) : -1;
    const int direction = (from >= 0 && from > at) ? -1 : 1;
    const std::int32_t next = at + direction;
    if (next < 0 || next >= set.Count())
        return;
    const AssetRef ahead = set.AssetAt(next);
    if (!ahead.IsValid())
        return;
    const std::string path = ahead.FullPath();
    if (m_prefetch.Running() && m_prefetch.path == path)
        return;
    StartDecode(m_prefetch, path);
}

void SlideVue::LoadThumbnailPicture() {
    m_thumbnailPicture = QImage();
    if (m_thumbnails == nullptr || !m_thumbnails->IsOpen() || !m_photo.IsValid())
        return;
    try {
        const std::vector<std::uint8_t> bytes = m_thumbnails->GetEncoded(m_photo.AssetID());
        if (!bytes.empty())
            m_thumbnailPicture.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
    } catch (const std::exception&) {
        // Nothing stands in; the picture comes when it is decoded.
    }
}

void SlideVue::PictureChanged(QImage scaled) {
    const PhotoImage* image = m_session.State().image.get();
    m_scaled = std::move(scaled);
    if (image != nullptr) {
        m_thumbnailPicture = QImage();
        m_fileSize = m_session.FullSize();
    }
    Relayout();
    update();
}

// --- Layout

PictureLayout SlideVue::Layout() const {
    const PhotoImage* image = m_session.State().image.get();
    if (image != nullptr)
        return LayOutPicture(width(), height(), m_fullScreen, image->Size(), m_session.FullSize());
    if (!m_thumbnailPicture.isNull() && m_fileSize.width > 0)
        return LayOutPicture(width(), height(), m_fullScreen, m_fileSize, m_fileSize);
    return {};
}

void SlideVue::Relayout() {
    RefreshButtons();
}

void SlideVue::RefreshButtons() {
    const bool maskMode = m_session.State().maskMode;
    std::pair<int, int> sides{0, 0};
    if (maskMode && m_photo.IsValid())
        sides = CropMasks(m_catalog, m_photo).CurrentProportion();
    const bool rotateOffered = maskMode && sides.first != sides.second;
    const PictureLayout layout = m_session.State().image ? Layout() : PictureLayout{};
    const ButtonRow row = PlaceViewButtons(layout, height(), m_fullScreen, m_controlsVisible,
                                           maskMode, rotateOffered);
    const bool shown = row.visible && m_photo.IsValid();
    const int lefts[3] = {row.print, row.email, row.copy};
    for (int i = 0; i < 3; ++i) {
        m_tabButtons[i]->move(lefts[i], row.top);
        m_tabButtons[i]->setVisible(shown);
    }
    m_proportionButton->setVisible(shown && maskMode);
    m_cropButton->setVisible(shown && maskMode);
    m_rotateMaskButton->setVisible(shown && maskMode && rotateOffered);
    if (maskMode) {
        m_proportionButton->move(row.proportion, row.maskTop);
        m_rotateMaskButton->move(std::max(row.rotateMask, 0), row.maskTop);
        m_cropButton->move(row.crop, row.maskTop);
        const auto found = FindPrintProportion(sides.first, sides.second);
        const bool chosen =
            m_proportionChosen ||
            !SameSides(sides.first, sides.second, kDefaultProportionA, kDefaultProportionB);
        m_proportionButton->setText(
            Text(chosen && found ? std::string(found->name) : LoadString(kTextNone)));
    }

    m_undoButton->setText(Text(m_session.UndoButtonText()));
    m_undoButton->setToolTip(m_undoButton->text());
    m_revertButton->setText(Text(m_session.RevertButtonText()));
    m_revertButton->setToolTip(m_revertButton->text());
    m_undoButton->adjustSize();
    m_revertButton->adjustSize();
    // Undo and Revert sit left of the tab buttons; the mask tool takes their place.
    const bool editButtons = shown && !maskMode;
    const int revertLeft = std::max(0, row.print - 6 - m_revertButton->width());
    const int undoLeft = std::max(0, revertLeft - 4 - m_undoButton->width());
    m_revertButton->move(revertLeft, row.top);
    m_undoButton->move(undoLeft, row.top);
    m_revertButton->setVisible(editButtons);
    m_undoButton->setVisible(editButtons);
    OfferPictureEdits();
    PlaceClipPlayer(Layout());
}

void SlideVue::RefreshTabStates() {
    for (int i = 0; i < 3; ++i)
        m_tabButtons[i]->setChecked(m_photo.IsValid() &&
                                    m_photo.Flag(FlagOfCommand(kTabCommands[i])));
}

void SlideVue::SetFullScreen(bool on) {
    if (on == m_fullScreen)
        return;
    m_fullScreen = on;
    Relayout();
    update();
}

void SlideVue::SetControlsVisible(bool visible) {
    if (visible == m_controlsVisible)
        return;
    m_controlsVisible = visible;
    RefreshButtons();
}

void SlideVue::resizeEvent(QResizeEvent*) {
    Relayout();
    // A picture decoded for a smaller window is decoded again for this one (full screen),
    // unless edits hold it at full size; the old one is shown meanwhile.
    const PhotoImage* image = m_session.State().image.get();
    if (image == nullptr || !m_session.State().undo.empty() || m_decode.Running() ||
        m_session.State().fullResolution)
        return;
    const QSize box = DecodeBox();
    const ImageSize asked = image->RequestedSize();
    if (box.width() * 4 > asked.width * 5 || box.height() * 4 > asked.height * 5)
        StartDecode(m_decode, m_session.State().photoPath);
}

void SlideVue::OnCatalogChange(const CatalogChangeSet& changes) {
    if (!m_photo.IsValid())
        return;
    const std::int32_t id = m_photo.AssetID();
    for (const CatalogEvent& event : changes) {
        if (!std::binary_search(event.assets.begin(), event.assets.end(), id))
            continue;
        if (event.kind == CatalogEventKind::FlagChanged)
            RefreshTabStates();
    }
}

// --- Commands

bool SlideVue::Command(int command) {
    if (RefusesPictureEdit(command))
        return true;
    switch (command) {
    case kCmdRotateRight:
    case kCmdRotateLeft:
    case kCmdAutoAdjust:
    case kCmdBlackAndWhite:
    case kCmdSepia:
    case kCmdViewUndo:
    case kCmdUndo:
    case kCmdRevert:
    case kCmdCrop:
        RunEdit(command);
        return true;
    case kCmdRedEye:
        if (WaitForPicture()) {
            const bool on = !m_session.State().redEyeMode;
            if (on && m_session.State().maskMode)
                SetMaskMode(false);
            m_session.SetRedEyeMode(on);
            setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
        }
        return true;
    case kCmdMaskMode:
        SetMaskMode(!m_session.State().maskMode);
        return true;
    case kCmdChooseProportion:
        ShowProportionMenu();
        return true;
    case kCmdRotateMask:
        if (m_session.State().maskMode) {
            m_mask = m_session.RotateMask();
            RefreshButtons();
            update();
        }
        return true;
    default:
        return false;
    }
}

QImage SlideVue::TurnedScaled(bool clockwise) const {
    // The picture as drawn, turned: exact for quarter turns, and enough when the turned
    // picture is drawn no larger than it (otherwise it is scaled again from the picture).
    if (m_scaled.isNull())
        return {};
    const QImage turned = m_scaled.transformed(QTransform().rotate(clockwise ? 90 : -90));
    const PictureLayout layout = Layout();
    if (layout.empty || layout.width > turned.width() || layout.height > turned.height())
        return {};
    if (layout.width == turned.width() && layout.height == turned.height())
        return turned;
    return turned.scaled(layout.width, layout.height, Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

void SlideVue::RunEdit(int command) {
    if (!m_photo.IsValid())
        return;
    QImage turned;
    {
        SetWaitCursor(true);
        struct Restore {
            SlideVue* view;
            ~Restore() { view->SetWaitCursor(false); }
        } restore{this};
        if (!WaitForPicture() && command != kCmdRevert)
            return;
        switch (command) {
        case kCmdRotateRight:
        case kCmdRotateLeft: {
            const bool clockwise = command == kCmdRotateRight;
            if (clockwise ? m_session.RotateRight() : m_session.RotateLeft())
                turned = TurnedScaled(clockwise);
            break;
        }
        case kCmdAutoAdjust:
            m_session.ApplyZodoRureve();
            break;
        case kCmdBlackAndWhite:
            m_session.MakeBlackAndWhite();
            break;
        case kCmdSepia:
            m_session.MakeSepia();
            break;
        case kCmdViewUndo:
        case kCmdUndo:
            m_session.Undo();
            break;
        case kCmdRevert:
            m_session.Revert();
            break;
        case kCmdCrop:
            if (m_session.State().maskMode)
                m_session.Crop(m_mask);
            break;
        default:
            break;
        }
        m_mask = m_session.State().maskMode ? m_session.ShowMask() : CropRect{};
    }
    if (!m_session.State().redEyeMode)
        unsetCursor();
    PictureChanged(std::move(turned));
    if (m_session.State().image) {
        const ImageSize full = m_session.FullSize();
        m_host.PictureLoaded(full.width, full.height);
    }
}

void SlideVue::SetMaskMode(bool on) {
    if (on && !WaitForPicture())
        return;
    m_session.SetMaskMode(on);
    m_mask = m_session.State().maskMode ? m_session.ShowMask() : CropRect{};
    if (m_session.State().maskMode)
        unsetCursor();
    RefreshButtons();
    update();
}

void SlideVue::ChooseProportion(int a, int b) {
    if (!m_session.State().maskMode)
        return;
    m_proportionChosen = true;
    m_mask = m_session.ChooseProportion(a, b);
    RefreshButtons();
    update();
}

void SlideVue::ShowProportionMenu() {
    if (!m_session.State().maskMode || !m_photo.IsValid())
        return;
    const auto [a, b] = CropMasks(m_catalog, m_photo).CurrentProportion();
    QMenu menu(this);
    for (const PrintProportion& entry : PrintProportions()) {
        QAction* action = menu.addAction(QString::fromUtf8(entry.name));
        action->setCheckable(true);
        action->setChecked(SameSides(entry.a, entry.b, a, b));
        const int ea = entry.a;
        const int eb = entry.b;
        connect(action, &QAction::triggered, this, [this, ea, eb] { ChooseProportion(ea, eb); });
    }
    menu.exec(m_proportionButton->mapToGlobal(QPoint(0, m_proportionButton->height())));
}

// --- Drawing

QRect SlideVue::ShownMaskRect() const {
    const PictureLayout layout = Layout();
    if (layout.empty || m_mask.IsEmpty())
        return {};
    const double s = layout.fileScale;
    const int left = layout.x + static_cast<int>(std::lround(m_mask.left * s));
    const int top = layout.y + static_cast<int>(std::lround(m_mask.top * s));
    const int right = layout.x + static_cast<int>(std::lround(m_mask.right * s));
    const int bottom = layout.y + static_cast<int>(std::lround(m_mask.bottom * s));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void SlideVue::DrawShadow(QPainter& painter, const PictureLayout& l) const {
    const int n = kShadowSize;
    auto piece = [&](int index) { return QRect(index * n, 0, n, n); };
    painter.drawImage(QRect(l.x, l.y + l.height, n, n), m_shadow, piece(0));
    if (l.width > n)
        painter.drawImage(QRect(l.x + n, l.y + l.height, l.width - n, n), m_shadow, piece(1));
    painter.drawImage(QRect(l.x + l.width, l.y + l.height, n, n), m_shadow, piece(2));
    if (l.height > n)
        painter.drawImage(QRect(l.x + l.width, l.y + n, n, l.height - n), m_shadow, piece(3));
    painter.drawImage(QRect(l.x + l.width, l.y, n, n), m_shadow, piece(4));
}

void SlideVue::DrawMask(QPainter& painter, const PictureLayout& l) const {
    const QRect inside = ShownMaskRect();
    if (inside.isEmpty())
        return;
    const QRect picture(l.x, l.y, l.width, l.height);
    QRegion outside(picture);
    outside -= QRegion(inside);
    painter.save();
    painter.setClipRegion(outside);
    painter.fillRect(picture, QColor(0, 0, 0, 128));
    painter.restore();
    painter.setPen(QPen(ProgramPalette::Accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inside);
    painter.setBrush(ProgramPalette::Light());
    painter.setPen(QPen(ProgramPalette::Slate(), 1));
    const int cx = inside.center().x();
    const int cy = inside.center().y();
    const QPoint handles[] = {inside.topLeft(),      {cx, inside.top()},   inside.topRight(),
                              {inside.left(), cy},   {inside.right(), cy}, inside.bottomLeft(),
                              {cx, inside.bottom()}, inside.bottomRight()};
    for (const QPoint& h : handles)
        painter.drawRect(QRect(h.x() - 3, h.y() - 3, 6, 6));
}

void SlideVue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = m_fullScreen ? QColor(Qt::black) : NormalBackground();
    const PictureLayout layout = Layout();
    const PhotoImage* image = m_session.State().image.get();
    if (layout.empty || (image == nullptr && m_thumbnailPicture.isNull())) {
        painter.fillRect(rect(), background);
        const bool decoding = m_photo.IsValid() && m_decode.Running();
        if (decoding)
            return;
        painter.setPen(m_fullScreen ? NormalBackground() : QColor(Qt::black));
        const int text = m_photo.IsValid() ? 236 : 5078;
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Text(LoadString(text)));
        return;
    }
    if (m_scaled.isNull() || m_scaled.width() != layout.width || m_scaled.height() != layout.height)
        m_scaled = image != nullptr
                       ? ScaledForScreen(*image, layout.width, layout.height)
                       : m_thumbnailPicture.scaled(layout.width, layout.height,
                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The picture is opaque and covers its rectangle: only the rest is filled, which
    // halves what the first paint of a large picture writes.
    QRegion around(rect());
    if (!m_scaled.isNull())
        around -= QRect(layout.x, layout.y, layout.width, layout.height);
    for (const QRect& part : around)
        painter.fillRect(part, background);
    if (!m_fullScreen)
        DrawShadow(painter, layout);
    painter.drawImage(layout.x, layout.y, m_scaled);
    if (!m_notice.isEmpty()) {
        // One line in a box at the top of the picture, clear of the button bar below it.
        const QFontMetrics metrics(font());
        const int width = std::min(metrics.horizontalAdvance(m_notice) + 16, layout.width);
        const QRect box(layout.x + (layout.width - width) / 2, layout.y + 6, width,
                        metrics.height() + 8);
        painter.fillRect(box, QColor(255, 255, 255, 230));
        painter.setPen(QColor(Qt::black));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(m_notice, Qt::ElideMiddle, box.width() - 8));
    }
    if (m_session.State().maskMode)
        DrawMask(painter, layout);
    if (m_prefetchWaiting && image != nullptr) {
        // The shown photo had the machine to itself until it was drawn; now the next one
        // is decoded ahead.
        m_prefetchWaiting = false;
        QMetaObject::invokeMethod(
            this, [this] { Prefetch(m_cameFrom, m_photo); }, Qt::QueuedConnection);
    }
}

// --- Mouse

void SlideVue::UpdateCursor(const QPoint& at) {
    if (m_session.State().redEyeMode) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (!m_session.State().maskMode) {
        unsetCursor();
        return;
    }
    const QRect shown = ShownMaskRect();
    const CropRect r{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
    switch (m_dragHandle != MaskHandle::None ? m_dragHandle : HandleAt(r, at.x(), at.y(), kGrip)) {
    case MaskHandle::Move:
        setCursor(Qt::SizeAllCursor);
        break;
    case MaskHandle::Left:
    case MaskHandle::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case MaskHandle::Top:
    case MaskHandle::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case MaskHandle::TopLeft:
    case MaskHandle::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case MaskHandle::TopRight:
    case MaskHandle::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case MaskHandle::None:
        unsetCursor();
        break;
    }
}

void SlideVue::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    if (m_session.State().redEyeMode) {
        const PictureLayout layout = Layout();
        int x = 0;
        int y = 0;
        if (ScreenToPhoto(layout, m_fileSize, at.x(), at.y(), x, y)) {
            bool changed = false;
            { changed = m_session.FixRedEye(x, y); }
            if (changed)
                PictureChanged();
        }
        return;
    }
    if (m_session.State().maskMode) {
        const QRect shown = ShownMaskRect();
        const CropRect r{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
        m_dragHandle = HandleAt(r, at.x(), at.y(), kGrip);
        m_dragFrom = at;
        m_dragStart = m_mask;
    }
}

void SlideVue::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_dragHandle != MaskHandle::None && m_session.State().image) {
        const PictureLayout layout = Layout();
        if (layout.fileScale > 0) {
            const int dx =
                static_cast<int>(std::lround((at.x() - m_dragFrom.x()) / layout.fileScale));
            const int dy =
                static_cast<int>(std::lround((at.y() - m_dragFrom.y()) / layout.fileScale));
            auto [a, b] = CropMasks(m_catalog, m_photo).CurrentProportion();
            // The sides as the rectangle shows them (a landscape rectangle: b across).
            if (static_cast<long long>(m_dragStart.Height() - m_dragStart.Width()) * (a - b) < 0)
                std::swap(a, b);
            m_mask = DragMask(m_dragStart, m_dragHandle, dx, dy, a, b, m_fileSize.width,
                              m_fileSize.height);
            update();
        }
    }
    UpdateCursor(at);
}

void SlideVue::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_dragHandle == MaskHandle::None)
        return QWidget::mouseReleaseEvent(event);
    m_dragHandle = MaskHandle::None;
    if (!(m_mask == m_dragStart)) {
        m_session.StoreMask(m_mask);
    }
    update();
}

} // namespace kestrova

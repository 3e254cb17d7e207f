#include "ui/photo_view/slide_vue.h"

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_files.h"
#include "output/borrowed_image.h"
#include "photo/crop_masks.h"
#include "ui/label_text.h"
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
#include <QWheelEvent>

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
    for (const ViewKey& key : ViewCommandKeys()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(key.key)), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int number = key.command;
        connect(shortcut, &QShortcut::activated, this, [this, number] {
            if (isVisible())
                Command(number);
        });
    }
    MakeButtonBar(parent);
    RefreshButtons();
}

SlideVue::~SlideVue() {
    m_subscription.Cancel();
    if (m_decode.Running())
        m_decode.result.wait();
    if (m_prefetch.Running())
        m_prefetch.result.wait();
    if (m_fullDecode.Running())
        m_fullDecode.result.wait();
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
    // The bar belongs to the main window's widgets; its buttons call this view.
    delete m_buttonBar;
}

QPushButton* SlideVue::BarButton(int command) const {
    for (const auto& [number, button] : m_barButtons)
        if (number == command)
            return button;
    return nullptr;
}

double SlideVue::PixelRatio() const {
    return devicePixelRatioF();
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
    // Another photo is shown whole.
    m_zoom = {};
    m_zoomScaled = QImage();
    m_zoomScaledFrom = nullptr;
    m_shownLogged = false;
    m_fullShownLogged = false;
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
    m_panning = false;
    Retire(m_decode);
    Retire(m_fullDecode);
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
    // The eighth that covers the fitted picture in device pixels.
    const double ratio = PixelRatio();
    return {static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio))};
}

void SlideVue::Retire(Decode& job) {
    if (job.Running())
        m_retired.push_back(std::move(job.result));
    job = Decode{};
}

void SlideVue::StartDecode(Decode& job, const std::string& path) {
    Retire(job);
    const QSize box = DecodeBox();
    m_session.SetViewSize(box.width(), box.height());
    job.path = path;
    job.width = box.width();
    job.height = box.height();
    job.serial = ++m_serial;
    const int serial = job.serial;
    job.result = DecodeForView(
        {path, box.width(), box.height(), width(), height(), m_fullScreen, PixelRatio()},
        [this, serial] {
            QMetaObject::invokeMethod(
                this, [this, serial] { TakeDecoded(serial); }, Qt::QueuedConnection);
        });
}

void SlideVue::StartFullDecode() {
    if (m_fullDecode.Running() || !m_photo.IsValid() || m_decodeFailed ||
        m_session.State().fullResolution)
        return;
    const std::string path = m_photo.FullPath();
    m_fullDecode.path = path;
    m_fullDecode.serial = ++m_serial;
    const int serial = m_fullDecode.serial;
    ViewDecodeRequest request{path, 0, 0, width(), height(), m_fullScreen, PixelRatio()};
    request.scaleForView = false; // shown in parts, as large as it is
    m_fullDecode.result = DecodeForView(std::move(request), [this, serial] {
        QMetaObject::invokeMethod(
            this, [this, serial] { TakeFullDecoded(serial); }, Qt::QueuedConnection);
    });
}

void SlideVue::TakeFullDecoded(int serial) {
    if (!m_fullDecode.Running() || m_fullDecode.serial != serial)
        return;
    if (m_fullDecode.result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        return;
    ViewPicture decoded = m_fullDecode.result.get();
    m_fullDecode = Decode{};
    if (!decoded.image)
        return; // the picture held stays; edits load the full size as they always do
    // Kept by the session, which would load it for an edit anyway; a picture that has not
    // arrived yet is then not needed.
    const bool taken = m_session.State().image ? m_session.AdoptFullSize(std::move(decoded.image))
                                               : m_session.AdoptPicture(std::move(decoded.image));
    if (!taken)
        return;
    m_fileSize = m_session.FullSize();
    m_thumbnailPicture = QImage();
    m_zoomScaled = QImage();
    m_zoomScaledFrom = nullptr;
    const ImageSize full = m_session.FullSize();
    m_host.PictureLoaded(full.width, full.height);
    RefreshButtons();
    update();
}

bool SlideVue::WaitForFullSize() {
    if (m_fullDecode.Running()) {
        const int serial = m_fullDecode.serial;
        m_fullDecode.result.wait();
        TakeFullDecoded(serial);
    }
    return m_session.State().fullResolution;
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
    if (m_session.State().fullResolution && m_session.State().image) {
        // The full-size picture a zoom asked for came first: nothing smaller is needed.
        m_decodeFailed = false;
        return;
    }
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
        return LayOutZoomed(width(), height(), m_fullScreen, image->Size(), m_session.FullSize(),
                            PixelRatio(), m_zoom);
    if (!m_thumbnailPicture.isNull() && m_fileSize.width > 0)
        return LayOutZoomed(width(), height(), m_fullScreen, m_fileSize, m_fileSize, PixelRatio(),
                            m_zoom);
    return {};
}

PictureLayout SlideVue::FittedLayout() const {
    const PhotoImage* image = m_session.State().image.get();
    if (image != nullptr)
        return LayOutPicture(width(), height(), m_fullScreen, image->Size(), m_session.FullSize());
    if (!m_thumbnailPicture.isNull() && m_fileSize.width > 0)
        return LayOutPicture(width(), height(), m_fullScreen, m_fileSize, m_fileSize);
    return {};
}

QSize SlideVue::DeviceSize(const PictureLayout& layout) const {
    return DeviceSizeOf(layout.width, layout.height, PixelRatio());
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
    // The buttons stay under the whole picture, however closely it is looked at.
    const PictureLayout layout = m_session.State().image ? FittedLayout() : PictureLayout{};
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

    const std::string undo = m_session.UndoButtonText();
    const std::string revert = m_session.RevertButtonText();
    m_undoButton->setText(LabelText(undo));
    m_undoButton->setToolTip(Text(undo));
    m_revertButton->setText(LabelText(revert));
    m_revertButton->setToolTip(Text(revert));
    m_undoButton->adjustSize();
    m_revertButton->adjustSize();
    // Undo and Revert sit beside the tab buttons, apart from them and from each other at
    // every size; the mask tool takes their place.
    const bool editButtons = shown && !maskMode;
    const EditButtonPlaces places =
        PlaceUndoRevert(row, m_undoButton->width(), m_revertButton->width(), width(), height());
    m_undoButton->move(places.undo, places.top);
    m_revertButton->move(places.revert, places.top);
    m_revertButton->setVisible(editButtons);
    m_undoButton->setVisible(editButtons);
    RefreshBar();
    OfferPictureEdits();
    PlaceClipPlayer(Layout());
}

// --- The single-photo tab's bar

void SlideVue::MakeButtonBar(QWidget* owner) {
    m_buttonBar = new QWidget(owner);
    m_buttonBar->setObjectName(QStringLiteral("SlideVueButtons"));
    m_buttonBar->setAutoFillBackground(true);
    QPalette colours = m_buttonBar->palette();
    colours.setColor(QPalette::Window, ProgramPalette::TabIdle());
    m_buttonBar->setPalette(colours);
    for (const ViewBarButton& spec : ViewBarButtons()) {
        auto* button = new QPushButton(m_buttonBar);
        button->setObjectName("Button" + QString::number(spec.command));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(spec.toggles);
        const int command = spec.command;
        // A switch shows the view's mode (RefreshBar), not its own idea of it.
        connect(button, &QPushButton::clicked, this,
                [this, command] { Command(ViewBarCommand(command, CommandState())); });
        m_barButtons.emplace_back(spec.command, button);
    }
    m_buttonBar->installEventFilter(this);
    m_buttonBar->hide();
}

ViewCommandState SlideVue::CommandState() const {
    ViewCommandState state;
    state.photo = m_photo.IsValid();
    state.picture = state.photo && !m_decodeFailed;
    state.edits = PictureEditsOffered(state.photo && m_photo.IsClip());
    state.redEyeMode = m_session.State().redEyeMode;
    state.maskMode = m_session.State().maskMode;
    state.zoomed = m_zoom.on;
    return state;
}

void SlideVue::RefreshBar() {
    if (m_buttonBar == nullptr)
        return;
    const ViewCommandState state = CommandState();
    bool textsChanged = false;
    for (const auto& [command, button] : m_barButtons) {
        const CommandTexts texts = SplitCommandText(LoadString(ViewBarText(command, state)));
        const QString label = LabelText(texts.label);
        if (button->text() != label) {
            button->setText(label);
            textsChanged = true;
        }
        const bool enabled = ViewCommandEnabled(ViewBarCommand(command, state), state);
        // An edit a clip does not take says why.
        const bool refused = !enabled && state.photo && !state.edits.offered;
        button->setToolTip(Text(refused ? LoadString(state.edits.reasonText) : texts.tooltip));
        button->setEnabled(enabled);
        if (command == kCmdRedEye)
            button->setChecked(state.redEyeMode);
        if (command == kCmdMaskMode)
            button->setChecked(state.maskMode);
    }
    if (textsChanged)
        LayOutBar();
}

void SlideVue::LayOutBar() {
    // As the set tabs' bars: fixed gaps, and the room around each label gives way when the
    // bar is narrower than the buttons want, down to 8 pixels.
    constexpr int kWidest = 24;
    constexpr int kNarrowest = 8;
    constexpr int kBarHeight = 32;
    const std::vector<ViewBarButton>& specs = ViewBarButtons();
    const auto labelWidth = [](const QPushButton* button) {
        QString shown = button->text();
        shown.replace(QLatin1String("&&"), QLatin1String("&"));
        return QFontMetrics(button->font()).horizontalAdvance(shown);
    };
    int labels = 0;
    int gaps = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        labels += labelWidth(m_barButtons[i].second);
        gaps += specs[i].gap;
    }
    const int count = static_cast<int>(specs.size());
    const int room = m_buttonBar->width() - 8 - labels - gaps;
    const int padding = std::clamp(room / count, kNarrowest, kWidest);
    int x = 4;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        QPushButton* button = m_barButtons[i].second;
        const int w = labelWidth(button) + padding;
        x += specs[i].gap;
        button->setGeometry(x, 3, w, kBarHeight - 6);
        x += w;
    }
    m_buttonBar->setMinimumSize(4 + labels + gaps + count * kNarrowest + 4, kBarHeight);
}

bool SlideVue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buttonBar && event->type() == QEvent::Resize)
        LayOutBar();
    return QWidget::eventFilter(watched, event);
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
    if (m_zoom.on)
        m_zoom = KeepInside(m_zoom, width(), height(), m_fullScreen, m_fileSize, PixelRatio());
    Relayout();
    update();
}

// --- Zoom

void SlideVue::SetZoom(ViewZoom zoom) {
    if (zoom.on)
        zoom = KeepInside(zoom, width(), height(), m_fullScreen, m_fileSize, PixelRatio());
    const bool changed = zoom.on != m_zoom.on || zoom.scale != m_zoom.scale;
    m_zoom = zoom;
    if (m_zoom.on)
        StartFullDecode();
    if (changed) {
        m_zoomScaled = QImage();
        m_zoomScaledFrom = nullptr;
        if (m_zoom.on)
            WriteLog("Zoomed to %.0f %%: %s\n", m_zoom.scale * 100, m_photo.FullPath().c_str());
        else
            WriteLog("Zoomed to fit: %s\n", m_photo.FullPath().c_str());
    }
    UpdateCursor(m_pointer);
    RefreshButtons();
    update();
}

void SlideVue::ZoomTo(double scale, QPoint pointer) {
    if (!m_photo.IsValid() || m_fileSize.width <= 0)
        return;
    const PictureLayout fitted = FittedLayout();
    if (fitted.empty)
        return;
    SetZoom(ZoomAround(m_zoom, fitted, width(), height(), m_fullScreen, m_fileSize, PixelRatio(),
                       scale, pointer.x(), pointer.y()));
}

void SlideVue::ZoomBy(int steps, QPoint pointer) {
    if (steps == 0 || !m_photo.IsValid() || m_fileSize.width <= 0)
        return;
    const double fitted = FittedScale(width(), height(), m_fullScreen, m_fileSize, PixelRatio());
    const double from = m_zoom.on ? m_zoom.scale : fitted;
    const double to = ZoomStep(from, steps);
    // Zooming out to the whole picture or beyond shows it fitted.
    if (to <= fitted * (1 + 1e-9))
        SetZoom({});
    else
        ZoomTo(to, pointer);
}

void SlideVue::SetControlsVisible(bool visible) {
    if (visible == m_controlsVisible)
        return;
    m_controlsVisible = visible;
    RefreshButtons();
}

void SlideVue::resizeEvent(QResizeEvent*) {
    if (m_zoom.on)
        m_zoom = KeepInside(m_zoom, width(), height(), m_fullScreen, m_fileSize, PixelRatio());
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
        return true; // a clip's picture takes no edits
    if (!ViewCommandEnabled(command, CommandState()))
        return true; // the view's, but not for this photo now
    struct Refresh {
        SlideVue* view;
        ~Refresh() { view->RefreshBar(); }
    } refresh{this};
    switch (command) {
    case kCmdZoomActual:
        if (WaitForPicture() || !m_thumbnailPicture.isNull())
            ZoomTo(1.0, m_pointer);
        return true;
    case kCmdZoomFit:
        SetZoom({});
        return true;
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
    // A closer look stays on a picture of the same size (a colour edit, an undo of one);
    // a turn, a crop or a revert shows the picture whole again.
    if (m_zoom.on) {
        const ImageSize now = m_session.FullSize();
        if (!m_session.State().image || !(now == m_fileSize) || command == kCmdRevert)
            m_zoom = {};
        m_zoomScaled = QImage();
        m_zoomScaledFrom = nullptr;
    }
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
        QAction* action = menu.addAction(LabelText(std::string(entry.name)));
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

void SlideVue::DrawShadow(QPainter& painter, const PictureLayout& l) {
    if (m_shadow.devicePixelRatio() != PixelRatio())
        m_shadow = MakeShadowPieces(PixelRatio());
    const int n = kShadowSize;
    // Pieces in device pixels of the shadow picture.
    const qreal r = m_shadow.devicePixelRatio();
    auto piece = [&](int index) { return QRectF(index * n * r, 0, n * r, n * r); };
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
    if (m_zoom.on) {
        PaintZoomed(painter, layout, background);
    } else {
        // Made with a device pixel for each of the screen's, drawn one to one.
        const QSize device = DeviceSize(layout);
        if (m_scaled.isNull() || m_scaled.size() != device) {
            m_scaled = image != nullptr ? ScaledForScreen(*image, device.width(), device.height())
                                        : m_thumbnailPicture.scaled(device, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(PixelRatio());
        }
        // The picture is opaque and covers its rectangle: only the rest is filled, which
        // halves what the first paint of a large picture writes.
        const QRect picture(layout.x, layout.y, layout.width, layout.height);
        QRegion around(rect());
        if (!m_scaled.isNull())
            around -= picture;
        for (const QRect& part : around)
            painter.fillRect(part, background);
        if (!m_fullScreen)
            DrawShadow(painter, layout);
        painter.drawImage(QRectF(picture), m_scaled);
    }
    if (!m_notice.isEmpty()) {
        // One line in a box at the top of the picture, clear of the button bar below it
        // (of the whole picture's place, however closely it is looked at).
        const PictureLayout place = m_zoom.on ? FittedLayout() : layout;
        const QFontMetrics metrics(font());
        const int width = std::min(metrics.horizontalAdvance(m_notice) + 16, place.width);
        const QRect box(place.x + (place.width - width) / 2, place.y + 6, width,
                        metrics.height() + 8);
        painter.fillRect(box, QColor(255, 255, 255, 230));
        painter.setPen(QColor(Qt::black));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(m_notice, Qt::ElideMiddle, box.width() - 8));
    }
    if (m_session.State().maskMode)
        DrawMask(painter, layout);
    if (image != nullptr && !m_shownLogged) {
        m_shownLogged = true;
        const QSize device = DeviceSize(layout);
        WriteLog("Photo shown: %s (%dx%d device pixels)\n", m_photo.FullPath().c_str(),
                 device.width(), device.height());
    }
    if (m_zoom.on && image != nullptr && m_session.State().fullResolution && !m_fullShownLogged) {
        m_fullShownLogged = true;
        WriteLog("Photo shown at full size: %s\n", m_photo.FullPath().c_str());
    }
    if (m_prefetchWaiting && image != nullptr) {
        // The shown photo had the machine to itself until it was drawn; now the next one
        // is decoded ahead.
        m_prefetchWaiting = false;
        QMetaObject::invokeMethod(
            this, [this] { Prefetch(m_cameFrom, m_photo); }, Qt::QueuedConnection);
    }
}

void SlideVue::PaintZoomed(QPainter& painter, const PictureLayout& layout,
                           const QColor& background) {
    const PictureArea area = AreaOf(width(), height(), m_fullScreen);
    const QRect picture(layout.x, layout.y, layout.width, layout.height);
    const QRect visible = picture & QRect(area.x, area.y, area.width, area.height);
    QRegion around(rect());
    around -= visible;
    for (const QRect& part : around)
        painter.fillRect(part, background);
    if (visible.isEmpty())
        return;
    const PhotoImage* image = m_session.State().image.get();
    const double ratio = PixelRatio();
    // Device pixels per pixel of the picture held (the full-size one, or what is held
    // until it comes).
    const double held = layout.scale * ratio;
    painter.save();
    painter.setClipRect(visible);
    if (image != nullptr && held < 1 - 1e-6) {
        // Smaller than the picture held: the whole picture averaged down once for this
        // scale, then shown in parts as it is dragged.
        if (m_zoomScaled.isNull() || m_zoomScaledFrom != image || m_zoomScaledScale != held) {
            const QSize device = DeviceSizeOf(layout.width, layout.height, ratio);
            m_zoomScaled = ScaledForScreen(*image, device.width(), device.height());
            m_zoomScaled.setDevicePixelRatio(ratio);
            m_zoomScaledFrom = image;
            m_zoomScaledScale = held;
        }
        painter.drawImage(QRectF(picture), m_zoomScaled);
    } else {
        // Only the visible pixels are taken from the picture held: at 100 % one device
        // pixel each; larger, each pixel a square (smoothed while a smaller picture stands
        // in for the full-size one).
        const double s = layout.scale;
        const QRect source = QRectF((visible.x() - layout.x) / s, (visible.y() - layout.y) / s,
                                    visible.width() / s, visible.height() / s)
                                 .toAlignedRect();
        const QRectF target(layout.x + source.x() * s, layout.y + source.y() * s,
                            source.width() * s, source.height() * s);
        QImage part;
        if (image != nullptr) {
            part = BorrowedImage(image->View()).copy(source);
            if (!m_session.State().fullResolution) {
                // Enlarged smoothly, from the screen's own format (the cheaper way).
                part = part.convertToFormat(QImage::Format_RGB32);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            }
        } else {
            // The thumbnail, until the picture comes: its pixels are larger still.
            const double t = static_cast<double>(m_thumbnailPicture.width()) / m_fileSize.width;
            const QRect thumb =
                QRectF(source.x() * t, source.y() * t, source.width() * t, source.height() * t)
                    .toAlignedRect();
            part = m_thumbnailPicture.copy(thumb);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(layout.x + thumb.x() / t * s, layout.y + thumb.y() / t * s,
                                     thumb.width() / t * s, thumb.height() / t * s),
                              part);
            part = QImage();
        }
        if (!part.isNull())
            painter.drawImage(target, part);
    }
    painter.restore();
}

// --- Mouse

void SlideVue::UpdateCursor(const QPoint& at) {
    if (m_session.State().redEyeMode) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (!m_session.State().maskMode) {
        if (m_zoom.on)
            setCursor(m_panning ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        else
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
        if (m_zoom.on)
            setCursor(m_panning ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        else
            unsetCursor();
        break;
    }
}

void SlideVue::FixRedEyeAt(const QPoint& at) {
    int x = 0;
    int y = 0;
    if (ScreenToPhoto(Layout(), m_fileSize, at.x(), at.y(), x, y) && m_session.FixRedEye(x, y))
        PictureChanged();
}

void SlideVue::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    m_pressAt = at;
    m_pressMoved = false;
    if (m_session.State().maskMode) {
        const QRect shown = ShownMaskRect();
        const CropRect r{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
        m_dragHandle = HandleAt(r, at.x(), at.y(), kGrip);
        m_dragFrom = at;
        m_dragStart = m_mask;
        if (m_dragHandle != MaskHandle::None)
            return;
    }
    if (m_zoom.on) {
        // Dragging moves the picture; a click without a drag is still a red-eye click.
        m_panning = true;
        m_panStart = m_zoom;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (m_session.State().redEyeMode)
        FixRedEyeAt(at);
}

void SlideVue::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_pointer = at;
    if (m_panning) {
        const QPoint moved = at - m_pressAt;
        m_pressMoved = m_pressMoved || moved.manhattanLength() > 3;
        if (m_pressMoved) {
            m_zoom = KeepInside(PanZoom(m_panStart, PixelRatio(), moved.x(), moved.y()), width(),
                                height(), m_fullScreen, m_fileSize, PixelRatio());
            update();
        }
        return;
    }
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
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (m_panning) {
        m_panning = false;
        if (!m_pressMoved && m_session.State().redEyeMode)
            FixRedEyeAt(m_pressAt);
        UpdateCursor(event->position().toPoint());
        return;
    }
    if (m_dragHandle == MaskHandle::None)
        return QWidget::mouseReleaseEvent(event);
    m_dragHandle = MaskHandle::None;
    if (!(m_mask == m_dragStart)) {
        m_session.StoreMask(m_mask);
    }
    update();
}

void SlideVue::wheelEvent(QWheelEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) == 0 || !m_photo.IsValid() ||
        !ViewCommandEnabled(kCmdZoomActual, CommandState()))
        return QWidget::wheelEvent(event);
    // A wheel of finer steps adds up to whole steps.
    m_wheelRest += event->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    m_pointer = event->position().toPoint();
    ZoomBy(steps, m_pointer);
    event->accept();
}

void SlideVue::leaveEvent(QEvent* event) {
    m_pointer = QPoint(-1, -1);
    QWidget::leaveEvent(event);
}

} // namespace kestrova

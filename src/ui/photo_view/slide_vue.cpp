/*
 * Carries the single-photo view: which photo is shown, its edits, its zoom, its crop mask and the
 * controls laid over it. ShowPhoto leaves the old photo through the edit session, which may save
 * it, resets the per-photo state and then takes over a prefetch or starts a decode. View buttons,
 * shortcut keys and outside callers meet in Command, which sends picture edits on to RunEdit. The
 * session owns the decoded picture, the undo list and the modes; the widget keeps the zoom, the
 * mask being dragged and the copies scaled for the screen. After a change of state, RefreshButtons
 * places the controls again from the layout.
 */
#include "ui/photo_view/slide_vue.h"

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_files.h"
#include "photo/crop_masks.h"
#include "ui/label_text.h"
#include "ui/photo_view/clip_player.h"
#include "ui/photo_view/view_buttons.h"
#include "window_models/program_window_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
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

// Handed to HandleAt together with the mask's rectangle on the screen, so the grip is measured in
// widget pixels and does not shrink or grow with the picture's scale.
constexpr int kGrip = 5;

// Whatever is neither print nor e-mail counts as copy, so only the commands in kTabCommands belong
// here.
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

// Must pair the commands as TabOfCommand does: a click changes the tab, but the button's checked
// state is read back from this flag.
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

// The index is shared by kTabTooltips, m_tabButtons and the left edges in RefreshButtons, so a
// change of order has to be made in each of them.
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
    // Qt no longer clears the background before painting, so the painting has to cover the whole
    // widget, the area beside the picture included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The card's changes are written into the file when the photo is left.
    m_session.WriteInformationOnLeave(true);
    // The callback holds this view, which is why the destructor cancels the subscription before
    // anything else.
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
            // The checked state is taken from the photo's flag again, so the button shows what the
            // catalog holds and not merely that it was clicked.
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
    // Outside a slideshow the end of a clip is not passed on, and the view stays on the photo.
    connect(m_clipPlayer, &ClipPlayer::Finished, this, [this] {
        if (m_slideshow)
            m_host.ClipEnded();
    });

    // Keys of the view's own commands; they act while the view is shown and the focus is
    // not in a text field that takes the key itself.
    for (const ViewKey& key : ViewCommandKeys()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(key.key)), this);
        // With the window as its context the key works whichever widget of the window has the
        // focus, so visibility is asked when it fires.
        shortcut->setContext(Qt::WindowShortcut);
        const int number = key.command;
        connect(shortcut, &QShortcut::activated, this, [this, number] {
            if (isVisible())
                Command(number);
        });
    }
    // The bar comes before the first RefreshButtons, which ends by refreshing the bar and also
    // touches the buttons and the clip player made above.
    MakeButtonBar(parent);
    RefreshButtons();
}

SlideVue::~SlideVue() {
    m_subscription.Cancel();
    // Blocks until the running decodes are done, the retired ones below included, before the
    // members they were started from go away.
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
        // An exception leaving a destructor would end the program, so a failed save is only
        // written to the log here.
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
    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false;
    // RunEdit sees to that with a guard object.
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
    // Only a valid photo is skipped when shown again; asking for no photo runs through each time
    // and clears the view.
    if (photo == m_photo && photo.IsValid())
        return;
    const AssetRef previous = m_photo;
    // The line about the last save beside the photo; leaving may set it again, and then it
    // stays for the photo shown next.
    m_notice.clear();
    // Has to come before StartDecode below: Leave retires m_decode, and in the other order it
    // would retire the new photo's decode.
    Leave(true, photo);
    m_photo = photo;
    m_fileSize = {};
    m_thumbnailPicture = QImage();
    m_scaled = QImage();
    // Another photo is shown whole.
    m_zoom = {};
    // The scaled copy and the note of what it was scaled from are dropped together, here and
    // wherever else the zoomed picture changes.
    m_zoomScaled = QImage();
    m_zoomScaledFrom = nullptr;
    m_shownLogged = false;
    m_fullShownLogged = false;
    if (photo.IsValid()) {
        const std::string path = photo.FullPath();
        // Until the decode is in, Layout() has only this size to place the thumbnail by, so the
        // picture does not jump when the thumbnail is replaced.
        m_fileSize = ReadPhotoDimensions(path);
        LoadThumbnailPicture();
        m_cameFrom = previous;
        m_prefetchWaiting = true;
        // A prefetch under way for this very path becomes the main decode instead of the file
        // being decoded twice. m_prefetch is emptied after the move so that one result has one
        // holder; a prefetch of another path is left alone.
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

// With showAnother the session moves on to `next`, which may be the same photo again, as
// EndEditing does to have it saved. The outcome is reported last, since a message may be put up
// and by then the drag and the decodes are already cleared.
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
        // "/a/b-1.jpg" gives "b-1.jpg". Without a slash rfind returns npos, and adding 1 wraps to
        // 0, so the whole name is used.
        const std::string name = outcome.beside.substr(outcome.beside.rfind('/') + 1);
        // A text without the placeholder is shown as it stands, without the file name.
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
        m_notice = Text(text);
        update();
    }
}

// Saves by leaving the photo for itself, then decodes the file afresh, because the session no
// longer holds the picture it had.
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
    // Written edits such as a crop or a turn can change the file's dimensions; changed information
    // alone does not, so the size is read again only for edits.
    if (pending)
        m_fileSize = ReadPhotoDimensions(m_photo.FullPath());
    StartDecode(m_decode, m_photo.FullPath());
    Relayout();
    update();
}

// --- Layout

PictureLayout SlideVue::Layout() const {
    // The decoded picture may be smaller than the file, so both sizes go in. Before it is there
    // the thumbnail is laid out as if it had the file's size. With neither, the layout is empty,
    // which callers have to check.
    const PhotoImage* image = m_session.State().image.get();
    if (image != nullptr)
        return LayOutZoomed(width(), height(), m_fullScreen, image->Size(), m_session.FullSize(),
                            PixelRatio(), m_zoom);
    if (!m_thumbnailPicture.isNull() && m_fileSize.width > 0)
        return LayOutZoomed(width(), height(), m_fullScreen, m_fileSize, m_fileSize, PixelRatio(),
                            m_zoom);
    return {};
}

// Chooses its sizes as Layout() does but leaves the zoom out; the buttons and the start of a zoom
// are reckoned from it.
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
    // Turning the mask changes something only when the sides differ: 10 by 15 offers the button,
    // 10 by 10 does not.
    const bool rotateOffered = maskMode && sides.first != sides.second;
    // The buttons stay under the whole picture, however closely it is looked at.
    const PictureLayout layout = m_session.State().image ? FittedLayout() : PictureLayout{};
    // While only the thumbnail is there, the layout passed in is the empty one, as the buttons
    // wait for a decoded picture.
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
        // A negative place is held at the left edge; the button is hidden anyway when no turning
        // is offered.
        m_rotateMaskButton->move(std::max(row.rotateMask, 0), row.maskTop);
        m_cropButton->move(row.crop, row.maskTop);
        const auto found = FindPrintProportion(sides.first, sides.second);
        // The default proportion reads as not chosen until the menu has been used for this view,
        // while other sides show that a choice was made earlier. Sides that match no print
        // proportion also get the kTextNone text.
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
    // The widths follow the new texts only after this, and PlaceUndoRevert below is given those
    // widths.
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

void SlideVue::RefreshTabStates() {
    // setChecked does not emit clicked, so bringing the buttons up to date never toggles the photo
    // in a tab.
    for (int i = 0; i < 3; ++i)
        m_tabButtons[i]->setChecked(m_photo.IsValid() &&
                                    m_photo.Flag(FlagOfCommand(kTabCommands[i])));
}

void SlideVue::SetFullScreen(bool on) {
    if (on == m_fullScreen)
        return;
    // Set before KeepInside, which needs the new mode to know the area the picture may cover.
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
    // A shift at the same scale is no change here: the scaled copy is kept and nothing is logged.
    // Only a new scale or switching the zoom on or off drops it.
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
    // Works from the whole picture's layout even when already zoomed; the present zoom goes to
    // ZoomAround separately.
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
    // The first step in starts from the scale at which the picture fits, so that it does not jump.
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
    // Decodes again only when the box is more than a quarter larger in one direction, kept in
    // whole numbers. Against 1000 asked for, 1250 gives 5000 > 5000 and is left alone, while 1251
    // gives 5004 and decodes. Small changes of the window therefore cost no decode.
    if (box.width() * 4 > asked.width * 5 || box.height() * 4 > asked.height * 5)
        StartDecode(m_decode, m_session.State().photoPath);
}

void SlideVue::OnCatalogChange(const CatalogChangeSet& changes) {
    if (!m_photo.IsValid())
        return;
    const std::int32_t id = m_photo.AssetID();
    for (const CatalogEvent& event : changes) {
        // The binary search relies on each event's assets being in ascending order.
        if (!std::binary_search(event.assets.begin(), event.assets.end(), id))
            continue;
        if (event.kind == CatalogEventKind::FlagChanged)
            RefreshTabStates();
    }
}

// --- Commands

bool SlideVue::Command(int command) {
    // True means the command is the view's, even when it is refused just now; false leaves it to
    // the caller to handle elsewhere.
    if (RefusesPictureEdit(command))
        return true; // a clip's picture takes no edits
    if (!ViewCommandEnabled(command, CommandState()))
        return true; // the view's, but not for this photo now
    // Its destructor refreshes the bar on every way out of the switch, so a new case needs no call
    // of its own.
    struct Refresh {
        SlideVue* view;
        ~Refresh() { view->RefreshBar(); }
    } refresh{this};
    switch (command) {
    case kCmdZoomActual:
        // The thumbnail is enough when no picture could be decoded, since the zoom is reckoned
        // from the file's size.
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
            // The two modes both use clicks on the picture, so red-eye ends the mask before it
            // starts.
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
    // Called after the session has turned its picture, so Layout() already has the new shape. A
    // copy of 1200 by 800 turns to 800 by 1200 and is shrunk to a layout of 533 by 800. The other
    // way, 533 by 800 turns to 800 by 533, too small for a layout of 1200 by 800, and a null image
    // is returned.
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
        // The wait cursor lasts for the inner block only; the guard restores it on the early
        // return as well.
        SetWaitCursor(true);
        struct Restore {
            SlideVue* view;
            ~Restore() { view->SetWaitCursor(false); }
        } restore{this};
        // Revert goes on even when the picture cannot be decoded; the other edits need its pixels.
        if (!WaitForPicture() && command != kCmdRevert)
            return;
        switch (command) {
        case kCmdRotateRight:
        case kCmdRotateLeft: {
            const bool clockwise = command == kCmdRotateRight;
            // `turned` stays null when the session did not turn the picture or the drawn copy is
            // too small, and PictureChanged is then given no ready-made copy.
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
        // Read back from the session, since the edit may have changed the mask or ended the mask
        // mode; the old rectangle would belong to the picture before it.
        m_mask = m_session.State().maskMode ? m_session.ShowMask() : CropRect{};
    }
    if (!m_session.State().redEyeMode)
        unsetCursor();
    // A closer look stays on a picture of the same size (a colour edit, an undo of one);
    // a turn, a crop or a revert shows the picture whole again.
    if (m_zoom.on) {
        // m_fileSize is still the size from before the edit. A 4000 by 3000 photo made sepia keeps
        // its zoom, but cropped to 3000 by 2000 it is shown whole.
        const ImageSize now = m_session.FullSize();
        if (!m_session.State().image || !(now == m_fileSize) || command == kCmdRevert)
            m_zoom = {};
        // Dropped even when the zoom stays, because the pixels it was scaled from have changed.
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
    // Only switching the mask on needs the picture; it can be switched off without one.
    if (on && !WaitForPicture())
        return;
    m_session.SetMaskMode(on);
    // Asks the session for the mode instead of trusting `on`, so a refused switch leaves an empty
    // mask.
    m_mask = m_session.State().maskMode ? m_session.ShowMask() : CropRect{};
    if (m_session.State().maskMode)
        unsetCursor();
    RefreshButtons();
    update();
}

void SlideVue::ChooseProportion(int a, int b) {
    if (!m_session.State().maskMode)
        return;
    // From now on the button names the proportion even if the default one was picked.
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
        // Copied so that the handler holds plain numbers and not a reference to the loop's entry.
        const int ea = entry.a;
        const int eb = entry.b;
        connect(action, &QAction::triggered, this, [this, ea, eb] { ChooseProportion(ea, eb); });
    }
    // Returns only when the menu is closed, which is why the menu can live on the stack.
    menu.exec(m_proportionButton->mapToGlobal(QPoint(0, m_proportionButton->height())));
}

// --- Mouse

void SlideVue::UpdateCursor(const QPoint& at) {
    // The red-eye cross comes before the mask and the zoom hand, so it stays visible in a closer
    // look too.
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
    // QRect's right() is the last column inside, CropRect's the first one outside: left 10 and
    // width 100 give 109, so 1 is added for 110.
    const CropRect r{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
    // During a drag the grabbed handle decides, so the cursor does not flicker when the pointer
    // runs ahead of the edge.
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
    // A click beside the picture gives no photo position and is dropped; the picture is redrawn
    // only if the session changed something.
    if (ScreenToPhoto(Layout(), m_fileSize, at.x(), at.y(), x, y) && m_session.FixRedEye(x, y))
        PictureChanged();
}

void SlideVue::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    m_pressAt = at;
    m_pressMoved = false;
    // A press is offered to the mask's handles first, then to moving a zoomed picture, then to
    // red-eye.
    if (m_session.State().maskMode) {
        const QRect shown = ShownMaskRect();
        const CropRect r{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
        m_dragHandle = HandleAt(r, at.x(), at.y(), kGrip);
        m_dragFrom = at;
        // The drag is always reckoned from this rectangle and the press point, not from the last
        // move, so rounding does not add up.
        m_dragStart = m_mask;
        if (m_dragHandle != MaskHandle::None)
            return;
    }
    if (m_zoom.on) {
        // Dragging moves the picture; a click without a drag is still a red-eye click.
        m_panning = true;
        // Each move pans from this zoom by the whole distance since the press, and KeepInside
        // limits the result afresh.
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
        // A small tremble is still a click: 2 across and 1 down make 3 and do not count, 2 and 2
        // make 4 and do. Once passed, the mark stays set, so going back to the start does not turn
        // the drag into a click.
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
            // Screen distance becomes file pixels: at a fileScale of 0.25, 10 pixels of pointer
            // movement are 40 in the photo.
            const int dx =
                static_cast<int>(std::lround((at.x() - m_dragFrom.x()) / layout.fileScale));
            const int dy =
                static_cast<int>(std::lround((at.y() - m_dragFrom.y()) / layout.fileScale));
            // After the swap b runs across and a down. With 10 and 15, a start 1500 wide and 1000
            // high gives (-500) * (-5), no swap; 1000 wide and 1500 high gives 500 * (-5), so they
            // become 15 and 10. The product is taken in long long so that large masks do not
            // overflow it.
            auto [a, b] = CropMasks(m_catalog, m_photo).CurrentProportion();
            // The sides as the rectangle shows them (a landscape rectangle: b across).
            if (static_cast<long long>(m_dragStart.Height() - m_dragStart.Width()) * (a - b) < 0)
                std::swap(a, b);
            // Only the widget's copy moves during the drag; the session gets the mask when the
            // button is released.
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
        // On a zoomed picture the red-eye click waits until here, because at the press it could
        // still become a drag. It acts where the button went down.
        if (!m_pressMoved && m_session.State().redEyeMode)
            FixRedEyeAt(m_pressAt);
        UpdateCursor(event->position().toPoint());
        return;
    }
    if (m_dragHandle == MaskHandle::None)
        return QWidget::mouseReleaseEvent(event);
    m_dragHandle = MaskHandle::None;
    // A handle pressed and released without a change stores nothing.
    if (!(m_mask == m_dragStart)) {
        m_session.StoreMask(m_mask);
    }
    update();
}

void SlideVue::wheelEvent(QWheelEvent* event) {
    // Without Ctrl, or when zooming is not allowed for this photo, the base class gets the event
    // and the wheel keeps its use for the widgets above.
    if ((event->modifiers() & Qt::ControlModifier) == 0 || !m_photo.IsValid() ||
        !ViewCommandEnabled(kCmdZoomActual, CommandState()))
        return QWidget::wheelEvent(event);
    // A wheel of finer steps adds up to whole steps.
    m_wheelRest += event->angleDelta().y();
    // One wheel notch is 120. A rest of 100 plus 50 makes 150: one step, and 30 are kept. Division
    // cuts toward zero, so -150 gives one step back and keeps -30.
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    m_pointer = event->position().toPoint();
    ZoomBy(steps, m_pointer);
    // Taken even when no whole step came together, so a part of a step does not scroll something
    // else.
    event->accept();
}

void SlideVue::leaveEvent(QEvent* event) {
    // A zoom by key after this is given a point outside the widget and not the pointer's last
    // place in it.
    m_pointer = QPoint(-1, -1);
    QWidget::leaveEvent(event);
}

} // namespace kestrova

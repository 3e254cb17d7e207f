#pragma once
// SlideVue: the single-photo view. It shows the filmstrip's current photo large, fitted to
// the picture area with a drop shadow, and edits it through an EditSession: rotations, the
// colour edits, red-eye clicks, the crop mask, undo and revert, with the tab buttons, the
// mask tool's buttons and the Undo and Revert buttons under the picture. Leaving the photo
// (another photo, another tab, the window closing) saves its pending edits and embeds the
// card's information when it changed; a save that fails is reported and leaves the file
// as it was.
//
// The picture is decoded off the GUI thread (window_models/view_decoder.h) at the eighth
// that covers the fitted size in device pixels, and drawn with a device pixel for each of
// the screen's; the catalog thumbnail, scaled up, is shown until it arrives. Once it is
// drawn, the photo next in the direction of travel is decoded ahead.
//
// A closer look (window_models/view_layout.h): Ctrl+1 or the bar's "100 %" shows one photo
// pixel per device pixel around the pointer (or the middle), Ctrl with the wheel zooms in
// steps around the pointer, dragging pans, Ctrl+0 or "Fit" shows the whole photo again.
// The full-size picture is decoded off the GUI thread and then kept by the editing session
// (an edit needs it anyway); what is held meanwhile is shown enlarged. Another photo is
// shown fitted. Red-eye clicks and the mask work on the picture at any scale.
//
// The single-photo tab's bar (ButtonBar) carries the edits and the zoom, with their labels
// and tool tips from the string table, enabled as window_models/view_commands.h says.
//
// GUI thread only; the decoding threads touch nothing but the photo file and their own
// image, and are waited for on destruction.

#include "catalog/asset_ref.h"
#include "catalog/catalog_events.h"
#include "photo/catalog_edit_host.h"
#include "photo/edit_session.h"
#include "ui/window_parts.h"
#include "window_models/mask_drag.h"
#include "window_models/view_commands.h"
#include "window_models/view_decoder.h"
#include "window_models/view_layout.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QPushButton;

namespace kestrova {

class ClipPlayer;
class MessageDialog;
class PhotoCatalog;
class ThumbnailCache;

class SlideVue final : public QWidget, public PhotoViewPart, private EditSessionHost {
    Q_OBJECT
public:
    // `thumbnails` may be null (no stand-in picture while decoding).
    SlideVue(PhotoCatalog& catalog, ThumbnailCache* thumbnails, MessageDialog& messages,
             PartsHost& host, QWidget* parent = nullptr);
    ~SlideVue() override;

    // PhotoViewPart
    QWidget* Widget() override { return this; }
    void ShowPhoto(const AssetRef& photo) override;
    void EndEditing() override;
    bool Command(int command) override;
    void SetFullScreen(bool on) override;
    void SetControlsVisible(bool visible) override;
    QWidget* ButtonBar() override { return m_buttonBar; }
    bool TogglePlayback() override;
    void SetSlideshow(bool on) override;
    bool HoldsSlide() const override;

    // The player of the clip (or Live Photo clip) shown; hidden for a photo.
    ClipPlayer* Player() const { return m_clipPlayer; }

    // What tests look at.
    const EditSession& Session() const { return m_session; }
    // Waits (blocking) for the shown photo's picture; false when it cannot be decoded.
    bool WaitForPicture();
    // The place of the picture as last laid out.
    PictureLayout Layout() const;
    const CropRect& ShownMask() const { return m_mask; }
    QAbstractButton* TabButton(int command) const;
    QPushButton* ProportionButton() const { return m_proportionButton; }
    QPushButton* RotateMaskButton() const { return m_rotateMaskButton; }
    QPushButton* CropButton() const { return m_cropButton; }
    QPushButton* UndoButton() const { return m_undoButton; }
    QPushButton* RevertButton() const { return m_revertButton; }
    // The proportion button's menu entries are run through this (the menu's choice).
    void ChooseProportion(int a, int b);
    // The bar's button of `command` (one of ViewBarButtons()).
    QPushButton* BarButton(int command) const;
    // The zoom as it is now.
    const ViewZoom& Zoom() const { return m_zoom; }
    // Waits (blocking) for the full-size picture a zoom asked for; true when the picture
    // held is the full-size one.
    bool WaitForFullSize();
    // The view's device pixels per pixel.
    double PixelRatio() const;
    // Whether a picture (decoded or the stand-in thumbnail) is drawn now.
    bool ShowsThumbnail() const { return !m_thumbnailPicture.isNull(); }
    // Whether a photo ahead has been decoded and waits to be shown.
    bool PrefetchReady() const {
        return m_prefetch.Running() &&
               m_prefetch.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Decode {
        std::string path;
        int width = 0;
        int height = 0;
        int serial = 0;
        std::future<ViewPicture> result;
        bool Running() const { return result.valid(); }
    };

    // EditSessionHost
    void SetWaitCursor(bool on) override;
    void StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) override;
    void TouchThumbnail(std::int32_t assetId) override;
    void WriteInformation(const AssetRef& photo) override;

    void Leave(bool showAnother, const AssetRef& next);
    void ReportSave(const SaveOutcome& outcome);
    void StartDecode(Decode& job, const std::string& path);
    void TakeDecoded(int serial);
    void StartFullDecode();
    void TakeFullDecoded(int serial);
    void Retire(Decode& job);
    void Prefetch(const AssetRef& previous, const AssetRef& shown);
    void LoadThumbnailPicture();
    void PictureChanged(QImage scaled = QImage());
    void Relayout();
    void RefreshButtons();
    void MakeButtonBar(QWidget* owner);
    void LayOutBar();
    void RefreshBar();
    ViewCommandState CommandState() const;
    // The fitted layout (the buttons under the picture follow it, zoomed or not).
    PictureLayout FittedLayout() const;
    QSize DeviceSize(const PictureLayout& layout) const;
    void SetZoom(ViewZoom zoom);
    void ZoomTo(double scale, QPoint pointer);
    void ZoomBy(int steps, QPoint pointer);
    void PaintZoomed(QPainter& painter, const PictureLayout& layout, const QColor& background);
    void RefreshTabStates();
    void OnCatalogChange(const CatalogChangeSet& changes);
    void RunEdit(int command);
    QImage TurnedScaled(bool clockwise) const;
    void SetMaskMode(bool on);
    void ShowProportionMenu();
    QRect ShownMaskRect() const;
    void DrawShadow(QPainter& painter, const PictureLayout& layout);
    void DrawMask(QPainter& painter, const PictureLayout& layout) const;
    void UpdateCursor(const QPoint& at);
    void FixRedEyeAt(const QPoint& at);
    QSize DecodeBox() const;
    // Clips (slide_vue_clips.cpp): the player for the item shown, its place over the
    // picture, and the picture edits a clip does not take.
    void ShowClipOf(const AssetRef& photo);
    void PlaceClipPlayer(const PictureLayout& layout);
    bool RefusesPictureEdit(int command) const;
    void OfferPictureEdits();

    PhotoCatalog& m_catalog;
    ThumbnailCache* m_thumbnails;
    MessageDialog& m_messages;
    PartsHost& m_host;
    CatalogEditHost m_catalogHost;
    EditSession m_session;
    CatalogSubscription m_subscription;

    AssetRef m_photo;
    ImageSize m_fileSize;
    bool m_fullScreen = false;
    bool m_controlsVisible = true;

    Decode m_decode;
    Decode m_prefetch;
    Decode m_fullDecode; // the full-size picture a zoom asked for
    // The move the next decode ahead follows, started once the shown photo is drawn.
    AssetRef m_cameFrom;
    bool m_prefetchWaiting = false;
    // Decodes of photos left before they finished, kept until their threads end.
    std::vector<std::future<ViewPicture>> m_retired;
    int m_serial = 0;
    bool m_decodeFailed = false;
    // The line the view shows under the photo after an edit was saved as a new JPEG beside
    // it; cleared when another photo is shown.
    QString m_notice;
    bool m_proportionChosen = false;
    QImage m_thumbnailPicture; // the thumbnail, until the picture arrives
    QImage m_scaled;           // the picture (or the stand-in) at the drawn size
    QImage m_shadow;           // the five 8 × 8 pieces, side by side

    CropRect m_mask; // full-size pixels; empty outside mask mode
    MaskHandle m_dragHandle = MaskHandle::None;
    QPoint m_dragFrom;
    CropRect m_dragStart;

    ViewZoom m_zoom;
    QImage m_zoomScaled; // the held picture at a zoom below one device pixel per pixel
    const PhotoImage* m_zoomScaledFrom = nullptr;
    double m_zoomScaledScale = 0;
    bool m_panning = false;
    bool m_pressMoved = false;
    QPoint m_pressAt;
    ViewZoom m_panStart;
    int m_wheelRest = 0;      // wheel turns short of a step
    QPoint m_pointer{-1, -1}; // the pointer over the view, (-1, -1) when it is elsewhere
    bool m_fullShownLogged = false;
    bool m_shownLogged = false;

    QWidget* m_buttonBar = nullptr;
    std::vector<std::pair<int, QPushButton*>> m_barButtons;

    QAbstractButton* m_tabButtons[3] = {};
    QPushButton* m_proportionButton = nullptr;
    QPushButton* m_rotateMaskButton = nullptr;
    QPushButton* m_cropButton = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_revertButton = nullptr;
    ClipPlayer* m_clipPlayer = nullptr;
    bool m_slideshow = false;
};

} // namespace kestrova

#pragma once
// SlideVue: the single-photo view. It shows the filmstrip's current photo large, fitted to
// the picture area with a drop shadow, and edits it through an EditSession: rotations, the
// colour edits, red-eye clicks, the crop mask, undo and revert, with the tab buttons, the
// mask tool's buttons and the Undo and Revert buttons under the picture. Leaving the photo
// (another photo, another tab, the window closing) saves its pending edits and embeds the
// card's information when it changed; a save that fails is reported and leaves the file
// as it was.
//
// The picture is decoded off the GUI thread (window_models/view_decoder.h); the catalog
// thumbnail, scaled up, is shown until it arrives. Once it is drawn, the photo next in the
// direction of travel is decoded ahead.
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
    // Whether a picture (decoded or the stand-in thumbnail) is drawn now.
    bool ShowsThumbnail() const { return !m_thumbnailPicture.isNull(); }
    // Whether a photo ahead has been decoded and waits to be shown.
    bool PrefetchReady() const {
        return m_prefetch.Running() &&
               m_prefetch.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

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
    void Prefetch(const AssetRef& previous, const AssetRef& shown);
    void LoadThumbnailPicture();
    void PictureChanged(QImage scaled = QImage());
    void Relayout();
    void RefreshButtons();
    void RefreshTabStates();
    void OnCatalogChange(const CatalogChangeSet& changes);
    void RunEdit(int command);
    QImage TurnedScaled(bool clockwise) const;
    void SetMaskMode(bool on);
    void ShowProportionMenu();
    QRect ShownMaskRect() const;
    void DrawShadow(QPainter& painter, const PictureLayout& layout) const;
    void DrawMask(QPainter& painter, const PictureLayout& layout) const;
    void UpdateCursor(const QPoint& at);
    QSize DecodeBox() const;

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
    // The move the next decode ahead follows, started once the shown photo is drawn.
    AssetRef m_cameFrom;
    bool m_prefetchWaiting = false;
    // Decodes of photos left before they finished, kept until their threads end.
    std::vector<std::future<ViewPicture>> m_retired;
    int m_serial = 0;
    bool m_decodeFailed = false;
    bool m_proportionChosen = false;
    QImage m_thumbnailPicture; // the thumbnail, until the picture arrives
    QImage m_scaled;           // the picture (or the stand-in) at the drawn size
    QImage m_shadow;           // the five 8 × 8 pieces, side by side

    CropRect m_mask; // full-size pixels; empty outside mask mode
    MaskHandle m_dragHandle = MaskHandle::None;
    QPoint m_dragFrom;
    CropRect m_dragStart;

    QAbstractButton* m_tabButtons[3] = {};
    QPushButton* m_proportionButton = nullptr;
    QPushButton* m_rotateMaskButton = nullptr;
    QPushButton* m_cropButton = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_revertButton = nullptr;
};

} // namespace kestrova

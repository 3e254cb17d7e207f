#pragma once
// Filmstrip: the band of thumbnails along the main window ("StripWindow"), in which the
// user walks through the strip's set. The photos lie in cells 151 pixels apart; the lens
// frames the centre cell, whose photo is the current one. Moves slide the strip under the
// lens in 10-pixel steps copied from an off-screen cache of rendered cells (StripCache), so
// only newly exposed cells are rendered. Under each thumbnail a band shows a label chosen
// by the set's order and the Print, Email and Copy tab icons. Position bars left and right
// of the lens show how far along the set the lens is and jump on a click.
//
// Thumbnails are read and decoded off the GUI thread (StripThumbnails): a cell is drawn at
// once without its thumbnail and again when it arrives. The strip follows the catalog's
// and the thumbnail file's change events: stored thumbnails, flags, information and
// removed photos redraw or drop their cells without rebuilding the set.
//
// A move is animated on a timer, a 10-pixel step every 10 ms, and the GUI thread goes on
// meanwhile. A move asked for while one is under way folds into it: a key's repeats keep
// the strip going only as far as the photo after the one passing under the lens (and a key
// held on carries it on without a pause), so that a held key stops a photo after it is let
// go; a separate press adds its photos; the other way turns back.
//
// GUI thread only. Reads the catalog for labels and flags of the cells it renders.

#include "catalog/catalog_events.h"
#include "catalog/photo_set.h"
#include "ui/window_parts.h"
#include "window_models/strip_geometry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QKeyEvent;
class QLabel;

namespace kestrova {

class PhotoCatalog;
class ThumbnailCache;
class StripThumbnails;

namespace strip_detail {
class StripView;
class PositionBar;
class LensPiece;
} // namespace strip_detail

class Filmstrip final : public QWidget, public StripPart {
public:
    static constexpr int kSelectDelayMs = 50;
    static constexpr int kPlayIntervalMs = 2000;
    // The tabs of the three cell icons, left to right.
    static constexpr std::array<int, 3> kIconTabs{340, 333, 5166};

    // `cache` may be nullptr or closed: every photo then shows "No thumbnail for".
    Filmstrip(PartsHost& host, PhotoCatalog& catalog, ThumbnailCache* cache,
              QWidget* parent = nullptr);
    ~Filmstrip() override;

    // StripPart
    QWidget* Widget() override { return this; }
    void SetPhotoSet(const PhotoSet& set, bool showNewestRoll) override;
    std::int32_t Count() const override { return m_set.Count(); }
    std::int32_t CurrentAssetId() const override;
    void Previous(bool wrap) override;
    void Next(bool wrap) override;
    void First() override;
    void Last() override;
    void PreviousGroup() override;
    void NextGroup() override;
    void PageBack() override;
    void PageOn() override;
    void JumpToAssetId(std::int32_t assetId) override;
    void RemoveCurrent() override;
    bool Play() override;
    void StopPlay() override;
    bool IsPlaying() const override { return m_playing; }
    void AdvanceSlide() override;

    // The operations the main window's commands come down to.
    void Refresh(bool showNewestRoll = false);
    // Animated move (folded into one under way); false (and no move) when the target is
    // outside the set. Returns at once; Moving() says when it has ended.
    bool ScrollBy(std::int64_t delta, bool selectNow);
    bool Moving() const { return m_moving; }
    void JumpTo(std::int64_t index);
    void JumpPage(bool backwards);
    // The photo under the lens; invalid with an empty set.
    AssetRef CurrentPhoto();

    std::int64_t CurrentIndex() const { return m_index; }
    int VisibleCells() const { return m_n; }
    int PositionPercent() const { return m_percent; }
    bool SelectionPending() const { return m_selectTimer.isActive(); }
    const QTimer& PlayTimer() const { return m_playTimer; }

    // What the last move did (the one under way, until it ends): its steps, the pixels
    // moved after each, and how many steps started later than their 10 ms slot plus another
    // 10 ms (dropped), with the largest cost of a step's drawing in nanoseconds.
    struct MoveRecord {
        std::vector<int> stepEnds;
        std::vector<std::int64_t> stepNs; // each step's drawing
        int droppedSteps = 0;
        std::int64_t maxStepNs = 0;
        std::int64_t totalStepNs = 0;
    };
    const MoveRecord& LastMove() const { return m_lastMove; }
    // Bytes of decoded thumbnails held, and their bound.
    std::size_t ThumbnailBytes() const;
    static std::size_t ThumbnailByteBound();

    // The label the band shows for photo `index` ("" for the rating order, which shows
    // stars).
    QString Label(std::int64_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Input elsewhere that acts on the current photo (a rating key, a click on the card)
    // first delivers a pending selection, so it never reaches the photo the strip has
    // just left.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class strip_detail::StripView;
    friend class strip_detail::PositionBar;

    // The pictures of the strip's parts, made at the widget's device pixel ratio.
    void MakeArt();
    // The cache of rendered cells.
    void MakeCache();
    void EmptyCache();
    // Renders what is missing of photos lo..hi (indices may lie outside the set), shifting
    // the cache by whole cells when they do not fit.
    void EnsureRendered(std::int64_t lo, std::int64_t hi);
    void RenderCell(std::int64_t index);
    void RenderCellsOf(const std::vector<std::int32_t>& assets);
    void DrawSeparator(QPainter& painter, std::int64_t index, int x);
    bool Rendered(std::int64_t index) const { return m_window.Rendered(index); }

    void PaintStrip(QPainter& painter, int width);
    void Layout();
    void UpdatePosition(int percent);
    void SetHover(std::int64_t index, int icon);
    void MoveTo(std::int64_t index);
    // One step of the move under way (drawn when `shown`), the move's end, and a move given
    // up (a jump, a new set, photos taken out).
    void Step(bool shown);
    void FinishMove();
    void CancelMove();
    // The direction a key holds the strip on in (1, -1, 0), and what a key event says of it.
    int HeldDirection() const;
    void NoteKey(const QKeyEvent& key);
    void Select(bool now);
    void PlayTick();
    void OnCatalogChange(const CatalogChangeSet& changes);
    void OnThumbnailChange(const CatalogChangeSet& changes);
    void ThumbnailArrived(std::int32_t assetId);
    void RemovePhotos(const std::vector<std::int32_t>& assets);
    void SetIndex(std::int64_t index);
    void ShowStrip(bool shown);
    QString TabTip(int icon) const;

    PartsHost& m_host;
    PhotoCatalog& m_catalog;
    std::unique_ptr<StripThumbnails> m_thumbnails;
    CatalogSubscription m_catalogEvents;
    CatalogSubscription m_thumbnailEvents;

    strip_detail::StripView* m_view = nullptr;
    strip_detail::PositionBar* m_leftBar = nullptr;
    strip_detail::PositionBar* m_rightBar = nullptr;
    std::array<strip_detail::LensPiece*, 4> m_lens{};
    QLabel* m_positionLabel = nullptr;

    PhotoSet m_set;
    std::int64_t m_index = -1;
    std::int32_t m_currentId = -1;      // the current photo, looked up again in a new set
    mutable bool m_photoCached = false; // the current photo has been asked for
    std::int64_t m_groupFrom = -1;      // the last group whose extent was walked
    std::int64_t m_groupTo = -1;
    int m_n = 0;
    int m_offset = 0; // pixels moved past the current photo during an animation
    int m_percent = 0;
    bool m_playing = false;
    bool m_moving = false;
    std::int64_t m_hoverIndex = -1;
    int m_hoverIcon = -1;

    QImage m_cache;
    StripGeometry::CacheWindow m_window; // the cells the cache picture holds

    qreal m_artRatio = 0;
    std::array<QImage, 3> m_icons;
    QImage m_separators;
    QImage m_shadow;
    QImage m_stars;
    QImage m_barPieces;

    QTimer m_selectTimer;
    QTimer m_playTimer;
    QTimer m_moveTimer;
    StripGeometry::Motion m_motion;
    bool m_moveSelectNow = false;
    QElapsedTimer m_moveClock;
    std::int64_t m_stepDue = 0;
    MoveRecord m_lastMove;
    // A key held on: a repeat of it counts as held for this long.
    static constexpr int kHeldKeyMs = 120;
    int m_heldDirection = 0;
    bool m_keyRepeat = false;
    QElapsedTimer m_heldClock;
};

} // namespace kestrova

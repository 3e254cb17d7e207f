#pragma once
// Plain stand-ins for the main window's children, for tests of the main window alone: a
// filmstrip that shows a row of thumbnails with the current one framed, a
// single-photo view that shows the current photo scaled to fit, set tabs that list their
// photos' file names, and an information card without fields. They keep the behaviour the
// main window relies on (moves, groups, the slideshow timer, counts), not the looks.
//
// GUI thread only.

#include "catalog/photo_set.h"
#include "ui/window_parts.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <map>

namespace kestrova {

// The main window's children made of the stand-ins below.
struct MainWindowParts;
MainWindowParts StandInParts();

class PhotoCatalog;
class ThumbnailCache;

class StandInStrip final : public QWidget, public StripPart {
public:
    static constexpr int kPlayIntervalMs = 2000;

    StandInStrip(PartsHost& host, ThumbnailCache* cache, QWidget* parent = nullptr);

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
    bool IsPlaying() const override { return m_timer.isActive(); }

    std::int32_t CurrentIndex() const { return m_index; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int VisibleCells() const;
    void MoveTo(std::int32_t index);
    void Tick();
    QImage Thumbnail(std::int32_t assetId);

    PartsHost& m_host;
    ThumbnailCache* m_cache;
    PhotoSet m_set;
    std::int32_t m_index = -1;
    QTimer m_timer;
    std::map<std::int32_t, QImage> m_thumbnails;
};

class StandInPhotoView final : public QWidget, public PhotoViewPart {
public:
    explicit StandInPhotoView(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }
    void ShowPhoto(const AssetRef& photo) override;
    void EndEditing() override {}
    bool Command(int) override { return false; }
    void SetFullScreen(bool) override {}
    void SetControlsVisible(bool) override {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

class StandInSetTab final : public QWidget, public SetTabPart {
public:
    // `tabNumber` is 340, 333, 5166 or 344.
    StandInSetTab(PhotoCatalog& catalog, int tabNumber, QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }
    int TabNumber() const override { return m_tabNumber; }
    int LabelText() const override;
    std::int32_t Count() const override { return m_count; }
    void Refresh() override;
    bool Command(int) override { return false; }
    void Toggle(std::int32_t assetId, bool extend) override;
    QWidget* ButtonBar() override { return nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoCatalog& m_catalog;
    int m_tabNumber;
    PhotoSet m_set;
    std::int32_t m_count = 0;
    QStringList m_names;
};

// The card without fields, with a folder choice as its whole filter bar.
class StandInCard final : public QWidget, public CardPart, public FilterPart {
public:
    StandInCard(PartsHost& host, std::string folder, QWidget* parent = nullptr);
    // CardPart and FilterPart
    QWidget* Widget() override { return this; }
    bool CloseOpenList() override { return false; }
    // CardPart
    void ShowPhoto(const AssetRef& photo) override {
        m_photo = photo;
        update();
    }
    void SetPictureSize(int, int) override {}
    bool CancelEditing() override { return false; }
    bool IsEditingOrListOpen() const override { return false; }
    void FinishEditing() override {}
    void FocusField(int) override {}
    void FocusNextField(bool) override {}
    void EditTitle() override {}
    void SetRating(int) override {}
    FilterPart& Filters() override { return *this; }
    // FilterPart
    // The folder chosen, in roll order (the rolls are the strip's groups).
    void ApplyTo(PhotoSet& set) const override;
    void ImportRequest(const std::string& text) override;
    std::string CurrentFolderText() const override { return m_folder; }
    bool IsListOpen() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PartsHost& m_host;
    std::string m_folder;
    AssetRef m_photo;
};

} // namespace kestrova

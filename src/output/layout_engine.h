#pragma once
// LayoutEngine: turns a layout, the print options and a printer's page into a grid of
// cells and draws any page of it on a QPainter, in printer pixels with the origin at the
// top left of the printable area. It is the PageSource that the print job and the preview
// draw.
//
// Thread contract: the owner sets it up (photos, layout, options, printer) on its own
// thread; then one thread at a time draws with it (the preview thread or the print job
// thread) while the owner waits. RequestCancel() may be called from any thread at any time.

#include "output/page_metrics.h"
#include "output/page_source.h"
#include "output/print_layout.h"
#include "output/print_photo_source.h"
#include "output/printer.h"

#include <QFont>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kestrova {

class LayoutEngine final : public PageSource {
public:
    LayoutEngine() = default;

    // The photos, in the order the Print tab shows them (not owned; must outlive the
    // engine's drawing).
    void SetPhotos(PrintPhotoSource* photos);
    void SetLayout(const PrintLayout& layout);
    void SetCopies(long long copies);
    void SetFillPage(bool on);
    void SetRotate(bool on);
    void SetCrop(bool on);
    void SetLabels(LabelSet labels);
    const PrintLayout& Layout() const { return m_layout; }
    const PrintOptions& Options() const { return m_options; }
    PrintOptions Effective() const { return EffectiveOptions(m_options, m_layout.kind); }

    // Works for the preview: photos are drawn for a box of `box` screen pixels (decoded at
    // that size, thumbnails for small cells), and each page finished without a cancel is
    // reported to `pageReady` (called on the drawing thread with the page number).
    void SetPreview(QSize box, std::function<void(int page)> pageReady);
    bool IsPreview() const { return m_preview; }

    // Copies the block, makes its portrait and landscape copies, works out whether each
    // photo gets a page turned its own way, and computes the grid for the block. Reads the
    // printer's page metrics (which may block on the print service) and, for per-photo
    // orientation, the thumbnails' shapes. Throws what the printer throws.
    void ApplyPrinter(PageMetricsSource& printer, const PrinterSettingsBlock& block);
    // Recomputes the grid after an option or the layout changed (same printer and block).
    void Recompute();

    int PageCount() const;
    int PhotosPerPage() const { return m_grid.rows * m_grid.cols; }
    int FirstPhotoOnPage(int page) const;
    int PageOfPhoto(int photo) const;
    bool PerPhotoOrientation() const { return m_perPhotoOrientation; }
    const PrinterSettingsBlock& Block() const { return m_block; }

    // The computed grid, in printer pixels.
    struct Grid {
        PageMetrics page;
        int hgap = 0, vgap = 0;
        int lineH = 0, labelGap = 0, labelH = 0;
        int cellW = 0, cellH = 0;
        int rows = 0, cols = 0;
        bool titleAndDateOnOneLine = true;
    };
    const Grid& Current() const { return m_grid; }

    // The label font for a layout kind at a vertical resolution: Arial (or a sans font of
    // the same metrics), normal weight, a character height of 16 (Thumbnails: 8)
    // hundredths of an inch.
    static QFont LabelFont(LayoutKind kind, int dpiY);

    // Sets the cancel request (an atomic exchange); the drawing loop stops before the next
    // cell. Cleared by ClearCancel() when a new preview rendering or print job starts.
    void RequestCancel() { m_cancel.exchange(true); }
    void ClearCancel() { m_cancel.store(false); }
    bool CancelRequested() const { return m_cancel.load(); }

    // PageSource.
    void BeginDocument(QPainter&) override {}
    bool HasPage(int) override { return true; }
    std::optional<PrinterSettingsBlock> PageSettings(int previousPage, int page) override;
    void BeginPage(int page, QPainter& surface) override;
    bool DrawPage(int page, QPainter& surface) override;
    void EndPage(int page, QPainter& surface) override;
    void EndDocument(QPainter&, bool) override {}

    // How many photo files the drawing decoded, and the largest pixel count of one
    // decoded photo; for checking that previews decode at the drawn size.
    int DecodedPhotoCount() const { return m_decodedCount; }
    long long LargestDecodedPixels() const { return m_largestDecoded; }

private:
    Grid ComputeFor(const PageMetrics& page) const;
    void LabelMetrics(Grid& g, const QFont& font) const;
    void ComputeGrid(Grid& g) const;
    std::pair<int, int> Fit(const Grid& g, int w, int h) const;
    bool PhotoIsWide(int photo);
    int PhotoCount() const { return m_photos ? m_photos->Count() : 0; }
    std::unique_ptr<PhotoImage> PreparePhoto(int photo, const Grid& g);

    PrintPhotoSource* m_photos = nullptr;
    PrintLayout m_layout = PrintLayoutAt(0);
    PrintOptions m_options;
    bool m_preview = false;
    QSize m_box;
    std::function<void(int)> m_pageReady;

    bool m_applied = false;
    PrinterSettingsBlock m_block;
    PrinterSettingsBlock m_portraitBlock;
    PrinterSettingsBlock m_landscapeBlock;
    PageMetrics m_blockMetrics;
    PageMetrics m_portraitMetrics;
    PageMetrics m_landscapeMetrics;
    bool m_perPhotoOrientation = false;
    std::vector<signed char> m_wide; // per photo: -1 unknown, 0 upright or square, 1 wide
    Grid m_grid;

    std::atomic<bool> m_cancel{false};
    int m_decodedCount = 0;
    long long m_largestDecoded = 0;
};

} // namespace kestrova

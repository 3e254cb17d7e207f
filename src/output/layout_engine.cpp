/*
 * Works out how many photo cells fit a printer page and paints them with their labels, on paper
 * and in the preview alike. The setters compute no grid; ApplyPrinter() saves the page metrics and
 * Recompute() derives m_grid from them, so a changed layout or label set takes effect only after
 * one of these two. For a page, PageSettings() has to run before DrawPage(), because it may
 * replace the m_grid that DrawPage() reads. Copies of a photo take consecutive cells and may run
 * over a page end, so page and photo numbers are converted through copies and cells per page.
 */
#include "output/layout_engine.h"

#include "imaging/photo_files.h"
#include "output/painter_surface.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestrova {

namespace {

// Cells no larger than this (in screen pixels) show the catalog thumbnail in the preview.
constexpr int kThumbnailWidth = 140;
constexpr int kThumbnailHeight = 105;

// The label date of the 28th of `month` in 2000: the widest day of each month's name.
std::string SampleMonthDate(int month) {
    std::tm date{};
    // std::tm counts years from 1900 and months from 0, so 100 means 2000 and January is stored as
    // 0.
    date.tm_year = 100;
    date.tm_mon = month - 1;
    date.tm_mday = 28;
    date.tm_hour = 12;
    return FormatLabelDate(date);
}

// The caption word-wrapped into at most `maxLines` lines of `width` pixels. A caption that
// needs more has its last line cut with an ellipsis: text never runs out of its box into
// the photo below or off the page.
std::vector<QString> CaptionLines(QString caption, const QFont& font, int width, int maxLines) {
    // QTextLayout breaks a line at the Unicode line separator, not at '\n'. The swap is one
    // character for one, so positions in the layout still index `caption`.
    caption.replace(QLatin1Char('\n'), QChar::LineSeparator);
    std::vector<QString> lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(caption, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (static_cast<int>(lines.size()) < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // How much text the line holds is settled only by its width, so this must precede
        // textLength().
        line.setLineWidth(width);
        if (static_cast<int>(lines.size()) + 1 < maxLines) {
            lines.push_back(caption.mid(line.textStart(), line.textLength()).trimmed());
            continue;
        }
        // The last line takes all that is left, on one line, cut to fit.
        QString rest = caption.mid(line.textStart());
        // Forced breaks left in the rest become spaces: with two lines allowed, "a\nb\nc" gives
        // "a" and "b c".
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.push_back(metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
    }
    layout.endLayout();
    return lines;
}

// The picture turned a quarter clockwise: the left column becomes the top row.
std::unique_ptr<PhotoImage> TurnedClockwise(const PhotoImage& image) {
    const PixelView source = image.View();
    if (!source.valid)
        return nullptr;
    const int width = source.height;
    const int height = source.width;
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // In a picture 3 wide and 2 high, the bottom left pixel (row 1, column 0) lands at the
            // top left of a result 2 wide and 3 high.
            const std::uint8_t* from = source.Row(source.height - 1 - x) +
                                       static_cast<std::ptrdiff_t>(y) * source.bytesPerPixel;
            // The result has 3 bytes a pixel, so a fourth source byte, if there is one, is
            // dropped.
            std::memcpy(target + 3 * x, from, 3);
        }
    }
    PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, width, height, true};
    return ImageFromView(image.Kind(), view);
}

// The centred part of the picture with the cell's proportion `cellAspect`.
std::unique_ptr<PhotoImage> CutToAspect(const PhotoImage& image, double cellAspect) {
    PixelView view = image.View();
    if (!view.valid)
        return nullptr;
    const double aspect = static_cast<double>(view.width) / view.height;
    if (aspect > cellAspect) {
        // Too wide: 600 by 400 for a square cell keeps 400 columns and starts (600 - 400) / 2 =
        // 100 pixels further right. The stride stays that of the whole picture, so the rows are
        // still found.
        const int width = std::max(1, static_cast<int>(cellAspect * view.height));
        view.pixels += static_cast<std::ptrdiff_t>((view.width - width) / 2) * view.bytesPerPixel;
        view.width = width;
    } else {
        // Too tall, or already of the right proportion: 400 by 600 for a square cell keeps 400
        // rows and skips the top 100.
        const int height = std::max(1, static_cast<int>(view.width / cellAspect));
        view.pixels += static_cast<std::ptrdiff_t>((view.height - height) / 2) * view.stride;
        view.height = height;
    }
    return ImageFromView(image.Kind(), view);
}

} // namespace

void LayoutEngine::SetPhotos(PrintPhotoSource* photos) {
    // Must be set before PhotoCount() is called below; null counts as no photos. The AllOnOnePage
    // grid depends on the count, so it needs a Recompute() after this.
    m_photos = photos;
    m_wide.assign(static_cast<std::size_t>(PhotoCount()), -1);
}

void LayoutEngine::SetLayout(const PrintLayout& layout) {
    m_layout = layout;
}
void LayoutEngine::SetCopies(long long copies) {
    m_options.SetCopies(copies);
}
void LayoutEngine::SetFillPage(bool on) {
    m_options.fillPage = on;
}
void LayoutEngine::SetRotate(bool on) {
    m_options.rotate = on;
}
void LayoutEngine::SetCrop(bool on) {
    m_options.crop = on;
}
void LayoutEngine::SetLabels(LabelSet labels) {
    // Bits other than these three are dropped. Labels take height from the grid, so the cells
    // change with the next Recompute().
    m_options.labels = labels & (kLabelTitle | kLabelCaption | kLabelDate);
}

void LayoutEngine::SetPreview(QSize box, std::function<void(int)> pageReady) {
    // Preview mode changes the decoding size and the reporting of pages; the grid stays in printer
    // pixels.
    m_preview = true;
    m_box = box;
    m_pageReady = std::move(pageReady);
}

QFont LayoutEngine::LabelFont(LayoutKind kind, int dpiY) {
    QFont font;
    // Liberation Sans and Arimo share Arial's metrics, so labels wrap and cut alike.
    font.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    const int hundredths = kind == LayoutKind::ThumbnailSheet ? 8 : 16;
    // At 300 dpi this gives 48 pixels, or 24 for the thumbnail sheet. Qt does not accept a pixel
    // size of 0, hence the minimum of 1.
    font.setPixelSize(std::max(1, hundredths * dpiY / 100));
    return font;
}

void LayoutEngine::ApplyPrinter(PageMetricsSource& printer, const PrinterSettingsBlock& block) {
    PrinterSettingsBlock portrait = block.WithOrientation(kPortrait);
    PrinterSettingsBlock landscape = block.WithOrientation(kLandscape);
    // All metrics are read into locals before a member changes, so if the printer throws, the
    // previous block and grid stay in use.
    const PageMetrics portraitMetrics = printer.Metrics(portrait);
    const PageMetrics landscapeMetrics = printer.Metrics(landscape);
    PageMetrics blockMetrics;
    // A block that already has one of the two orientations reuses its metrics and saves a third
    // query.
    if (block.orientation == kPortrait)
        blockMetrics = portraitMetrics;
    else if (block.orientation == kLandscape)
        blockMetrics = landscapeMetrics;
    else
        blockMetrics = printer.Metrics(block);
    m_block = block;
    m_portraitBlock = std::move(portrait);
    m_landscapeBlock = std::move(landscape);
    m_portraitMetrics = portraitMetrics;
    m_landscapeMetrics = landscapeMetrics;
    m_blockMetrics = blockMetrics;
    m_applied = true;
    Recompute();
}

void LayoutEngine::Recompute() {
    // Without metrics from ApplyPrinter() there is nothing to compute from, and m_grid stays as it
    // is.
    if (!m_applied)
        return;
    const Grid portrait = ComputeFor(m_portraitMetrics);
    const Grid landscape = ComputeFor(m_landscapeMetrics);
    // Pages can follow their photo's shape only when either orientation holds exactly one cell;
    // otherwise photos of different shapes could share a page.
    m_perPhotoOrientation =
        portrait.rows * portrait.cols == 1 && landscape.rows * landscape.cols == 1;
    // This also puts the block's own grid back after PageSettings() has replaced it.
    m_grid = ComputeFor(m_blockMetrics);
}

std::pair<int, int> LayoutEngine::Fit(const Grid& g, int w, int h) const {
    if (w <= 0 || h <= 0)
        return {0, 0};
    const int W = g.page.width;
    const int H = g.page.height;
    // Each cell is counted with a gap, the last one too: a height of 1000 holds 1000 / (300 + 20)
    // = 3 unlabelled rows. Only when none fits is the gap left out, so a cell as tall as the page
    // still gets its row.
    int rows = H / (h + g.vgap + g.labelH);
    if (rows == 0)
        rows = H / (h + g.labelH);
    int cols = W / (w + g.hgap);
    if (cols == 0)
        cols = W / w;
    return {std::max(0, rows), std::max(0, cols)};
}

// Needs g.page and g.titleAndDateOnOneLine to be set, and has to run before ComputeGrid(), which
// subtracts these gaps and label heights from the page.
void LayoutEngine::LabelMetrics(Grid& g, const QFont& font) const {
    const PrintOptions effective = Effective();
    g.hgap = m_layout.gap * g.page.dpiX / 100;
    g.vgap = m_layout.gap * g.page.dpiY / 100;
    if (effective.labels == kLabelNone) {
        g.lineH = g.labelGap = g.labelH = 0;
        return;
    }
    const QFontMetrics metrics(font);
    g.lineH = metrics.ascent() + metrics.descent();
    const bool title = (effective.labels & kLabelTitle) != 0;
    const bool date = (effective.labels & kLabelDate) != 0;
    // The caption reserves two lines even if it turns out shorter. Title, caption and date take 3
    // lines when title and date share one, else 4.
    const int lines = (title ? 1 : 0) + ((effective.labels & kLabelCaption) ? 2 : 0) +
                      (date && (!g.titleAndDateOnOneLine || !title) ? 1 : 0);
    g.labelGap = (m_layout.kind == LayoutKind::ThumbnailSheet ? 3 : 6) * g.page.dpiY / 100;
    // labelH includes the space between photo and text, so code that adds labelH must not add
    // labelGap again.
    g.labelH = lines * g.lineH + g.labelGap;
}

void LayoutEngine::ComputeGrid(Grid& g) const {
    const int W = g.page.width;
    const int H = g.page.height;
    // Zero rows and columns stand for "nothing fits": PhotosPerPage() and PageCount() are then 0
    // and DrawPage() paints no cell.
    g.rows = g.cols = g.cellW = g.cellH = 0;
    if (W <= 0 || H <= 0 || g.page.dpiX <= 0 || g.page.dpiY <= 0)
        return;
    switch (m_layout.kind) {
    case LayoutKind::PrintSize: {
        int pw = g.page.dpiX * m_layout.width / 100;
        int ph = g.page.dpiY * m_layout.height / 100;
        auto upright = Fit(g, pw, ph);
        auto lying = Fit(g, ph, pw);
        if (upright.first * upright.second == 0 && lying.first * lying.second == 0 &&
            g.page.physicalWidth > 0 && g.page.physicalHeight > 0) {
            // Not one cell fits either way, so both sides are scaled by the printable share of the
            // sheet's area. With 2400 by 3000 printable on 2550 by 3300, s is about 0.8556 and a
            // side of 2550 becomes 2181.
            const double s = (static_cast<double>(W) * H) /
                             (static_cast<double>(g.page.physicalWidth) * g.page.physicalHeight);
            pw = static_cast<int>(s * pw);
            ph = static_cast<int>(s * ph);
            upright = Fit(g, pw, ph);
            lying = Fit(g, ph, pw);
        }
        // When both ways hold equally many cells, the lying one is taken.
        if (upright.first * upright.second > lying.first * lying.second) {
            g.cellW = pw;
            g.cellH = ph;
            g.rows = upright.first;
            g.cols = upright.second;
        } else {
            g.cellW = ph;
            g.cellH = pw;
            g.rows = lying.first;
            g.cols = lying.second;
        }
        break;
    }
    case LayoutKind::PerPage: {
        // A square page counts as portrait.
        const bool portrait = H >= W;
        int rows = 1;
        int cols = 1;
        switch (m_layout.photosPerPage) {
        case 2:
            rows = portrait ? 2 : 1;
            cols = portrait ? 1 : 2;
            break;
        case 4:
            rows = cols = 2;
            break;
        case 6:
            rows = portrait ? 3 : 2;
            cols = portrait ? 2 : 3;
            break;
        case 8:
            rows = portrait ? 4 : 2;
            cols = portrait ? 2 : 4;
            break;
        default:
            break;
        }
        // Each row carries its own labels, but gaps lie only between rows: 3000 pixels, 2 rows, a
        // gap of 50 and labels of 100 leave (3000 - 50 - 200) / 2 = 1375 per cell.
        g.cellH = (H - (rows - 1) * g.vgap - rows * g.labelH) / rows;
        g.cellW = (W - (cols - 1) * g.hgap) / cols;
        // Labels and gaps can use up a small page; rows and columns then stay 0.
        if (g.cellW > 0 && g.cellH > 0) {
            g.rows = rows;
            g.cols = cols;
        }
        break;
    }
    case LayoutKind::ThumbnailSheet: {
        // One inch each way; the two resolutions may differ, so the cell need not be square in
        // pixels.
        g.cellW = g.page.dpiX;
        g.cellH = g.page.dpiY;
        const auto fit = Fit(g, g.cellW, g.cellH);
        g.rows = fit.first;
        g.cols = fit.second;
        break;
    }
    case LayoutKind::AllOnOnePage: {
        const int n = PhotoCount();
        const bool portrait = H >= W;
        // Columns are added until the rows fit the height. The column width d shrinks as they
        // grow, so the search ends at the latest when d reaches 0, with no grid.
        for (int cols = 1;; ++cols) {
            const int d = (W - (cols - 1) * g.hgap) / cols;
            if (d <= 0) {
                g.rows = g.cols = g.cellW = g.cellH = 0;
                break;
            }
            g.cellW = portrait ? d * 2 / 3 : d;
            g.cellH = portrait ? d : d * 3 / 2;
            // Rounded up: 5 photos in 2 columns need (5 - 1) / 2 + 1 = 3 rows. Without photos
            // there are 0 rows and the first try ends the loop.
            const int rows = n > 0 ? (n - 1) / cols + 1 : 0;
            if (static_cast<long long>(rows) * g.cellH <
                static_cast<long long>(H) - static_cast<long long>(rows - 1) * g.vgap -
                    static_cast<long long>(rows) * g.labelH) {
                g.rows = rows;
                g.cols = cols;
                break;
            }
        }
        break;
    }
    }
    if (g.cellW <= 0 || g.cellH <= 0)
        g.rows = g.cols = 0;
}

LayoutEngine::Grid LayoutEngine::ComputeFor(const PageMetrics& page) const {
    Grid g;
    g.page = page;
    const QFont font = LabelFont(m_layout.kind, page.dpiY);
    // The shared line is tried first, because the date's room can be judged only once the cell
    // width is known.
    g.titleAndDateOnOneLine = true;
    LabelMetrics(g, font);
    ComputeGrid(g);
    const PrintOptions effective = Effective();
    if ((effective.labels & kLabelTitle) && (effective.labels & kLabelDate)) {
        const QFontMetrics metrics(font);
        bool tooWide = false;
        for (int month = 1; month <= 12 && !tooWide; ++month) {
            const QString text = QString::fromStdString(SampleMonthDate(month));
            // The date may take at most half the cell: 300 pixels of 600. One month that is too
            // wide moves the date to its own line on the whole grid, whatever dates the photos
            // have.
            tooWide = metrics.horizontalAdvance(text) > g.cellW * 50 / 100;
        }
        if (tooWide) {
            g.titleAndDateOnOneLine = false;
            // The extra line makes the labels taller, so rows and cell sizes must be worked out
            // again.
            LabelMetrics(g, font);
            ComputeGrid(g);
        }
    }
    return g;
}

int LayoutEngine::PageCount() const {
    const int perPage = PhotosPerPage();
    const int n = PhotoCount();
    if (perPage <= 0 || n <= 0)
        return 0;
    const PrintOptions effective = Effective();
    if (effective.fillPage)
        return n;
    // Rounded up: 5 photos in 3 copies with 4 cells a page are 15 cells, (15 - 1) / 4 + 1 = 4
    // pages. The product is taken in 64 bits.
    return static_cast<int>((static_cast<long long>(n) * effective.copies - 1) / perPage + 1);
}

int LayoutEngine::FirstPhotoOnPage(int page) const {
    if (page < 0)
        return -1;
    const PrintOptions effective = Effective();
    if (effective.fillPage)
        return page;
    // With 3 copies and 4 cells a page, page 1 starts at cell 4, and 4 / 3 = 1 is its photo.
    // DrawPage() takes the remainder of the same division as the copies already printed.
    return static_cast<int>(static_cast<long long>(page) * PhotosPerPage() / effective.copies);
}

int LayoutEngine::PageOfPhoto(int photo) const {
    const PrintOptions effective = Effective();
    if (effective.fillPage)
        return photo;
    const int perPage = PhotosPerPage();
    if (perPage <= 0)
        return -1;
    // The page with the photo's first copy: photo 2 in 3 copies starts at cell 6, on page 6 / 4 =
    // 1 when a page has 4 cells.
    return static_cast<int>(static_cast<long long>(photo) * effective.copies / perPage);
}

bool LayoutEngine::PhotoIsWide(int photo) {
    if (photo < 0 || photo >= PhotoCount())
        return false;
    // A photo count that changed since SetPhotos() makes all remembered shapes void.
    if (m_wide.size() != static_cast<std::size_t>(PhotoCount()))
        m_wide.assign(static_cast<std::size_t>(PhotoCount()), -1);
    signed char& known = m_wide[static_cast<std::size_t>(photo)];
    if (known < 0) {
        const std::unique_ptr<PhotoImage> thumbnail = m_photos->Thumbnail(photo);
        // A missing thumbnail counts as upright, and that answer is kept too, so the photo is not
        // asked for again.
        known = thumbnail && thumbnail->Size().width > thumbnail->Size().height ? 1 : 0;
    }
    return known == 1;
}

std::optional<PrinterSettingsBlock> LayoutEngine::PageSettings(int, int page) {
    if (!m_perPhotoOrientation)
        return m_block;
    const bool wide = PhotoIsWide(FirstPhotoOnPage(page));
    // DrawPage() takes its grid from here, so the grid must match the returned settings. Both
    // candidates have one cell, so swapping them leaves PhotosPerPage() at 1.
    m_grid = ComputeFor(wide ? m_landscapeMetrics : m_portraitMetrics);
    return wide ? m_landscapeBlock : m_portraitBlock;
}

void LayoutEngine::BeginPage(int, QPainter& surface) {
    // Paired with the restore() in EndPage(); QPainter keeps these states on a stack, so the calls
    // must stay balanced.
    surface.save();
}
void LayoutEngine::EndPage(int, QPainter& surface) {
    surface.restore();
}

std::unique_ptr<PhotoImage> LayoutEngine::PreparePhoto(int photo, const Grid& g) {
    const PrintOptions effective = Effective();
    const PrintPhotoInfo& info = m_photos->Info(photo);
    double t = 1.0;
    if (m_preview && g.page.width > 0 && g.page.height > 0) {
        // The smaller ratio lets the whole page fit the box: a page of 2400 by 3000 in a box of
        // 240 by 300 gives 0.1, so a cell 1200 wide needs only 120 pixels. When printing, t stays
        // 1.
        t = std::min(static_cast<double>(m_box.width()) / g.page.width,
                     static_cast<double>(m_box.height()) / g.page.height);
    }
    const int wantW = std::max(1, static_cast<int>(t * g.cellW));
    const int wantH = std::max(1, static_cast<int>(t * g.cellH));
    std::unique_ptr<PhotoImage> image;
    auto decode = [&] {
        image = OpenPhoto(info.path, wantW, wantH);
        if (image) {
            ++m_decodedCount;
            m_largestDecoded =
                std::max(m_largestDecoded,
                         static_cast<long long>(image->Size().width) * image->Size().height);
        }
    };
    // Exceeding the thumbnail in one direction is enough to open the file. Each source is the
    // fallback for the other, so a photo is given up only when both fail.
    if (wantW > kThumbnailWidth || wantH > kThumbnailHeight) {
        decode();
        if (!image)
            image = m_photos->Thumbnail(photo);
    } else {
        image = m_photos->Thumbnail(photo);
        if (!image)
            decode();
    }
    if (!image || !image->View().valid)
        return nullptr;

    double aspect = static_cast<double>(image->Size().width) / image->Size().height;
    const double cellAspect = static_cast<double>(g.cellW) / g.cellH;
    // Turned when only one of photo and cell is wider than tall. A square photo counts as upright
    // here.
    if (effective.rotate && (aspect > 1) != (cellAspect > 1)) {
        image = TurnedClockwise(*image);
        if (!image)
            return nullptr;
        aspect = 1 / aspect;
    }
    // Runs after the turn, so the cut is made on the picture as it will lie in the cell.
    if (effective.crop && aspect != cellAspect)
        image = CutToAspect(*image, cellAspect);
    return image;
}

bool LayoutEngine::DrawPage(int page, QPainter& surface) {
    const Grid g = m_grid;
    const PrintOptions effective = Effective();
    const QFont previousFont = surface.font();
    const QFont font = LabelFont(m_layout.kind, g.page.dpiY);
    surface.setFont(font);
    const QFontMetrics metrics(font);

    const int n = PhotoCount();
    const int perPage = g.rows * g.cols;
    // Centres the grid. The added gap makes up for the one counted after the last column: a page
    // of 1000 with 3 cells of 300 and gaps of 20 gives (1000 + 20 - 960) / 2 = 30 on each side.
    const int x0 = (g.page.width + g.hgap - (g.cellW + g.hgap) * g.cols) / 2;
    const int y0 = (g.page.height + g.vgap - (g.vgap + g.labelH + g.cellH) * g.rows) / 2;
    int i = FirstPhotoOnPage(page);
    // Copies of photo i that earlier pages already hold: page 1 with 4 cells and 3 copies gives 4
    // % 3 = 1, so two are left to draw.
    int j = effective.fillPage || perPage == 0
                ? 0
                : static_cast<int>(static_cast<long long>(page) * perPage % effective.copies);
    int row = 0;
    int col = 0;
    int prepared = -1;
    std::unique_ptr<PhotoImage> image;
    std::string title;
    std::string date;
    const bool wantTitle = (effective.labels & kLabelTitle) != 0;
    const bool wantDate = (effective.labels & kLabelDate) != 0;
    const bool wantCaption = (effective.labels & kLabelCaption) != 0;
    const bool sharedLine = wantTitle && wantDate && g.titleAndDateOnOneLine;

    while (i >= 0 && i < n && row < g.rows && perPage > 0 && !CancelRequested()) {
        // Copies reuse the prepared picture and texts. A photo that failed is remembered as well
        // and not tried again for its next copy.
        if (i != prepared) {
            image = PreparePhoto(i, g);
            prepared = i;
            title = m_photos->Info(i).title;
            date = LabelDate(m_photos->Info(i).date);
        }
        const int cellX = x0 + (g.cellW + g.hgap) * col;
        const int cellY = y0 + (g.vgap + g.labelH + g.cellH) * row;
        // A photo that cannot be shown leaves its cell empty, labels included, but still uses it
        // up, so later photos keep the pages that PageOfPhoto() gives.
        if (image) {
            const ImageSize size = image->Size();
            const double s = std::min(static_cast<double>(g.cellW) / size.width,
                                      static_cast<double>(g.cellH) / size.height);
            const ImageSize drawn = image->ScaledSize(s);
            const int dx = effective.crop ? 0 : (g.cellW - drawn.width) / 2;
            const int dy = effective.crop ? 0 : (g.cellH - drawn.height) / 2;
            PainterSurface target(surface);
            image->DrawScaled(target, cellX + dx, cellY + dy, s);

            int y = cellY + g.cellH + g.labelGap;
            auto line = [&](const std::string& text) {
                const QString elided =
                    metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, g.cellW);
                surface.drawText(QRect(cellX, y, g.cellW, g.lineH),
                                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, elided);
                // Each call moves down one line, so the order of the calls below is the order on
                // paper.
                y += g.lineH;
            };
            if (wantTitle)
                line(sharedLine && !date.empty() ? title + " - " + date : title);
            // An empty date still uses up its line, which keeps the captions level along a row.
            if (wantDate && !sharedLine)
                line(date);
            const std::string& caption = m_photos->Info(i).caption;
            if (wantCaption && !caption.empty()) {
                for (const QString& text :
                     CaptionLines(QString::fromStdString(caption), font, g.cellW, 2))
                    line(text.toStdString());
            }
        }
        // With fillPage the photo never advances, so it fills all cells of its page.
        if (!effective.fillPage && ++j >= effective.copies) {
            j = 0;
            ++i;
        }
        if (++col >= g.cols) {
            col = 0;
            ++row;
        }
    }
    surface.setFont(previousFont);
    // Read once, so that the report and the return value agree even if a cancel arrives in
    // between. A cancel after the last cell still makes the page count as unfinished.
    const bool cancelled = CancelRequested();
    if (m_preview && !cancelled && m_pageReady)
        m_pageReady(page);
    return !cancelled;
}

} // namespace kestrova

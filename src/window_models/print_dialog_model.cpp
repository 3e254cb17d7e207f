/*
 * Keeps the choices of a print dialog and turns each changed choice into a new page layout and a
 * new preview. A choice is first written to the member fields; Change then stops the renderer,
 * pushes the fields into the engine, applies the printer and its settings block, and starts the
 * preview again. The renderer draws with that same engine in the background, so it has to be
 * stopped before the engine is altered. Once the page is drawn, OnPageReady takes it over and
 * fills the page label. Without an open printer, layout, label and copies choices are still kept,
 * but no layout is computed.
 */
#include "window_models/print_dialog_model.h"

#include <cctype>
#include <cstdio>
#include <exception>

namespace kestrova {

// Reading stops at the first character that is not a digit: "12abc" gives 12, while "" and "-3"
// give 0 before SetCopies has its say.
int ParseCopiesText(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        // Capping inside the loop keeps a very long row of digits from overflowing the value.
        if (value > kMaxCopies) {
            value = kMaxCopies;
            break;
        }
    }
    // SetCopies applies the same limits here as for any other PrintOptions, so they are not
    // repeated in this function.
    PrintOptions options;
    options.SetCopies(value);
    return options.copies;
}

PrintDialogModel::PrintDialogModel(PrintSettings& settings, PrintPhotoSource& photos,
                                   PrintService& service, QSize previewBox,
                                   std::function<void()> pageReadyNotice)
    : m_settings(settings), m_photos(photos), m_service(service), m_box(previewBox),
      m_notice(std::move(pageReadyNotice)) {
    m_layoutRow = PrintLayoutAt(settings.layoutRow).row;
    m_rotate = m_rememberedRotate = settings.options.rotate;
    m_crop = m_rememberedCrop = settings.options.crop;
    // The stored labels also count as the labels before, so the first Change does not mistake them
    // for labels just switched on and clear rotate and crop.
    m_labels = m_rememberedLabels = m_labelsBefore = settings.options.labels;
    m_fillPage = settings.options.fillPage;
    m_copies = settings.options.copies;
    m_copiesText = std::to_string(m_copies);
    if (settings.block) {
        m_block = *settings.block;
        m_hasBlock = true;
    }
    m_engine.SetPhotos(&m_photos);
    // The notice comes from the renderer once the rendering has finished as a whole, not
    // from inside the page drawing: a dialog that acts on it must find the page done.
    m_engine.SetPreview(m_box, {});
    OpenChosenPrinter();
    Change(true);
}

PrintDialogModel::~PrintDialogModel() {
    Close();
}

void PrintDialogModel::Close() {
    m_renderer.Stop(&m_engine);
}

// Leaves m_printer null on failure, with the reason in m_printerError. The renderer is stopped
// first, before the printer it was started with goes away.
void PrintDialogModel::OpenChosenPrinter() {
    m_renderer.Stop(&m_engine);
    m_printer.reset();
    if (m_settings.printers.empty()) {
        m_printerError = "There are no printers available.";
        return;
    }
    try {
        std::unique_ptr<Printer> printer = m_service.OpenPrinter(m_settings.ChosenPrinterName());
        // Settings already held are offered to the new printer, so choices carry over from one
        // printer to the next; the printer's defaults serve only when there are none yet.
        m_block = m_hasBlock ? printer->TakeSettings(m_block) : printer->DefaultSettings();
        m_hasBlock = true;
        // The printer is stored only after its settings were read, so a non-null m_printer means
        // that m_block holds settings obtained from it.
        m_printer = std::move(printer);
        m_printerError.clear();
    } catch (const std::exception& e) {
        m_printerError = e.what();
        return;
    }
    RefreshPaperAndOrientation();
    ApplyPaperAndOrientation(m_block, m_settings.papers, m_paperIndex, m_portrait);
}

// Needs an open printer. If no paper size matches the block, row 0 is chosen. Both orientation
// flags end up false when the block holds neither of the two values.
void PrintDialogModel::RefreshPaperAndOrientation() {
    m_settings.papers = m_printer->PaperSizes();
    m_paperIndex = std::max(0, SelectedPaperIndex(m_settings.papers, m_block));
    m_portrait = m_block.orientation == kPortrait;
    m_landscape = m_block.orientation == kLandscape;
}

void PrintDialogModel::PushOptions() {
    m_engine.SetLayout(PrintLayoutAt(m_layoutRow));
    m_engine.SetCopies(m_copies);
    m_engine.SetFillPage(m_fillPage);
    m_engine.SetRotate(m_rotate);
    m_engine.SetCrop(m_crop);
    m_engine.SetLabels(m_labels);
}

void PrintDialogModel::Change(bool applyRules) {
    if (!m_printer)
        return;
    // The grid belongs to the rendering thread until it has stopped.
    m_renderer.Stop(&m_engine);
    // The first photo of the shown page is noted before the new options change the grid, so the
    // preview can reopen where that photo lands. If photo 8 led the old page and now falls on page
    // index 4, page index 4 is shown.
    const int firstPhotoBefore =
        m_engine.PageCount() > 0 ? std::max(0, m_engine.FirstPhotoOnPage(m_pageShown)) : 0;
    PushOptions();
    try {
        m_engine.ApplyPrinter(*m_printer, m_block);
    } catch (const std::exception& e) {
        // Dropping the printer makes PageCount return 0, so Print refuses until a printer has been
        // opened again.
        m_printerError = e.what();
        m_printer.reset();
        return;
    }
    // The rules run after ApplyPrinter because they ask the engine about per-photo orientation.
    // They change the shown boxes only; the remembered values stay as the user last clicked them.
    if (applyRules) {
        const LayoutKind kind = PrintLayoutAt(m_layoutRow).kind;
        bool rememberedShown = true;
        if (m_labels != kLabelNone && !m_engine.PerPhotoOrientation()) {
            rememberedShown = false;
            // Only the step from no labels to some labels clears the boxes. Rotate switched on
            // afterwards stays on when a second label is added.
            if (m_labelsBefore == kLabelNone)
                m_rotate = m_crop = false;
        }
        // Crop goes off on leaving the PrintSize layout, and also when the dialog opens with
        // another layout. Moving between two other layouts leaves it alone.
        if (kind != LayoutKind::PrintSize &&
            (!m_hasPreviousLayout || m_previousKind == LayoutKind::PrintSize))
            m_crop = false;
        // Example in the PrintSize layout without per-photo orientation: rotate and crop are on, a
        // label is switched on and both go off; when the label is removed, both return from the
        // remembered values.
        if (kind == LayoutKind::PrintSize && rememberedShown) {
            m_rotate = m_rememberedRotate;
            m_crop = m_rememberedCrop;
        }
        m_labelsBefore = m_labels;
        m_previousKind = kind;
        m_hasPreviousLayout = true;
        PushOptions(); // rotate and crop change the drawing only, not the grid
    }
    StartPreview(firstPhotoBefore);
}

// Must be called with the renderer stopped. The label and arrows stay hidden until OnPageReady has
// a finished page; with no pages, no rendering starts.
void PrintDialogModel::StartPreview(int firstPhotoShownBefore) {
    m_pageLabel.clear();
    m_arrowsVisible = false;
    // What the box shows is read here, while no rendering runs: the rendering thread
    // rewrites the engine's grid for each page it draws.
    const int pages = m_engine.PageCount();
    m_pageCount = pages;
    m_sheet = QSize(m_engine.Current().page.physicalWidth, m_engine.Current().page.physicalHeight);
    if (pages == 0) {
        m_pageShown = 0;
        return;
    }
    // The clamp keeps the page index valid when the new layout has fewer pages than the old one.
    m_pageShown = std::clamp(m_engine.PageOfPhoto(firstPhotoShownBefore), 0, pages - 1);
    m_renderer.Start(m_engine, m_pageShown, m_notice);
}

void PrintDialogModel::OnPageReady() {
    // A notice of a rendering that was stopped since is stale: the running one sends its own.
    if (!m_renderer.Running() || !m_renderer.Done())
        return;
    if (!m_renderer.Finish())
        return;
    TakeShownSheet();
    const int pages = PageCount();
    char label[64];
    std::snprintf(label, sizeof label, "%d of %d", m_pageShown + 1, pages);
    m_pageLabel = label;
    m_arrowsVisible = pages >= 2;
}

// Calls OnPageReady itself instead of relying on the notice; with nothing running it returns at
// once.
void PrintDialogModel::WaitForPreview() {
    while (m_renderer.Running() && !m_renderer.Done())
        std::this_thread::yield();
    OnPageReady();
}

// Used for paging, where the grid stays the same and no notice is awaited. The page number and
// label change only after a successful rendering, so they keep matching the sheet that is shown.
void PrintDialogModel::RenderShownPage(int page) {
    if (!m_renderer.RenderNow(m_engine, page))
        return;
    TakeShownSheet();
    m_pageShown = page;
    char label[64];
    std::snprintf(label, sizeof label, "%d of %d", m_pageShown + 1, PageCount());
    m_pageLabel = label;
}

void PrintDialogModel::TakeShownSheet() {
    // Each page may have its own orientation: the sheet shown is the recorded page's.
    if (const QPicture* picture = m_renderer.Picture())
        m_sheet = picture->boundingRect().size();
}

// Wraps around: with 3 pages, index 2 is followed by 0. Clicks during a rendering are ignored
// because the engine is in use by the other thread.
void PrintDialogModel::NextPage() {
    if (m_renderer.Running())
        return;
    const int pages = PageCount();
    if (pages <= 1)
        return;
    RenderShownPage(m_pageShown + 1 >= pages ? 0 : m_pageShown + 1);
}

void PrintDialogModel::PreviousPage() {
    if (m_renderer.Running())
        return;
    const int pages = PageCount();
    if (pages <= 1)
        return;
    RenderShownPage(m_pageShown == 0 ? pages - 1 : m_pageShown - 1);
}

// The thumbnail sheet forces title labels without touching the remembered ones, so choosing
// another layout afterwards brings the user's own labels back.
void PrintDialogModel::ChooseLayout(int row) {
    m_layoutRow = PrintLayoutAt(row).row;
    if (PrintLayoutAt(m_layoutRow).kind == LayoutKind::ThumbnailSheet)
        m_labels = kLabelTitle;
    else
        m_labels = m_rememberedLabels;
    Change(true);
}

// Sets the shown and the remembered value together, so the click survives a rule that later
// switches the box off for a while.
void PrintDialogModel::ClickRotate(bool on) {
    m_rotate = m_rememberedRotate = on;
    Change(false);
}

void PrintDialogModel::ClickCrop(bool on) {
    m_crop = m_rememberedCrop = on;
    Change(false);
}

void PrintDialogModel::ClickLabel(LabelBits label, bool on) {
    m_labels = on ? (m_labels | label) : (m_labels & ~static_cast<LabelSet>(label));
    m_rememberedLabels = m_labels;
    Change(true);
}

// The raw text is kept apart from the number, so an empty box stays empty while the user types
// although a count is already in force.
void PrintDialogModel::SetCopiesText(const std::string& text) {
    m_copiesText = text;
    const int value = ParseCopiesText(text);
    const bool wasFill = m_fillPage;
    m_fillPage = false;
    m_copies = value;
    // Text that leaves the count as it was, such as "2" becoming "2x", causes no new rendering,
    // unless fill mode has just been switched off.
    if (!wasFill && value == m_engine.Options().copies)
        return;
    Change(true);
}

void PrintDialogModel::ChooseCopies() {
    if (!m_fillPage)
        return;
    m_fillPage = false;
    Change(true);
}

void PrintDialogModel::ChooseFillPage() {
    if (m_fillPage)
        return;
    m_fillPage = true;
    Change(true);
}

void PrintDialogModel::ChoosePrinter(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_settings.printers.size())
        return;
    // Choosing the current printer again is ignored only while it is open; after a failure the
    // same choice tries to open it once more.
    if (index == m_settings.chosenPrinter && m_printer)
        return;
    m_settings.chosenPrinter = index;
    OpenChosenPrinter();
    Change(true);
}

void PrintDialogModel::ChoosePaper(int index) {
    if (!m_printer || index < 0 || static_cast<std::size_t>(index) >= m_settings.papers.size())
        return;
    m_paperIndex = index;
    ApplyPaperAndOrientation(m_block, m_settings.papers, m_paperIndex, m_portrait);
    Change(true);
}

void PrintDialogModel::ClickPortrait() {
    if (m_portrait || !m_printer)
        return;
    m_portrait = true;
    m_landscape = false;
    ApplyPaperAndOrientation(m_block, m_settings.papers, m_paperIndex, m_portrait);
    Change(true);
}

void PrintDialogModel::ClickLandscape() {
    if (m_landscape || !m_printer)
        return;
    m_landscape = true;
    m_portrait = false;
    ApplyPaperAndOrientation(m_block, m_settings.papers, m_paperIndex, m_portrait);
    Change(true);
}

// The dialog edits a copy, so cancelling leaves m_block unchanged. Change is still needed then,
// because the preview was stopped before the dialog opened.
void PrintDialogModel::ShowProperties(PrinterPropertiesDialog& dialog) {
    if (!m_printer)
        return;
    m_renderer.Stop(&m_engine);
    PrinterSettingsBlock block = m_block;
    if (!dialog.Edit(*m_printer, block)) {
        Change(true);
        return;
    }
    m_block = block;
    RefreshPaperAndOrientation();
    Change(true);
}

// Stores rotate, crop and labels as shown, not as remembered. The chosen printer is not copied
// here because ChoosePrinter has already written it to the settings.
bool PrintDialogModel::Print(MessageDialog& messages) {
    if (!m_printer || PageCount() == 0) {
        messages.Show(LoadString(kNothingToPrintText), false);
        return false;
    }
    m_renderer.Stop(&m_engine);
    m_settings.block = m_block;
    m_settings.layoutRow = m_layoutRow;
    m_settings.options.copies = m_copies;
    m_settings.options.fillPage = m_fillPage;
    m_settings.options.rotate = m_rotate;
    m_settings.options.crop = m_crop;
    m_settings.options.labels = m_labels;
    return true;
}

std::vector<std::string> PrintDialogModel::PrinterDisplayNames() const {
    std::vector<std::string> names;
    for (const std::string& name : m_settings.printers)
        names.push_back(PrinterDisplayName(name));
    return names;
}

std::vector<std::string> PrintDialogModel::PaperDisplayNames() const {
    std::vector<std::string> names;
    for (const PaperSize& paper : m_settings.papers)
        names.push_back(PaperDisplayName(paper));
    return names;
}

bool PrintDialogModel::CopiesEnabled() const {
    const LayoutKind kind = PrintLayoutAt(m_layoutRow).kind;
    return kind == LayoutKind::PrintSize || kind == LayoutKind::PerPage;
}

bool PrintDialogModel::RotateEnabled() const {
    return PrintLayoutAt(m_layoutRow).kind != LayoutKind::ThumbnailSheet &&
           !m_engine.PerPhotoOrientation();
}

bool PrintDialogModel::CropEnabled() const {
    return PrintLayoutAt(m_layoutRow).kind != LayoutKind::ThumbnailSheet;
}

bool PrintDialogModel::LabelsEnabled() const {
    return PrintLayoutAt(m_layoutRow).kind != LayoutKind::AllOnOnePage;
}

bool PrintDialogModel::OrientationEnabled() const {
    return !m_engine.PerPhotoOrientation();
}

// Reads the copy made by StartPreview, not the engine, and hides a count left over from a printer
// that is no longer open.
int PrintDialogModel::PageCount() const {
    return m_printer ? m_pageCount : 0;
}

PreviewView PrintDialogModel::Preview() const {
    // Painting comes at any time, also while the rendering thread draws with the engine:
    // only what was taken from the engine while no rendering ran is read here.
    PreviewView view;
    view.rendering = m_renderer.Running();
    view.pageCount = PageCount();
    view.picture = m_renderer.Picture();
    view.sheetWidth = m_sheet.width();
    view.sheetHeight = m_sheet.height();
    return view;
}

} // namespace kestrova

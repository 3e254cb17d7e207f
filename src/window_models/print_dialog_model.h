#pragma once
// The print dialog without widgets: the state of every control, the rules that couple the
// check boxes, which controls are enabled, the printer, paper and orientation choices, and
// the live preview. The desktop program's dialog draws this state and forwards the user's
// clicks; tests drive it directly.
//
// Thread contract: used on one thread (the dialog's). The preview renders on a background
// thread; its page-ready notice reaches `pageReadyNotice` on that thread once the
// rendering has finished, and the owner must then call OnPageReady() on the dialog's
// thread (which then always takes the page). Every getter may be called while a rendering
// runs (a repaint): none of them reads what the rendering thread writes.

#include "app/message_dialog.h"
#include "app/string_table.h"
#include "output/layout_engine.h"
#include "output/print_preview.h"
#include "output/print_settings.h"

#include <QSize>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

inline constexpr int kNothingToPrintText = 21531;

class PrintDialogModel {
public:
    // `photos` and `service` must outlive the model. `previewBox` is the size of the
    // preview box in screen pixels. The model opens the chosen printer and computes the
    // first layout; the preview starts at once.
    PrintDialogModel(PrintSettings& settings, PrintPhotoSource& photos, PrintService& service,
                     QSize previewBox, std::function<void()> pageReadyNotice);
    ~PrintDialogModel();
    PrintDialogModel(const PrintDialogModel&) = delete;
    PrintDialogModel& operator=(const PrintDialogModel&) = delete;

    // The user's actions.
    void ChooseLayout(int row);
    void ClickRotate(bool on);
    void ClickCrop(bool on);
    void ClickLabel(LabelBits label, bool on);
    // Text typed or chosen in the number box (1 to 5 are offered).
    void SetCopiesText(const std::string& text);
    void ChooseCopies();   // "Print each photo this many times:"
    void ChooseFillPage(); // "Fill each page with the same photo"
    void ChoosePrinter(int index);
    void ChoosePaper(int index);
    void ClickPortrait();
    void ClickLandscape();
    void ShowProperties(PrinterPropertiesDialog& dialog);
    void NextPage();     // ">"
    void PreviousPage(); // "<"
    // "Print": with pages to print, stores the choices into the settings and returns true
    // (the dialog closes for printing); otherwise shows "There is nothing to print." and
    // returns false.
    bool Print(MessageDialog& messages);
    // "Cancel" or closing: stops a running rendering.
    void Close();

    // The page-ready notice, on the dialog's thread.
    void OnPageReady();
    // Waits for a running rendering and handles its notice; for tools and tests.
    void WaitForPreview();

    // What the controls show.
    int LayoutRow() const { return m_layoutRow; }
    bool Rotate() const { return m_rotate; }
    bool Crop() const { return m_crop; }
    LabelSet Labels() const { return m_labels; }
    bool FillPage() const { return m_fillPage; }
    int Copies() const { return m_copies; }
    const std::string& CopiesText() const { return m_copiesText; }
    static std::vector<int> CopiesChoices() { return {1, 2, 3, 4, 5}; }
    int ChosenPrinter() const { return m_settings.chosenPrinter; }
    std::vector<std::string> PrinterDisplayNames() const;
    std::vector<std::string> PaperDisplayNames() const;
    int ChosenPaper() const { return m_paperIndex; }
    bool Portrait() const { return m_portrait; }
    bool Landscape() const { return m_landscape; }
    bool PrinterOpen() const { return m_printer != nullptr; }
    const std::string& PrinterError() const { return m_printerError; }

    // Enabling.
    bool CopiesEnabled() const;
    bool RotateEnabled() const;
    bool CropEnabled() const;
    bool LabelsEnabled() const;
    bool OrientationEnabled() const;

    // The preview.
    bool PreviewRendering() const { return m_renderer.Running(); }
    int PageShown() const { return m_pageShown; }
    int PageCount() const;
    std::string PageLabel() const { return m_pageLabel; }
    bool ArrowsVisible() const { return m_arrowsVisible; }
    PreviewView Preview() const;
    const LayoutEngine& Engine() const { return m_engine; }

private:
    void OpenChosenPrinter();
    void RefreshPaperAndOrientation();
    void ApplyPaperAndOrientationAndRecompute();
    // Recomputes the engine from the boxes, optionally applying the coupling rules, sets
    // the enabling, and starts a new preview rendering.
    void Change(bool applyRules);
    void PushOptions();
    void StartPreview(int firstPhotoShownBefore);
    void RenderShownPage(int page);
    void TakeShownSheet();

    PrintSettings& m_settings;
    PrintPhotoSource& m_photos;
    PrintService& m_service;
    QSize m_box;
    std::function<void()> m_notice;
    LayoutEngine m_engine;
    PreviewRenderer m_renderer;
    std::unique_ptr<Printer> m_printer;
    std::string m_printerError;
    PrinterSettingsBlock m_block;
    bool m_hasBlock = false;

    int m_layoutRow = 0;
    bool m_hasPreviousLayout = false;
    LayoutKind m_previousKind = LayoutKind::PrintSize;
    bool m_rotate = true, m_crop = true;
    bool m_rememberedRotate = true, m_rememberedCrop = true;
    LabelSet m_labels = kLabelNone;
    LabelSet m_rememberedLabels = kLabelNone;
    LabelSet m_labelsBefore = kLabelNone;
    bool m_fillPage = false;
    int m_copies = 1;
    std::string m_copiesText = "1";
    int m_paperIndex = 0;
    bool m_portrait = true, m_landscape = false;

    int m_pageShown = 0;
    // Taken from the engine while no rendering runs.
    int m_pageCount = 0;
    QSize m_sheet;
    std::string m_pageLabel;
    bool m_arrowsVisible = false;
};

// The number box's text read as a decimal integer from its start; no leading digits reads
// as 0, and 0 (or less) counts as 1.
int ParseCopiesText(const std::string& text);

} // namespace kestrova

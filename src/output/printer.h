#pragma once
// A printer as the print dialog and the print job see it: its papers, its default
// settings, the page it offers for a settings block, and documents drawn on it with a
// QPainter. CupsPrinter (cups_printer.h) is a printer of the system's print service;
// PdfFilePrinter (pdf_file_printer.h) writes the pages to a PDF file.

#include "output/page_metrics.h"
#include "output/printer_settings_block.h"

#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace kestrova {

struct PaperSize {
    std::string name; // the driver's name for it
    int number = 0;   // the paper's number, what PrinterSettingsBlock::paperSize holds
    int width = 0;    // tenths of a millimetre
    int height = 0;
    QPageSize page;
};

// What the layout engine asks of a printer: the page for a settings block.
class PageMetricsSource {
public:
    virtual ~PageMetricsSource() = default;
    // Throws std::runtime_error naming the printer when it cannot be reached.
    virtual PageMetrics Metrics(const PrinterSettingsBlock& block) = 0;
};

// One document being drawn: a device context. Pages are started and ended in turn; the
// first page's settings are the ones the document was started with. Not thread-safe: the
// thread that started it uses it.
class PrintDocument {
public:
    virtual ~PrintDocument() = default;
    // The surface of the current page (valid between StartPage and EndPage).
    virtual QPainter& Painter() = 0;
    // Settings for the pages from the next StartPage on.
    virtual void ResetSettings(const PrinterSettingsBlock& block) = 0;
    // False when the device refuses the page (a full disk, for one).
    virtual bool StartPage() = 0;
    virtual void EndPage() = 0;
    // Finishes the document and hands it on (to the print service, or to its file).
    // Throws std::runtime_error with the reason when that fails; nothing is left behind.
    virtual void End() = 0;
    // Throws the document away: nothing is printed or written.
    virtual void Abort() = 0;
};

class Printer : public PageMetricsSource {
public:
    // The printer's name as the system knows it.
    virtual std::string Name() const = 0;
    // The papers the printer takes, in the driver's order.
    virtual std::vector<PaperSize> PaperSizes() = 0;
    // The printer's own default settings.
    virtual PrinterSettingsBlock DefaultSettings() = 0;
    // `block` taken in by this printer and written out in its own form: the same paper
    // when the printer has it (else its default paper), the same orientation.
    virtual PrinterSettingsBlock TakeSettings(const PrinterSettingsBlock& block) = 0;
    // Starts a document named `documentName` with `block`. Throws std::runtime_error with
    // the reason when the printer cannot start one.
    virtual std::unique_ptr<PrintDocument> StartDocument(const PrinterSettingsBlock& block,
                                                         const std::string& documentName) = 0;
};

// The paper list a settings block selects from: the index of the paper whose number
// equals the block's paper size; 0 when none does (and -1 for an empty list).
int SelectedPaperIndex(const std::vector<PaperSize>& papers, const PrinterSettingsBlock& block);

// Apply paper and orientation: sets both field bits, the paper size to the chosen paper's
// number (and the paper itself), and the orientation (portrait when `portrait`, else
// landscape). A paper index outside the list leaves the paper alone.
void ApplyPaperAndOrientation(PrinterSettingsBlock& block, const std::vector<PaperSize>& papers,
                              int paperIndex, bool portrait);

// "%s (%.2g x %.2g in.)" with the name and the sides in inches, unless the name already
// states its size (after its first "(" a digit, then an "x" or "X", then a digit).
std::string PaperDisplayName(const PaperSize& paper);

// How the printer list shows a name: "\\server\printer" and "printer@server" read
// "printer on server"; other names as they are.
std::string PrinterDisplayName(const std::string& name);

// The printer chosen by default: the index of the name equal (with case) to
// `defaultEntry` up to its first comma; 0 when none is.
int DefaultPrinterIndex(const std::vector<std::string>& printers, const std::string& defaultEntry);

// The papers of a QPageSize list as PaperSize entries: number = the paper's Windows
// paper number when it has one (unique in the list), else 1000 + its position.
std::vector<PaperSize> PapersFromPageSizes(const std::vector<QPageSize>& sizes);

} // namespace kestrova

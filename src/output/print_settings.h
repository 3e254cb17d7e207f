#pragma once
// What one Print command works with: the printers, the chosen printer and its settings,
// the layout and the options. Made anew, with defaults, for every Print command; nothing
// of one printing is remembered for the next.

#include "output/print_layout.h"
#include "output/printer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// The system's printers. CupsPrintService asks the print service; PdfPrintService offers
// one printer that writes PDF files.
class PrintService {
public:
    virtual ~PrintService() = default;
    // The names of all printers, in the system's order. May block on the print service.
    virtual std::vector<std::string> PrinterNames() = 0;
    // The default printer's name; empty when there is none.
    virtual std::string DefaultPrinterName() = 0;
    // Opens the printer of that name. Throws std::runtime_error naming the printer and the
    // reason when it cannot be opened.
    virtual std::unique_ptr<Printer> OpenPrinter(const std::string& name) = 0;
};

struct PrintSettings {
    std::vector<std::string> printers;
    int chosenPrinter = 0;         // index into printers
    std::vector<PaperSize> papers; // of the chosen printer
    int layoutRow = 0;
    std::optional<PrinterSettingsBlock> block;
    PrintOptions options; // copies 1, no fill, rotate and crop on, no labels

    const std::string& ChosenPrinterName() const { return printers.at(chosenPrinter); }
};

// The defaults, the printer list and the default printer (0 when it is not in the list).
PrintSettings MakePrintSettings(PrintService& service);

// Shows the printer's own settings dialog for a block. The desktop program implements it
// with Qt's page setup dialog.
class PrinterPropertiesDialog {
public:
    virtual ~PrinterPropertiesDialog() = default;
    // Lets the user change `block` for `printer`; false (block unchanged) when cancelled.
    virtual bool Edit(Printer& printer, PrinterSettingsBlock& block) = 0;
};

} // namespace kestrova

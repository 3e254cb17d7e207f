/*
 * Gathers the starting values for one Print command, matching the default printer's name against
 * the list just read.
 */
#include "output/print_settings.h"

namespace kestrova {

PrintSettings MakePrintSettings(PrintService& service) {
    PrintSettings settings;
    settings.printers = service.PrinterNames();
    settings.chosenPrinter = DefaultPrinterIndex(settings.printers, service.DefaultPrinterName());
    return settings;
}

} // namespace kestrova

#pragma once
// The system's printers through Qt PrintSupport over CUPS: the printer list, the default
// printer, paper sizes and printable areas from the printer's driver. Pages are drawn into
// a private temporary PDF file and handed to CUPS as one job when the document ends, so
// that a refused job (a printer that vanished, a full spool) reports why. Printer and
// paper names go to CUPS as values of the request, never through a shell.
//
// Every call may block on the print service.

#include "output/pdf_document.h"
#include "output/print_settings.h"

#include <map>
#include <tuple>

namespace kestrova {

class CupsPrinter final : public Printer {
public:
    // Throws std::runtime_error when no printer has that name.
    explicit CupsPrinter(std::string name);

    std::string Name() const override { return m_name; }
    std::vector<PaperSize> PaperSizes() override { return m_papers; }
    PrinterSettingsBlock DefaultSettings() override;
    PrinterSettingsBlock TakeSettings(const PrinterSettingsBlock& block) override;
    PageMetrics Metrics(const PrinterSettingsBlock& block) override;
    std::unique_ptr<PrintDocument> StartDocument(const PrinterSettingsBlock& block,
                                                 const std::string& documentName) override;

    PageSetup SetupFor(const PrinterSettingsBlock& block);

private:
    std::string m_name;
    std::vector<PaperSize> m_papers;
    QPageSize m_defaultPaper;
    std::map<std::tuple<QString, int, int>, PageSetup> m_setups;
};

class CupsPrintService final : public PrintService {
public:
    std::vector<std::string> PrinterNames() override;
    std::string DefaultPrinterName() override;
    std::unique_ptr<Printer> OpenPrinter(const std::string& name) override;
};

// Hands a PDF file to the CUPS queue `printer` as a job named `title`, on `paper` (a
// paper key such as "Letter"; empty: the printer's default). Returns the job's id. Throws
// std::runtime_error with the print service's reason when the job is refused.
int SubmitPdfJob(const std::string& printer, const std::string& path, const std::string& title,
                 const std::string& paper);

} // namespace kestrova

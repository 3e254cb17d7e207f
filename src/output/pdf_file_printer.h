#pragma once
// A printer that writes the pages to a PDF file: 300 dots per inch, the common papers, and
// the printable area of a home printer (a quarter inch unprintable on every side). The
// file appears only when the document ends well: it is written beside its place under a
// temporary name and renamed over it.

#include "output/pdf_document.h"
#include "output/print_settings.h"

namespace kestrova {

inline constexpr const char* kPdfPrinterName = "PDF file";

class PdfFilePrinter final : public Printer {
public:
    explicit PdfFilePrinter(std::string outputPath, int resolution = 300);

    std::string Name() const override { return kPdfPrinterName; }
    std::vector<PaperSize> PaperSizes() override { return m_papers; }
    PrinterSettingsBlock DefaultSettings() override;
    PrinterSettingsBlock TakeSettings(const PrinterSettingsBlock& block) override;
    PageMetrics Metrics(const PrinterSettingsBlock& block) override;
    std::unique_ptr<PrintDocument> StartDocument(const PrinterSettingsBlock& block,
                                                 const std::string& documentName) override;

    PageSetup SetupFor(const PrinterSettingsBlock& block) const;
    // The paper whose name (or key) equals `name` ignoring case; -1 when none does.
    int FindPaper(const std::string& name) const;

private:
    std::string m_output;
    int m_resolution;
    std::vector<PaperSize> m_papers;
};

// The one-printer service of PdfFilePrinter.
class PdfPrintService final : public PrintService {
public:
    explicit PdfPrintService(std::string outputPath) : m_output(std::move(outputPath)) {}
    std::vector<std::string> PrinterNames() override { return {kPdfPrinterName}; }
    std::string DefaultPrinterName() override { return kPdfPrinterName; }
    std::unique_ptr<Printer> OpenPrinter(const std::string& name) override;

private:
    std::string m_output;
};

} // namespace kestrova

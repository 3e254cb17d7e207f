/*
 * Offers the CUPS printers through the program's Printer and PrintService interfaces. A
 * CupsPrinter reads its papers once when built, fits requested settings to them, and works out
 * page layouts through a QPrinter, keeping each result in m_setups. StartDocument returns a
 * PdfDocument that draws into a temporary file; its closing callback passes that file to
 * SubmitPdfJob.
 */
#include "output/cups_printer.h"

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <stdexcept>

namespace kestrova {

namespace {

std::runtime_error Unavailable(const std::string& name) {
    return std::runtime_error("The printer \"" + name + "\" is not available.");
}

} // namespace

CupsPrinter::CupsPrinter(std::string name) : m_name(std::move(name)) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(m_name));
    // An unknown name is caught here, so the other methods start from a printer that existed when
    // the object was built.
    if (info.isNull())
        throw Unavailable(m_name);
    const QList<QPageSize> sizes = info.supportedPageSizes();
    m_papers = PapersFromPageSizes(std::vector<QPageSize>(sizes.begin(), sizes.end()));
    m_defaultPaper = info.defaultPageSize();
    // Some printers report no default paper; the first listed one stands in. With no papers at all
    // the default stays invalid.
    if (!m_defaultPaper.isValid() && !m_papers.empty())
        m_defaultPaper = m_papers.front().page;
}

PrinterSettingsBlock CupsPrinter::DefaultSettings() {
    PrinterSettingsBlock block;
    block.fields = PrinterSettingsBlock::kOrientationField | PrinterSettingsBlock::kPaperSizeField;
    block.orientation = kPortrait;
    block.paper = m_defaultPaper;
    for (const PaperSize& paper : m_papers) {
        // Equivalence compares the size and ignores the name, so a default reported under another
        // name still finds its number. Without a match paperSize keeps its initial value.
        if (paper.page.isEquivalentTo(m_defaultPaper)) {
            block.paperSize = paper.number;
            break;
        }
    }
    return block;
}

PrinterSettingsBlock CupsPrinter::TakeSettings(const PrinterSettingsBlock& block) {
    // Starts from the defaults and takes over only what fits: asking for A4 on a printer that
    // lists just Letter keeps the default paper. The resolution is passed on as given.
    PrinterSettingsBlock taken = DefaultSettings();
    if (block.orientation == kLandscape)
        taken.orientation = kLandscape;
    taken.resolution = block.resolution;
    for (const PaperSize& paper : m_papers) {
        if (block.paper.isValid() && paper.page.isEquivalentTo(block.paper)) {
            taken.paper = paper.page;
            taken.paperSize = paper.number;
            break;
        }
    }
    return taken;
}

PageSetup CupsPrinter::SetupFor(const PrinterSettingsBlock& block) {
    // The fallback is resolved before the key is built, so a block without a paper and one naming
    // the default paper share one cached setup.
    const QPageSize paper = block.paper.isValid() ? block.paper : m_defaultPaper;
    const auto key = std::make_tuple(paper.key(), block.orientation, block.resolution);
    const auto found = m_setups.find(key);
    if (found != m_setups.end())
        return found->second;
    // A device context for the printer: the driver's printable area and resolution.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromStdString(m_name));
    if (!printer.isValid())
        throw Unavailable(m_name);
    // Zero or less means no request and leaves the resolution QPrinter chose.
    if (block.resolution > 0)
        printer.setResolution(block.resolution);
    printer.setPageSize(paper);
    printer.setPageOrientation(block.orientation == kLandscape ? QPageLayout::Landscape
                                                               : QPageLayout::Portrait);
    PageSetup setup;
    // Read back from the printer, since the driver may settle on values other than those
    // requested.
    setup.layout = printer.pageLayout();
    setup.resolution = printer.resolution();
    m_setups.emplace(key, setup);
    return setup;
}

PageMetrics CupsPrinter::Metrics(const PrinterSettingsBlock& block) {
    return MetricsOf(SetupFor(block));
}

std::unique_ptr<PrintDocument> CupsPrinter::StartDocument(const PrinterSettingsBlock& block,
                                                          const std::string& documentName) {
    // Asked again because a cached setup would not reveal that the printer has gone since.
    if (QPrinterInfo::printerInfo(QString::fromStdString(m_name)).isNull())
        throw Unavailable(m_name);
    // The spool file lives in a private folder until the print service has taken it.
    auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/kestrova-print-XXXXXX");
    if (!folder->isValid())
        throw std::runtime_error("Cannot create a temporary folder for printing in \"" +
                                 QDir::tempPath().toStdString() + "\"");
    const std::string path = folder->filePath("job.pdf").toStdString();
    // Every setup the job needs is worked out now, on the caller's thread.
    std::map<int, PageSetup> setups;
    // Both orientations are filled in, so the `at` lookup in the callback below finds its entry
    // whichever one a page uses.
    setups[kPortrait] = SetupFor(block.WithOrientation(kPortrait));
    setups[kLandscape] = SetupFor(block.WithOrientation(kLandscape));
    const std::string printer = m_name;
    const std::string paper =
        (block.paper.isValid() ? block.paper : m_defaultPaper).key().toStdString();
    // The callbacks capture values and not `this`, so they do not depend on the CupsPrinter
    // staying alive. Holding `folder` in the last one keeps the temporary directory on disk, as
    // QTemporaryDir deletes it when the last owner goes.
    return std::make_unique<PdfDocument>(
        path, block,
        [setups](const PrinterSettingsBlock& b) {
            return setups.at(b.orientation == kLandscape ? kLandscape : kPortrait);
        },
        documentName,
        [folder, printer, documentName, paper](const std::string& done) {
            SubmitPdfJob(printer, done, documentName, paper);
        },
        false);
}

int SubmitPdfJob(const std::string& printer, const std::string& path, const std::string& title,
                 const std::string& paper) {
    // cupsAddOption allocates the array and returns the new count, so it must start as null and
    // zero. An empty paper adds no "media" option and leaves the choice to the queue.
    cups_option_t* options = nullptr;
    int count = 0;
    if (!paper.empty())
        count = cupsAddOption("media", paper.c_str(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), path.c_str(), title.c_str(),
                                   count, options);
    // Freed before the result is tested, so the throw below does not leak the options. CUPS
    // reports failure as job id 0.
    cupsFreeOptions(count, options);
    if (job <= 0) {
        throw std::runtime_error("The printer \"" + printer +
                                 "\" did not take the job: " + cupsLastErrorString());
    }
    return job;
}

std::vector<std::string> CupsPrintService::PrinterNames() {
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

std::string CupsPrintService::DefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

// Throws when the printer has disappeared since its name was listed.
std::unique_ptr<Printer> CupsPrintService::OpenPrinter(const std::string& name) {
    return std::make_unique<CupsPrinter>(name);
}

} // namespace kestrova

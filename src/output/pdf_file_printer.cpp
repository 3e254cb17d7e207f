/*
 * Offers a PDF file as a printer with a fixed list of papers and fixed margins. TakeSettings
 * reduces a settings block to what this printer has, and SetupFor turns a block into the layout
 * used both by Metrics and by the document, so measured and drawn pages agree. StartDocument joins
 * a PdfDocument to a DurableFile: pages go to a temporary path, and the output is replaced only
 * when the finish callback commits.
 */
#include "output/pdf_file_printer.h"

#include "platform/durable_file.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr double kMarginPoints = 18; // a quarter inch

} // namespace

PdfFilePrinter::PdfFilePrinter(std::string outputPath, int resolution)
    : m_output(std::move(outputPath)), m_resolution(resolution) {
    m_papers = PapersFromPageSizes(
        {QPageSize(QPageSize::Letter), QPageSize(QPageSize::Legal), QPageSize(QPageSize::A4),
         QPageSize(QPageSize::A5),
         QPageSize(QSizeF(4, 6), QPageSize::Inch, "4x6 in", QPageSize::ExactMatch),
         QPageSize(QSizeF(5, 7), QPageSize::Inch, "5x7 in", QPageSize::ExactMatch),
         QPageSize(QPageSize::Imperial8x10), QPageSize(QPageSize::Tabloid)});
}

PrinterSettingsBlock PdfFilePrinter::DefaultSettings() {
    PrinterSettingsBlock block;
    block.fields = PrinterSettingsBlock::kOrientationField | PrinterSettingsBlock::kPaperSizeField;
    block.orientation = kPortrait;
    // The first paper in the list is the default, so a change of the list's order can change it.
    block.paperSize = m_papers.front().number;
    block.paper = m_papers.front().page;
    block.resolution = m_resolution;
    return block;
}

PrinterSettingsBlock PdfFilePrinter::TakeSettings(const PrinterSettingsBlock& block) {
    // Starting from the defaults means that an unknown paper becomes the first one and a foreign
    // resolution becomes this printer's own.
    PrinterSettingsBlock taken = DefaultSettings();
    if (block.orientation == kLandscape)
        taken.orientation = kLandscape;
    for (const PaperSize& paper : m_papers) {
        // isEquivalentTo compares sizes and not names, so a paper named differently elsewhere
        // still matches.
        if (block.paper.isValid() && paper.page.isEquivalentTo(block.paper)) {
            taken.paperSize = paper.number;
            taken.paper = paper.page;
        }
    }
    return taken;
}

int PdfFilePrinter::FindPaper(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    for (std::size_t i = 0; i < m_papers.size(); ++i) {
        const QPageSize& page = m_papers[i].page;
        // The result is an index into the paper list, not the paper's number.
        if (page.name().compare(wanted, Qt::CaseInsensitive) == 0 ||
            page.key().compare(wanted, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

PageSetup PdfFilePrinter::SetupFor(const PrinterSettingsBlock& block) const {
    // Unlike TakeSettings, this accepts a valid paper that is not in the list.
    const QPageSize page = block.paper.isValid() ? block.paper : m_papers.front().page;
    PageSetup setup;
    // Portrait Letter is 612 x 792 points. Less 18 on each side that leaves 576 x 756, which is
    // 2400 x 3150 pixels at 300 dpi.
    setup.layout = QPageLayout(
        page, block.orientation == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints), QPageLayout::Point);
    setup.resolution = block.resolution > 0 ? block.resolution : m_resolution;
    return setup;
}

PageMetrics PdfFilePrinter::Metrics(const PrinterSettingsBlock& block) {
    return MetricsOf(SetupFor(block));
}

std::unique_ptr<PrintDocument> PdfFilePrinter::StartDocument(const PrinterSettingsBlock& block,
                                                             const std::string& documentName) {
    // The document is written by path into the durable write's temporary file, which
    // stays locked as in use until the finished file takes the output's name.
    std::shared_ptr<DurableFile> file;
    try {
        file = std::make_shared<DurableFile>(m_output);
    } catch (const DurableWriteError& e) {
        throw std::runtime_error(e.what());
    }
    // The layout callback holds a plain `this`, so the printer must outlive the document. The
    // finish callback shares ownership of the DurableFile, which keeps the temporary file alive as
    // long as the document; an aborted document does not reach Commit. The last argument stops
    // PdfDocument from removing the path after the commit.
    return std::make_unique<PdfDocument>(
        file->TemporaryPath(), block, [this](const PrinterSettingsBlock& b) { return SetupFor(b); },
        documentName,
        [file](const std::string&) {
            try {
                file->Commit();
            } catch (const DurableWriteError& e) {
                throw std::runtime_error(e.what());
            }
        },
        true);
}

std::unique_ptr<Printer> PdfPrintService::OpenPrinter(const std::string& name) {
    if (name != kPdfPrinterName)
        throw std::runtime_error("The printer \"" + name + "\" is not available.");
    // Each printer opened here writes to the same output path, so a later finished document
    // replaces an earlier one.
    return std::make_unique<PdfFilePrinter>(m_output);
}

} // namespace kestrova

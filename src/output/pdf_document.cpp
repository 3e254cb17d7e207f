/*
 * Writes a print job into a PDF file through a chain of a painter, a PDF writer and a file. The
 * constructor opens the file and sets the first layout, StartPage begins the painter or adds a
 * page, and then End checks and passes on the file or Abort deletes it. The chain must be shut
 * down from the painter to the file, because each part may still write into the next.
 */
#include "output/pdf_document.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace kestrova {

PageMetrics MetricsOf(const PageSetup& setup) {
    const QRect paper = setup.layout.fullRectPixels(setup.resolution);
    const QRect paint = setup.layout.paintRectPixels(setup.resolution);
    PageMetrics m;
    m.width = paint.width();
    m.height = paint.height();
    m.dpiX = m.dpiY = setup.resolution;
    m.physicalWidth = paper.width();
    m.physicalHeight = paper.height();
    // The offsets are the left and top margins in pixels: 18 points at 300 dpi give 18 / 72 * 300
    // = 75.
    m.offsetX = paint.left();
    m.offsetY = paint.top();
    return m;
}

PdfDocument::PdfDocument(std::string path, const PrinterSettingsBlock& block,
                         std::function<PageSetup(const PrinterSettingsBlock&)> layoutFor,
                         const std::string& title, std::function<void(const std::string&)> finish,
                         bool keepFile)
    : m_path(std::move(path)), m_layoutFor(std::move(layoutFor)), m_finish(std::move(finish)),
      m_keepFile(keepFile), m_file(QString::fromStdString(m_path)) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("Cannot write \"" + m_path +
                                 "\": " + m_file.errorString().toStdString());
    }
    m_writer = std::make_unique<QPdfWriter>(&m_file);
    m_writer->setTitle(QString::fromStdString(title));
    m_writer->setCreator(QString::fromStdString(title));
    const PageSetup setup = m_layoutFor(block);
    m_writer->setResolution(setup.resolution);
    m_writer->setPageLayout(setup.layout);
}

PdfDocument::~PdfDocument() {
    // A document dropped without End, for example while an exception unwinds, counts as aborted.
    if (!m_closed)
        Abort();
}

void PdfDocument::ResetSettings(const PrinterSettingsBlock& block) {
    const PageSetup setup = m_layoutFor(block);
    // Takes effect with the next page.
    m_writer->setPageLayout(setup.layout);
}

bool PdfDocument::StartPage() {
    // The painter starts with the first page, so that page takes the settings given to it.
    if (m_pages++ == 0)
        return m_painter.begin(m_writer.get()) && m_file.error() == QFileDevice::NoError;
    // The file's error is tested as well, because a full disk shows up there and not necessarily
    // in newPage's result.
    return m_writer->newPage() && m_file.error() == QFileDevice::NoError;
}

void PdfDocument::End() {
    // Set first, so that the destructor does not abort a second time when a check below throws.
    m_closed = true;
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    const bool written = m_file.error() == QFileDevice::NoError && m_file.flush();
    // Read before close(), which can replace the file's error state.
    const std::string reason = m_file.errorString().toStdString();
    m_file.close();
    try {
        if (!written)
            throw std::runtime_error("Cannot write \"" + m_path + "\": " + reason);
        CheckPdfFile(m_path);
        if (m_finish)
            m_finish(m_path);
    } catch (...) {
        std::remove(m_path.c_str());
        throw;
    }
    if (!m_keepFile)
        std::remove(m_path.c_str());
}

void PdfDocument::Abort() {
    m_closed = true;
    Discard();
}

void PdfDocument::Discard() {
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    m_file.close();
    std::remove(m_path.c_str());
}

void CheckPdfFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    bool whole = false;
    // A complete PDF ends with an "%%EOF" marker. For a file of 1000 bytes the search covers bytes
    // 968 to 999; one of 32 bytes or fewer is rejected without reading.
    if (file.open(QIODevice::ReadOnly) && file.size() > 32) {
        file.seek(file.size() - 32);
        const QByteArray tail = file.read(32);
        whole = tail.contains("%%EOF");
    }
    if (!whole)
        throw std::runtime_error("The document \"" + path + "\" was not written completely");
}

} // namespace kestrova

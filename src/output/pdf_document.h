#pragma once
// A document drawn into a PDF file: the device context of both printers. Pages are drawn
// at the printer's resolution with the origin at the printable area. The file is written
// through our own QFile so that a failed write (a full disk) is seen; a document that is
// aborted or fails leaves no file behind.

#include "output/printer.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <memory>
#include <string>

namespace kestrova {

// The page layout a printer prints a settings block with, and its resolution.
struct PageSetup {
    QPageLayout layout;
    int resolution = 300;
};

// What the layout engine is told of a page with this setup.
PageMetrics MetricsOf(const PageSetup& setup);

class PdfDocument final : public PrintDocument {
public:
    // `layoutFor` gives the page setup of a settings block. `finish` is called with the
    // finished file's path by End() (it hands the file on and may throw); the file is
    // removed afterwards unless `keepFile`.
    PdfDocument(std::string path, const PrinterSettingsBlock& block,
                std::function<PageSetup(const PrinterSettingsBlock&)> layoutFor,
                const std::string& title, std::function<void(const std::string&)> finish,
                bool keepFile);
    ~PdfDocument() override;

    QPainter& Painter() override { return m_painter; }
    void ResetSettings(const PrinterSettingsBlock& block) override;
    bool StartPage() override;
    void EndPage() override {}
    void End() override;
    void Abort() override;

private:
    void Discard();

    std::string m_path;
    std::function<PageSetup(const PrinterSettingsBlock&)> m_layoutFor;
    std::function<void(const std::string&)> m_finish;
    bool m_keepFile;
    QFile m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    int m_pages = 0;
    bool m_closed = false;
};

// Checks that a finished PDF file is whole (its trailer is there). Throws
// std::runtime_error naming the file otherwise.
void CheckPdfFile(const std::string& path);

} // namespace kestrova

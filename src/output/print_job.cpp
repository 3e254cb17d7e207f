/*
 * Lays out the photos for the printer and prints the pages on a separate thread while the calling
 * thread runs the progress window. RunPrintJob() prepares a LayoutEngine, gives it to a PrintJob
 * as the page source and polls until the job has finished. The job's results are plain members
 * written by its thread, to be read only after Finished() returns true or Wait() has returned.
 */
#include "output/print_job.h"

#include "app/brand_text.h"
#include "output/layout_engine.h"

#include <chrono>
#include <exception>

namespace kestrova {

PrintJob::PrintJob(Printer& printer, const PrinterSettingsBlock& block, PageSource& source,
                   int firstPage, int lastPage, std::string documentName)
    : m_printer(printer), m_block(block), m_source(source), m_first(firstPage), m_last(lastPage),
      m_name(std::move(documentName)) {}

PrintJob::~PrintJob() {
    Wait();
}

void PrintJob::Start() {
    // Start a job only once: assigning to a std::thread that is still joinable ends the program,
    // and m_finished is not reset.
    m_thread = std::thread([this] { Run(); });
}

void PrintJob::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void PrintJob::Run() {
    std::unique_ptr<PrintDocument> document;
    try {
        document = m_printer.StartDocument(m_block, m_name);
    } catch (const std::exception& e) {
        // The reason is written before the release store, so a caller that sees Finished() also
        // sees the error.
        m_error = e.what();
        m_finished.store(true, std::memory_order_release);
        return;
    }
    QPainter& surface = document->Painter();
    m_source.BeginDocument(surface);
    int previous = 0;
    for (int page = m_first; page <= m_last; ++page) {
        if (!m_source.HasPage(page))
            break;
        if (const auto settings = m_source.PageSettings(previous, page))
            document->ResetSettings(*settings);
        if (!document->StartPage()) {
            m_error = "The printer \"" + m_printer.Name() + "\" refused page " +
                      std::to_string(page + 1) + ".";
            break;
        }
        ++m_pages;
        m_source.BeginPage(page, surface);
        // A false return counts as a cancel, yet the page is still ended properly before the loop
        // stops.
        if (!m_source.DrawPage(page, surface))
            m_cancel.store(true);
        m_source.EndPage(page, surface);
        document->EndPage();
        previous = page;
        if (m_cancel.load())
            break;
    }
    // The flag can be set at any moment, so this one reading decides both what the source is told
    // and whether the document is aborted.
    m_cancelled = m_cancel.load();
    m_source.EndDocument(surface, m_cancelled);
    if (m_cancelled || !m_error.empty()) {
        document->Abort();
    } else {
        try {
            document->End();
        } catch (const std::exception& e) {
            m_error = e.what();
        }
    }
    // The document is gone before the end of the job is announced.
    document.reset();
    m_finished.store(true, std::memory_order_release);
}

PrintResult RunPrintJob(const PrintSettings& settings, PrintPhotoSource& photos,
                        PrintService& service, PrintProgress& progress,
                        const std::string& documentName) {
    PrintResult result;
    if (settings.printers.empty()) {
        result.error = "There are no printers available.";
        return result;
    }
    try {
        std::unique_ptr<Printer> printer = service.OpenPrinter(settings.ChosenPrinterName());
        const PrinterSettingsBlock block =
            settings.block ? *settings.block : printer->DefaultSettings();
        LayoutEngine engine;
        engine.SetPhotos(&photos);
        engine.SetLayout(PrintLayoutAt(settings.layoutRow));
        engine.SetCopies(settings.options.copies);
        engine.SetFillPage(settings.options.fillPage);
        engine.SetCrop(settings.options.crop);
        engine.SetRotate(settings.options.rotate);
        engine.SetLabels(settings.options.labels);
        engine.ApplyPrinter(*printer, block);
        const int pages = engine.PageCount();
        if (pages == 0) {
            result.error = "There is nothing to print.";
            return result;
        }
        engine.ClearCancel();
        // Declared after the printer and the engine, the job is destroyed before them, so its
        // destructor joins the thread while both still exist, even when an exception leaves the
        // loop.
        PrintJob job(*printer, block, engine, 0, pages - 1, documentName);
        job.Start();
        progress.Show(ExpandBrandText("%1"), LoadString(kPrintingPhotosText),
                      LoadString(kStopPrintingText));
        while (!job.Finished()) {
            // Two flags work together: the engine's stops the drawing within a page, the job's
            // keeps a further page from starting. The wait of at most 50 ms lets the loop check
            // regularly whether the job has ended.
            if (progress.ProcessEvents(50))
                engine.RequestCancel();
            if (engine.CancelRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                job.SetCancel();
            }
        }
        progress.Close();
        job.Wait();
        result.pages = job.PagesStarted();
        result.cancelled = job.Cancelled();
        result.error = job.Error();
        result.printed = !result.cancelled && result.error.empty();
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

} // namespace kestrova

#pragma once
// The print job: the pages of a PageSource drawn on a printer by a thread of its own,
// while the calling thread keeps the progress window alive and ignores all other input.
// Cancelling ("Stop printing") stops the page being drawn at its next cell, ends that page,
// starts no further page and throws the document away.

#include "app/string_table.h"
#include "output/page_source.h"
#include "output/print_photo_source.h"
#include "output/print_settings.h"

#include <atomic>
#include <string>
#include <thread>

namespace kestrova {

inline constexpr int kPrintingPhotosText = 21526;
inline constexpr int kStopPrintingText = 21527;

class PrintJob {
public:
    // Prints pages `firstPage` to `lastPage` of `source` on `printer` with `block`. Nothing
    // is owned; all must outlive the job.
    PrintJob(Printer& printer, const PrinterSettingsBlock& block, PageSource& source, int firstPage,
             int lastPage, std::string documentName);
    ~PrintJob(); // waits for the thread
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    void Start();
    // Written once by the job thread when it ends.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // The job's cancel flag, read by the job thread between pages.
    void SetCancel() { m_cancel.store(true); }
    void Wait();

    // After Finished(): the reason the job failed (empty when it did not), whether it was
    // cancelled, and how many pages were started.
    const std::string& Error() const { return m_error; }
    bool Cancelled() const { return m_cancelled; }
    int PagesStarted() const { return m_pages; }

private:
    void Run();

    Printer& m_printer;
    PrinterSettingsBlock m_block;
    PageSource& m_source;
    int m_first;
    int m_last;
    std::string m_name;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::string m_error;
    bool m_cancelled = false;
    int m_pages = 0;
};

// The progress window of a print, as the calling thread drives it. The desktop program
// shows a window with the text and the button; the command-line tool writes to the
// terminal.
class PrintProgress {
public:
    virtual ~PrintProgress() = default;
    virtual void Show(const std::string& title, const std::string& text,
                      const std::string& button) = 0;
    // Handles what is pending for the progress window and repaints the program's windows,
    // discarding all other input; waits at most `milliseconds` for something to happen.
    // True when "Stop printing" was pressed.
    virtual bool ProcessEvents(int milliseconds) = 0;
    virtual void Close() = 0;
};

struct PrintResult {
    bool printed = false; // the document went to the printer
    bool cancelled = false;
    int pages = 0;     // pages started
    std::string error; // why it failed, for the user; empty when it did not
};

// The Print command after the dialog: a layout engine made for printing from the settings,
// the job on its own thread, the progress window pumped until the job ends. The printer is
// opened here and closed at the end. Never throws: failures come back in the result.
PrintResult RunPrintJob(const PrintSettings& settings, PrintPhotoSource& photos,
                        PrintService& service, PrintProgress& progress,
                        const std::string& documentName);

} // namespace kestrova

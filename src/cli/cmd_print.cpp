// kestrova-cli print and printers: the Print tab's photos on a printer or into a PDF file,
// and the printers with their papers.

#include "app/brand_text.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/interrupt_request.h"
#include "output/catalog_print_photos.h"
#include "output/cups_printer.h"
#include "output/pdf_file_printer.h"
#include "output/print_job.h"

#include <QGuiApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrova::cli {

namespace {

// Fonts and painters need a QGuiApplication; the tool has no windows.
void EnsureGuiApplication() {
    // A second call finds the existing instance and returns, so each command can call this without
    // knowing whether Qt is already up.
    if (QGuiApplication::instance() != nullptr)
        return;
    // A QT_QPA_PLATFORM the user has set wins. The variable must be in place before the
    // QGuiApplication is constructed, because the constructor picks the platform plugin.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than locals. The application is never deleted and lasts until the process
    // ends.
    static int argc = 1;
    static char name[] = "kestrova-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Ctrl+C is "Stop printing": the page being drawn ends and the document is thrown away.
class TerminalPrintProgress final : public PrintProgress {
public:
    void Show(const std::string&, const std::string& text, const std::string&) override {
        // Interrupts are watched only between Show and Close. A second Show replaces the earlier
        // request object, so it starts afresh.
        m_interrupt.emplace();
        std::cerr << text << "\n";
    }
    bool ProcessEvents(int milliseconds) override {
        // There is no window whose events need handling, so the wait is a plain sleep. Before Show
        // and after Close the optional is empty and the answer is false.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return m_interrupt && m_interrupt->Requested();
    }
    void Close() override { m_interrupt.reset(); }

private:
    std::optional<InterruptRequest> m_interrupt;
};

// Turns --layout into a row, trying a number before a name. Only one or two digits below
// kLayoutCount count as a row: "07" gives 7, while "007" is looked up as a name.
int LayoutArgument(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const int row = std::atoi(text.c_str());
        if (text.size() <= 2 && row >= 0 && row < kLayoutCount)
            return row;
    }
    const int row = FindPrintLayout(text.c_str());
    if (row >= 0)
        return row;
    std::string names;
    for (const PrintLayout& layout : PrintLayouts())
        names += std::string(names.empty() ? "" : ", ") + "\"" + layout.name + "\"";
    throw UsageError("unknown layout \"" + text + "\" (one of " + names + ", or 0 to 9)");
}

// Splits at commas and combines the labels as bits, so a repeated label changes nothing. Empty
// items are skipped ("title,,date" gives two labels), but blanks are not trimmed: "title, date"
// fails on " date".
LabelSet LabelsArgument(const std::string& text) {
    LabelSet labels = kLabelNone;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == "title")
            labels |= kLabelTitle;
        else if (item == "caption")
            labels |= kLabelCaption;
        else if (item == "date")
            labels |= kLabelDate;
        else if (!item.empty())
            throw UsageError("unknown label \"" + item + "\" (title, caption, date)");
    }
    return labels;
}

// Finds a paper by its Qt page size key, its own name or its display name, ignoring case. The
// first paper that matches in any of the three ways wins. The result is an index into this same
// list.
int PaperIndex(const std::vector<PaperSize>& papers, const std::string& wanted,
               const std::string& printer) {
    const QString name = QString::fromStdString(wanted);
    for (std::size_t i = 0; i < papers.size(); ++i) {
        const PaperSize& paper = papers[i];
        if (paper.page.key().compare(name, Qt::CaseInsensitive) == 0 ||
            QString::fromStdString(paper.name).compare(name, Qt::CaseInsensitive) == 0 ||
            QString::fromStdString(PaperDisplayName(paper)).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    throw std::runtime_error("The printer \"" + printer + "\" has no paper \"" + wanted +
                             "\" (see kestrova-cli printers)");
}

} // namespace

int RunPrint(CliArgs& args) {
    PrintSettings settings;
    const auto layout = args.TakeOption("--layout");
    const auto copies = args.TakeOption("--copies");
    const bool fill = args.TakeFlag("--fill");
    const bool noRotate = args.TakeFlag("--no-rotate");
    const bool noCrop = args.TakeFlag("--no-crop");
    const auto labels = args.TakeOption("--labels");
    const auto printerName = args.TakeOption("--printer");
    const auto paperName = args.TakeOption("--paper");
    const bool landscape = args.TakeFlag("--landscape");
    const auto pdf = args.TakeOption("--pdf");
    // Options are taken out before this check, so it sees only the arguments left over. Usage
    // errors up to here and in the parsing below are raised before the catalog is opened.
    args.ExactPositionals(0);
    if (copies && fill)
        throw UsageError("--copies and --fill exclude each other");
    if (printerName && pdf)
        throw UsageError("--printer and --pdf exclude each other");
    if (pdf && pdf->empty())
        throw UsageError("--pdf needs a file name");

    settings.layoutRow = layout ? LayoutArgument(*layout) : 0;
    if (copies) {
        if (copies->empty() || copies->find_first_not_of("0123456789") != std::string::npos)
            throw UsageError("--copies needs a number of 1 or more");
        // At most six digits reach atoll, so the value handed to SetCopies cannot exceed 999999
        // however long the argument is.
        settings.options.SetCopies(std::atoll(copies->substr(0, 6).c_str()));
    }
    settings.options.fillPage = fill;
    settings.options.rotate = !noRotate;
    settings.options.crop = !noCrop;
    settings.options.labels = labels ? LabelsArgument(*labels) : kLabelNone;

    OpenedCatalog opened;
    PhotoCatalog& catalog = opened.catalog;
    ThumbnailCache* cache = &opened.cache;
    CatalogPrintPhotos photos(catalog, cache, CatalogPrintPhotos::PrintTabPhotos(catalog));
    // These go to stderr so that stdout holds only the "name<TAB>value" result lines.
    for (const std::string& line : photos.LeftOut())
        std::cerr << "left out: " << line << "\n";
    if (photos.Count() == 0)
        throw std::runtime_error(LoadString(kNoPhotosToPrintText));

    EnsureGuiApplication();
    // The service is the only thing that differs between paper and PDF; the steps after it are
    // shared.
    std::unique_ptr<PrintService> service;
    if (pdf)
        service = std::make_unique<PdfPrintService>(*pdf);
    else
        service = std::make_unique<CupsPrintService>();
    // Only the printer list and the choice are copied over. Assigning the whole of found would
    // overwrite the layout and options set from the command line above.
    const PrintSettings found = MakePrintSettings(*service);
    settings.printers = found.printers;
    settings.chosenPrinter = found.chosenPrinter;
    if (settings.printers.empty())
        throw std::runtime_error("There are no printers available.");
    if (printerName) {
        // The printer name must match exactly, case included, unlike the paper name.
        const auto it = std::find(settings.printers.begin(), settings.printers.end(), *printerName);
        if (it == settings.printers.end())
            throw std::runtime_error("The printer \"" + *printerName + "\" is not available.");
        settings.chosenPrinter = static_cast<int>(it - settings.printers.begin());
    }
    // This printer is opened only to read its defaults and papers. The choices travel on in
    // settings.block, and the printer is released before the job, which is given the service
    // instead.
    std::unique_ptr<Printer> printer = service->OpenPrinter(settings.ChosenPrinterName());
    PrinterSettingsBlock block = printer->DefaultSettings();
    const std::vector<PaperSize> papers = printer->PaperSizes();
    // A negative index means that no listed paper is selected in the defaults; max turns it into
    // 0, the first paper.
    const int paper = paperName ? PaperIndex(papers, *paperName, printer->Name())
                                : std::max(0, SelectedPaperIndex(papers, block));
    // The last argument is the opposite of --landscape, so true stands for portrait.
    ApplyPaperAndOrientation(block, papers, paper, !landscape);
    settings.block = block;
    printer.reset();

    TerminalPrintProgress progress;
    const PrintResult result =
        RunPrintJob(settings, photos, *service, progress, ExpandBrandText("%1"));
    // Cancelling is tested before printed, so a stop by the user gets its own message and not
    // result.error.
    if (result.cancelled)
        throw std::runtime_error("Printing was stopped; nothing was printed.");
    if (!result.printed)
        throw std::runtime_error(result.error);
    // Reached only after a finished job. The photo count is that of the chosen photos, not
    // multiplied by --copies.
    std::cout << "printer\t" << settings.ChosenPrinterName() << "\n"
              << "layout\t" << PrintLayoutAt(settings.layoutRow).name << "\n"
              << "photos\t" << photos.Count() << "\n"
              << "pages\t" << result.pages << "\n";
    if (pdf)
        std::cout << "file\t" << *pdf << "\n";
    return kExitOk;
}

// Needs Qt and the print service but no catalog, so it opens none.
int RunPrinters(CliArgs& args) {
    args.ExactPositionals(0);
    EnsureGuiApplication();
    CupsPrintService service;
    const PrintSettings settings = MakePrintSettings(service);
    // An empty list is a valid answer here and exits with kExitOk, whereas RunPrint treats it as
    // an error.
    if (settings.printers.empty()) {
        std::cerr << "There are no printers available.\n";
        return kExitOk;
    }
    for (std::size_t i = 0; i < settings.printers.size(); ++i) {
        const std::string& name = settings.printers[i];
        std::cout << "printer\t" << name << "\t" << PrinterDisplayName(name) << "\t"
                  << (static_cast<int>(i) == settings.chosenPrinter ? "default" : "-") << "\n";
        // The try sits inside the loop, so a printer that cannot be queried is reported on stderr
        // and the next one is still listed. The exit code stays kExitOk.
        try {
            CupsPrinter printer(name);
            const PrinterSettingsBlock block = printer.DefaultSettings();
            for (const PaperSize& paper : printer.PaperSizes()) {
                // Both the key and the display name printed here are accepted by --paper, since
                // PaperIndex compares against them.
                std::cout << "paper\t" << name << "\t" << paper.page.key().toStdString() << "\t"
                          << PaperDisplayName(paper) << "\t" << paper.width << "x" << paper.height
                          << "\t" << (paper.number == block.paperSize ? "default" : "-") << "\n";
            }
        } catch (const std::exception& e) {
            std::cerr << "kestrova-cli printers: " << e.what() << "\n";
        }
    }
    return kExitOk;
}

} // namespace kestrova::cli

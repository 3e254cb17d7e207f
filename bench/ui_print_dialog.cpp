// The print dialog's first preview page against the headless print path for the same page.
//
//   Dialog: from opening the print dialog over a Print tab of one 12-megapixel photo with
//   "1 per page" until the first page is shown (its page label set), the preview
//   rendering on its worker thread while the dialog's thread runs its events.
//   Headless: the print job of the same photo, layout and paper to a PDF file (the path
//   kestrova-cli print takes), from start to the finished document.
//
// Prints the median of each over the runs and their ratio (goal: at most 1.5). Runs on
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Asserts nothing.
//
// Usage: bench_ui_print_dialog [RUNS]   (default 5)

#include "app/message_dialog.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "output/catalog_print_photos.h"
#include "output/pdf_file_printer.h"
#include "output/print_job.h"
#include "ui/dialogs/print_dialog.h"

#include <QApplication>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

namespace {

class QuietMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return true;
    }
};

class QuietProgress final : public PrintProgress {
public:
    void Show(const std::string&, const std::string&, const std::string&) override {}
    bool ProcessEvents(int milliseconds) override {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        return false;
    }
    void Close() override {}
};

constexpr int kOnePerPage = 3;

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir =
        fs::temp_directory_path() / ("kestrova-bench-print-dialog-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string photo = (dir / "photo.jpg").string();
    WriteBytes(photo, CameraLikeJpeg(7));

    PhotoCatalog catalog;
    catalog.Open((dir / "tarnwell.db").string());
    catalog.AddAsset(photo, false).SetFlag(kFlagToRemotePrint, true);
    CatalogPrintPhotos photos(catalog, nullptr, CatalogPrintPhotos::PrintTabPhotos(catalog));
    PdfPrintService service((dir / "out.pdf").string());
    QuietMessages messages;

    std::vector<double> dialogMs;
    std::vector<double> headlessMs;
    for (int run = 0; run < runs; ++run) {
        PrintSettings settings = MakePrintSettings(service);
        settings.layoutRow = kOnePerPage;
        const double dialog = Seconds([&] {
            PrintDialog window(settings, photos, service, messages);
            window.show();
            auto* label = window.findChild<QLabel*>("PageLabel");
            while (label->text().isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        dialogMs.push_back(dialog * 1000);

        PrintSettings printing = MakePrintSettings(service);
        printing.layoutRow = kOnePerPage;
        {
            std::unique_ptr<Printer> printer = service.OpenPrinter(printing.ChosenPrinterName());
            printing.block = printer->DefaultSettings();
        }
        QuietProgress progress;
        PrintResult result;
        const double headless =
            Seconds([&] { result = RunPrintJob(printing, photos, service, progress, "Kestrova"); });
        if (!result.printed) {
            std::fprintf(stderr, "print failed: %s\n", result.error.c_str());
            fs::remove_all(dir);
            return 1;
        }
        headlessMs.push_back(headless * 1000);
    }
    catalog.Close();
    fs::remove_all(dir);

    const double dialog = Median(dialogMs);
    const double headless = Median(headlessMs);
    std::printf("runs\t%d\nfirst_preview_page_ms\t%.1f\nheadless_print_page_ms\t%.1f\n"
                "ratio\t%.2f (goal at most 1.5)\nload_average\t%.2f\n",
                runs, dialog, headless, dialog / headless, LoadAverage());
    return 0;
}

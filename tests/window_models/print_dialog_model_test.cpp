// The print dialog's rules: coupling of the check boxes, enabling, copies, pages, preview.

#include "../output/print_test_support.h"
#include "output/pdf_file_printer.h"
#include "output/print_photo_source.h"
#include "output/printer.h"
#include "window_models/print_dialog_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrova {
namespace {

using test::EnsureGuiApplication;
using test::MemoryPhotos;

class RecordingMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        shown.push_back(text);
        return true;
    }
    std::vector<std::string> shown;
};

class PrintDialogRules : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        m_photos = MemoryPhotos::Blank(4);
        m_settings = MakePrintSettings(m_service);
    }
    std::unique_ptr<PrintDialogModel> Open() {
        auto model = std::make_unique<PrintDialogModel>(m_settings, *m_photos, m_service,
                                                        QSize(200, 260), nullptr);
        model->WaitForPreview();
        return model;
    }

    test::TempDir m_dir;
    PdfPrintService m_service{m_dir.File("out.pdf")};
    std::unique_ptr<MemoryPhotos> m_photos;
    PrintSettings m_settings;
};

TEST_F(PrintDialogRules, OpensWithTheSettingsDefaults) {
    auto model = Open();
    EXPECT_EQ(model->LayoutRow(), 0);
    EXPECT_TRUE(model->Rotate());
    EXPECT_TRUE(model->Crop());
    EXPECT_EQ(model->Labels(), kLabelNone);
    EXPECT_FALSE(model->FillPage());
    EXPECT_EQ(model->Copies(), 1);
    EXPECT_TRUE(model->Portrait());
    EXPECT_FALSE(model->Landscape());
    // 4 photos, two 4x6 per letter page.
    EXPECT_EQ(model->PageCount(), 2);
    EXPECT_EQ(model->PageLabel(), "1 of 2");
    EXPECT_TRUE(model->ArrowsVisible());
    ASSERT_NE(model->Preview().picture, nullptr);
}

// Title on for "4x6 prints" turns Rotate and Crop off; Title off shows the remembered ones.
TEST_F(PrintDialogRules, TitleTurnsRotateAndCropOffAndBack) {
    auto model = Open();
    model->ClickLabel(kLabelTitle, true);
    EXPECT_FALSE(model->Rotate());
    EXPECT_FALSE(model->Crop());
    model->ClickLabel(kLabelTitle, false);
    EXPECT_TRUE(model->Rotate());
    EXPECT_TRUE(model->Crop());
    // The remembered choice is the user's own click, not what a rule showed.
    model->ClickCrop(false);
    model->ClickLabel(kLabelDate, true);
    model->ClickLabel(kLabelDate, false);
    EXPECT_TRUE(model->Rotate());
    EXPECT_FALSE(model->Crop());
}

// A second label while one is on changes nothing: only the first label turns them off.
TEST_F(PrintDialogRules, OnlyTheFirstLabelTurnsThemOff) {
    auto model = Open();
    model->ClickLabel(kLabelTitle, true);
    model->ClickRotate(true);
    model->ClickLabel(kLabelCaption, true);
    EXPECT_TRUE(model->Rotate());
    EXPECT_FALSE(model->Crop());
}

// Leaving the print sizes turns Crop off; coming back shows the remembered choices.
TEST_F(PrintDialogRules, LayoutsOtherThanPrintSizesTurnCropOff) {
    auto model = Open();
    model->ChooseLayout(5); // 4 per page
    EXPECT_FALSE(model->Crop());
    EXPECT_TRUE(model->Rotate());
    model->ClickCrop(true);
    model->ChooseLayout(6); // from PerPage to PerPage: the user's Crop stays
    EXPECT_TRUE(model->Crop());
    model->ChooseLayout(1);
    EXPECT_TRUE(model->Crop());
    EXPECT_TRUE(model->Rotate());
}

// Thumbnails show Title alone without touching the remembered labels.
TEST_F(PrintDialogRules, ThumbnailsShowTitleOnly) {
    auto model = Open();
    model->ClickLabel(kLabelCaption, true);
    model->ChooseLayout(9);
    EXPECT_EQ(model->Labels(), kLabelTitle);
    EXPECT_FALSE(model->CopiesEnabled());
    EXPECT_FALSE(model->CropEnabled());
    EXPECT_FALSE(model->RotateEnabled());
    EXPECT_TRUE(model->LabelsEnabled());
    model->ChooseLayout(4);
    EXPECT_EQ(model->Labels(), kLabelCaption);
}

struct EnablingCase {
    const char* name;
    int layoutRow;
    bool copies, rotate, crop, labels, orientation;
};

class PrintDialogEnabling : public PrintDialogRules,
                            public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(PrintDialogEnabling, FollowsTheLayout) {
    const EnablingCase& c = GetParam();
    auto model = Open();
    model->ChooseLayout(c.layoutRow);
    EXPECT_EQ(model->CopiesEnabled(), c.copies);
    EXPECT_EQ(model->RotateEnabled(), c.rotate);
    EXPECT_EQ(model->CropEnabled(), c.crop);
    EXPECT_EQ(model->LabelsEnabled(), c.labels);
    EXPECT_EQ(model->OrientationEnabled(), c.orientation);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintDialogEnabling,
    ::testing::Values(EnablingCase{"four_by_six", 0, true, true, true, true, true},
                      // One 8x10 per letter page either way: per-photo orientation.
                      EnablingCase{"eight_by_ten", 2, true, false, true, true, false},
                      EnablingCase{"one_per_page", 3, true, false, true, true, false},
                      EnablingCase{"four_per_page", 5, true, true, true, true, true},
                      EnablingCase{"all_on_one_page", 8, false, true, true, false, true},
                      EnablingCase{"thumbnails", 9, false, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CopiesCase {
    const char* name;
    const char* text;
    int want;
};

class PrintDialogCopies : public PrintDialogRules,
                          public ::testing::WithParamInterface<CopiesCase> {};

TEST_P(PrintDialogCopies, ReadsTheNumberBox) {
    auto model = Open();
    model->SetCopiesText(GetParam().text);
    EXPECT_EQ(model->Copies(), GetParam().want);
    EXPECT_EQ(model->PageCount(), (4 * GetParam().want - 1) / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintDialogCopies,
                         ::testing::Values(CopiesCase{"seven", "7", 7},
                                           CopiesCase{"letters", "abc", 1},
                                           CopiesCase{"zero", "0", 1},
                                           CopiesCase{"digits_then_text", "3 copies", 3},
                                           CopiesCase{"negative", "-2", 1},
                                           CopiesCase{"huge", "123456789012", kMaxCopies}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintDialogRules, ChoosingANumberLeavesFillPage) {
    auto model = Open();
    model->ChooseFillPage();
    EXPECT_TRUE(model->FillPage());
    EXPECT_EQ(model->PageCount(), 4);
    model->SetCopiesText("2");
    EXPECT_FALSE(model->FillPage());
    EXPECT_EQ(model->PageCount(), 4);
}

TEST_F(PrintDialogRules, ArrowsWrapAroundAndTheLabelFollows) {
    auto model = Open();
    model->PreviousPage();
    EXPECT_EQ(model->PageShown(), 1);
    EXPECT_EQ(model->PageLabel(), "2 of 2");
    model->NextPage();
    EXPECT_EQ(model->PageShown(), 0);
    EXPECT_EQ(model->PageLabel(), "1 of 2");
}

// After a change the preview shows the page that holds the first photo shown before.
TEST_F(PrintDialogRules, AChangeKeepsThePhotoInView) {
    auto model = Open();
    model->NextPage();      // photos 2 and 3
    model->ChooseLayout(3); // 1 per page: photo 2 is on page 3
    model->WaitForPreview();
    EXPECT_EQ(model->PageShown(), 2);
    EXPECT_EQ(model->PageLabel(), "3 of 4");
}

// The notices a dialog receives from the rendering thread, as its message queue would hold
// them. Posting one, the rendering thread then loses the processor for a moment, as it
// may at any time: the dialog acts on the notice first.
class NoticeQueue {
public:
    std::function<void()> Poster() {
        return [this] {
            {
                std::lock_guard lock(m_mutex);
                ++m_posted;
            }
            m_arrived.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
    }
    // Takes the next notice, repainting the box meanwhile as a dialog does; false when none
    // comes within a long while.
    bool Take(const PrintDialogModel& model, int& repaints) {
        std::unique_lock lock(m_mutex);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_posted == m_taken) {
            lock.unlock();
            const PreviewView view = model.Preview();
            repaints += view.rendering ? 1 : 0;
            lock.lock();
            if (m_arrived.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() > limit)
                return false;
        }
        ++m_taken;
        return true;
    }
    int Posted() {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_posted = 0;
    int m_taken = 0;
};

// A dialog that waits for the page-ready notice (not for the rendering to end) and then
// takes the page leaves "Generating preview..." on every page. "8x10 prints" on letter
// turns each page its own way, so the rendering thread recomputes the grid for each page
// while the dialog repaints.
TEST_F(PrintDialogRules, ADialogWaitingOnTheNoticeShowsEveryPage) {
    m_photos->At(1).thumbWidth = 105;
    m_photos->At(1).thumbHeight = 140;
    m_photos->At(3).thumbWidth = 105;
    m_photos->At(3).thumbHeight = 140;
    m_settings.layoutRow = 2;
    NoticeQueue notices;
    PrintDialogModel model(m_settings, *m_photos, m_service, QSize(200, 260), notices.Poster());
    ASSERT_EQ(model.PageCount(), 4);
    int repaints = 0;
    for (int page = 0; page < 4; ++page) {
        if (page > 0) {
            model.NextPage();               // drawn at once in the dialog's thread
            model.ClickCrop(!model.Crop()); // drawn again in the background
        }
        ASSERT_TRUE(notices.Take(model, repaints)) << "no notice for page " << page + 1;
        model.OnPageReady();
        const PreviewView view = model.Preview();
        EXPECT_FALSE(view.rendering) << "still generating page " << page + 1;
        EXPECT_EQ(model.PageLabel(), std::to_string(page + 1) + " of 4");
        ASSERT_NE(view.picture, nullptr);
        // The sheet shown is the page's own: lying for the wide photos 0 and 2.
        EXPECT_EQ(view.sheetWidth > view.sheetHeight, page % 2 == 0) << page + 1;
        EXPECT_EQ(view.picture->boundingRect().size(), QSize(view.sheetWidth, view.sheetHeight));
    }
    EXPECT_EQ(notices.Posted(), 4) << "one notice per background rendering, none for arrows";
    EXPECT_GT(repaints, 0);
}

TEST_F(PrintDialogRules, OrientationBoxesBehaveAsAPair) {
    auto model = Open();
    model->ClickPortrait();
    EXPECT_TRUE(model->Portrait());
    model->ClickLandscape();
    EXPECT_TRUE(model->Landscape());
    EXPECT_FALSE(model->Portrait());
    model->WaitForPreview();
    EXPECT_GT(model->Preview().sheetWidth, model->Preview().sheetHeight);
}

// A layout that does not fit gives no pages: the preview says so and Print refuses.
TEST_F(PrintDialogRules, NothingToPrintWhenNothingFits) {
    auto model = Open();
    const std::vector<std::string> papers = model->PaperDisplayNames();
    const auto small = std::find(papers.begin(), papers.end(), "4x6 in (4 x 6 in.)");
    ASSERT_NE(small, papers.end());
    model->ChoosePaper(static_cast<int>(small - papers.begin()));
    model->ChooseLayout(2); // 8x10 on a 4x6 sheet
    EXPECT_EQ(model->PageCount(), 0);
    EXPECT_FALSE(model->Preview().rendering);
    EXPECT_EQ(model->Preview().pageCount, 0);
    RecordingMessages messages;
    EXPECT_FALSE(model->Print(messages));
    EXPECT_EQ(messages.shown, std::vector<std::string>{LoadString(kNothingToPrintText)});
}

TEST_F(PrintDialogRules, PrintStoresWhatTheBoxesShow) {
    auto model = Open();
    model->ChooseLayout(5);
    model->ClickLabel(kLabelDate, true);
    model->SetCopiesText("3");
    model->ClickLandscape();
    RecordingMessages messages;
    ASSERT_TRUE(model->Print(messages));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(m_settings.layoutRow, 5);
    EXPECT_EQ(m_settings.options.copies, 3);
    EXPECT_EQ(m_settings.options.labels, kLabelDate);
    EXPECT_FALSE(m_settings.options.crop);
    ASSERT_TRUE(m_settings.block);
    EXPECT_EQ(m_settings.block->orientation, kLandscape);
}

// Two printers: a PDF printer and one that cannot be opened.
class TwoPrinters final : public PrintService {
public:
    explicit TwoPrinters(std::string out) : m_pdf(std::move(out)) {}
    std::vector<std::string> PrinterNames() override { return {"Broken", kPdfPrinterName}; }
    std::string DefaultPrinterName() override { return kPdfPrinterName; }
    std::unique_ptr<Printer> OpenPrinter(const std::string& name) override {
        if (name == "Broken")
            throw std::runtime_error("The printer \"Broken\" is not available.");
        return m_pdf.OpenPrinter(name);
    }

private:
    PdfPrintService m_pdf;
};

// A printer that cannot be opened leaves the layout as it was until one that opens is
// chosen; choosing it again carries the paper and orientation over.
TEST_F(PrintDialogRules, APrinterThatDoesNotOpenFreezesTheLayout) {
    TwoPrinters service(m_dir.File("two.pdf"));
    PrintSettings settings = MakePrintSettings(service);
    ASSERT_EQ(settings.chosenPrinter, 1);
    PrintDialogModel model(settings, *m_photos, service, QSize(200, 260), nullptr);
    model.WaitForPreview();
    model.ClickLandscape();
    model.WaitForPreview();
    const int pages = model.PageCount();
    model.ChoosePrinter(0);
    EXPECT_FALSE(model.PrinterOpen());
    EXPECT_NE(model.PrinterError().find("Broken"), std::string::npos);
    model.ChooseLayout(3); // not recomputed while no printer is open
    EXPECT_EQ(model.PageCount(), 0);
    RecordingMessages messages;
    EXPECT_FALSE(model.Print(messages));
    model.ChoosePrinter(1);
    ASSERT_TRUE(model.PrinterOpen());
    EXPECT_TRUE(model.Landscape());
    EXPECT_EQ(model.PageCount(), 4); // 1 per page, computed on reopening
    EXPECT_NE(pages, 0);
    EXPECT_EQ(model.PrinterDisplayNames(), (std::vector<std::string>{"Broken", kPdfPrinterName}));
}

TEST(PrinterNames, DisplayNames) {
    EXPECT_EQ(PrinterDisplayName("\\\\office\\LaserJet"), "LaserJet on office");
    EXPECT_EQ(PrinterDisplayName("LaserJet@office"), "LaserJet on office");
    EXPECT_EQ(PrinterDisplayName("Photo_Printer"), "Photo_Printer");
}

TEST(PrinterNames, DefaultEntryUpToTheFirstComma) {
    const std::vector<std::string> printers = {"Alpha", "Beta", "beta2"};
    EXPECT_EQ(DefaultPrinterIndex(printers, "Beta,winspool,Ne01:"), 1);
    EXPECT_EQ(DefaultPrinterIndex(printers, "BETA"), 0); // case counts
    EXPECT_EQ(DefaultPrinterIndex(printers, "Gone,winspool,LPT1:"), 0);
    EXPECT_EQ(DefaultPrinterIndex(printers, ",,,"), 0);
}

TEST(PrinterNames, FixedFormsStayEnglishUnderAGermanLocale) {
    test::ScopedGermanLocale german;
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 is not installed (scripts/install-deps makes it)";
    PaperSize letter{"Letter", 1, 2159, 2794, {}};
    EXPECT_EQ(PaperDisplayName(letter), "Letter (8.5 x 11 in.)");
    std::tm march{};
    march.tm_year = 100;
    march.tm_mon = 2;
    march.tm_mday = 28;
    EXPECT_EQ(FormatLabelDate(march), "March 28, 2000");
}

TEST(PrinterNames, PaperNames) {
    PaperSize letter{"Letter", 1, 2159, 2794, {}};
    EXPECT_EQ(PaperDisplayName(letter), "Letter (8.5 x 11 in.)");
    PaperSize a4{"A4 (210 x 297 mm)", 9, 2100, 2970, {}};
    EXPECT_EQ(PaperDisplayName(a4), "A4 (210 x 297 mm)");
    PaperSize odd{"Card (large)", 300, 1270, 1778, {}};
    EXPECT_EQ(PaperDisplayName(odd), "Card (large) (5 x 7 in.)");
}

} // namespace
} // namespace kestrova

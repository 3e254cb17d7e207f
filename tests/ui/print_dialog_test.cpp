// The print dialog on a real catalog with real photo files, driven through its controls:
// the coupling of the check boxes, the enabling of every layout, the number box, paper and
// orientation, the preview with its page label and arrows, Enter and Escape; the Print
// command from the Print tab to a PDF file; the print progress window's Stop and the input
// it keeps from the other windows.

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "output/catalog_print_photos.h"
#include "output/pdf_file_printer.h"
#include "output/print_test_support.h"
#include "ui/dialogs/print_commands.h"
#include "ui/dialogs/print_dialog.h"
#include "ui/dialogs/print_progress_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <regex>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
// An upper limit, not a delay: WaitUntil returns as soon as its condition holds, so a large value
// costs time just when a test fails.
constexpr int kWaitMs = 20000;

// Stands in for the message box so that no test blocks on one: it keeps the texts in the order
// they were shown and answers true to everything.
class RecordingMessages final : public MessageDialog {
public:
    bool Show(const std::string& text, bool) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

// Looks through the whole widget tree by object name and type. A missing child is reported as a
// failure but still returned as null, because a function with a return value cannot use ASSERT.
template <typename T> T* Find(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs Qt's events until `done` holds; false when it still does not after `ms`.
bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds succeeds at once,
    // even with a limit of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Waiting this way runs the event loop, which lets timers, repaints and queued signals
        // arrive; a plain sleep would hold them back.
        QTest::qWait(5);
    }
    return true;
}

// Pages in a PDF file as Qt writes it: one "/Type /Page" object per page.
int PdfPages(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    // The [^s] keeps out the page tree node: "/Type /Page" followed by a line break counts, "/Type
    // /Pages" does not.
    const std::regex page(R"(/Type\s*/Page[^s])");
    return static_cast<int>(
        std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), {}));
}

// Holds a temporary catalog, a printer that writes to a PDF file and the dialog under test. Tests
// either call Open or, when they need another service or a properties dialog, repeat its steps by
// hand.
class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_catalog.Open(m_dir.File("tarnwell.db"))); }
    // The dialog is built on the other members, so it goes before any of them.
    void TearDown() override { m_dialog.reset(); }

    // `count` blue photos of 300 x 200 in the Print tab; `extra` more outside it.
    void AddPhotos(int count, int extra = 0) {
        for (int i = 0; i < count + extra; ++i) {
            // Names run from IMG_0010.JPG upward, one per photo. AddPhotos(3, 1) makes IMG_0010 to
            // IMG_0012 with the print flag and IMG_0013 without it.
            const std::string path = m_dir.File("IMG_00" + std::to_string(10 + i) + ".JPG");
            WriteFlatJpeg(path, 300, 200, Qt::blue);
            AssetRef photo = m_catalog.AddAsset(path, false);
            if (i < count)
                photo.SetFlag(kFlagToRemotePrint, true);
        }
    }

    PrintDialog& Open(int photos) {
        AddPhotos(photos);
        // The photos must be flagged by now, since the list for the tab is taken from the catalog
        // here. The settings come next because the dialog takes them in its constructor.
        m_photos.emplace(m_catalog, nullptr, CatalogPrintPhotos::PrintTabPhotos(m_catalog));
        m_settings = MakePrintSettings(m_service);
        m_dialog = std::make_unique<PrintDialog>(m_settings, *m_photos, m_service, m_messages);
        m_dialog->show();
        WaitForPreview();
        return *m_dialog;
    }

    // Waits for the model, not for the widgets. Tests that need the page label wait for its text
    // as well.
    void WaitForPreview() {
        PrintDialogModel& model = m_dialog->Model();
        EXPECT_TRUE(WaitUntil([&model] { return !model.PreviewRendering(); }))
            << "the preview never finished";
    }

    void Click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        // Clicks near the left edge, where the indicator of a check box or radio button sits. The
        // middle of a widget stretched wider than its text may lie outside the area that reacts.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }

    void ChooseLayout(int row) {
        auto* list = Find<QListWidget>(*m_dialog, "LayoutList");
        const QRect item = list->visualItemRect(list->item(row));
        // Item views receive mouse events on their viewport, and visualItemRect is given in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        // Confirms that the click reached the model, so a later failure in a test is not caused by
        // a layout that was never chosen.
        ASSERT_EQ(m_dialog->Model().LayoutRow(), row);
    }

    // Takes the paper's key, such as "A4", not the name on display. The position in the settings'
    // list of papers doubles as the row in the combo box.
    void ChoosePaper(const std::string& key) {
        const std::vector<PaperSize>& papers = m_settings.papers;
        for (std::size_t i = 0; i < papers.size(); ++i) {
            if (papers[i].page.key().toStdString() == key) {
                auto* list = Find<QComboBox>(*m_dialog, "PaperList");
                list->setCurrentIndex(static_cast<int>(i));
                // setCurrentIndex does not emit activated, which Qt keeps for choices made by the
                // user, so the signal is sent by hand.
                emit list->activated(static_cast<int>(i));
                ASSERT_EQ(m_dialog->Model().ChosenPaper(), static_cast<int>(i));
                return;
            }
        }
        FAIL() << "no paper " << key;
    }

    // QAbstractButton is the common base of check boxes and radio buttons, so one helper reads
    // both.
    bool Checked(const char* name) { return Find<QAbstractButton>(*m_dialog, name)->isChecked(); }
    bool Enabled(const char* name) { return Find<QWidget>(*m_dialog, name)->isEnabled(); }
    QString PageLabel() { return Find<QLabel>(*m_dialog, "PageLabel")->text(); }

    // The order of these members matters: the folder's path is used to initialize the environment
    // and the print service below, and members are destroyed in reverse, so the folder outlives
    // everything that uses it and the dialog goes first.
    TempDir m_dir;
    ScopedUserEnvironment m_user{m_dir.Path()};
    PhotoCatalog m_catalog;
    PdfPrintService m_service{m_dir.File("out.pdf")};
    PrintSettings m_settings;
    // Empty until the test has added its photos, because it is built from the ones flagged at that
    // moment.
    std::optional<CatalogPrintPhotos> m_photos;
    RecordingMessages m_messages;
    std::unique_ptr<PrintDialog> m_dialog;
};

TEST_F(PrintDialogTest, OpensWithTheDefaultsInEveryControl) {
    PrintDialog& dialog = Open(2);
    EXPECT_EQ(dialog.objectName(), "PrintDialog");
    EXPECT_EQ(Find<QListWidget>(dialog, "LayoutList")->currentRow(), 0);
    // Ties row 4 to its layout; other tests choose it by number.
    EXPECT_EQ(Find<QListWidget>(dialog, "LayoutList")->item(4)->text(), "2 per page");
    EXPECT_TRUE(Checked("RotateBox"));
    EXPECT_TRUE(Checked("CropBox"));
    EXPECT_FALSE(Checked("TitleBox") || Checked("CaptionBox") || Checked("DateBox"));
    EXPECT_TRUE(Checked("CopiesChoice"));
    EXPECT_FALSE(Checked("FillPageChoice"));
    EXPECT_EQ(Find<QComboBox>(dialog, "CopiesBox")->currentText(), "1");
    EXPECT_EQ(Find<QComboBox>(dialog, "PrinterList")->currentText(), kPdfPrinterName);
    auto* papers = Find<QComboBox>(dialog, "PaperList");
    // The counts must agree before the same index is used in both lists below.
    ASSERT_EQ(papers->count(), static_cast<int>(dialog.Model().PaperDisplayNames().size()));
    EXPECT_EQ(papers->itemText(papers->currentIndex()).toStdString(),
              dialog.Model().PaperDisplayNames()[dialog.Model().ChosenPaper()]);
    EXPECT_TRUE(Checked("PortraitChoice"));
    EXPECT_FALSE(Checked("LandscapeChoice"));
}

// Title on "4x6 prints" turns Rotate and Crop off; Title off shows the remembered choices
// again, the user's own Crop click included.
TEST_F(PrintDialogTest, LabelsCoupleWithRotateAndCrop) {
    Open(2);
    ChoosePaper("Letter");
    // Off and on again makes Crop the user's own choice, which has to survive Title being switched
    // on and off.
    Click(Find<QCheckBox>(*m_dialog, "CropBox"));
    EXPECT_FALSE(Checked("CropBox"));
    Click(Find<QCheckBox>(*m_dialog, "CropBox"));
    EXPECT_TRUE(Checked("CropBox"));
    Click(Find<QCheckBox>(*m_dialog, "TitleBox"));
    EXPECT_TRUE(Checked("TitleBox"));
    EXPECT_FALSE(Checked("RotateBox"));
    EXPECT_FALSE(Checked("CropBox"));
    Click(Find<QCheckBox>(*m_dialog, "TitleBox"));
    EXPECT_TRUE(Checked("RotateBox"));
    EXPECT_TRUE(Checked("CropBox"));
    // The engine prints what the boxes show.
    EXPECT_TRUE(m_dialog->Model().Rotate());
    EXPECT_TRUE(m_dialog->Model().Crop());
}

// Thumbnails shows Title alone without losing the user's labels, which come back on the
// next layout; a layout that is not a print size turns Crop off when coming from one.
TEST_F(PrintDialogTest, ThumbnailsShowTheTitleAndGiveTheLabelsBack) {
    Open(2);
    Click(Find<QCheckBox>(*m_dialog, "DateBox"));
    // Row 9 is Thumbnails, and row 4 below is "2 per page".
    ChooseLayout(9);
    EXPECT_TRUE(Checked("TitleBox"));
    EXPECT_FALSE(Checked("DateBox"));
    ChooseLayout(4);
    EXPECT_FALSE(Checked("TitleBox"));
    EXPECT_TRUE(Checked("DateBox"));
    // Crop was on when the dialog opened and nobody clicked it, so it was the change of layout
    // that turned it off.
    EXPECT_FALSE(Checked("CropBox"));
}

// The controls expected to be enabled for one row of the layout list. Some flags cover several
// controls: copies stands for both radio buttons and the number box, labels for three check boxes,
// orientation for two radio buttons.
struct EnablingCase {
    const char* name;
    int row;
    bool copies, rotate, crop, labels, orientation;
};

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in Test a second time.
class PrintDialogEnabling : public PrintDialogTest,
                            public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(PrintDialogEnabling, FollowsTheLayout) {
    const EnablingCase& c = GetParam();
    Open(3);
    ChoosePaper("Letter");
    ChooseLayout(c.row);
    WaitForPreview();
    EXPECT_EQ(Enabled("CopiesChoice"), c.copies);
    EXPECT_EQ(Enabled("CopiesBox"), c.copies);
    EXPECT_EQ(Enabled("FillPageChoice"), c.copies);
    EXPECT_EQ(Enabled("RotateBox"), c.rotate);
    EXPECT_EQ(Enabled("CropBox"), c.crop);
    EXPECT_EQ(Enabled("TitleBox"), c.labels);
    EXPECT_EQ(Enabled("CaptionBox"), c.labels);
    EXPECT_EQ(Enabled("DateBox"), c.labels);
    EXPECT_EQ(Enabled("PortraitChoice"), c.orientation);
    EXPECT_EQ(Enabled("LandscapeChoice"), c.orientation);
}

// The flags read copies, rotate, crop, labels, orientation. With all photos on one page, for
// example, copies and labels are disabled while rotate, crop and orientation stay enabled.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PrintDialogEnabling,
    ::testing::Values(EnablingCase{"Prints4x6", 0, true, true, true, true, true},
                      // One photo per page upright or lying: each page turns its own way.
                      EnablingCase{"Prints8x10OnLetter", 2, true, false, true, true, false},
                      EnablingCase{"TwoPerPage", 4, true, true, true, true, true},
                      EnablingCase{"AllOnOnePage", 8, false, true, true, false, true},
                      EnablingCase{"Thumbnails", 9, false, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintDialogTest, NumberBoxReadsWhatIsTypedAndChosen) {
    Open(4);
    ChooseLayout(4); // 2 per page
    auto* box = Find<QComboBox>(*m_dialog, "CopiesBox");
    const struct {
        const char* typed;
        // Leading digits count and the rest is ignored, so "3x" is 3; text without a number, and
        // zero, give 1. The order matters: the last case leaves 3 copies for the page count below.
        int copies;
    } cases[] = {{"7", 7}, {"abc", 1}, {"0", 1}, {"3x", 3}};
    for (const auto& c : cases) {
        // Selecting everything first makes the typed keys replace the old number instead of adding
        // to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), c.typed);
        EXPECT_EQ(m_dialog->Model().Copies(), c.copies) << c.typed;
    }
    WaitForPreview();
    // 4 photos, 2 per page, 3 copies each: 6 pages.
    EXPECT_TRUE(WaitUntil([this] { return PageLabel() == "1 of 6"; })) << PageLabel().toStdString();

    // Choosing from the list while "Fill each page" is chosen goes back to copies.
    Click(Find<QRadioButton>(*m_dialog, "FillPageChoice"));
    EXPECT_TRUE(m_dialog->Model().FillPage());
    EXPECT_FALSE(Checked("CopiesChoice"));
    WaitForPreview();
    // Filling each page gives every photo a page of its own, so 4 photos make 4 pages whatever
    // number was typed.
    EXPECT_TRUE(WaitUntil([this] { return PageLabel() == "1 of 4"; })) << PageLabel().toStdString();
    box->setCurrentIndex(1);
    // Sent by hand because setCurrentIndex does not emit it. Row 1 of the list is the number 2.
    emit box->textActivated(box->itemText(1));
    EXPECT_FALSE(m_dialog->Model().FillPage());
    EXPECT_TRUE(Checked("CopiesChoice"));
    EXPECT_EQ(m_dialog->Model().Copies(), 2);
}

TEST_F(PrintDialogTest, PortraitAndLandscapeArePairedAndPapersChosen) {
    Open(2);
    Click(Find<QRadioButton>(*m_dialog, "LandscapeChoice"));
    EXPECT_TRUE(Checked("LandscapeChoice"));
    EXPECT_FALSE(Checked("PortraitChoice"));
    EXPECT_TRUE(m_dialog->Model().Landscape());
    Click(Find<QRadioButton>(*m_dialog, "LandscapeChoice"));
    EXPECT_TRUE(Checked("LandscapeChoice")) << "clicking the one that is on leaves it on";
    Click(Find<QRadioButton>(*m_dialog, "PortraitChoice"));
    EXPECT_TRUE(Checked("PortraitChoice"));
    EXPECT_FALSE(Checked("LandscapeChoice"));
    // Two changes of paper in a row must leave the orientation as it was.
    ChoosePaper("A4");
    ChoosePaper("Letter");
    WaitForPreview();
    EXPECT_TRUE(m_dialog->Model().Portrait());
}

// "Properties..." edits the printer's settings in the printer's own dialog; what it
// changes shows in the paper list and the orientation, and the preview is drawn anew.
// Qt's page setup offers pages per sheet and margins, which the layouts decide: they are
// hidden, the paper and the orientation stay.
TEST_F(PrintDialogTest, PropertiesHideThePagesPerSheetAndTheMargins) {
    QPrinter device(QPrinter::HighResolution);
    QPageSetupDialog setup(&device);
    HideLayoutSettings(setup);
    setup.show();
    for (const char* hidden : {"pagesPerSheetCombo", "pagesPerSheetLayoutCombo", "topMargin"}) {
        auto* widget = setup.findChild<QWidget*>(hidden);
        ASSERT_NE(widget, nullptr) << hidden << ": Qt's page setup has changed";
        EXPECT_FALSE(widget->isVisible()) << hidden;
    }
    for (const char* kept : {"pageSizeCombo", "portrait", "landscape"}) {
        auto* widget = setup.findChild<QWidget*>(kept);
        ASSERT_NE(widget, nullptr) << kept;
        EXPECT_TRUE(widget->isVisible()) << kept;
    }
    setup.reject();
}

// "Properties..." edits the printer's settings in the printer's own dialog; what it
// changes shows in the paper list and the orientation, and the preview is drawn anew.
TEST_F(PrintDialogTest, PropertiesChangeTheOrientationAndPaper) {
    // Plays the printer's own dialog: it picks A5 lying down and reports that the user accepted.
    class TurningProperties final : public PrinterPropertiesDialog {
    public:
        bool Edit(Printer& printer, PrinterSettingsBlock& block) override {
            ++edits;
            const std::vector<PaperSize> papers = printer.PaperSizes();
            // The index handed over is a position in the printer's list of papers. If A5 were
            // missing, the block would stay unchanged and the paper check below would fail.
            for (std::size_t i = 0; i < papers.size(); ++i)
                if (papers[i].page.key() == "A5")
                    ApplyPaperAndOrientation(block, papers, static_cast<int>(i), false);
            return true;
        }
        int edits = 0;
    } properties;
    // Repeats the steps of Open, which has no way to pass a properties dialog.
    AddPhotos(2);
    m_photos.emplace(m_catalog, nullptr, CatalogPrintPhotos::PrintTabPhotos(m_catalog));
    m_settings = MakePrintSettings(m_service);
    m_dialog = std::make_unique<PrintDialog>(m_settings, *m_photos, m_service, m_messages, nullptr,
                                             &properties);
    m_dialog->show();
    WaitForPreview();
    Click(Find<QPushButton>(*m_dialog, "PropertiesButton"));
    EXPECT_EQ(properties.edits, 1);
    EXPECT_TRUE(Checked("LandscapeChoice"));
    EXPECT_FALSE(Checked("PortraitChoice"));
    auto* papers = Find<QComboBox>(*m_dialog, "PaperList");
    EXPECT_TRUE(papers->currentText().startsWith("A5")) << papers->currentText().toStdString();
    WaitForPreview();
    const PreviewView view = m_dialog->Model().Preview();
    EXPECT_GT(view.sheetWidth, view.sheetHeight) << "the preview shows a lying sheet";
}

// The preview draws the page as it is recorded: the label and the arrows come with it,
// ">" on the last page goes to the first and "<" on the first to the last.
TEST_F(PrintDialogTest, PreviewPagesThroughWithArrowsAndLabel) {
    Open(3);
    ChooseLayout(3); // 1 per page
    EXPECT_TRUE(WaitUntil([this] { return PageLabel() == "1 of 3"; })) << PageLabel().toStdString();
    auto* next = Find<QPushButton>(*m_dialog, "NextPage");
    auto* previous = Find<QPushButton>(*m_dialog, "PreviousPage");
    EXPECT_TRUE(next->isVisible());
    EXPECT_TRUE(previous->isVisible());
    const struct {
        QPushButton* button;
        // Each step starts from the page the one before left. The third goes past the end, from 3
        // to 1, and the last goes back past the start, from 1 to 3. The label is read right after
        // the click, so turning a page must update it without a wait.
        const char* label;
    } steps[] = {{next, "2 of 3"}, {next, "3 of 3"}, {next, "1 of 3"}, {previous, "3 of 3"}};
    for (const auto& step : steps) {
        Click(step.button);
        EXPECT_EQ(PageLabel(), QString(step.label));
    }

    // The page shows the blue photo on white paper.
    QWidget* box = Find<QWidget>(*m_dialog, "PreviewBox");
    const PreviewView view = m_dialog->Model().Preview();
    // A picture grabbed during rendering could lack the photo, so the pixel checks need a finished
    // page.
    ASSERT_FALSE(view.rendering);
    // Finds where the sheet lies inside the preview box, so the pixels are picked relative to the
    // paper and not to the widget.
    const QRect sheet = PreviewSheetRect(box->rect(), view.sheetWidth, view.sheetHeight);
    const QImage image = box->grab().toImage();
    const QColor middle = image.pixelColor(sheet.center());
    // The limits leave room for small color shifts from JPEG compression and scaling; the source
    // is pure blue.
    EXPECT_GT(middle.blue(), 200) << "the photo in the middle of the page";
    EXPECT_LT(middle.red(), 60);
    // One pixel in from the corner stays clear of the sheet's edge and is still well within the
    // margin.
    EXPECT_EQ(image.pixelColor(sheet.topLeft() + QPoint(1, 1)), QColor(Qt::white))
        << "the margin of the page";

    // One page: no arrows.
    ChooseLayout(8);
    EXPECT_TRUE(WaitUntil([this] { return PageLabel() == "1 of 1"; })) << PageLabel().toStdString();
    EXPECT_FALSE(next->isVisible());
    EXPECT_FALSE(previous->isVisible());
}

// Enter prints with the choices shown; Escape closes; both reach the dialog from any
// control, but with the number box's list open they only close the list.
TEST_F(PrintDialogTest, EnterPrintsAndEscapeCloses) {
    Open(2);
    ChooseLayout(4);
    auto* box = Find<QComboBox>(*m_dialog, "CopiesBox");
    box->showPopup();
    ASSERT_TRUE(WaitUntil([box] { return box->view()->isVisible(); }));
    // The key goes to the open list, as it would for a user, since a popup takes the keyboard
    // while it is shown.
    QTest::keyClick(box->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([box] { return !box->view()->isVisible(); }));
    EXPECT_TRUE(m_dialog->isVisible()) << "Escape closed the list, not the dialog";

    // Sent to a check box and not to the dialog, to show that Enter gets through from a control
    // that has no use for it.
    QTest::keyClick(Find<QCheckBox>(*m_dialog, "RotateBox"), Qt::Key_Return);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(m_dialog->isVisible());
    // Accepting writes the choices back into the caller's settings.
    EXPECT_EQ(m_settings.layoutRow, 4);
    ASSERT_TRUE(m_settings.block.has_value());

    // The first dialog is finished once accepted, so Escape is tried on a new one, which starts
    // from the settings the first left behind.
    m_dialog = std::make_unique<PrintDialog>(m_settings, *m_photos, m_service, m_messages);
    m_dialog->show();
    QTest::keyClick(Find<QListWidget>(*m_dialog, "LayoutList"), Qt::Key_Escape);
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_messages.texts.empty());
}

// A printer that cannot be opened says why; nothing is printed until one that opens is
// chosen again.
TEST_F(PrintDialogTest, APrinterThatCannotBeOpenedIsSaid) {
    // Passes everything on to the PDF service except the printer "Gone", which throws. The text of
    // the exception must reappear in the message to the user.
    class TwoPrinters final : public PrintService {
    public:
        explicit TwoPrinters(PrintService& pdf) : m_pdf(pdf) {}
        std::vector<std::string> PrinterNames() override { return {kPdfPrinterName, "Gone"}; }
        std::string DefaultPrinterName() override { return kPdfPrinterName; }
        std::unique_ptr<Printer> OpenPrinter(const std::string& name) override {
            if (name == "Gone")
                throw std::runtime_error("Gone has been switched off");
            return m_pdf.OpenPrinter(name);
        }

    private:
        PrintService& m_pdf;
    } service(m_service);
    AddPhotos(1);
    m_photos.emplace(m_catalog, nullptr, CatalogPrintPhotos::PrintTabPhotos(m_catalog));
    // The settings and the dialog must get the same service, or the second printer would not be in
    // the list.
    m_settings = MakePrintSettings(service);
    m_dialog = std::make_unique<PrintDialog>(m_settings, *m_photos, service, m_messages);
    m_dialog->show();
    WaitForPreview();
    auto* printers = Find<QComboBox>(*m_dialog, "PrinterList");
    ASSERT_EQ(printers->count(), 2);
    printers->setCurrentIndex(1);
    emit printers->activated(1);
    ASSERT_EQ(m_messages.texts.size(), 1u);
    EXPECT_EQ(m_messages.texts[0], "The printer could not be opened: Gone has been switched off");
    // With no printer open there are no properties to edit.
    EXPECT_FALSE(Enabled("PropertiesButton"));
    // Print without an open printer must leave the dialog up with a second message, so that the
    // user can choose another printer.
    Click(Find<QPushButton>(*m_dialog, "PrintButton"));
    EXPECT_TRUE(m_dialog->isVisible());
    ASSERT_EQ(m_messages.texts.size(), 2u);
    EXPECT_EQ(m_messages.texts[1], "There is nothing to print.");
    printers->setCurrentIndex(0);
    emit printers->activated(0);
    WaitForPreview();
    Click(Find<QPushButton>(*m_dialog, "PrintButton"));
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
}

// Enter typed in the number box prints with the number typed.
TEST_F(PrintDialogTest, EnterInTheNumberBoxPrintsThatManyCopies) {
    Open(2);
    auto* box = Find<QComboBox>(*m_dialog, "CopiesBox");
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "3");
    // Enter is pressed while the cursor is still in the field, so the number must count without
    // the field losing focus first.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_settings.options.copies, 3);
}

// The command runs from the Print tab to the printed file: "2 per page" over 3 photos
// makes 2 pages; the photo outside the tab is not printed.
TEST_F(PrintDialogTest, PrintCommandPrintsTheTabTwoPerPage) {
    AddPhotos(3, 1);
    bool dialogSeen = false;
    // RunPrintCommand blocks while its dialog is up, so the clicks are queued beforehand and run
    // inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PrintDialog*>(QApplication::activeModalWidget());
        // If some other window is up, or none, the callback leaves dialogSeen false and the test
        // fails on it below.
        if (!dialog)
            return;
        dialogSeen = true;
        auto* list = dialog->findChild<QListWidget*>("LayoutList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4)).center());
        QTest::mouseClick(dialog->findChild<QPushButton*>("PrintButton"), Qt::LeftButton);
    });
    const std::optional<PrintResult> result =
        RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, m_service);
    ASSERT_TRUE(dialogSeen);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->printed) << result->error;
    // Two photos go on the first page and the third on the second.
    EXPECT_EQ(result->pages, 2);
    // Counts the pages in the file itself, independently of the number the command reports.
    EXPECT_EQ(PdfPages(m_dir.File("out.pdf")), 2);
    EXPECT_TRUE(m_messages.texts.empty());
}

// A photo deleted behind the program's back is named and left out; the rest prints. With
// none left nothing opens after the note.
TEST_F(PrintDialogTest, PrintCommandLeavesOutAPhotoGoneFromTheDisk) {
    AddPhotos(3);
    const std::string gone = m_dir.File("IMG_0011.JPG");
    std::filesystem::remove(gone);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<PrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* list = dialog->findChild<QListWidget*>("LayoutList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(3)).center()); // 1 per page
        QTest::mouseClick(dialog->findChild<QPushButton*>("PrintButton"), Qt::LeftButton);
    });
    const std::optional<PrintResult> result =
        RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, m_service);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->printed) << result->error;
    EXPECT_EQ(PdfPages(m_dir.File("out.pdf")), 2) << "one page for each photo still there";
    ASSERT_EQ(m_messages.texts.size(), 1u);
    EXPECT_EQ(m_messages.texts[0], LoadString(kPhotosLeftOutOfPrintText) + "\n\n" + gone +
                                       ": No such file or directory");

    for (const char* name : {"IMG_0010.JPG", "IMG_0012.JPG"})
        std::filesystem::remove(m_dir.File(name));
    // Should a dialog open after all, it is closed, by a timer that ends with the test.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<PrintDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(0);
    EXPECT_FALSE(RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, m_service));
    EXPECT_EQ(m_messages.texts.size(), 2u) << "the note, and no dialog after it";
}

TEST_F(PrintDialogTest, PrintCommandSaysWhenThereIsNothingToPrintOrNoPrinter) {
    // The catalog is still empty. The command must return before it opens a dialog, as nothing is
    // queued here to close one.
    EXPECT_FALSE(RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, m_service));
    ASSERT_EQ(m_messages.texts.size(), 1u);
    EXPECT_EQ(m_messages.texts[0], "You have not selected any photos to print or upload.");

    class NoPrinters final : public PrintService {
    public:
        std::vector<std::string> PrinterNames() override { return {}; }
        std::string DefaultPrinterName() override { return {}; }
        std::unique_ptr<Printer> OpenPrinter(const std::string&) override { return nullptr; }
    } none;
    // With a photo in the tab the command gets past its first check and reaches the one for
    // printers. The recorder keeps the earlier message, so the new one is at index 1.
    AddPhotos(1);
    EXPECT_FALSE(RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, none));
    ASSERT_EQ(m_messages.texts.size(), 2u);
    EXPECT_EQ(m_messages.texts[1], "There are no printers available.");
}

// A print that cannot be written says why rather than pretending it went out.
TEST_F(PrintDialogTest, PrintCommandSaysWhyAPrintFailed) {
    AddPhotos(1);
    // The folder does not exist, so the PDF file cannot be created.
    PdfPrintService unwritable(m_dir.File("no/such/folder/out.pdf"));
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<PrintDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    const std::optional<PrintResult> result =
        RunPrintCommand(nullptr, m_catalog, nullptr, m_messages, unwritable);
    // A failed print still returns a result, with printed set to false; an empty one means that no
    // print was started.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->printed);
    ASSERT_EQ(m_messages.texts.size(), 1u);
    // rfind from position 0 yields 0 just when the text starts with this prefix. What follows is
    // the reason, which may differ between systems.
    EXPECT_EQ(m_messages.texts[0].rfind("The photos could not be printed: ", 0), 0u)
        << m_messages.texts[0];
}

// A widget that counts its paints and clicks.
class Witness final : public QPushButton {
public:
    Witness() : QPushButton("witness") {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Counts first and then lets the button draw itself, so it behaves like an ordinary one.
        ++paints;
        QPushButton::paintEvent(event);
    }
};

TEST_F(PrintDialogTest, ProgressWindowIgnoresOtherInputButRepaintsAndStops) {
    Witness other;
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
    other.show();
    PrintProgressWindow progress(&other);
    progress.Show("Kestrova", "Printing photos...", "Stop printing");
    EXPECT_EQ(progress.findChild<QLabel*>("PrintingText")->text(), "Printing photos...");
    EXPECT_EQ(progress.StopButton()->text(), "Stop printing");

    // QTest delivers these at once, without ProcessEvents, so the block on input must be in force
    // as soon as Show has returned.
    QTest::mouseClick(&other, Qt::LeftButton);
    QTest::keyClick(&other, Qt::Key_Space);
    const int paintsBefore = other.paints;
    // update() just asks for a repaint; the painting happens when ProcessEvents below runs the
    // events. The count is taken beforehand so that earlier paints do not matter.
    other.update();
    EXPECT_FALSE(progress.ProcessEvents(50));
    EXPECT_EQ(clicks, 0) << "input to the other windows is dropped";
    EXPECT_GT(other.paints, paintsBefore) << "the other windows still repaint";
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_FALSE(progress.ProcessEvents(10)) << "only the button stops";

    // Timed to fire while the loop below is inside ProcessEvents, the way a user's click arrives
    // in the middle of a print.
    QTimer::singleShot(20, progress.StopButton(),
                       [&] { QTest::mouseClick(progress.StopButton(), Qt::LeftButton); });
    bool stopped = false;
    // Ends at the first call that reports the stop; the limit on turns keeps a lost click from
    // hanging the test.
    for (int turn = 0; turn < 200 && !stopped; ++turn)
        stopped = progress.ProcessEvents(100);
    EXPECT_TRUE(stopped);
    progress.Close();
    QTest::mouseClick(&other, Qt::LeftButton);
    // Exactly one: the click and key press made during the print were dropped for good, not held
    // back and delivered after Close.
    EXPECT_EQ(clicks, 1) << "input flows again after the print";
}

} // namespace
} // namespace kestrova::test

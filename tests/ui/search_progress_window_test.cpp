/*
 * Checks the search progress window from outside, through its reported state, its painted pixels
 * and the events Qt delivers to it. Most tests build a window directly and feed it SetTotal and
 * Step calls, key presses or mouse clicks. The fixture tests instead write small JPEG files and
 * let an ImportScanner report to the window, with a real catalog and thumbnail cache in a
 * temporary folder. Pixel checks go through Picture, which renders the widget to an image, so a
 * window need not be on screen to be examined. Cancelling, input blocking and the override cursor
 * depend on earlier calls, so the order of steps inside those tests matters.
 */
#include "ui/progress/search_progress_window.h"

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"
#include "support/test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrova::test {
namespace {

using Form = SearchProgressWindow::Form;

// A JPEG of one colour, `width` x `height`.
void WriteColourJpeg(const std::string& path, int width, int height, QColor colour) {
    // Rows are addressed through the stride, not width * 3, so the buffer, the pixel loop and the
    // view below must all use this same value.
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = pixels.data() + stride * static_cast<std::size_t>(y) + 3 * x;
            // The bytes go in blue, green, red order; swapping them would turn the red test photo
            // blue and break the slot colour checks.
            pixel[0] = static_cast<std::uint8_t>(colour.blue());
            pixel[1] = static_cast<std::uint8_t>(colour.green());
            pixel[2] = static_cast<std::uint8_t>(colour.red());
        }
    const PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, width, height,
                         true};
    const std::vector<std::uint8_t> jpeg =
        ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(95);
    // Binary mode keeps the JPEG bytes unchanged on platforms that translate line ends in text
    // files.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
}

// Compares channel by channel, limits included: with the default tolerance, 255 against 215 passes
// and 255 against 214 fails. Photos need this slack because JPEG is lossy and the thumbnails are
// scaled; colours the window paints itself are compared exactly.
bool Near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Describe(QColor c) {
    return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue()) + ")";
}

// The colour of the done part of the bar, matched exactly, so a change to the painted colour has
// to be made here too.
const QColor kFill{128, 128, 255};
const QColor kEmpty{240, 240, 240};

// Renders the widget with its children into an image in widget coordinates. It works on a hidden
// widget too, and it makes the widget paint, so paint counts have to be read before calling it.
QImage Picture(QWidget& widget) {
    return widget.grab().toImage();
}

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    // Returning false lets the event travel on to the widget; returning true would swallow the
    // paint and leave the window undrawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

class SearchProgressWindowTest : public ::testing::Test {
protected:
    // The catalog is opened first because the cache is opened with the catalog's GUID.
    SearchProgressWindowTest() : m_environment(m_temp.Path()) {
        catalog.Open(m_temp.File("tarnwell.db"));
        cache.Open(m_temp.File("tarnwell.thumbs"), catalog.CatalogGuid());
    }
    // Creates the folder below the temporary directory if it is not there yet and returns its full
    // path.
    std::string Folder(const std::string& name) {
        const std::filesystem::path path = m_temp.Path() / name;
        std::filesystem::create_directories(path);
        return path.string();
    }

    // The order of these members matters: m_environment is built from m_temp's path, and
    // destruction runs backwards, so the cache and the catalog are gone before the temporary
    // folder is.
    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    PhotoCatalog catalog;
    ThumbnailCache cache;
};

TEST(SearchProgressWindowShape, SizesAndTheRoundedOutline) {
    EXPECT_EQ(SearchProgressWindow::WindowSize(Form::Plain), QSize(400, 160));
    EXPECT_EQ(SearchProgressWindow::WindowSize(Form::Splash), QSize(400, 330));
    SearchProgressWindow window(Form::Plain, nullptr);
    EXPECT_EQ(window.objectName(), "SearchProgressWindow");
    EXPECT_EQ(window.size(), QSize(400, 160));
    EXPECT_EQ(window.mask(), SearchProgressWindow::Outline(QSize(400, 160)));

    struct Point {
        int x, y;
        bool inside;
    };
    // Row r of each corner starts inset[r] pixels in: 7, 5, 4, 3, 2, 1, then none.
    const Point points[] = {
        {6, 0, false},    {7, 0, true},    {392, 0, true},   {393, 0, false},   {4, 1, false},
        {5, 1, true},     {394, 1, true},  {395, 1, false},  {3, 2, false},     {4, 2, true},
        {2, 3, false},    {3, 3, true},    {1, 4, false},    {2, 4, true},      {0, 5, false},
        {1, 5, true},     {398, 5, true},  {399, 5, false},  {0, 6, true},      {399, 6, true},
        {0, 80, true},    {399, 80, true}, {0, 153, true},   {0, 154, false},   {1, 154, true},
        {6, 159, false},  {7, 159, true},  {392, 159, true}, {393, 159, false}, {0, 160, false},
        {400, 80, false},
    };
    // The points come in pairs on either side of the edge. In a width of 400 the top row runs from
    // 7 to 399 - 7 = 392, so 392 is inside and 393 is not. The bottom mirrors the top: row 153 is
    // six above the last row, 159, and starts at 0, while row 154 starts at 1. The last two points
    // lie just past the height and the width.
    const QRegion outline = window.mask();
    for (const Point& p : points)
        EXPECT_EQ(outline.contains(QPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;
    const QRegion splash = SearchProgressWindow::Outline(QSize(400, 330));
    // The same corner at height 330: the last row is 329, so row 323 is the lowest with no inset
    // and row 324 starts one pixel in.
    EXPECT_FALSE(splash.contains(QPoint(0, 324)));
    EXPECT_TRUE(splash.contains(QPoint(0, 323)));
    EXPECT_FALSE(splash.contains(QPoint(6, 329)));
    EXPECT_TRUE(splash.contains(QPoint(7, 329)));
}

struct BarCase {
    const char* name;
    Form form;
    std::int32_t total; // < 0: never announced
    std::int32_t index; // < 0: no step reported
    int filled;         // inner pixels filled from the left (the inner width is 346)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BarCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.name;
}

class BarFill : public ::testing::TestWithParam<BarCase> {};

// Each case runs on a fresh window, so no fill is left over from another case. A negative total or
// index means the matching call is left out, which is different from passing zero.
TEST_P(BarFill, FillsTheShareOfTheInnerWidthDone) {
    const BarCase& c = GetParam();
    SearchProgressWindow window(c.form, nullptr);
    if (c.total >= 0)
        window.SetTotal(c.total);
    if (c.index >= 0)
        window.Step(c.index, false, AssetRef());
    const QImage picture = Picture(window);
    const int top = SearchProgressWindow::Top(c.form);
    // QRect counts its last pixel as inside, so 348 x 19 from (25, top + 25) ends at x 372 and y
    // top + 43. Taking off the one-pixel frame leaves x 26 to 371, the 346 inner pixels.
    EXPECT_EQ(SearchProgressWindow::BarRect(c.form), QRect(25, top + 25, 348, 19));
    // The frame: one black pixel on every side of (25, top + 25)-(373, top + 44).
    for (const QPoint p : {QPoint(25, top + 30), QPoint(372, top + 30), QPoint(200, top + 25),
                           QPoint(200, top + 43), QPoint(25, top + 25), QPoint(372, top + 43)})
        EXPECT_EQ(QColor(picture.pixel(p)), QColor(Qt::black)) << p.x() << "," << p.y();
    // One pixel further out on each side must not be black, which catches a frame that is too
    // thick or shifted.
    for (const QPoint p : {QPoint(24, top + 30), QPoint(373, top + 30), QPoint(200, top + 24),
                           QPoint(200, top + 44)})
        EXPECT_NE(QColor(picture.pixel(p)), QColor(Qt::black)) << p.x() << "," << p.y();
    // The fill, along the inner top row (the text stays clear of it).
    const int y = top + 26;
    // Both sides of the boundary are checked: with filled = 86, x 26 to 111 must have the fill
    // colour and x 112 to 371 must not. The assertions end the test at the first wrong pixel
    // instead of reporting hundreds.
    for (int x = 26; x < 26 + 346; ++x) {
        const bool filled = x < 26 + c.filled;
        const QColor got(picture.pixel(x, y));
        if (filled)
            ASSERT_EQ(got, kFill) << "x " << x << " " << Describe(got);
        else
            ASSERT_NE(got, kFill) << "x " << x;
    }
}

// The expected fill is 346 * (index + 1) / total, rounded down: 346 * 1 / 4 = 86.5 gives 86, 346 *
// 2 / 3 = 230.67 gives 230, and 346 / 1000 gives 0. A missing or zero total leaves the bar empty.
// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, BarFill,
                         ::testing::Values(BarCase{"nothing_known", Form::Plain, -1, -1, 0},
                                           BarCase{"total_only", Form::Plain, 4, -1, 0},
                                           BarCase{"step_without_total", Form::Plain, -1, 2, 0},
                                           BarCase{"zero_total", Form::Plain, 0, 0, 0},
                                           BarCase{"first_of_four", Form::Plain, 4, 0, 86},
                                           BarCase{"second_of_three", Form::Plain, 3, 1, 230},
                                           BarCase{"last_of_four", Form::Plain, 4, 3, 346},
                                           BarCase{"one_of_a_thousand", Form::Plain, 1000, 0, 0},
                                           BarCase{"splash_half", Form::Splash, 2, 0, 173},
                                           BarCase{"splash_all", Form::Splash, 5, 4, 346}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchProgressWindowSlots, EmptySlotsAreLightGreyAtTheirPlaces) {
    for (const Form form : {Form::Plain, Form::Splash}) {
        SearchProgressWindow window(form, nullptr);
        const QImage picture = Picture(window);
        for (int slot = 0; slot < 5; ++slot) {
            const QRect box = SearchProgressWindow::SlotRect(form, slot);
            // Slots are 64 wide with gaps of 7, hence the step of 71. Slot 4 starts at 25 + 284 =
            // 309 and ends at 372, level with the right edge of the bar.
            EXPECT_EQ(box, QRect(25 + 71 * slot, SearchProgressWindow::Top(form) + 62, 64, 48));
            for (const QPoint p :
                 {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(), box.center()})
                EXPECT_EQ(QColor(picture.pixel(p)), kEmpty)
                    << slot << ": " << p.x() << "," << p.y();
            // The gaps between the slots are the background.
            EXPECT_NE(QColor(picture.pixel(box.right() + 1, box.center().y())), kEmpty) << slot;
            EXPECT_NE(QColor(picture.pixel(box.center().x(), box.bottom() + 1)), kEmpty) << slot;
        }
    }
}

// A real import reports to the window: each photo's thumbnail goes into the next slot in
// turn, the sixth over the first, a tall one fitted and centred; the window repaints as
// it goes.
TEST_F(SearchProgressWindowTest, ShowsTheLastFiveThumbnailsOfARealImport) {
    const std::string folder = Folder("photos");
    // Indexed by photo number, and for slots 1 to 4 by slot number too. The checks below therefore
    // need the scanner to report the files in the order p0 to p5.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    for (int i = 0; i < 6; ++i) {
        // The sixth photo is upright, so it cannot cover the slot it lands in and the grey at its
        // sides shows that the old thumbnail was cleared.
        const bool tall = i == 5;
        WriteColourJpeg(folder + "/p" + std::to_string(i) + ".jpg", tall ? 240 : 320,
                        tall ? 320 : 240, colours[i]);
    }
    SearchProgressWindow window(Form::Plain, nullptr);
    window.UseThumbnailCache(&cache);
    PaintCounter counter(window);
    // The scanner gets the window as the receiver of its reports. Finding the pending files does
    // not show the window yet; Process does.
    ImportScanner scanner(folder, catalog, cache, &window);
    ASSERT_EQ(scanner.Pending().size(), 6u);
    EXPECT_FALSE(window.isVisible()) << "shown with the first report, not before";
    ASSERT_TRUE(scanner.Process());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Total(), 6);
    // The index counts from zero, so the last of six photos is 5.
    EXPECT_EQ(window.Index(), 5);
    EXPECT_GE(counter.paints, 6) << "the bar is repainted with every photo";

    // Taken after the paint count was checked, since the grab paints the window again.
    const QImage picture = Picture(window);
    // Slot 0 holds the sixth photo (tall: 36 x 48 in the middle of the slot).
    const QRect first = SearchProgressWindow::SlotRect(Form::Plain, 0);
    EXPECT_TRUE(Near(QColor(picture.pixel(first.center())), colours[5]))
        << Describe(QColor(picture.pixel(first.center())));
    // 240 x 320 fitted into 64 x 48 is scaled by 0.15 to 36 x 48, which leaves (64 - 36) / 2 = 14
    // grey pixels on each side; three pixels in from the edge is well inside that margin.
    EXPECT_EQ(QColor(picture.pixel(first.left() + 3, first.center().y())), kEmpty);
    EXPECT_EQ(QColor(picture.pixel(first.right() - 3, first.center().y())), kEmpty);
    for (int slot = 1; slot < 5; ++slot) {
        // 320 x 240 has the same shape as the slot and scales to exactly 64 x 48, so points near
        // the corners must show the photo too.
        const QRect box = SearchProgressWindow::SlotRect(Form::Plain, slot);
        for (const QPoint p :
             {box.center(), box.topLeft() + QPoint(2, 2), box.bottomRight() - QPoint(2, 2)})
            EXPECT_TRUE(Near(QColor(picture.pixel(p)), colours[slot]))
                << slot << ": " << Describe(QColor(picture.pixel(p)));
    }
    // The whole bar is filled.
    EXPECT_EQ(QColor(picture.pixel(371, 26)), kFill);
    window.Stop();
    EXPECT_FALSE(window.isVisible());
}

// Stop and Escape reach the import through the window's own event processing: pressed
// when the window first shows, nothing is recorded.
TEST_F(SearchProgressWindowTest, StopOrEscapeDuringAnImportEndsIt) {
    // Both passes share one catalog, so the second can expect zero assets only because the first
    // recorded none.
    for (const bool escape : {false, true}) {
        const std::string folder = Folder(escape ? "escape" : "stop");
        for (int i = 0; i < 3; ++i)
            WriteColourJpeg(folder + "/p" + std::to_string(i) + ".jpg", 64, 48, Qt::gray);
        SearchProgressWindow window(Form::Plain, nullptr);
        window.UseThumbnailCache(&cache);
        ImportScanner scanner(folder, catalog, cache, &window);
        ASSERT_EQ(scanner.Pending().size(), 3u);
        // Read before the import so that a cancelled run can be shown to leave the current roll
        // unchanged.
        const std::int32_t roll = catalog.CurrentRollID();
        // A zero timer does not fire here but at the next event processing, which happens inside
        // Process. The click or key press thus arrives in the middle of the import.
        QTimer::singleShot(0, &window, [&] {
            if (escape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                QTest::mouseClick(window.findChild<QPushButton*>("StopSearching"), Qt::LeftButton);
        });
        EXPECT_FALSE(scanner.Process()) << escape;
        EXPECT_EQ(catalog.CountRows("Asset"), 0) << escape;
        EXPECT_EQ(catalog.CurrentRollID(), roll) << escape;
    }
}

// The actions run in sequence on one window, each starting from the state the previous one left.
// That is why Escape comes before each key that is expected to take the cancel back.
TEST(SearchProgressWindowKeys, EscapeStopsAnyOtherKeyTakesItBackStopStops) {
    SearchProgressWindow window(Form::Plain, nullptr);
    window.ShowNow();
    QPushButton* stop = window.findChild<QPushButton*>("StopSearching");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop Searching");
    EXPECT_LT(SearchProgressWindow::BarRect(Form::Plain).bottom(), stop->geometry().top());
    struct Action {
        const char* what;
        std::function<void()> act;
        bool cancelled;
    };
    const Action actions[] = {
        {"nothing yet", [] {}, false},
        {"Escape", [&] { QTest::keyClick(&window, Qt::Key_Escape); }, true},
        {"a letter", [&] { QTest::keyClick(&window, Qt::Key_A); }, false},
        {"Escape again", [&] { QTest::keyClick(&window, Qt::Key_Escape); }, true},
        {"Space (no click on the button)", [&] { QTest::keyClick(&window, Qt::Key_Space); }, false},
        {"Stop", [&] { QTest::mouseClick(stop, Qt::LeftButton); }, true},
        {"Enter", [&] { QTest::keyClick(&window, Qt::Key_Return); }, false},
        {"Stop twice",
         [&] {
             // A second click must leave the window cancelled; Stop sets the state and does not
             // toggle it.
             QTest::mouseClick(stop, Qt::LeftButton);
             QTest::mouseClick(stop, Qt::LeftButton);
         },
         true},
    };
    for (const Action& action : actions) {
        action.act();
        EXPECT_EQ(window.IsCancelled(), action.cancelled) << action.what;
        // SetTotal and Step return whether to go on, so they must be the opposite of IsCancelled.
        // They also must not clear the cancel themselves, or the Step check after SetTotal would
        // fail.
        EXPECT_EQ(window.SetTotal(3), !action.cancelled) << action.what;
        EXPECT_EQ(window.Step(0, false, AssetRef()), !action.cancelled) << action.what;
    }
}

TEST(SearchProgressWindowInput, OtherWindowsGetNoInputWhileItExists) {
    QWidget other;
    auto* button = new QPushButton("other", &other);
    auto* field = new QLineEdit(&other);
    // There is no layout, so the field is moved down to keep it from covering the button at the
    // origin.
    field->move(0, 40);
    other.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    {
        // The inner scope ends the window's life before the last check, which tests that input
        // flows again once it is destroyed.
        SearchProgressWindow window(Form::Plain, &other);
        window.ShowNow();
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(field, "abc");
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(field->text(), "");
        // The window's own input passes.
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(window.IsCancelled());
        // A question asked during the import is answered.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        });
        // The answer has to be queued before this call, because the call returns only after the
        // question is answered. The Return key is sent from the event loop that runs meanwhile and
        // accepts the box, giving true.
        EXPECT_TRUE(window.Owner()->Show("Continue?", true));
        window.Stop();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, 1) << "a stopped window lets input through";
        window.ShowNow();
        EXPECT_FALSE(window.isVisible()) << "a stopped window is not shown again";
    }
    QTest::keyClicks(field, "abc");
    EXPECT_EQ(field->text(), "abc");
}

TEST(SearchProgressWindowCursor, WaitCursorWhileItWorksArrowOverItself) {
    // Override cursors form a stack shared by the whole application; one left behind by an earlier
    // test would make the checks below meaningless.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        SearchProgressWindow window(Form::Plain, nullptr);
        EXPECT_TRUE(SearchProgressWindow::IsAnyWorking());
        // Not shown: the real pointer of a display could be over it.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Entering puts the arrow on top of the wait cursor and leaving takes it off again. The
        // events are sent by hand so that the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&window, &enter);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&window, &leave);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Entered again before Stop, so two cursors are stacked and Stop has to remove both;
        // removing one would leave the wait cursor in force.
        QApplication::sendEvent(&window, &enter);
        window.Stop();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "both cursors given back";
        EXPECT_FALSE(SearchProgressWindow::IsAnyWorking());
    }
    { SearchProgressWindow dropped(Form::Splash, nullptr); }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "given back without Stop too";
}

TEST(SearchProgressWindowPlace, CentredOnItsOwnerOrOnTheScreen) {
    QWidget owner;
    owner.setGeometry(100, 120, 800, 600);
    owner.show();
    SearchProgressWindow over(Form::Plain, &owner);
    over.ShowNow();
    // The two pixels of slack, summed over x and y, absorb rounding, because a rectangle with an
    // even side has no exact centre pixel. The owner's frame is used, so a title bar counts
    // towards its centre.
    EXPECT_LE((over.geometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);

    SearchProgressWindow alone(Form::Splash, nullptr);
    alone.ShowNow();
    // The available area leaves out space reserved by the desktop, such as a taskbar, so its
    // centre can differ from that of the full screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((alone.geometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_EQ(alone.windowTitle(), "Kestrova - Searching for new photos");
}

TEST(SearchProgressWindowFactories, SplashHiddenPlainShownWhenAsked) {
    const std::unique_ptr<StartupProgressWindow> splash = MakeStartupProgressWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->IsVisible());
    // The factory returns only the interface, so the cast is needed to ask for the form. The
    // pointer does not own the window; splash still does.
    auto* splashWindow = dynamic_cast<SearchProgressWindow*>(splash.get());
    ASSERT_NE(splashWindow, nullptr);
    EXPECT_EQ(splashWindow->WindowForm(), Form::Splash);
    splash->ShowNow();
    EXPECT_TRUE(splash->IsVisible());
    splash->Stop();
    EXPECT_FALSE(splash->IsVisible());

    // The returned window is a temporary and is destroyed at the end of this statement, before the
    // next one is made.
    EXPECT_FALSE(MakeSearchProgressWindow(nullptr, false)->isVisible());
    const auto plain = MakeSearchProgressWindow(nullptr, true);
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(plain->WindowForm(), Form::Plain);
}

} // namespace
} // namespace kestrova::test

// The filmstrip on a real catalog and thumbnail file: how many cells a width shows, the
// empty set, moves and their limits, clicks on cells, icons and the position bars, the
// slideshow, removing photos, thumbnails arriving and changing, and the colours of the
// strip's rows, separators, boxes, band and texts.

#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_image.h"
#include "imaging/thumbnail_picture.h"
#include "support/quiet_parts_host.h"
#include "support/screen_pixels.h"
#include "support/test_support.h"
#include "ui/filmstrip/filmstrip.h"
#include "window_models/strip_geometry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrova::test {
namespace {

using G = StripGeometry;
// The longest a wait may take. A wait ends as soon as its condition holds, so just a failing test
// spends this long.
constexpr int kWaitMs = 10000;

class RecordingHost final : public QuietPartsHost {
public:
    void CurrentPhotoChanged() override { ++currentChanges; }
    void PlayingChanged(bool playing) override { plays.push_back(playing); }
    void ToggleInTab(int tab, std::int32_t assetId, bool extend) override {
        toggles.emplace_back(tab, assetId, extend);
    }
    void RunCommand(int command) override { commands.push_back(command); }
    bool SlideHeld() const override { return held; }

    int currentChanges = 0;
    bool held = false; // a clip being played holds the slideshow
    std::vector<bool> plays;
    std::vector<std::tuple<int, std::int32_t, bool>> toggles;
    std::vector<int> commands;
};

// A picture of one plain colour in encoded form. JPEG is lossy, so tests compare its pixels with a
// tolerance, while colours the strip paints itself are compared exactly.
QByteArray Jpeg(const QColor& colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The tolerance applies to each channel by itself; the default of 0 demands the exact colour.
bool Near(QRgb pixel, const QColor& want, int tolerance = 0) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance &&
           std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

std::string Describe(QRgb pixel) {
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," +
           std::to_string(qBlue(pixel));
}

// Exact matches alone count, so the blended edges of letters are left out and the tests ask for a
// minimum, not a fixed number. QRect's bottom and right are the last row and column inside it,
// hence the <= in the loops. The rectangle must lie within the image.
int CountColour(const QImage& image, const QRect& rect, const QColor& colour) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += Near(image.pixel(x, y), colour) ? 1 : 0;
    return count;
}

class FilmstripTest : public ::testing::Test {
protected:
    FilmstripTest() : m_environment(m_temp.Path()) {
        EXPECT_TRUE(m_catalog.Open(m_temp.File("tarnwell.db")));
        // Spares the wait for the disk at each write; a catalog that is deleted after the test
        // need not survive a crash.
        m_catalog.Database().Execute("PRAGMA synchronous = OFF");
        // Needs the open catalog, whose identifier it takes.
        m_cache.Open(m_temp.File("tarnwell.thumbs"), m_catalog.CatalogGuid());
    }
    // The strip was given the host, the catalog and the cache, so it goes before them.
    ~FilmstripTest() override { m_strip.reset(); }

    // `perRoll` photos in each of `rolls` rolls (no files), with red thumbnails when asked.
    std::vector<std::int32_t> AddPhotos(int perRoll, int rolls = 1, bool thumbnails = false) {
        std::vector<std::int32_t> ids;
        for (int r = 0; r < rolls; ++r) {
            for (int i = 0; i < perRoll; ++i) {
                const std::string path = m_temp.File("photos/roll" + std::to_string(r) + "/p" +
                                                     std::to_string(i) + ".jpg");
                const AssetRef photo = m_catalog.AddAsset(path, false);
                ids.push_back(photo.AssetID());
                if (thumbnails) {
                    const QByteArray jpeg = Jpeg(Qt::red, 100, 60);
                    // The span points into the byte array, which has to live until the call
                    // returns.
                    m_cache.PutEncoded(photo.AssetID(),
                                       std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                                 static_cast<std::size_t>(jpeg.size())));
                }
            }
            // Also closes the last roll, so the next call of AddPhotos begins a new one.
            m_catalog.AdvanceRoll();
        }
        return ids;
    }

    PhotoSet Set(std::int32_t order = kOrderRoll) {
        PhotoSet set(&m_catalog, kSetAvailable);
        set.SetOrder(order);
        set.Rebuild();
        return set;
    }

    // Replaces an earlier strip. Photos must be in the catalog before the call, because the set is
    // built here. Just the width is chosen; the height is the strip's own. The window is exposed
    // and pending events are run so that tests start from a strip that is laid out.
    Filmstrip& Show(int width, std::int32_t order = kOrderRoll) {
        m_strip = std::make_unique<Filmstrip>(m_host, m_catalog, &m_cache);
        m_strip->resize(width, m_strip->height());
        m_strip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_strip.get()));
        m_strip->SetPhotoSet(Set(order), false);
        QCoreApplication::processEvents();
        return *m_strip;
    }

    // A missing child is recorded as a failure but still returned as null, since an assertion
    // cannot leave a function that returns a value.
    QWidget* Child(const char* name) {
        auto* child = m_strip->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // The strip of cells as drawn.
    QImage Strip() { return Child("Filmstrip")->grab().toImage(); }
    // Computed from the present width and cell count, so it is right just for a strip already
    // shown.
    int CentreArea() const { return G::CentreAreaLeft(m_strip->VisibleCells(), m_strip->width()); }
    // A point 60 pixels into a cell's area, counted from the leftmost cell. The default height
    // hits the picture box; 118 hits the band below it, where the icons are.
    QPoint CellPoint(int cell, int y = 50) const {
        return {G::AreaLeft(cell, m_strip->VisibleCells(), m_strip->width()) + 60, y};
    }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;
    PhotoCatalog m_catalog;
    ThumbnailCache m_cache;
    RecordingHost m_host;
    std::unique_ptr<Filmstrip> m_strip;
};

struct WidthCase {
    const char* name;
    int width;
    int cells;
};

// Joins the fixture with a parameter, so the width cases get the same catalog and strip as the
// plain tests.
class FilmstripWidthTest : public FilmstripTest, public ::testing::WithParamInterface<WidthCase> {};

// Areas are 145 pixels wide with 6 pixels between them. Three areas and four separators make 3 *
// 145 + 4 * 6 = 459, so 459 is just covered by three; 600 is wider, and as the count is odd it
// needs five.
TEST_P(FilmstripWidthTest, ShowsTheSmallestOddCountOfCellsCoveringItsWidth) {
    AddPhotos(9);
    Filmstrip& strip = Show(GetParam().width);
    EXPECT_EQ(strip.VisibleCells(), GetParam().cells);
    // The lens frames the centre cell's area.
    const int area = CentreArea();
    // The lens is a frame 4 pixels thick around the area: the top is 4 + 145 + 4 = 153 wide, and
    // the sides run from row 4 to 126, where the bottom bar starts.
    EXPECT_EQ(Child("LensLeft")->geometry(), QRect(area - 4, 4, 4, 122));
    EXPECT_EQ(Child("LensTop")->geometry(), QRect(area - 4, 0, 153, 4));
    EXPECT_EQ(Child("LensRight")->geometry(), QRect(area + 145, 4, 4, 122));
    EXPECT_EQ(Child("LensBottom")->geometry(), QRect(area - 4, 126, 153, 27));
    // The bars fill what the lens leaves on both sides: the left one ends where the lens begins,
    // the right one starts at 145 + 4 = 149 past the area's left edge. Their rows end at 129 + 27
    // = 156, the strip's height.
    EXPECT_EQ(Child("PushBarLeft")->geometry(), QRect(0, 129, area - 4, 27));
    EXPECT_EQ(Child("PushBarRight")->geometry().left(), area + 149);
    EXPECT_EQ(Child("PushBarRight")->geometry().right(), GetParam().width - 1);
    EXPECT_EQ(strip.height(), 156);
}

INSTANTIATE_TEST_SUITE_P(Widths, FilmstripWidthTest,
                         ::testing::Values(WidthCase{"SixHundredShowsFive", 600, 5},
                                           WidthCase{"FourFiftyNineShowsThree", 459, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilmstripTest, EmptySetHidesTheStripAndSaysNoPhotosFound) {
    Filmstrip& strip = Show(600);
    EXPECT_EQ(strip.CurrentAssetId(), -1);
    // At least one report, because the main window has to learn that there is no current photo.
    EXPECT_GE(m_host.currentChanges, 1);
    for (const char* name : {"Filmstrip", "LensLeft", "LensBottom", "PushBarLeft", "PushBarRight"})
        EXPECT_FALSE(Child(name)->isVisible()) << name;
    // Grabs the whole strip, since the widget holding the cells is hidden.
    const QImage image = strip.grab().toImage();
    // The message is drawn in the middle, the rest is the strip's background.
    EXPECT_GT(CountColour(image, QRect(200, 60, 200, 36), QColor(49, 53, 67)), 20);
    EXPECT_TRUE(Near(image.pixel(5, 5), QColor(161, 163, 165))) << Describe(image.pixel(5, 5));
    // With nothing to show, playing is refused and the host is not told of a start.
    EXPECT_FALSE(strip.Play());
    EXPECT_TRUE(m_host.plays.empty());
}

TEST_F(FilmstripTest, OnePhotoSitsCentredAtZeroPercent) {
    const auto ids = AddPhotos(1);
    Filmstrip& strip = Show(600);
    EXPECT_EQ(strip.CurrentAssetId(), ids[0]);
    // The position runs from 0 at the first photo to 100 at the last; a single photo is both, and
    // counts as the first.
    EXPECT_EQ(strip.PositionPercent(), 0);
    EXPECT_EQ(m_strip->findChild<QLabel*>("ScrollPosLabel")->text(), "1 of 1");
    const QImage image = Strip();
    const int area = CentreArea();
    EXPECT_TRUE(Near(image.pixel(area + 1, 5), QColor(186, 188, 190)));
    // Neither neighbour exists: their areas are the strip's background.
    EXPECT_TRUE(Near(image.pixel(area - 151 + 70, 60), QColor(161, 163, 165)));
    EXPECT_TRUE(Near(image.pixel(area + 151 + 70, 60), QColor(161, 163, 165)));
}

// A move that would leave the set is refused as a whole, not cut short: from index 2, three back
// would be -1, and the strip stays at 2 instead of going to 0. Refused moves report nothing to the
// host.
TEST_F(FilmstripTest, ScrollingPastEitherEndFailsAndStays) {
    const auto ids = AddPhotos(3);
    Filmstrip& strip = Show(600);
    ASSERT_EQ(strip.CurrentIndex(), 0);
    const int changes = m_host.currentChanges;
    EXPECT_FALSE(strip.ScrollBy(-1, true));
    EXPECT_EQ(strip.CurrentIndex(), 0);
    strip.JumpTo(2);
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
    EXPECT_FALSE(strip.ScrollBy(1, true));
    EXPECT_FALSE(strip.ScrollBy(-3, true));
    EXPECT_EQ(strip.CurrentIndex(), 2);
    EXPECT_EQ(m_host.currentChanges, changes + 1); // the jump only
    EXPECT_EQ(strip.PositionPercent(), 100);
}

TEST_F(FilmstripTest, ClickTwoCellsRightScrollsThreeHundredTwoPixelsAndSelectsLater) {
    const auto ids = AddPhotos(5);
    Filmstrip& strip = Show(600);
    ASSERT_EQ(strip.VisibleCells(), 5);
    const int changes = m_host.currentChanges;
    QTest::mouseClick(Child("Filmstrip"), Qt::LeftButton, {}, CellPoint(4));
    // Animated on a timer: the GUI thread is free meanwhile.
    EXPECT_TRUE(strip.Moving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    const std::vector<int>& steps = strip.LastMove().stepEnds;
    ASSERT_EQ(steps.size(), 31u);
    EXPECT_EQ(steps[0], 10);
    EXPECT_EQ(steps.back(), 302);
    EXPECT_EQ(strip.CurrentIndex(), 2);
    EXPECT_EQ(m_strip->findChild<QLabel*>("ScrollPosLabel")->text(), "3 of 5");
    EXPECT_EQ(strip.PositionPercent(), 50);
    // The main window hears of it after the delay, not during the move.
    EXPECT_TRUE(strip.SelectionPending());
    EXPECT_EQ(m_host.currentChanges, changes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_host.currentChanges == changes + 1; }, kWaitMs));
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
    EXPECT_EQ(Filmstrip::kSelectDelayMs, 50);
}

TEST_F(FilmstripTest, InputActingOnThePhotoDeliversAPendingSelectionFirst) {
    const auto ids = AddPhotos(5);
    Filmstrip& strip = Show(600);
    QWidget elsewhere;
    elsewhere.show();
    strip.Next(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    ASSERT_TRUE(strip.SelectionPending());
    const int changes = m_host.currentChanges;
    // Moving on keeps waiting; a rating key or a click elsewhere gets the new photo first.
    QTest::keyClick(&elsewhere, Qt::Key_Right);
    EXPECT_TRUE(strip.SelectionPending());
    EXPECT_EQ(m_host.currentChanges, changes);
    QTest::keyClick(&elsewhere, Qt::Key_3);
    EXPECT_FALSE(strip.SelectionPending());
    EXPECT_EQ(m_host.currentChanges, changes + 1);
    strip.Next(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    ASSERT_TRUE(strip.SelectionPending());
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_FALSE(strip.SelectionPending());
    EXPECT_EQ(m_host.currentChanges, changes + 2);
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
}

// A window that moves the strip on Right, as the main window does.
class RightKeyWindow final : public QWidget {
public:
    explicit RightKeyWindow(Filmstrip& strip) : m_strip(strip) {}
    std::atomic<bool> letGo{false};

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Right)
            m_strip.Next(false);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat())
            letGo = true;
    }

private:
    Filmstrip& m_strip;
};

// Qt hands a posted event from thread to thread under a lock the thread checker cannot see
// (a futex of its own); the keyboard thread releases each event it made and this filter,
// installed last and so asked first, acquires them before any other part reads one.
class PostedEvents final : public QObject {
public:
    void Made() { m_made.fetch_add(1, std::memory_order_release); }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        m_made.load(std::memory_order_acquire);
        return false;
    }

private:
    std::atomic<int> m_made{0};
};

// Right held for 2 s: the keyboard sends a repeat every 30 ms, faster than the strip moves
// a photo. The strip moves all the while and stops about a photo after the key is let go,
// instead of working through the repeats that came meanwhile.
TEST_F(FilmstripTest, AHeldKeyStopsAboutAPhotoAfterItIsLetGo) {
    AddPhotos(400);
    Filmstrip& strip = Show(600);
    RightKeyWindow window(strip);
    window.show();
    PostedEvents posted;
    qApp->installEventFilter(&posted);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> letGoAt{0};
    // The repeats arrive whatever the GUI thread does, as a keyboard's do.
    // Key events name the keyboard they come from: made here, in the GUI thread, first.
    QInputDevice::primaryKeyboard();
    std::thread keyboard([&] {
        const auto post = [&](QEvent::Type type, bool repeat) {
            auto* key = new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
            posted.Made();
            QCoreApplication::postEvent(&window, key);
        };
        post(QEvent::KeyPress, false);
        while (clock.elapsed() < 2000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            post(QEvent::KeyRelease, true);
            post(QEvent::KeyPress, true);
        }
        letGoAt = clock.elapsed();
        post(QEvent::KeyRelease, false);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.letGo.load(); }, 30000));
    keyboard.join();
    const std::int64_t atRelease = strip.CurrentIndex();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, 30000));
    // A photo's 16 steps and the wait for a repeat, with room for a busy machine.
    EXPECT_LE(clock.elapsed() - letGoAt, 600);
    EXPECT_LE(strip.CurrentIndex() - atRelease, 2);
    // Moving while held: 2 s of 10-pixel steps is some 13 photos.
    EXPECT_GE(strip.CurrentIndex(), 6);
}

// Compares the icon with its own earlier picture, so the test does not depend on the highlight's
// colours.
TEST_F(FilmstripTest, HoveringAnIconHighlightsItUntilTheMouseLeaves) {
    AddPhotos(3);
    Filmstrip& strip = Show(600);
    strip.JumpTo(1);
    // Lets the jump be drawn, so that the picture kept below shows the icon at rest.
    QCoreApplication::processEvents();
    const QRect icon(G::IconLeft(CentreArea(), 0), 113, 16, 12);
    const QImage plain = Strip().copy(icon);
    QWidget* view = Child("Filmstrip");
    QTest::mouseMove(view, icon.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Strip().copy(icon) != plain; }, kWaitMs));
    // Above the band and to the left, so the mouse is off the icons but still over the cells.
    QTest::mouseMove(view, QPoint(icon.left() - 40, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Strip().copy(icon) == plain; }, kWaitMs));
}

// The clicks go from left to right, so the recorded commands must come in the order of the names.
TEST_F(FilmstripTest, LensButtonsRunTheirCommands) {
    AddPhotos(3);
    Show(600);
    const char* names[] = {"PreviousGroupButton", "PreviousPhotoButton", "NextPhotoButton",
                           "NextGroupButton"};
    std::vector<QRect> places;
    for (const char* name : names) {
        QWidget* button = Child(name);
        places.push_back(button->geometry());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(m_host.commands, (std::vector<int>{5040, 1000, 1001, 5039}));
    // On the lens's bottom bar: the first at x 6, the middle two meeting at x 76, the last
    // ending at x 147.
    EXPECT_EQ(places[0].left(), 6);
    // QRect's right edge is the last column inside, so one more is where the next button can
    // start: the middle two meet without a gap.
    EXPECT_EQ(places[1].right() + 1, 76);
    EXPECT_EQ(places[2].left(), 76);
    EXPECT_EQ(places[3].right() + 1, 147);
    EXPECT_EQ(Child("NextPhotoButton")->toolTip(), "Go to next photo\nShortcut key: Right Arrow");
}

// Following 260 removals one by one would be slow, so the strip asks its host once to build the
// set anew. It is not shown here: the request does not depend on painting.
TEST_F(FilmstripTest, ManyPhotosRemovedAtOnceAskForANewSet) {
    class RebuildingHost final : public QuietPartsHost {
    public:
        void FiltersChanged(bool) override { ++rebuilds; }
        int rebuilds = 0;
    } host;
    const auto ids = AddPhotos(300);
    m_strip = std::make_unique<Filmstrip>(host, m_catalog, &m_cache);
    m_strip->SetPhotoSet(Set(), false);
    // Gathers the deletions into one commit, so they reach the strip as a single large change.
    m_catalog.SetAutoCommit(false);
    for (std::size_t i = 0; i < 260; ++i)
        m_catalog.DeleteAsset(ids[i]);
    m_catalog.Commit();
    m_catalog.SetAutoCommit(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.rebuilds == 1; }, kWaitMs));
}

// Photo 2 is in the centre cell. A click in the band beside the icons of another cell does
// nothing, nor does a single click on the centre; a double click there runs a command, still
// without moving.
TEST_F(FilmstripTest, ClicksInTheBandOrOnTheCentreDoNotMove) {
    AddPhotos(5);
    Filmstrip& strip = Show(600);
    strip.JumpTo(2);
    QTest::mouseClick(Child("Filmstrip"), Qt::LeftButton, {}, CellPoint(3, 118));
    QTest::mouseClick(Child("Filmstrip"), Qt::LeftButton, {}, CellPoint(2));
    EXPECT_EQ(strip.CurrentIndex(), 2);
    EXPECT_TRUE(m_host.commands.empty());
    QTest::mouseDClick(Child("Filmstrip"), Qt::LeftButton, {}, CellPoint(2));
    EXPECT_EQ(m_host.commands, std::vector<int>{331});
    EXPECT_EQ(strip.CurrentIndex(), 2);
}

TEST_F(FilmstripTest, IconClicksToggleTheirTabsWithShiftAsExtend) {
    const auto ids = AddPhotos(5);
    Filmstrip& strip = Show(600);
    strip.JumpTo(2);
    const int area = CentreArea();
    QWidget* view = Child("Filmstrip");
    // 8 pixels in is the middle of a 16 pixel icon, and row 118 lies within the icon rows that
    // start at 113.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(G::IconLeft(area, 0) + 8, 118));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(G::IconLeft(area, 2) + 8, 118));
    // An icon of the cell right of the centre acts on that cell's photo and does not move.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(G::IconLeft(area + 151, 1) + 8, 118));
    using Toggle = std::tuple<int, std::int32_t, bool>;
    // In order of the clicks: two for the centre photo, the second extended by Shift, then one for
    // the photo to its right. The tab follows from which icon was hit, the photo from which cell.
    EXPECT_EQ(m_host.toggles,
              (std::vector<Toggle>{Toggle{340, ids[2], false}, Toggle{5166, ids[2], true},
                                   Toggle{333, ids[3], false}}));
    EXPECT_EQ(strip.CurrentIndex(), 2);
}

// The flag is set through the catalog, not the strip, so the strip has to notice the change by
// itself. A second icon of the same cell is kept for comparison, to show that the redraw changes
// just the icon concerned.
TEST_F(FilmstripTest, AFlagSetElsewhereRedrawsTheIcon) {
    const auto ids = AddPhotos(3);
    Filmstrip& strip = Show(600);
    strip.JumpTo(1);
    QCoreApplication::processEvents();
    const int iconLeft = G::IconLeft(CentreArea(), 1);
    const QRect icon(iconLeft, 113, 16, 12);
    const QRect print(G::IconLeft(CentreArea(), 0), 113, 16, 12);
    const QImage before = Strip().copy(icon);
    const QImage printBefore = Strip().copy(print);
    m_catalog.FindAssetByID(ids[1]).SetFlag(kFlagToEmail, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Strip().copy(icon) != before; }, kWaitMs));
    // The other icons stay as they were.
    EXPECT_EQ(Strip().copy(print), printBefore);
}

TEST_F(FilmstripTest, RightCapJumpsToTheLastPhotoWithoutAnimation) {
    const auto ids = AddPhotos(20);
    Filmstrip& strip = Show(600);
    ASSERT_EQ(strip.CurrentIndex(), 0);
    QWidget* bar = Child("PushBarRight");
    // Taken before the click, because the cap's place depends on the position, which the click
    // changes.
    const G::Track track = G::RightTrack(bar->width(), strip.PositionPercent());
    const int changes = m_host.currentChanges;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(track.capLeft + 6, 13));
    EXPECT_EQ(strip.CurrentAssetId(), ids.back());
    // No recorded steps means the strip went there in one go. Such a jump is reported at once,
    // without the delay of an animated move.
    EXPECT_TRUE(strip.LastMove().stepEnds.empty());
    EXPECT_EQ(m_host.currentChanges, changes + 1);
    EXPECT_FALSE(strip.SelectionPending());
    EXPECT_EQ(strip.PositionPercent(), 100);
    // The left cap goes back to the first; a click on the left track lands in between.
    QWidget* left = Child("PushBarLeft");
    // The strip is at the last photo now, so the left track is laid out for 100 percent.
    const G::Track leftTrack = G::LeftTrack(left->width(), 100);
    QTest::mouseClick(left, Qt::LeftButton, {},
                      QPoint((leftTrack.trackLeft + leftTrack.trackRight) / 2, 13));
    // Half way along indexes 0 to 19 is 9.5; the tolerance accepts 9 and 10, whichever way the
    // pixel rounds.
    EXPECT_NEAR(static_cast<double>(strip.CurrentIndex()), 9.5, 1.0);
    // The track is worked out again from the new position, since the cap has moved with it.
    QTest::mouseClick(left, Qt::LeftButton, {},
                      QPoint(G::LeftTrack(left->width(), strip.PositionPercent()).capLeft + 2, 13));
    EXPECT_EQ(strip.CurrentIndex(), 0);
}

// The tool tip is a promise: the photo it names must be the one the click then goes to.
TEST_F(FilmstripTest, HoveringABarShowsTheLabelOfThePhotoAClickWouldChoose) {
    AddPhotos(21);
    Filmstrip& strip = Show(600);
    strip.JumpTo(10);
    QWidget* bar = Child("PushBarRight");
    // The right track runs from photo 11 at the lens to 21 at its far end.
    const G::Track track = G::RightTrack(bar->width(), strip.PositionPercent());
    const int x = (track.trackLeft + track.trackRight) / 2;
    // Index 10 is at the near end and 20 at the far end, so the middle of the track is 15, or 16
    // by rounding.
    const std::int64_t target =
        G::BarTarget(true, x, 13, bar->width(), strip.PositionPercent(), 10, 21);
    ASSERT_GE(target, 15);
    ASSERT_LE(target, 16);
    QTest::mouseMove(bar, QPoint(x, 13));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible(); }, kWaitMs));
    // The target counts from 0 and the label from 1, so index 15 reads "16 of 21".
    EXPECT_EQ(QToolTip::text(), QString("Roll 1 - %1 of 21").arg(target + 1));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, 13));
    EXPECT_EQ(strip.CurrentIndex(), target);
}

TEST_F(FilmstripTest, PlayFromTheLastPhotoStartsAtTheFirstAndAdvancesUntilMovedByHand) {
    AddPhotos(4);
    Filmstrip& strip = Show(600);
    strip.JumpTo(3);
    ASSERT_TRUE(strip.Play());
    EXPECT_EQ(strip.CurrentIndex(), 0);
    EXPECT_EQ(m_host.plays, std::vector<bool>{true});
    EXPECT_EQ(strip.PlayTimer().interval(), 2000);
    const int changes = m_host.currentChanges;
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.CurrentIndex() == 1; }, kWaitMs));
    // A slideshow's move tells the main window at once.
    EXPECT_EQ(m_host.currentChanges, changes + 1);
    EXPECT_TRUE(strip.Play()); // already playing: nothing more
    EXPECT_EQ(m_host.plays, std::vector<bool>{true});
    strip.Previous(false); // what the Left key does
    EXPECT_EQ(m_host.plays, (std::vector<bool>{true, false}));
    EXPECT_FALSE(strip.IsPlaying());
    EXPECT_FALSE(strip.PlayTimer().isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    EXPECT_EQ(strip.CurrentIndex(), 0);
}

// A clip that plays holds the slideshow: the timer's ticks leave it where it is, and the
// clip's end moves on at once and gives the next photo its full time.
TEST_F(FilmstripTest, SlideshowWaitsWhileTheViewHoldsItAndMovesOnAtTheClipsEnd) {
    AddPhotos(4);
    Filmstrip& strip = Show(600);
    strip.JumpTo(0);
    ASSERT_TRUE(strip.Play());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    ASSERT_EQ(strip.CurrentIndex(), 1);
    auto* timer = const_cast<QTimer*>(&strip.PlayTimer());
    const auto tick = [&] {
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
    };
    struct Step {
        const char* what;
        bool held;
        bool clipEnds;
        int index; // where the strip is after the step
    };
    const Step steps[] = {
        {"a tick while a clip plays", true, false, 1},
        {"another tick while it plays", true, false, 1},
        {"the clip's end", false, true, 2},
        {"a tick after a photo's time", false, false, 3},
        {"a tick at the end of the set", false, false, 0},
    };
    for (const Step& step : steps) {
        m_host.held = step.held;
        if (step.clipEnds) {
            strip.AdvanceSlide();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.Moving(); }, kWaitMs));
            EXPECT_GT(strip.PlayTimer().remainingTime(), 1500) << "the next photo's full time";
        } else {
            tick();
        }
        EXPECT_EQ(strip.CurrentIndex(), step.index) << step.what;
        EXPECT_TRUE(strip.IsPlaying()) << step.what;
    }
    strip.StopPlay();
    strip.AdvanceSlide(); // a clip that ends after the slideshow stopped
    EXPECT_EQ(strip.CurrentIndex(), 0);
}

// After a removal the next photo takes the place, or the one before when there is no next. With 0
// to 3, removing 3 leads to 2; removing 1 leads to 2 as well; then 2 is the last and gives way to
// 0, and after that the set is empty and the strip hides.
TEST_F(FilmstripTest, RemovingTheLastPhotoMakesTheOneBeforeCurrent) {
    const auto ids = AddPhotos(4);
    Filmstrip& strip = Show(600);
    strip.JumpTo(3);
    strip.RemoveCurrent();
    EXPECT_EQ(strip.Count(), 3);
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
    strip.JumpTo(1);
    strip.RemoveCurrent();
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
    strip.RemoveCurrent();
    strip.RemoveCurrent();
    EXPECT_EQ(strip.CurrentAssetId(), -1);
    EXPECT_FALSE(Child("Filmstrip")->isVisible());
}

// Removing a photo before the current one shifts its index but not the photo, so the host hears
// nothing; removing the current one moves on to the next and is reported. Both are checked right
// after the call, without running events: a single removal is followed at once.
TEST_F(FilmstripTest, PhotosRemovedFromTheCatalogLeaveTheStrip) {
    const auto ids = AddPhotos(4);
    Filmstrip& strip = Show(600);
    strip.JumpTo(2);
    const int changes = m_host.currentChanges;
    ASSERT_TRUE(m_catalog.DeleteAsset(ids[0]));
    EXPECT_EQ(strip.Count(), 3);
    EXPECT_EQ(strip.CurrentAssetId(), ids[2]);
    EXPECT_EQ(m_host.currentChanges, changes);
    ASSERT_TRUE(m_catalog.DeleteAsset(ids[2]));
    EXPECT_EQ(strip.CurrentAssetId(), ids[3]);
    EXPECT_EQ(m_host.currentChanges, changes + 1);
}

TEST_F(FilmstripTest, ThumbnailsArriveAfterTheCellIsDrawnAndFollowNewOnes) {
    const auto ids = AddPhotos(3, 1, true);
    Filmstrip& strip = Show(600);
    strip.JumpTo(1);
    const int area = CentreArea();
    // The 100 x 60 picture sits centred in the box shrunk by 1 and 4.
    const QPoint middle(area + 1 + 70, 4 + 53);
    // The cell is drawn before its thumbnail is loaded, so the test polls until the red shows up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Near(Strip().pixel(middle), QColor(255, 0, 0), 40); },
                                kWaitMs));
    const QImage image = Strip();
    // 20 pixels of box are left on each side of the picture, so it ends 1 + 20 + 100 = 121 past
    // the area's left edge.
    const int right = area + 1 + (140 - 100) / 2 + 100; // first column right of the picture
    // 23 rows are left above and below, so the picture covers rows 27 to 86 and this is 87.
    const int bottom = 4 + (106 - 60) / 2 + 60;
    // The drop shadow darkens the box right of and below the picture, not above it.
    EXPECT_LT(qRed(image.pixel(right + 1, middle.y())), 170)
        << Describe(image.pixel(right + 1, 57));
    EXPECT_LT(qRed(image.pixel(middle.x(), bottom + 1)), 170);
    // Six pixels on, the shadow has ended and the plain box colour is back.
    EXPECT_TRUE(Near(image.pixel(right + 6, middle.y()), QColor(186, 188, 190)));
    // Row 25, two above the picture.
    EXPECT_TRUE(Near(image.pixel(middle.x(), bottom - 62), QColor(186, 188, 190)));
    const QByteArray blue = Jpeg(Qt::blue, 100, 60);
    // Stores another picture for the same photo; the strip must show it without being told by the
    // test.
    m_cache.PutEncoded(ids[1], std::span(reinterpret_cast<const std::uint8_t*>(blue.data()),
                                         static_cast<std::size_t>(blue.size())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Near(Strip().pixel(middle), QColor(0, 0, 255), 40); },
                                kWaitMs));
    EXPECT_LE(strip.ThumbnailBytes(), Filmstrip::ThumbnailByteBound());
}

// The thumbnail of a photo with fine detail (squares 2 pixels wide in the stored thumbnail,
// flat grey in one of the box's own size) laid out at 140 x 105 in the centre cell,
// wherever the screen's pixel ratio puts its device pixels.
class SharpCellTest : public FilmstripTest {
protected:
    AssetRef AddChecker() {
        const std::string path = m_temp.File("checker.jpg");
        EXPECT_TRUE(SaveCheckerPhoto(QString::fromStdString(path), 1120, 840, 8));
        return m_catalog.AddAsset(path, false);
    }
    // The thumbnail's rectangle in the strip: centred in the box shrunk by 1 and 4.
    QRect PictureRect() const { return {CentreArea() + 1, 4 + (106 - 105) / 2, 140, 105}; }
    // Waits for the centre cell to show a picture; the strip as drawn, in device pixels.
    QImage WaitForPicture() {
        const double ratio = m_strip->devicePixelRatioF();
        const QPoint middle = DeviceRect(PictureRect(), ratio).center();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !Near(Strip().pixel(middle), QColor(186, 188, 190), 4); }, kWaitMs));
        return Strip();
    }
    // The fine detail of the drawn picture, of the photo scaled straight to its device
    // pixels, and of the photo laid out at one device pixel per pixel and stretched (inside
    // a margin of 2 pixels, clear of the edges).
    struct Detail {
        double drawn, sharp, stretched;
    };
    Detail DetailOf(const QImage& grab) {
        const double ratio = m_strip->devicePixelRatioF();
        const QRect device = DeviceRect(PictureRect(), ratio);
        const QRect inside = device.adjusted(4, 4, -4, -4);
        const QRect cut(inside.topLeft() - device.topLeft(), inside.size());
        const QImage photo(m_temp.File("checker.jpg").c_str());
        return {Contrast(grab, inside), Contrast(SharpReference(photo, device.size()), cut),
                Contrast(StretchedReference(photo, PictureRect().size(), device.size()), cut)};
    }
};

TEST_F(SharpCellTest, ThumbnailHasADevicePixelForEachOfTheScreensAtEveryPixelRatio) {
    const AssetRef photo = AddChecker();
    MakeThumbnail(m_cache, photo, nullptr); // as the import makes it
    Show(600);
    const double ratio = m_strip->devicePixelRatioF();
    const QImage grab = WaitForPicture();
    const QRect device = DeviceRect(PictureRect(), ratio);
    // Laid out in the Part's place: the box's own colour just left of and above it.
    EXPECT_TRUE(Near(grab.pixel(device.left() - 1, device.center().y()), QColor(186, 188, 190), 2));
    EXPECT_TRUE(Near(grab.pixel(device.center().x(), device.top() - 1), QColor(186, 188, 190), 2));
    EXPECT_FALSE(
        Near(grab.pixel(device.left() + 1, device.center().y()), QColor(186, 188, 190), 2));
    const Detail detail = DetailOf(grab);
    if (ratio > 1.2) {
        EXPECT_GT(detail.drawn, std::max(24.0, detail.stretched * 4)) << "ratio " << ratio;
        EXPECT_GT(detail.drawn, detail.sharp * 0.5) << "ratio " << ratio;
    }
    if (ratio > 1.9) {
        EXPECT_LT(IdenticalPairShare(grab, device), 0.5);
    }
}

// A thumbnail an earlier version stored at the box's own size is shown at once and, on a
// screen of a higher ratio, made again from the photo at twice the box (its stamp kept) and
// drawn sharp; on a screen of one device pixel per pixel it is left as it is.
TEST_F(SharpCellTest, AnEarlierVersionsThumbnailIsMadeSharpWhereNeededAtEveryPixelRatio) {
    const AssetRef photo = AddChecker();
    const std::unique_ptr<PhotoImage> box = DecodeThumbnail(MakeThumbnailJpeg(photo.FullPath()));
    ASSERT_TRUE(box);
    m_cache.PutEncoded(photo.AssetID(), box->EncodeJpegToMemory(kThumbnailQuality), FileTime{}, 1);
    const FileTime stamp = m_cache.TimeStamp(photo.AssetID());
    Show(600);
    const double ratio = m_strip->devicePixelRatioF();
    WaitForPicture();
    if (ratio < 1.2) {
        QCoreApplication::processEvents();
        EXPECT_EQ(m_cache.GetStored(photo.AssetID()).scale, 1);
        return;
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_cache.GetStored(photo.AssetID()).scale == 2; }, kWaitMs));
    EXPECT_EQ(m_cache.TimeStamp(photo.AssetID()), stamp);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Detail detail = DetailOf(Strip());
            return detail.drawn > std::max(24.0, detail.stretched * 4);
        },
        kWaitMs));
}

TEST_F(FilmstripTest, CellsStayInPlaceAsTheCacheShiftsBothWays) {
    // Three cells at 459 pixels: the cache holds six, so walking shifts it.
    const auto ids = AddPhotos(12);
    // Hues 30 degrees apart give twelve photos twelve different colours, so a picture in the wrong
    // cell is noticed.
    const auto colour = [](int i) { return QColor::fromHsv(i * 30, 255, 255); };
    for (int i = 0; i < 12; ++i) {
        const QByteArray jpeg = Jpeg(colour(i), 100, 60);
        m_cache.PutEncoded(ids[static_cast<std::size_t>(i)],
                           std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                     static_cast<std::size_t>(jpeg.size())));
    }
    Filmstrip& strip = Show(459);
    ASSERT_EQ(strip.VisibleCells(), 3);
    // True when the three cells show the photos around the given centre. Cells beyond either end
    // have no photo and are passed over: with centre 0 the left cell is not checked.
    const auto shows = [&](int centre) {
        const QImage image = Strip();
        for (int k = 0; k < 3; ++k) {
            const int index = centre - 1 + k;
            if (index < 0 || index >= 12)
                continue;
            // The middle of the picture in each cell: 71 right of the area's edge, row 57.
            const QPoint at(G::AreaLeft(k, 3, 459) + 71, 57);
            if (!Near(image.pixel(at), colour(index), 40))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(0); }, kWaitMs));
    // Up to 9 and back to 2, so that the cache has to shift in both directions. Each step waits
    // until its pictures are right before the next one is made.
    for (int i = 1; i <= 9; ++i) {
        strip.Next(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shows(i); }, kWaitMs));
    }
    for (int i = 8; i >= 2; --i) {
        strip.Previous(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shows(i); }, kWaitMs));
    }
    strip.PageOn(); // three cells on
    // From 2 a page of three leads to 5, and the page back returns to 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(5); }, kWaitMs));
    strip.PageBack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(2); }, kWaitMs));
}

TEST_F(FilmstripTest, ColoursOfRowsSeparatorsBoxBandAndText) {
    // Two rolls: photos 0 and 1, then photo 2 starts a new group. No thumbnails.
    AddPhotos(2, 1);
    // AddPhotos closes its roll at the end, so this photo falls into a second roll.
    AddPhotos(1, 1);
    Filmstrip& strip = Show(600);
    strip.JumpTo(1);
    const int area = CentreArea(); // photo 1; photo 0 left, photo 2 right, then past the end
    const QColor text(49, 53, 67);
    // Without a thumbnail the box names the photo; wait for the loader to say so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CountColour(Strip(), QRect(area, 20, 145, 80), text) > 30; }, kWaitMs));
    const QImage image = Strip();
    struct Pixel {
        const char* what;
        QPoint at;
        QColor want;
    };
    const QColor edgeTop(222, 222, 222), edgeLine(205, 205, 205), bottomLine(132, 132, 132),
        bottomDark(60, 60, 60), background(161, 163, 165), box(186, 188, 190);
    // Points are given from the centre area: one area is 151 to the side, and a separator fills
    // the 6 columns left of its area. Its colour tells what lies around it: two photos of one
    // group, a new group, or the end of the set.
    const Pixel pixels[] = {
        {"top row 0", {area + 10, 0}, edgeTop},
        {"top row 1", {area + 10, 1}, edgeTop},
        {"top row 2", {area + 10, 2}, edgeLine},
        {"bottom row 125", {area + 10, 125}, bottomLine},
        {"bottom row 126", {area + 10, 126}, bottomDark},
        {"bottom row 127", {area + 10, 127}, bottomDark},
        {"edges past the end", {area + 2 * 151 + 70, 1}, edgeTop},
        {"box top left", {area, 3}, box},
        {"box bottom right", {area + 144, 112}, box},
        {"band", {area + 1, 118}, box},
        {"past the end", {area + 2 * 151 + 70, 60}, background},
        {"separator between photos", {area - 6 + 2, 60}, QColor(140, 142, 145)},
        {"separator before the first", {area - 151 - 6 + 1, 60}, QColor(0x1E, 0x24, 0x30)},
        {"separator at a new group", {area + 151 - 6 + 2, 60}, QColor(0xF2, 0xA9, 0x3B)},
        {"separator after the last", {area + 2 * 151 - 6 + 2, 60}, QColor(0x1E, 0x24, 0x30)},
        {"separator past the end", {area + 3 * 151 - 6 + 2, 60}, background},
    };
    for (const Pixel& p : pixels) {
        // A centred area of 145 in 600 pixels begins near x 227, so the separator three areas on
        // would be near 676, outside the picture; points like that are passed over.
        if (p.at.x() >= image.width())
            continue;
        EXPECT_TRUE(Near(image.pixel(p.at), p.want))
            << p.what << ": " << Describe(image.pixel(p.at));
    }
    // The band's label ("Roll 1 - 2 of 2") in the cells' colour, left of the icons.
    EXPECT_GT(CountColour(image, QRect(area + 2, 113, G::IconLeft(area, 0) - area - 2, 12), text),
              10);
    // The label takes an index from 0 and counts within the roll, so index 2 is the first of its
    // own roll.
    EXPECT_EQ(strip.Label(1), "Roll 1 - 2 of 2");
    EXPECT_EQ(strip.Label(2), "Roll 2 - 1 of 1");
}

TEST_F(FilmstripTest, LabelsFollowTheOrder) {
    const auto ids = AddPhotos(2);
    m_catalog.FindAssetByID(ids[0]).SetCachedDate(1063300000); // Sep 11, 2003 (UTC)
    Filmstrip& strip = Show(600, kOrderTitle);
    // The photo has been given no title, so its file name stands in.
    EXPECT_EQ(strip.Label(0), "p0.jpg");
    strip.SetPhotoSet(Set(kOrderFolder), false);
    // In folder order the label is the folder with its closing slash, the same for each photo in
    // it.
    EXPECT_EQ(strip.Label(0).toStdString(), m_temp.File("photos/roll0/"));
    strip.SetPhotoSet(Set(kOrderRating), false);
    EXPECT_EQ(strip.Label(0), "");
}

} // namespace
} // namespace kestrova::test

// The information card "Versonote" on a real catalog with real photo files: what it shows,
// editing with the keyboard, the stars, the pick menus, read-only photos, pasting a
// megabyte, and redrawing when the photo's information changes elsewhere.

#include "app/message_dialog.h"
#include "catalog/annotation_fixture.h"
#include "catalog/format_date.h"
#include "catalog/photo_field.h"
#include "catalog/photo_fields.h"
#include "support/quiet_parts_host.h"
#include "ui/info_card/card_buttons.h"
#include "ui/info_card/versonote_card.h"
#include "ui/program_palette.h"
#include "window_models/card_rules.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <set>

namespace kestrova::test {
namespace {

// An upper bound in milliseconds, not a delay: qWaitFor() returns as soon as its condition holds,
// so the ten seconds are used up only by a wait that fails.
constexpr int kWaitMs = 10000;

// Stands in for the filter bar above the fields. It filters nothing and has no list to close; its
// fixed minimum height gives the layout something real to place the fields below.
class StubFilters final : public FilterPart {
public:
    StubFilters() : m_widget(std::make_unique<QWidget>()) {
        m_widget->setObjectName(QStringLiteral("StubFilters"));
        m_widget->setMinimumHeight(30);
        // A control that takes the focus, as the real bar's text box does: Tab must walk
        // the card's fields, not wander into the bar.
        auto* text = new QLineEdit(m_widget.get());
        text->setObjectName(QStringLiteral("StubFilterText"));
    }
    QWidget* Widget() override { return m_widget.get(); }
    void ApplyTo(PhotoSet&) const override {}
    void ImportRequest(const std::string&) override {}
    std::string CurrentFolderText() const override { return {}; }
    bool CloseOpenList() override { return false; }
    bool IsListOpen() const override { return false; }

private:
    std::unique_ptr<QWidget> m_widget;
};

using StubHost = test::QuietPartsHost;

class RecordingDialog final : public MessageDialog {
public:
    // Records the text and answers true at once, so that a refused edit cannot hold the test in a
    // message box. Tests that expect silence check that the list is empty.
    bool Show(const std::string& text, bool) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

class CardTest : public AnnotationTest {
protected:
    ~CardTest() override {
        // The card is taken down before the files become writable again, so it lives its whole
        // life with the permissions the test gave them.
        m_card.reset();
        // Every photo file made read-only goes back, so that the folder can be removed.
        for (const std::string& path : m_lockedFiles)
            ::chmod(path.c_str(), 0644);
    }

    // A real JPEG (100 x 68 pixels) in the temporary folder's `folder`, in the catalog.
    AssetRef AddRealPhoto(const std::string& folder, const std::string& name) {
        const auto dir = Temp().Path() / folder;
        // An existing folder is no error here, so several photos can share one. The copy below
        // does fail on an existing file, so a name can be used once per folder.
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(CorpusDir() / "jpeg/exifsamples-Canon_40D.jpg", dir / name);
        return AddPhoto((dir / name).string());
    }

    void MakeReadOnly(const AssetRef& photo) {
        // The path is noted before the mode is changed, so the destructor restores the file even
        // when the assertion below ends the helper early.
        m_lockedFiles.push_back(photo.FullPath());
        ASSERT_EQ(::chmod(photo.FullPath().c_str(), 0444), 0);
    }

    // Builds a new card and drops the one before. English dates are fixed so that typed dates such
    // as "Sep 25, 2003" do not depend on the machine's language. The wait for activation matters
    // because QApplication::focusWidget() reports nothing while no window of the program is
    // active.
    VersonoteCard& ShowCard(const AssetRef& photo) {
        m_card = std::make_unique<VersonoteCard>(Catalog(), std::make_unique<StubFilters>(), m_host,
                                                 nullptr);
        m_card->SetMessageDialog(&m_dialog);
        m_card->SetDateLocale(DateLocale::English());
        m_card->resize(420, 520);
        m_card->ShowPhoto(photo);
        m_card->show();
        m_card->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_card.get()));
        return *m_card;
    }

    // Fields carry their control number in the object name, so 222 is found as "Field222". A
    // missing field is reported here, but the null pointer is still returned to the caller.
    QLineEdit* Edit(int control) {
        auto* edit = m_card->findChild<QLineEdit*>(QStringLiteral("Field%1").arg(control));
        EXPECT_NE(edit, nullptr) << control;
        return edit;
    }
    std::string EditText(int control) { return Edit(control)->text().toStdString(); }
    QWidget* Focused() { return QApplication::focusWidget(); }

    // Reads through a new StampList, that is from the catalog and not from the card, so a
    // comparison shows what was stored and not what is displayed.
    std::string Note(const AssetRef& photo) {
        return StampList(Catalog(), photo, kStampNote).Value(0).Text();
    }
    std::vector<std::string> Texts(const AssetRef& photo, std::int32_t type) {
        StampList list(Catalog(), photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }

    // Focuses the field and types `text` over its selected text.
    void TypeInto(int control, const QString& text) {
        // Taking the focus selects the field's text, so the first typed character replaces it.
        // With an empty `text` nothing is typed and the old content stays selected, which the test
        // of the empty caption uses.
        m_card->FocusField(control);
        ASSERT_EQ(Focused(), Edit(control));
        QTest::keyClicks(Edit(control), text);
    }

    // The click comes back while the menu is still open, so the caller can look at the entries and
    // trigger one. The result is null when the button is missing or no menu came up.
    QMenu* OpenPick(int control) {
        auto* pick = m_card->findChild<PickButton*>(QStringLiteral("Pick%1").arg(control));
        EXPECT_NE(pick, nullptr);
        if (pick == nullptr)
            return nullptr;
        QTest::mouseClick(pick, Qt::LeftButton);
        return m_card->OpenMenu();
    }
    // The comparison is exact and minds upper and lower case: "wedding" does not find "Wedding".
    // Null means that there is no such entry.
    static QAction* Entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The card uses the host and the dialog, so both are declared before it and are destroyed
    // after it.
    StubHost m_host;
    RecordingDialog m_dialog;
    std::unique_ptr<VersonoteCard> m_card;
    std::vector<std::string> m_lockedFiles;
};

TEST_F(CardTest, ShowsTheFilterBarTheEightLabelledFieldsAndTheSizeLine) {
    AssetRef photo = AddRealPhoto("2003", "IMG.0001.jpg");
    StampList(Catalog(), photo, kStampNote).SetText("At the lake", 0);
    StampList(Catalog(), photo, kStampThing).SetTexts({"sun", "Sea"});
    VersonoteCard& card = ShowCard(photo);
    EXPECT_EQ(card.objectName(), "Versonote");

    // The two arrays run in parallel, from top to bottom as the card shows the fields: control 226
    // belongs to "Date", 230 to "Place". A change in the order of one needs the same change in the
    // other.
    const int controls[] = {226, 221, 222, 234, 233, 224, 225, 230};
    const char* labels[] = {"Date",   "Rating",   "Caption", "Title",
                            "Folder", "Subjects", "Event",   "Place"};
    auto* filters = card.findChild<QWidget*>(QStringLiteral("StubFilters"));
    ASSERT_NE(filters, nullptr);
    // Holds the position the next label must lie below. It starts at the lower edge of the filter
    // bar and moves to each label's top in turn; what is left after the loop is the limit for the
    // size line.
    int above = filters->geometry().bottom();
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        auto* label = card.findChild<QLabel*>(QStringLiteral("Label%1").arg(controls[i]));
        ASSERT_NE(label, nullptr) << controls[i];
        EXPECT_EQ(label->text().toStdString(), labels[i]);
        auto* control = card.findChild<QWidget*>(QStringLiteral("Field%1").arg(controls[i]));
        ASSERT_NE(control, nullptr) << controls[i];
        EXPECT_EQ(control->property("control").toInt(), controls[i]);
        EXPECT_GT(label->geometry().top(), above) << labels[i] << " lies below the one before";
        above = label->geometry().top();
    }
    auto* sizeLine = card.findChild<QLabel*>(QStringLiteral("SizeLine"));
    ASSERT_NE(sizeLine, nullptr);
    EXPECT_GT(sizeLine->geometry().top(), above);

    EXPECT_EQ(EditText(222), "At the lake");
    // Only the last extension is cut off: "IMG.0001.jpg" becomes "IMG.0001", with the dot inside
    // the name kept.
    EXPECT_EQ(EditText(234), "IMG.0001");
    EXPECT_EQ(EditText(233), "2003");
    // List items are joined with a comma and a space in the order they were stored; "Sea" is not
    // sorted before "sun".
    EXPECT_EQ(EditText(224), "sun, Sea");
    EXPECT_EQ(EditText(226), "");

    const auto bytes = std::filesystem::file_size(photo.FullPath());
    EXPECT_EQ(sizeLine->text().toStdString(), SizeLine(bytes, 100, 68)) << "read from the file";
    // The size given here takes the place of the 100 x 68 read from the file, while the byte count
    // still comes from the file.
    card.SetPictureSize(2048, 1536);
    EXPECT_EQ(sizeLine->text().toStdString(), SizeLine(bytes, 2048, 1536));

    // A file deleted while it is shown: the line says so instead of going blank.
    std::filesystem::rename(photo.FullPath(), photo.FullPath() + ".gone");
    card.SetPictureSize(2048, 1536);
    EXPECT_EQ(sizeLine->text().toStdString(),
              "The photo file cannot be read: No such file or directory");
    std::filesystem::rename(photo.FullPath() + ".gone", photo.FullPath());

    // An empty reference means no photo: the texts go and the caption field is disabled, so
    // nothing can be typed that would have no photo to belong to.
    card.ShowPhoto(AssetRef());
    EXPECT_EQ(EditText(222), "");
    EXPECT_EQ(sizeLine->text().toStdString(), "");
    EXPECT_FALSE(Edit(222)->isEnabled());
}

TEST_F(CardTest, EnterStoresTheEditedCaptionAndEscPutsTheStoredOneBack) {
    AssetRef photo = AddRealPhoto("p", "a.jpg");
    StampList(Catalog(), photo, kStampNote).SetText("Old caption", 0);
    VersonoteCard& card = ShowCard(photo);

    TypeInto(222, "Swans at dawn");
    EXPECT_TRUE(card.IsEditingOrListOpen());
    EXPECT_EQ(Note(photo), "Old caption") << "nothing is stored while typing";
    // Enter is the point where the edit reaches the catalog. Until then the card reports an edit
    // in progress and the stored caption stays "Old caption".
    QTest::keyClick(Edit(222), Qt::Key_Return);
    EXPECT_EQ(Note(photo), "Swans at dawn");
    EXPECT_FALSE(card.IsEditingOrListOpen());
    EXPECT_NE(Focused(), Edit(222)) << "Enter gives the focus back";

    TypeInto(222, "Not this");
    QTest::keyClick(Edit(222), Qt::Key_Escape);
    EXPECT_EQ(Note(photo), "Swans at dawn");
    EXPECT_EQ(EditText(222), "Swans at dawn");
    EXPECT_NE(Focused(), Edit(222));
    EXPECT_FALSE(card.CancelEditing()) << "no edit left to cancel";

    // An empty caption removes the stamp.
    TypeInto(222, "");
    // The old caption is selected as a whole after TypeInto(), so a single Delete empties the
    // field.
    QTest::keyClick(Edit(222), Qt::Key_Delete);
    card.FinishEditing();
    EXPECT_EQ(StampList(Catalog(), photo, kStampNote).Count(), 0);
}

TEST_F(CardTest, LeavingAFieldStoresItsEditAndShowingAnotherPhotoStoresItOnTheFirst) {
    AssetRef first = AddRealPhoto("p", "first.jpg");
    AssetRef second = AddRealPhoto("p", "second.jpg");
    StampList(Catalog(), second, kStampNote).SetText("Second's", 0);
    VersonoteCard& card = ShowCard(first);

    TypeInto(222, "Tabbed away");
    QTest::keyClick(Edit(222), Qt::Key_Tab);
    EXPECT_EQ(Note(first), "Tabbed away");
    EXPECT_EQ(Focused(), Edit(234));

    TypeInto(222, "Left behind");
    // The edit has to be stored before the card turns to the new photo. In the other order "Left
    // behind" would be lost or would replace the caption of the second photo.
    card.ShowPhoto(second);
    EXPECT_EQ(Note(first), "Left behind");
    EXPECT_EQ(Note(second), "Second's");
    EXPECT_EQ(EditText(222), "Second's");
}

struct TabCase {
    const char* name;
    int from;
    bool backwards;
    int want;
    // Lets the test framework print the case by its name in place of the raw bytes of the struct.
    friend void PrintTo(const TabCase& c, std::ostream* out) { *out << c.name; }
};
// CardTest is a test fixture already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CardTab : public CardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(CardTab, MovesThroughTheTextFieldsInOrder) {
    AssetRef photo = AddRealPhoto("p", "tab.jpg");
    ShowCard(photo);
    m_card->FocusField(GetParam().from);
    ASSERT_EQ(Focused(), Edit(GetParam().from));
    // The order is a ring: 226, 222, 234, 233, 224, 225, 230 and back to 226. The rating, 221, is
    // passed over because it has stars and no text field.
    QTest::keyClick(Focused(), Qt::Key_Tab,
                    GetParam().backwards ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(Focused(), Edit(GetParam().want))
        << (Focused() ? Focused()->objectName().toStdString() : "no focus");
}

INSTANTIATE_TEST_SUITE_P(Table, CardTab,
                         ::testing::Values(TabCase{"date_to_caption", 226, false, 222},
                                           TabCase{"caption_to_title", 222, false, 234},
                                           TabCase{"title_to_folder", 234, false, 233},
                                           TabCase{"folder_to_subjects", 233, false, 224},
                                           TabCase{"subjects_to_event", 224, false, 225},
                                           TabCase{"event_to_place", 225, false, 230},
                                           TabCase{"place_round_to_date", 230, false, 226},
                                           TabCase{"caption_back_to_date", 222, true, 226},
                                           TabCase{"date_back_round_to_place", 226, true, 230},
                                           TabCase{"subjects_back_to_folder", 224, true, 233}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardTest, TabFromTheCardItselfStartsAtTheDateAndShiftTabAtThePlace) {
    AssetRef photo = AddRealPhoto("p", "start.jpg");
    VersonoteCard& card = ShowCard(photo);
    card.setFocus();
    // With the focus on the card itself there is no field to go on from, so forwards begins at the
    // first and backwards at the last. FinishEditing() in between takes the focus out of the date
    // field; otherwise the second call would step back from there.
    card.FocusNextField(false);
    EXPECT_EQ(Focused(), Edit(226));
    card.FinishEditing();
    card.FocusNextField(true);
    EXPECT_EQ(Focused(), Edit(230));
}

// A click on star n gives the rating n, except on the star that equals the present rating, which
// takes one away: rated 3, star 1 gives 1, but rated 3, star 3 gives 2, and rated 1, star 1 gives
// 0.
struct StarCase {
    int rating;
    int star;
    int want;
    friend void PrintTo(const StarCase& c, std::ostream* out) {
        *out << "rated " << c.rating << ", star " << c.star;
    }
};
class CardStars : public CardTest, public ::testing::WithParamInterface<StarCase> {};

TEST_P(CardStars, ClickStoresAtOnce) {
    AssetRef photo = AddRealPhoto("p", "stars.jpg");
    if (GetParam().rating > 0)
        StampList(Catalog(), photo, kStampRating).SetNumber(GetParam().rating, 0);
    VersonoteCard& card = ShowCard(photo);
    // Star numbers are offset by 315, so the four stars are 316 to 319, both in the object name
    // and in the command property.
    auto* star = card.findChild<StarButton*>(QStringLiteral("Star%1").arg(315 + GetParam().star));
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->property("command").toInt(), 315 + GetParam().star);
    QTest::mouseClick(star, Qt::LeftButton);
    EXPECT_EQ(photo.CachedRating(), GetParam().want);
    // A rating of 0 is stored as no stamp at all, not as a stamp with the number 0; any other
    // rating has exactly one stamp.
    EXPECT_EQ(StampList(Catalog(), photo, kStampRating).Count(), GetParam().want == 0 ? 0 : 1);
    for (int k = 1; k <= 4; ++k) {
        auto* each = card.findChild<StarButton*>(QStringLiteral("Star%1").arg(315 + k));
        EXPECT_EQ(each->IsLit(), k <= GetParam().want) << "star " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CardStars,
                         ::testing::Values(StarCase{0, 1, 1}, StarCase{0, 3, 3}, StarCase{0, 4, 4},
                                           StarCase{1, 1, 0}, StarCase{1, 2, 2}, StarCase{2, 2, 1},
                                           StarCase{2, 4, 4}, StarCase{3, 1, 1}, StarCase{3, 3, 2},
                                           StarCase{4, 2, 2}, StarCase{4, 4, 3}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so the numbers
                             // are joined that way, as in "rated3_star3".
                             return "rated" + std::to_string(info.param.rating) + "_star" +
                                    std::to_string(info.param.star);
                         });

TEST_F(CardTest, StarsNeverTakeTheFocusFromATypedField) {
    AssetRef photo = AddRealPhoto("p", "focus.jpg");
    VersonoteCard& card = ShowCard(photo);
    TypeInto(222, "half typed");
    // Star 318 is the third, 315 + 3. The click stores the rating and makes the card redraw while
    // the caption is half typed, so the redraw must leave the field being edited alone.
    QTest::mouseClick(card.findChild<StarButton*>(QStringLiteral("Star318")), Qt::LeftButton);
    EXPECT_EQ(photo.CachedRating(), 3);
    EXPECT_EQ(Focused(), Edit(222));
    EXPECT_EQ(EditText(222), "half typed") << "the rating's redraw keeps the typed text";
    card.SetRating(0);
    EXPECT_EQ(photo.CachedRating(), 0);
    EXPECT_EQ(StampList(Catalog(), photo, kStampRating).Count(), 0);
    card.SetRating(2);
    EXPECT_EQ(photo.CachedRating(), 2);
}

// The accent colour of the lit stars, found in a picture of the whole card.
std::vector<int> LitStarLeftEdges(const QImage& picture) {
    // Converted to a known pixel format first; the mask then drops the alpha byte, so that just
    // red, green and blue are compared.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // A set keeps the columns sorted and free of duplicates, although the scan goes row by row and
    // meets the same column many times.
    std::set<int> columns;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (ProgramPalette::Accent().rgb() & 0xFFFFFF))
                columns.insert(x);
        }
    }
    std::vector<int> edges;
    // Starts at a value that cannot be the neighbour of a real column, so that column 0 would
    // count as an edge too. A column opens a new star when the one to its left is missing: 5, 6,
    // 7, 26, 27 gives the edges 5 and 26.
    int last = -10;
    for (const int x : columns) {
        if (x != last + 1)
            edges.push_back(x);
        last = x;
    }
    return edges;
}

TEST_F(CardTest, LitStarsAreDrawnTwentyOnePixelsApart) {
    AssetRef photo = AddRealPhoto("p", "pixels.jpg");
    VersonoteCard& card = ShowCard(photo);
    card.SetRating(4);
    std::vector<int> edges = LitStarLeftEdges(card.grab().toImage());
    ASSERT_EQ(edges.size(), 4u);
    for (std::size_t i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i] - edges[i - 1], 21) << "star " << i + 1;

    // The later checks are relative to the first star's edge, so they hold wherever the layout
    // puts the row. Rating 2 must leave the first two stars in place and rating 0 no accent colour
    // anywhere in the card.
    const int firstEdge = edges[0];
    card.SetRating(2);
    edges = LitStarLeftEdges(card.grab().toImage());
    EXPECT_EQ(edges, (std::vector<int>{firstEdge, firstEdge + 21}));
    card.SetRating(0);
    EXPECT_TRUE(LitStarLeftEdges(card.grab().toImage()).empty());
}

TEST_F(CardTest, DatePickMenuChoosesTheSourceAndGreysMissingOnes) {
    AssetRef photo = AddRealPhoto("p", "date.jpg");
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    const std::int64_t file = LocalTime(2004, 2, 1, 10, 0, 0);
    // The photo has two possible sources and a current date. The current one is stored with the
    // file date as its source, so the menu must tick "File date"; no edited date is stored, so
    // that entry must be grey.
    StampList(Catalog(), photo, kStampCameraDate).SetDate(camera, 0, 0);
    StampList(Catalog(), photo, kStampFileCreateDate).SetDate(file, 0, 0);
    StampList(Catalog(), photo, kStampDate).SetDate(file, 0, kStampFileCreateDate);
    VersonoteCard& card = ShowCard(photo);
    EXPECT_EQ(EditText(226), FormatDate(file, true));

    QMenu* menu = OpenPick(226);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(card.IsEditingOrListOpen());
    QAction* cameraEntry = Entry(menu, "Camera date");
    QAction* fileEntry = Entry(menu, "File date");
    QAction* editedEntry = Entry(menu, "Edited date");
    ASSERT_TRUE(cameraEntry && fileEntry && editedEntry);
    EXPECT_FALSE(cameraEntry->isChecked());
    EXPECT_TRUE(fileEntry->isChecked());
    EXPECT_TRUE(cameraEntry->isEnabled());
    EXPECT_FALSE(editedEntry->isEnabled()) << "the photo has no UserDate";
    const QPoint below =
        card.findChild<PickButton*>(QStringLiteral("Pick226"))
            ->mapToGlobal(
                QPoint(0, card.findChild<PickButton*>(QStringLiteral("Pick226"))->height()));
    EXPECT_EQ(menu->geometry().topLeft(), below) << "opens below the button, left-aligned";

    // Choosing the source copies its date into the photo's current date and notes where it came
    // from. The entry pointers belong to the menu that closes here and are not used afterwards.
    cameraEntry->trigger();
    EXPECT_EQ(card.OpenMenu(), nullptr);
    EXPECT_EQ(photo.CachedDate(), camera);
    EXPECT_EQ(StampList(Catalog(), photo, kStampDate).Value(0).DateSource(), kStampCameraDate);
    EXPECT_EQ(EditText(226), FormatDate(camera, true));
}

TEST_F(CardTest, ATypedDateOnAnotherDayBecomesTheEditedDate) {
    AssetRef photo = AddRealPhoto("p", "typed.jpg");
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList(Catalog(), photo, kStampCameraDate).SetDate(camera, 0, 0);
    StampList(Catalog(), photo, kStampDate).SetDate(camera, 0, kStampCameraDate);
    VersonoteCard& card = ShowCard(photo);

    // The stored date is 19:12:15 on the same day. Typing 6:00 must not replace it, because an
    // edit counts only when the day differs.
    TypeInto(226, "9/23/2003 6:00");
    card.FinishEditing();
    EXPECT_EQ(photo.CachedDate(), camera) << "same day: the time of day stays";

    TypeInto(226, "Sep 25, 2003");
    card.FinishEditing();
    // A date typed without a time means midnight. It is stored as the edited date and also becomes
    // the photo's current date.
    const std::int64_t edited = LocalTime(2003, 9, 25, 0, 0, 0);
    EXPECT_EQ(photo.CachedDate(), edited);
    EXPECT_EQ(StampList(Catalog(), photo, kStampUserDate).Value(0).Date(), edited);
    EXPECT_EQ(EditText(226), FormatDate(edited, true));
}

// Counts the mouse presses a widget receives.
class PressCounter final : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // False lets the press go on to the button, so counting does not change what is being
        // tested.
        return false;
    }
};

TEST_F(CardTest, APressOnTheButtonThatClosesTheMenuDoesNotOpenItAgain) {
    AssetRef other = AddRealPhoto("p", "other.jpg");
    // The subject on another photo gives the menu an entry to show, since the photo under test has
    // none of its own.
    StampList(Catalog(), other, kStampThing).SetTexts({"sun"});
    AssetRef photo = AddRealPhoto("p", "menu.jpg");
    VersonoteCard& card = ShowCard(photo);
    auto* pick = card.findChild<PickButton*>(QStringLiteral("Pick224"));
    ASSERT_NE(OpenPick(224), nullptr);
    ASSERT_EQ(QApplication::activePopupWidget(), card.OpenMenu());
    PressCounter counter;
    // Installed after the menu was opened, so the opening click is not counted and the counter is
    // about the closing press alone.
    pick->installEventFilter(&counter);

    // The press reaches the window as the pointer's does: the open menu sees it outside
    // itself and closes.
    const QPoint inCard = pick->mapTo(&card, pick->rect().center());
    const QPoint global = card.mapToGlobal(inCard);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inCard), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The replay below carries the same time, so both events can be recognised as one press. A
    // later click with another time is a new press and may open the menu.
    press.setTimestamp(4242);
    QApplication::sendEvent(card.windowHandle(), &press);
    EXPECT_EQ(card.OpenMenu(), nullptr);
    // Events that were queued when the menu closed are delivered now, so that the counter is up to
    // date before the test decides whether to replay the press.
    QCoreApplication::sendPostedEvents();
    // Qt then hands the same press to the widget under the pointer; where the platform
    // does not, the test does it the same way.
    if (counter.presses == 0) {
        QMouseEvent replay(QEvent::MouseButtonPress, QPointF(pick->rect().center()),
                           QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        replay.setTimestamp(4242);
        QApplication::sendEvent(pick, &replay);
    }
    QTest::mouseRelease(pick, Qt::LeftButton);
    EXPECT_EQ(card.OpenMenu(), nullptr) << "the press that closed the menu opened it again";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The next press opens it as usual.
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_NE(card.OpenMenu(), nullptr);
    // The return value tells whether there was a list to close: true the first time, false when
    // nothing is open any more.
    EXPECT_TRUE(card.CloseOpenList());
    EXPECT_FALSE(card.CloseOpenList());
}

TEST_F(CardTest, ListPickMenuAddsAndRemovesItems) {
    AssetRef other = AddRealPhoto("p", "other.jpg");
    // The menu offers the events found in the catalog, not just this photo's. "Wedding" here and
    // "wedding" below differ in case alone and must come out as one entry.
    StampList(Catalog(), other, kStampEvent).SetTexts({"Wedding", "birthday", "Picnic"});
    AssetRef photo = AddRealPhoto("p", "list.jpg");
    StampList(Catalog(), photo, kStampEvent).SetTexts({"wedding"});
    ShowCard(photo);

    QMenu* menu = OpenPick(225);
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QList<bool> checked;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        checked << action->isChecked();
    }
    EXPECT_EQ(texts, (QStringList{"birthday", "Picnic", "wedding"})) << "ordered ignoring case";
    EXPECT_EQ(checked, (QList<bool>{false, false, true}));

    // A picked item goes to the end of the photo's list and is not sorted in, although the menu
    // itself is sorted.
    Entry(menu, "Picnic")->trigger();
    EXPECT_EQ(Texts(photo, kStampEvent), (std::vector<std::string>{"wedding", "Picnic"}));
    EXPECT_EQ(EditText(225), "wedding, Picnic");

    // The menu is opened anew after each choice, as the earlier one is closed; the ticks must then
    // follow what has just been stored.
    menu = OpenPick(225);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(Entry(menu, "Picnic")->isChecked());
    Entry(menu, "wedding")->trigger();
    EXPECT_EQ(Texts(photo, kStampEvent), (std::vector<std::string>{"Picnic"}));
    EXPECT_EQ(EditText(225), "Picnic");

    // The card may go while its menu is open.
    ASSERT_NE(OpenPick(225), nullptr);
    m_card.reset();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(CardTest, APickDuringAnEditChangesOnlyTheTypedTextUntilTheEditEnds) {
    AssetRef other = AddRealPhoto("p", "other.jpg");
    StampList(Catalog(), other, kStampThing).SetTexts({"sea", "sun"});
    AssetRef photo = AddRealPhoto("p", "typing.jpg");
    VersonoteCard& card = ShowCard(photo);

    TypeInto(224, "sun, sand");
    // "sun" is ticked because it stands in the typed text, though the catalog has no subject for
    // this photo yet. Picking "sea" turns "sun, sand" into "sun, sand, sea", and unpicking "sun"
    // leaves "sand, sea"; Enter then stores these two.
    QMenu* menu = OpenPick(224);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(Entry(menu, "sun")->isChecked()) << "the menu looks at the typed text";
    Entry(menu, "sea")->trigger();
    EXPECT_EQ(EditText(224), "sun, sand, sea");
    EXPECT_EQ(Edit(224)->cursorPosition(), Edit(224)->text().size()) << "caret at the end";
    EXPECT_TRUE(Texts(photo, kStampThing).empty()) << "nothing stored during the edit";
    EXPECT_TRUE(card.IsEditingOrListOpen());

    menu = OpenPick(224);
    ASSERT_NE(menu, nullptr);
    Entry(menu, "sun")->trigger();
    EXPECT_EQ(EditText(224), "sand, sea");
    EXPECT_TRUE(Texts(photo, kStampThing).empty());

    QTest::keyClick(Edit(224), Qt::Key_Return);
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"sand", "sea"}));
}

// A read-only photo file is never changed, but its information is the user's all the
// same: it is stored in the catalog. Only the title (the file's name) stays as it is, and
// what is typed into its box never falls through to the window's keys.
TEST_F(CardTest, AReadOnlyPhotoKeepsItsInformationInTheCatalog) {
    AssetRef photo = AddRealPhoto("p", "locked.jpg");
    StampList(Catalog(), photo, kStampNote).SetText("Kept", 0);
    StampList(Catalog(), photo, kStampRating).SetNumber(2, 0);
    MakeReadOnly(photo);
    // Taken before the card is shown, so that the comparison at the end covers all the edits made
    // in between.
    const std::string bytes = ReadFileBytes(photo.FullPath());
    VersonoteCard& card = ShowCard(photo);
    EXPECT_TRUE(card.IsReadOnly());
    for (const int control : {226, 222, 224, 225, 230})
        EXPECT_FALSE(Edit(control)->isReadOnly()) << control;
    EXPECT_TRUE(Edit(234)->isReadOnly()) << "the title is the file's name";
    EXPECT_NE(Edit(234)->palette().color(QPalette::Base),
              Edit(222)->palette().color(QPalette::Base))
        << "a box that takes no typing does not look like one that does";

    TypeInto(222, "Changed");
    card.FinishEditing();
    EXPECT_EQ(Note(photo), "Changed");
    EXPECT_EQ(EditText(222), "Changed");

    QTest::mouseClick(card.findChild<StarButton*>(QStringLiteral("Star319")), Qt::LeftButton);
    EXPECT_EQ(photo.CachedRating(), 4);
    card.SetRating(1);
    EXPECT_EQ(photo.CachedRating(), 1);

    auto* pick = card.findChild<PickButton*>(QStringLiteral("Pick224"));
    ASSERT_TRUE(pick->isEnabled());
    // The subject is put on another photo, so that the menu has an entry this photo does not have
    // yet.
    StampList(Catalog(), AddPhoto(Temp().File("other.jpg")), kStampThing).SetText("harbour", 0);
    QMenu* menu = OpenPick(224);
    ASSERT_NE(menu, nullptr);
    Entry(menu, "harbour")->trigger();
    EXPECT_EQ(Texts(photo, kStampThing), std::vector<std::string>{"harbour"});

    // F2 shows the title, which cannot change; the keys typed there stay there.
    QWidget window;
    int keysReachingTheWindow = 0;
    // Qt passes a key press that a widget does not accept on to its parent. A press seen by the
    // filter on the window has therefore fallen through the title field.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                ++*count;
            return false;
        }
    } counter(&keysReachingTheWindow);
    card.setParent(&window);
    window.installEventFilter(&counter);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    card.EditTitle();
    ASSERT_EQ(Focused(), Edit(234)) << "F2 on a read-only photo";
    QTest::keyClicks(Edit(234), "R x");
    EXPECT_EQ(keysReachingTheWindow, 0) << "typed characters reached the window's keys";
    EXPECT_EQ(EditText(234), "locked");
    card.FinishEditing();
    // The card belongs to m_card. It is taken out of the local window first, because a parent
    // deletes its children and the card would otherwise be destroyed twice.
    card.setParent(nullptr);

    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_dialog.texts.empty()) << m_dialog.texts.front();
    EXPECT_EQ(ReadFileBytes(photo.FullPath()), bytes) << "the file is never written";
}

TEST_F(CardTest, F2EditsTheTitleWhichRenamesThePhoto) {
    AssetRef photo = AddRealPhoto("trip", "IMG_0001.jpg");
    VersonoteCard& card = ShowCard(photo);
    card.EditTitle();
    ASSERT_EQ(Focused(), Edit(234));
    EXPECT_EQ(Edit(234)->selectedText(), "IMG_0001") << "the whole title is selected";
    QTest::keyClicks(Edit(234), "Lake shore");
    // The title holds the name without its extension, and the rename puts it back: "Lake shore"
    // becomes "Lake shore.jpg" in the same folder.
    QTest::keyClick(Edit(234), Qt::Key_Return);
    EXPECT_EQ(photo.FileName(), "Lake shore.jpg");
    EXPECT_TRUE(std::filesystem::exists(Temp().Path() / "trip" / "Lake shore.jpg"));
    EXPECT_EQ(EditText(234), "Lake shore");

    // A title of blanks is refused: the photo keeps its name and the user is told why.
    TypeInto(234, "   ");
    card.FinishEditing();
    EXPECT_EQ(photo.FileName(), "Lake shore.jpg");
    EXPECT_EQ(EditText(234), "Lake shore");
    // One message in the whole test: the refused title caused it, and the successful rename before
    // it caused none.
    EXPECT_EQ(m_dialog.texts.size(), 1u);
}

TEST_F(CardTest, EditingTheFolderStoresNothing) {
    AssetRef photo = AddRealPhoto("trip", "a.jpg");
    VersonoteCard& card = ShowCard(photo);
    // The folder field takes typing like the others, but the end of the edit puts the old text
    // back. Neither the file nor the photo's folder path may move, and no folder of the typed name
    // may appear.
    TypeInto(233, "elsewhere");
    card.FinishEditing();
    EXPECT_EQ(EditText(233), "trip");
    EXPECT_TRUE(std::filesystem::exists(Temp().Path() / "trip" / "a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(Temp().Path() / "elsewhere"));
    EXPECT_EQ(photo.FolderPath(), (Temp().Path() / "trip").string() + "/");
}

TEST_F(CardTest, AMegabytePasteKeepsTheTypedTextAndStaysWithinTheLimit) {
    AssetRef photo = AddRealPhoto("p", "paste.jpg");
    VersonoteCard& card = ShowCard(photo);
    QString megabyte;
    megabyte.reserve(1 << 20);
    // The running number makes the words differ, so a piece taken from the wrong place could not
    // pass for the start of the text. The loop ends once 1 << 20 = 1,048,576 characters are
    // reached.
    for (int i = 0; megabyte.size() < (1 << 20); ++i)
        megabyte += QStringLiteral("word%1 ").arg(i);
    QApplication::clipboard()->setText(megabyte);

    TypeInto(222, "Start: ");
    QTest::keySequence(Edit(222), QKeySequence::Paste);
    const QString shown = Edit(222)->text();
    EXPECT_EQ(shown.size(), CardFieldLimit(kFieldCaption));
    // "Start: " takes 7 characters, so the paste may fill the limit less 7. What was typed stays
    // in front and the paste is cut at its end.
    EXPECT_EQ(shown, QStringLiteral("Start: ") + megabyte.left(CardFieldLimit(kFieldCaption) - 7));
    card.FinishEditing();
    EXPECT_EQ(Note(photo), shown.toStdString());

    // The same in a list: the items up to the limit are stored, one stamp each.
    QApplication::clipboard()->setText(QString(megabyte).replace(' ', ','));
    card.FocusField(224);
    QTest::keySequence(Edit(224), QKeySequence::Paste);
    EXPECT_EQ(Edit(224)->text().size(), CardFieldLimit(kFieldSubjects));
    card.FinishEditing();
    const std::vector<std::string> items = Texts(photo, kStampThing);
    // The cut at the limit can fall inside a word, so the last item is not compared; the number of
    // items and the first one are enough to show that the list was split.
    ASSERT_GT(items.size(), 100u);
    EXPECT_EQ(items.front(), "word0");
}

TEST_F(CardTest, RedrawsWhenThePhotosInformationChangesElsewhere) {
    AssetRef photo = AddRealPhoto("p", "elsewhere.jpg");
    AssetRef other = AddRealPhoto("p", "other.jpg");
    VersonoteCard& card = ShowCard(photo);

    PhotoField caption(photo, kFieldCaption);
    caption.SetText("From the view");
    caption.Store();
    // The wait runs the event loop, so a redraw that comes as a queued event can arrive; a check
    // directly after Store() could be too early.
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditText(222) == "From the view"; }, kWaitMs));
    StampList(Catalog(), photo, kStampRating).SetNumber(3, 0);
    auto* third = card.findChild<StarButton*>(QStringLiteral("Star318"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return third->IsLit(); }, kWaitMs));

    // A subject's letter case changed through another photo shows here too.
    StampList(Catalog(), photo, kStampThing).SetTexts({"Beach"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditText(224) == "Beach"; }, kWaitMs));
    // One spelling of a subject holds for the whole catalog, ignoring case. Storing "beach" on the
    // other photo therefore changes the "Beach" this photo shows.
    StampList(Catalog(), other, kStampThing).SetTexts({"beach"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditText(224) == "beach"; }, kWaitMs));

    // Deleting the shown photo must bring the card to the state without a photo, with the field
    // disabled and empty, and not leave the old texts standing.
    ASSERT_TRUE(Catalog().DeleteAsset(photo.AssetID()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Edit(222)->isEnabled(); }, kWaitMs));
    EXPECT_EQ(EditText(222), "");
}

} // namespace
} // namespace kestrova::test

// Change events: every write a window shows raises its event, once per commit, never
// while the transaction is open and never for a rollback.

#include "annotation_fixture.h"
#include "catalog/catalog_events.h"
#include "catalog/photo_fields.h"
#include "catalog/photo_rename.h"
#include "catalog/string_list.h"
#include "catalog/thumbnail_cache.h"

#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

namespace kestrova::test {
namespace {

using ::testing::ElementsAre;

// Runs writes against a catalog that starts with two photos and compares the change sets its
// listeners receive, turned into text, with the expected lines. The fixture adds the photos and
// opens a thumbnail cache; Listen then attaches one recorder to both event sources, so writes made
// before it leave no trace in m_sets. The table test runs an optional preparation, then Listen,
// then the write, and compares at the end. The tests after the table are about the subscriptions
// themselves: when a delivery happens, how long a handle lasts, and what a listener may do while
// it is being called.
std::string Describe(const CatalogChangeSet& set) {
    return DescribeCatalogChangeSet(set);
}

// The members are public and Catalog is re-exported because the lambdas of the table are not
// members; they reach the fixture through an Events reference.
class Events : public AnnotationTest {
public:
    using AnnotationTest::Catalog;

    // The order of the two adds matters: the expected texts further down spell out id 1 for
    // one.jpg and id 2 for two.jpg.
    Events() {
        m_one = AddPhotoFile("p", "one.jpg");
        m_two = AddPhotoFile("p", "two.jpg");
        // The cache raises events from its own source and not through the catalog, which is why
        // Listen needs a second subscription for it.
        m_cache.Open(Temp().File("tarnwell.thumbs"), Catalog().CatalogGuid());
    }

    // Records the change sets of the catalog and of the thumbnail cache, in the order they
    // arrive, and whether a transaction was open at the time.
    void Listen() {
        // Both subscriptions use this one lambda and it captures this, so catalog and cache sets
        // land in the same vector and their relative order can be compared.
        auto record = [this](const CatalogChangeSet& set) {
            m_sets.push_back(Describe(set));
            // The OR keeps a true from an earlier call, so a single delivery inside a transaction
            // fails the test even if later ones come at the right time.
            m_openDuringCall = m_openDuringCall || Catalog().Database().InTransaction();
        };
        m_catalogListener = Catalog().Events().Subscribe(record);
        m_cacheListener = m_cache.Events().Subscribe(record);
    }

    // Searches the photo's fields for the id and returns a copy, so the result does not depend on
    // the list the loop walks over. An id that is not there throws, which fails the test at the
    // lookup instead of at a later comparison.
    PhotoField Field(const AssetRef& photo, std::int32_t id) {
        for (PhotoField& field : PhotoFields(photo)) {
            if (field.FieldId() == id)
                return field;
        }
        throw std::logic_error("no such field");
    }

    AssetRef m_one;
    AssetRef m_two;
    ThumbnailCache m_cache;
    std::vector<std::string> m_sets;
    bool m_openDuringCall = false;
    // The two handles are declared last and so destroyed first. That ends the subscriptions while
    // m_sets and m_openDuringCall, which the recorder writes to, still exist.
    CatalogSubscription m_catalogListener;
    CatalogSubscription m_cacheListener;
};

// One row of the table. Each string in want is a whole change set, with the events of one commit
// joined by a bar: "MissingChanged 2 | FlagChanged(1) 1,2" is one delivery with two events, while
// two strings would mean two deliveries. An empty want means that no listener is called. The name
// becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct WriteCase {
    const char* name;
    std::function<void(Events&)> prepare; // before listening; may be empty
    std::function<void(Events&)> write;
    std::vector<std::string> want; // one line per change set
};

class WriteTable : public Events, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTable, RaisesItsEventsOncePerCommit) {
    const WriteCase& c = GetParam();
    // The expected texts hold fixed ids, so a different numbering would make the comparisons below
    // meaningless; the test stops here instead.
    ASSERT_EQ(m_one.AssetID(), 1);
    ASSERT_EQ(m_two.AssetID(), 2);
    if (c.prepare)
        c.prepare(*this);
    // Subscribing after the preparation keeps its events out of the result. In found_again the
    // preparation raises a MissingChanged of its own, which would otherwise show up as a second
    // line.
    Listen();
    c.write(*this);
    // The whole vector is compared, so a surplus delivery or a different order fails just as a
    // missing event does.
    EXPECT_EQ(m_sets, c.want);
    EXPECT_FALSE(m_openDuringCall) << "a listener was called inside a transaction";
}

const PhotoCatalog::ChangeLock kLock = PhotoCatalog::ChangeLock::Immediate;

// The number in brackets tells apart events of one kind: the flag rows expect 0 for kFlagTossed, 1
// for kFlagToEmail, 2 for kFlagToRemotePrint and 3 for kFlagToCopy. The ids after it are expected
// in ascending order, whatever the order of the writes.
INSTANTIATE_TEST_SUITE_P(
    Catalog, WriteTable,
    ::testing::Values(
        WriteCase{"photo_added",
                  nullptr,
                  [](Events& t) { t.Catalog().AddAsset("/p/three.jpg", false); },
                  {"PhotosAdded 3"}},
        WriteCase{"photo_removed",
                  nullptr,
                  [](Events& t) { t.Catalog().DeleteAsset(1); },
                  {"PhotosRemoved 1"}},
        WriteCase{"marked_missing",
                  nullptr,
                  [](Events& t) { t.m_one.SetMissing(1); },
                  {"MissingChanged 1"}},
        WriteCase{"left_out_of_checks",
                  nullptr,
                  [](Events& t) { t.m_two.SetMissing(2); },
                  {"MissingChanged 2"}},
        WriteCase{"found_again",
                  [](Events& t) { t.m_one.SetMissing(1); },
                  [](Events& t) { t.m_one.SetMissing(0); },
                  {"MissingChanged 1"}},
        WriteCase{"missing_unchanged_raises_nothing",
                  nullptr,
                  [](Events& t) { t.m_one.SetMissing(0); },
                  {}},
        WriteCase{"rating_stamp",
                  nullptr,
                  [](Events& t) { StampList(t.Catalog(), t.m_one, kStampRating).SetNumber(3, 0); },
                  {"InformationChanged 1"}},
        WriteCase{"caption_field",
                  nullptr,
                  [](Events& t) {
                      PhotoField caption = t.Field(t.m_two, kFieldCaption);
                      caption.SetText("At the beach");
                      caption.Store();
                  },
                  {"InformationChanged 2"}},
        WriteCase{"date_stamp",
                  nullptr,
                  [](Events& t) {
                      StampList(t.Catalog(), t.m_one, kStampDate).SetDate(1000000000, 0, 11);
                  },
                  {"InformationChanged 1"}},
        WriteCase{"subjects_field_with_new_texts",
                  nullptr,
                  [](Events& t) {
                      // Two subjects new to the catalog go in with one Store and must give one
                      // set. TextsChanged belongs to it because the texts are new; in the next
                      // case "sun" already exists through the other photo, and the event is
                      // absent.
                      PhotoField subjects = t.Field(t.m_one, kFieldSubjects);
                      subjects.SetText("sun, sea");
                      subjects.Store();
                  },
                  {"InformationChanged 1 | TextsChanged(4)"}},
        WriteCase{"subject_shared_with_another_photo",
                  [](Events& t) { StampList(t.Catalog(), t.m_one, kStampThing).AddText("sun"); },
                  [](Events& t) { StampList(t.Catalog(), t.m_two, kStampThing).AddText("sun"); },
                  {"InformationChanged 2"}},
        WriteCase{"last_use_of_a_subject_removed",
                  [](Events& t) { StampList(t.Catalog(), t.m_one, kStampThing).AddText("sun"); },
                  [](Events& t) { StampList(t.Catalog(), t.m_one, kStampThing).RemoveAt(0); },
                  {"InformationChanged 1 | TextsChanged(4)"}},
        WriteCase{"identifier",
                  nullptr,
                  [](Events& t) { t.m_one.SetIdentifier(NewGuid()); },
                  {"InformationChanged 1"}},
        WriteCase{"deleted_flag_set",
                  nullptr,
                  [](Events& t) { t.m_one.SetFlag(kFlagTossed, true); },
                  {"FlagChanged(0) 1"}},
        WriteCase{"email_flag_set",
                  nullptr,
                  [](Events& t) { t.m_one.SetFlag(kFlagToEmail, true); },
                  {"FlagChanged(1) 1"}},
        WriteCase{"print_flag_set",
                  nullptr,
                  [](Events& t) { t.m_two.SetFlag(kFlagToRemotePrint, true); },
                  {"FlagChanged(2) 2"}},
        WriteCase{"copy_flag_set",
                  nullptr,
                  [](Events& t) { t.m_one.SetFlag(kFlagToCopy, true); },
                  {"FlagChanged(3) 1"}},
        WriteCase{"print_flag_cleared",
                  [](Events& t) { t.m_one.SetFlag(kFlagToRemotePrint, true); },
                  [](Events& t) { t.m_one.SetFlag(kFlagToRemotePrint, false); },
                  {"FlagChanged(2) 1"}},
        WriteCase{"flag_unchanged_raises_nothing",
                  nullptr,
                  [](Events& t) { t.m_one.SetFlag(kFlagToCopy, false); },
                  {}},
        WriteCase{"renamed_by_its_title",
                  nullptr,
                  [](Events& t) { RenamePhoto(t.m_one, "beach"); },
                  {"PhotosMoved 1"}},
        WriteCase{"moved",
                  nullptr,
                  [](Events& t) { t.m_two.SetPath("/q/two.jpg", false); },
                  {"PhotosMoved 2"}},
        WriteCase{"thumbnail_stored",
                  nullptr,
                  [](Events& t) {
                      t.m_cache.PutEncoded(2, std::vector<std::uint8_t>{1, 2});
                  },
                  {"ThumbnailsStored 2"}},
        WriteCase{"thumbnails_of_a_batch",
                  nullptr,
                  [](Events& t) {
                      // Holds the cache's events back until Done. The ids are stored as 2, then 1,
                      // and expected as "1,2", so the set is sorted and does not follow the order
                      // of the calls.
                      ThumbnailCache::Batch batch(t.m_cache);
                      t.m_cache.PutEncoded(2, {});
                      t.m_cache.PutEncoded(1, {});
                      EXPECT_TRUE(t.m_sets.empty()) << "delivered before the batch commits";
                      batch.Done();
                  },
                  {"ThumbnailsStored 1,2"}},
        WriteCase{"roll_advanced",
                  nullptr,
                  [](Events& t) { t.Catalog().AdvanceRoll(); },
                  {"RollChanged"}},
        WriteCase{"folder_choice",
                  nullptr,
                  [](Events& t) { t.Catalog().SetCurrentPhotoFolder("/p/"); },
                  {"PhotoFolderChanged"}},
        WriteCase{"folder_list_item",
                  [](Events& t) {
                      // The list object is dropped at once; it is made here for its constructor,
                      // so that anything written when the list is first used happens before
                      // listening starts.
                      StringList(t.Catalog(), "FolderFilterHistory", 0, StringList::Order::ByKey);
                  },
                  [](Events& t) {
                      StringList(t.Catalog(), "FolderFilterHistory", 0, StringList::Order::ByKey)
                          .Add("/p");
                  },
                  {"TextsChanged(12)"}},
        WriteCase{"many_rows_in_one_change",
                  nullptr,
                  [](Events& t) {
                      // Joins three writes into one commit. MissingChanged is written last but
                      // expected first, so the text of a set does not show the order of its
                      // writes.
                      CatalogChange change(t.Catalog(), kLock);
                      t.m_two.SetFlag(kFlagToEmail, true);
                      t.m_one.SetFlag(kFlagToEmail, true);
                      t.m_two.SetMissing(1);
                      EXPECT_TRUE(t.m_sets.empty()) << "delivered inside the change";
                      // Without Done the change would be rolled back when it leaves scope, as the
                      // failed_change case below relies on.
                      change.Done();
                  },
                  {"MissingChanged 2 | FlagChanged(1) 1,2"}},
        WriteCase{"bulk_run_commits_once",
                  nullptr,
                  [](Events& t) {
                      // With automatic commits off, the writes below stay in one open transaction
                      // until Commit, even though no CatalogChange surrounds them.
                      t.Catalog().SetAutoCommit(false);
                      AssetRef three = t.Catalog().AddAsset("/p/three.jpg", false);
                      t.Catalog().AddAsset("/p/four.jpg", false);
                      StampList(t.Catalog(), three, kStampRating).SetNumber(2, 0);
                      t.m_one.SetFlag(kFlagToRemotePrint, true);
                      t.Catalog().AdvanceRoll();
                      EXPECT_TRUE(t.m_sets.empty()) << "delivered before the bulk commit";
                      t.Catalog().Commit();
                      t.Catalog().SetAutoCommit(true);
                  },
                  // The new photo's rating is part of it being new.
                  {"PhotosAdded 3,4 | FlagChanged(2) 1 | RollChanged"}},
        WriteCase{"added_and_removed_in_one_change",
                  nullptr,
                  [](Events& t) {
                      // The add and the delete cancel out, and the flag set on photo 3 goes with
                      // them. The expected result is no delivery at all, not a set without events.
                      CatalogChange change(t.Catalog(), kLock);
                      AssetRef three = t.Catalog().AddAsset("/p/three.jpg", false);
                      three.SetFlag(kFlagToCopy, true);
                      t.Catalog().DeleteAsset(three.AssetID());
                      change.Done();
                  },
                  {}},
        WriteCase{"failed_change_rolls_back_and_raises_nothing",
                  nullptr,
                  [](Events& t) {
                      // The exception leaves the block before Done, so the destructor of the
                      // change undoes both writes. It is caught here so that the case can go on to
                      // a successful commit.
                      try {
                          CatalogChange change(t.Catalog(), kLock);
                          t.m_one.SetFlag(kFlagToEmail, true);
                          t.Catalog().AddAsset("/p/three.jpg", false);
                          throw std::runtime_error("disk full");
                      } catch (const std::runtime_error&) {
                      }
                      // Shows that the write itself was undone and not merely its event.
                      EXPECT_FALSE(t.m_one.Flag(kFlagToEmail));
                      // The next commit carries its own change only.
                      t.m_two.SetFlag(kFlagToCopy, true);
                  },
                  {"FlagChanged(3) 2"}},
        WriteCase{"bulk_run_rolled_back_raises_nothing",
                  nullptr,
                  [](Events& t) {
                      t.Catalog().SetAutoCommit(false);
                      t.Catalog().AddAsset("/p/three.jpg", false);
                      t.m_one.SetFlag(kFlagTossed, true);
                      // Rolls back on the database itself, with no CatalogChange to unwind. The
                      // events gathered so far must be dropped all the same.
                      t.Catalog().Database().Rollback();
                      t.Catalog().SetAutoCommit(true);
                      // A commit straight after the rollback must not bring the dropped events
                      // back; the set expected comes from the write that follows.
                      t.Catalog().Commit();
                      t.m_two.SetMissing(1);
                  },
                  {"MissingChanged 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the flag through a second connection from inside the listener. SQLite shows another
// connection committed data only, so a delivery made too early could not read 1.
TEST_F(Events, AListenerSeesTheCommittedCatalogFromAnyConnection) {
    std::vector<std::int64_t> seen;
    const CatalogSubscription subscription = Catalog().Events().Subscribe([&](const auto&) {
        const auto other = OpenSqlConnection(Catalog().Location(), SqlOpenMode::ReadOnly, 50);
        const auto query = other->Prepare("SELECT ToEmail FROM Asset WHERE AssetID = 1");
        // The -1 keeps a missing row apart from a flag that is still 0.
        seen.push_back(query->Step() ? query->ColumnInt64(0) : -1);
    });
    // The check follows directly, so the delivery must be over by the time SetFlag returns.
    m_one.SetFlag(kFlagToEmail, true);
    EXPECT_THAT(seen, ElementsAre(1));
}

TEST_F(Events, SubscriptionsEndWithTheirHandles) {
    int calls = 0;
    {
        const CatalogSubscription subscription =
            Catalog().Events().Subscribe([&](const auto&) { ++calls; });
        m_one.SetFlag(kFlagToEmail, true);
    }
    // The flag is switched back and forth through this test because setting it to the value it
    // already has raises nothing. A repeated true would leave the count alone even with a live
    // subscription.
    m_one.SetFlag(kFlagToEmail, false);
    EXPECT_EQ(calls, 1);

    // Moved handles keep the subscription; a cancelled one stops it.
    CatalogSubscription moved = Catalog().Events().Subscribe([&](const auto&) { ++calls; });
    // The move must leave a single live subscription: the next write takes calls from 1 to 2, not
    // to 3.
    CatalogSubscription kept = std::move(moved);
    EXPECT_FALSE(moved.IsActive());
    EXPECT_TRUE(kept.IsActive());
    m_one.SetFlag(kFlagToEmail, true);
    EXPECT_EQ(calls, 2);
    kept.Cancel();
    m_one.SetFlag(kFlagToEmail, false);
    EXPECT_EQ(calls, 2);
}

TEST_F(Events, AHandleMayOutliveItsCatalog) {
    // Declared outside the block so that it is still there when the catalog is destroyed. The
    // handle must then report itself inactive, and Cancel must do no harm.
    CatalogSubscription subscription;
    {
        PhotoCatalog other;
        other.Open(Temp().File("other.db"));
        subscription = other.Events().Subscribe([](const auto&) {});
        EXPECT_TRUE(subscription.IsActive());
    }
    EXPECT_FALSE(subscription.IsActive());
    subscription.Cancel();
}

TEST_F(Events, WritesOfAListenerComeAfterTheSetBeingDelivered) {
    std::vector<std::string> order;
    // Both handles exist before the lambdas because the second callback cancels its own handle
    // through a reference.
    CatalogSubscription first;
    CatalogSubscription second;
    // Traced: the flag set reaches first, whose write to m_two commits a set of its own. That set
    // waits until second has had the flag set. Second then cancels itself, so the MissingChanged
    // set goes to first alone, and since Missing is now 1 the callback writes nothing more.
    first = Catalog().Events().Subscribe([&](const CatalogChangeSet& set) {
        order.push_back("first: " + Describe(set));
        // Reacting to the flag with another write, as a tab might.
        if (m_two.Missing() == 0)
            m_two.SetMissing(1);
    });
    second = Catalog().Events().Subscribe([&](const CatalogChangeSet& set) {
        order.push_back("second: " + Describe(set));
        // Leaving from inside a delivery.
        second.Cancel();
    });
    m_one.SetFlag(kFlagToEmail, true);
    EXPECT_THAT(order, ElementsAre("first: FlagChanged(1) 1", "second: FlagChanged(1) 1",
                                   "first: MissingChanged 2"));
}

TEST_F(Events, AListenerThatThrowsDoesNotStopTheOthers) {
    int calls = 0;
    // Subscribed before the counting listener, so that the exception comes up while another
    // listener is still waiting for the set.
    const CatalogSubscription failing =
        Catalog().Events().Subscribe([](const auto&) { throw std::runtime_error("window gone"); });
    const CatalogSubscription counting =
        Catalog().Events().Subscribe([&](const auto&) { ++calls; });
    // The write is already committed when listeners run, so an exception from one of them must not
    // look to the caller like a failed write.
    EXPECT_NO_THROW(m_one.SetFlag(kFlagToEmail, true));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(m_one.Flag(kFlagToEmail));
}

} // namespace
} // namespace kestrova::test

// The main window's rules without a window: the key table, the tabs and their labels, the
// full-screen delays, link plans, the adding-folders tip and Delete's steps.

#include "window_models/program_window_model.h"

#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace kestrova::test {
namespace {

using ::testing::ElementsAre;

// One row of the key table. The accelerator field picks which lookup is asked, so the same key
// text can appear in two rows with different outcomes: "Left" gives 1000 as a plain key and
// nothing as an accelerator.
struct KeyCase {
    const char* name;
    const char* key;
    bool accelerator;
    int command; // 0: the key reaches no command this way
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, ReachesItsCommand) {
    const KeyCase& c = GetParam();
    // The two lookups are separate functions, so a row checks one route and says nothing about the
    // other. "Alt+0" therefore needs two rows: 5029 as a plain key, no command as an accelerator.
    const std::optional<int> got =
        c.accelerator ? AcceleratorCommand(c.key) : PlainKeyCommand(c.key);
    // A row with 0 demands an empty optional, so a lookup that returned the number 0 would fail
    // too. In the other branch a missing binding turns into 0, which differs from the row's
    // nonzero command and fails without reading an empty optional.
    if (c.command == 0)
        EXPECT_FALSE(got.has_value()) << c.key << " gave " << got.value_or(0);
    else
        EXPECT_EQ(got.value_or(0), c.command) << c.key;
}

// The name in each row becomes part of the test's name, so it must be unique here and hold just
// letters, digits and underscores. That is why "Ctrl+P" is named ctrl_p.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTable,
    ::testing::Values(
        KeyCase{"enter", "Return", true, 1}, KeyCase{"esc", "Esc", true, 2},
        KeyCase{"ctrl_p", "Ctrl+P", true, 111}, KeyCase{"ctrl_s", "Ctrl+S", true, 1012},
        KeyCase{"ctrl_o", "Ctrl+O", true, 5165}, KeyCase{"f1", "F1", true, 1005},
        KeyCase{"alt_left", "Alt+Left", true, 1000}, KeyCase{"left", "Left", false, 1000},
        KeyCase{"shift_space", "Shift+Space", false, 1000}, KeyCase{"space", "Space", false, 1001},
        KeyCase{"alt_right", "Alt+Right", true, 1001}, KeyCase{"home", "Home", false, 5000},
        KeyCase{"alt_end", "Alt+End", true, 5001}, KeyCase{"up", "Up", false, 5040},
        KeyCase{"alt_down", "Alt+Down", true, 5039}, KeyCase{"page_up", "PgUp", true, 1003},
        KeyCase{"page_down", "PgDown", true, 1002}, KeyCase{"delete", "Del", false, 1007},
        KeyCase{"alt_delete", "Alt+Del", true, 1007}, KeyCase{"f5", "F5", true, 1008},
        KeyCase{"pause", "Pause", true, 1008}, KeyCase{"f11", "F11", true, 1010},
        KeyCase{"tab", "Tab", true, 5010}, KeyCase{"shift_tab", "Shift+Tab", true, 5012},
        KeyCase{"f2", "F2", true, 5014}, KeyCase{"alt_f4", "Alt+F4", true, 5018},
        KeyCase{"alt_1", "Alt+1", true, 5030}, KeyCase{"alt_4", "Alt+4", true, 5033},
        KeyCase{"digit_0", "0", false, 5029}, KeyCase{"digit_3", "3", false, 5032},
        KeyCase{"alt_0_as_key", "Alt+0", false, 5029},
        KeyCase{"alt_0_no_accelerator", "Alt+0", true, 0}, KeyCase{"alt_c", "Alt+C", true, 222},
        KeyCase{"key_s", "S", false, 224}, KeyCase{"key_e", "E", false, 225},
        KeyCase{"alt_p", "Alt+P", true, 230}, KeyCase{"key_r", "R", false, 327},
        KeyCase{"key_l", "L", false, 328}, KeyCase{"ctrl_f", "Ctrl+F", true, 349},
        KeyCase{"key_f", "F", false, 349}, KeyCase{"ctrl_z", "Ctrl+Z", true, 57643},
        KeyCase{"alt_z", "Alt+Z", true, 57643}, KeyCase{"key_z", "Z", false, 57643},
        KeyCase{"ctrl_c", "Ctrl+C", true, 57634}, KeyCase{"ctrl_x", "Ctrl+X", true, 57635},
        KeyCase{"ctrl_v", "Ctrl+V", true, 57637}, KeyCase{"f6", "F6", true, 5051},
        KeyCase{"ctrl_tab", "Ctrl+Tab", true, 5051},
        KeyCase{"left_is_no_accelerator", "Left", true, 0}, KeyCase{"unknown", "Ctrl+Q", true, 0},
        KeyCase{"empty", "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks the whole binding list, so it also covers bindings that have no row in the table above.
TEST(KeyTable, EachKeyNamesOneCommandAndCardKeysAreMarked) {
    std::set<std::pair<bool, std::string>> seen;
    for (const KeyBinding& binding : MainWindowKeyBindings()) {
        // insert reports false in second when the pair is already there. The accelerator flag is
        // part of the pair, so one key text may be bound once on each route, but not twice on the
        // same one.
        EXPECT_TRUE(seen.insert({binding.accelerator, binding.key}).second) << binding.key;
        EXPECT_TRUE(IsMainWindowCommand(binding.command)) << binding.command;
        // The expected card keys are spelled out here apart from the list, so a new card key must
        // be added in both places. The size test keeps out longer key names that merely start with
        // a digit.
        const bool cardKey =
            !binding.accelerator &&
            (binding.key == "C" || binding.key == "S" || binding.key == "E" || binding.key == "P" ||
             binding.key == "Alt+0" ||
             (binding.key.size() == 1 && binding.key[0] >= '0' && binding.key[0] <= '4'));
        // Comparing for equality catches both a card key left unmarked and another key marked by
        // mistake.
        EXPECT_EQ(binding.cardOnly, cardKey) << binding.key;
    }
}

TEST(Commands, EditingCommandsGoToTheTabShown) {
    for (int command : {5157, 5159, 5160, 1018, 5207, 1016, 345})
        EXPECT_FALSE(IsMainWindowCommand(command)) << command;
    for (int command : {220, 235, 5029, 5033, 331, 4999, 10035, 2150, 2152})
        EXPECT_TRUE(IsMainWindowCommand(command)) << command;
}

// Label and tooltip part at the first line break. Later breaks stay in the tooltip, a text that
// starts with a break still has its tooltip, and one without a break has an empty tooltip.
TEST(CommandTexts, LabelBeforeTheFirstBreakTooltipAfterCutTo80) {
    EXPECT_EQ(SplitCommandText("Clear One\nTake it out").label, "Clear One");
    EXPECT_EQ(SplitCommandText("Clear One\nTake it out").tooltip, "Take it out");
    EXPECT_EQ(SplitCommandText("\nGo on\nShortcut").tooltip, "Go on\nShortcut");
    EXPECT_EQ(SplitCommandText("Play").tooltip, "");
    // The tooltip part is 79 letters, the trademark sign and "tail". The sign is three bytes in
    // UTF-8, so the 80 characters kept take 82 bytes; a cut at 80 bytes would split the sign.
    const std::string longText = "L\n" + std::string(79, 'x') + "\xE2\x84\xA2" + "tail";
    EXPECT_EQ(SplitCommandText(longText).tooltip, std::string(79, 'x') + "\xE2\x84\xA2");
}

TEST(TabBar, KeepsTabsInOrderKeyOrderWhateverTheAddingOrder) {
    TabBarModel bar;
    for (int number : {kTabCopy, kTabView, kTabDeleted, kTabEmail, kTabPrint})
        EXPECT_TRUE(bar.Add(number));
    // Add reports false both for a tab already in the bar and for a number that is no tab. The
    // order checked below shows that neither call left an entry behind.
    EXPECT_FALSE(bar.Add(kTabPrint));
    EXPECT_FALSE(bar.Add(999));
    std::vector<int> order;
    for (const auto& tab : bar.Tabs())
        order.push_back(tab.info.number);
    // ElementsAre compares the order as well as the members. Tab 344 was added third yet stands
    // last.
    EXPECT_THAT(order, ElementsAre(331, 340, 333, 5166, 344));
}

TEST(TabBar, NextTabCyclesFromTheLastToTheFirst) {
    TabBarModel bar;
    for (int number : {331, 340, 333, 5166})
        bar.Add(number);
    EXPECT_EQ(bar.NextTab(340), 333);
    EXPECT_EQ(bar.NextTab(5166), 331);
    // A count above zero brings the Deleted tab in at the end. So 5166, which wrapped round to 331
    // a moment ago, now leads to 344, and 344 wraps instead.
    bar.SetCount(kTabDeleted, 2);
    EXPECT_EQ(bar.NextTab(5166), 344);
    EXPECT_EQ(bar.NextTab(344), 331);
    // A bar without tabs has nothing to go to and answers 0.
    EXPECT_EQ(TabBarModel().NextTab(331), 0);
}

// The result reports a change in the bar, not in the count. Going 0, 3, 1, 0 gives Added, None,
// Removed: just the steps that leave or reach zero count. The calls build on each other, so their
// order matters.
TEST(TabBar, DeletedTabJoinsWithItsFirstPhotoAndLeavesWhenEmptied) {
    TabBarModel bar;
    bar.Add(331);
    EXPECT_EQ(bar.SetCount(kTabDeleted, 0), TabBarModel::CountChange::None);
    EXPECT_FALSE(bar.Has(kTabDeleted));
    EXPECT_EQ(bar.SetCount(kTabDeleted, 3), TabBarModel::CountChange::Added);
    EXPECT_TRUE(bar.Has(kTabDeleted));
    EXPECT_EQ(bar.SetCount(kTabDeleted, 1), TabBarModel::CountChange::None);
    EXPECT_EQ(bar.SetCount(kTabDeleted, 0), TabBarModel::CountChange::Removed);
    EXPECT_FALSE(bar.Has(kTabDeleted));
    // The other tabs stay when empty.
    bar.Add(kTabPrint);
    EXPECT_EQ(bar.SetCount(kTabPrint, 0), TabBarModel::CountChange::None);
    EXPECT_TRUE(bar.Has(kTabPrint));
}

// Zero has its own wording and one is singular, so the three cases cover each form of the first
// line. The second line stays the same.
TEST(TabBar, EmailLabelHasTheCountOverToShare) {
    TabBarModel bar;
    bar.Add(kTabEmail);
    const std::pair<int, const char*> cases[] = {{0, "No photos"}, {1, "1 photo"}, {7, "7 photos"}};
    for (const auto& [count, first] : cases) {
        bar.SetCount(kTabEmail, count);
        EXPECT_THAT(bar.LabelLines(kTabEmail), ElementsAre(first, "to share")) << count;
    }
    bar.Add(kTabView);
    EXPECT_THAT(bar.LabelLines(kTabView), ElementsAre("View", "Lumiframe\xE2\x84\xA2"));
}

// Tooltip is asked by number without a bar, so it works for tabs that are not shown. No break may
// remain in it, although SplitCommandText would keep a second one.
TEST(TabBar, TooltipsAreTheTextAfterTheFirstBreak) {
    for (int number : {331, 340, 333, 5166, 344}) {
        const std::string tooltip = TabBarModel::Tooltip(number);
        EXPECT_FALSE(tooltip.empty()) << number;
        EXPECT_EQ(tooltip.find('\n'), std::string::npos) << number;
    }
}

TEST(FullScreen, DelayDependsOnThePointerAndEditingKeepsTheControls) {
    EXPECT_EQ(ControlsDelayMs(true), 3000);
    EXPECT_EQ(ControlsDelayMs(false), 7000);
    EXPECT_TRUE(HideControlsOnTimer(false));
    EXPECT_FALSE(HideControlsOnTimer(true));
}

// The planned field is the address expected in the plan. It is compared for refused links too,
// which must come back unchanged.
struct LinkCase {
    const char* name;
    const char* address;
    LinkPlan::Way way;
    const char* planned;
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, ArePlanned) {
    const LinkPlan plan = PlanLink(GetParam().address);
    EXPECT_EQ(plan.way, GetParam().way);
    EXPECT_EQ(plan.address, GetParam().planned);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(
        LinkCase{"mailto_any_case", "MailTo:a@b.example", LinkPlan::Way::Mail,
                 "MailTo:a@b.example"},
        LinkCase{"no_colon", "www.kestrova.example/x", LinkPlan::Way::Browser,
                 "http://www.kestrova.example/x"},
        LinkCase{"with_scheme", "https://a.example/", LinkPlan::Way::Browser, "https://a.example/"},
        LinkCase{"file_link", "file:///opt/k/QuickStart.htm", LinkPlan::Way::Browser,
                 "file:///opt/k/QuickStart.htm"},
        LinkCase{"short_mailto", "mailto", LinkPlan::Way::Browser, "http://mailto"},
        LinkCase{"empty", "", LinkPlan::Way::Refused, ""},
        LinkCase{"option", "--new-window=x:y", LinkPlan::Way::Refused, "--new-window=x:y"},
        LinkCase{"control", "http://a.example/\nx", LinkPlan::Way::Refused,
                 "http://a.example/\nx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopEntry, ExecIsReadFromTheDesktopEntryGroupOnly) {
    // The action group comes first and has its own Exec, so taking the first Exec in the text
    // would give "other %u". The spaces around the equals sign and the carriage return must go,
    // while %u stays for BrowserArguments to fill in.
    const char* text = "[Desktop Action new]\nExec=other %u\n\n[Desktop Entry]\nName=Web\r\n"
                       "Exec = /usr/bin/firefox-esr %u\r\n";
    EXPECT_EQ(DesktopEntryExec(text).value_or("none"), "/usr/bin/firefox-esr %u");
    EXPECT_FALSE(DesktopEntryExec("[Desktop Entry]\nName=x\n").has_value());
}

// An empty argument list is the expected answer for an Exec line that cannot be used, such as one
// with an unclosed quote or nothing but spaces.
struct ExecCase {
    const char* name;
    const char* exec;
    std::vector<std::string> arguments;
};

class BrowserExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(BrowserExec, GivesTheArgumentList) {
    // The address holds a space, quotes, an ampersand and "$(x)". It must arrive as one unchanged
    // argument, with nothing split or expanded as a shell would do.
    EXPECT_EQ(BrowserArguments(GetParam().exec, "http://a.example/?q=1&r=\"2\" $(x)"),
              GetParam().arguments);
}

// Must stay equal to the literal passed in the test above, since the rows expect it back in their
// lists.
const std::string kAddress = "http://a.example/?q=1&r=\"2\" $(x)";

// %u and %U become the address, %i and %c vanish, %% becomes one percent sign, and without an
// address code the address goes last. Quotes around a whole word are removed and its escapes
// undone, so "a \"q\"" loses its outer quotes; quotes that begin inside a word, as in --x=, stay
// as written.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserExec,
    ::testing::Values(
        ExecCase{"plain", "firefox %u", {"firefox", kAddress}},
        ExecCase{"many_codes", "chromium --flag %U %i %c", {"chromium", "--flag", kAddress}},
        ExecCase{"no_code", "/opt/web/browser", {"/opt/web/browser", kAddress}},
        ExecCase{"quoted_program",
                 "\"/opt/My Browser/run\" --x=\"a\\\\b\" %u",
                 {"/opt/My Browser/run", "--x=\"a\\\\b\"", kAddress}},
        ExecCase{"quoted_word",
                 "\"/opt/My Browser/run\" \"a \\\"q\\\"\" %u",
                 {"/opt/My Browser/run", "a \"q\"", kAddress}},
        ExecCase{"percent", "web --p=100%% %u", {"web", "--p=100%", kAddress}},
        ExecCase{"second_address_dropped", "web %u %f", {"web", kAddress}},
        ExecCase{"open_quote", "\"/opt/web %u", {}}, ExecCase{"empty", "   ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The order is the order of preference. The program's folder comes with a trailing slash and the
// prefix without one, and neither may lead to a doubled or missing slash.
TEST(QuickStart, BesideTheProgramThenUnderThePrefix) {
    EXPECT_THAT(
        QuickStartCandidates("/opt/k/bin/", "/usr/local"),
        ElementsAre("/opt/k/bin/QuickStart.htm", "/usr/local/share/kestrova/QuickStart.htm"));
}

TEST(AddFolderTip, ShownUnlessTurnedOffOrTheSearchIsTheMediumRoot) {
    EXPECT_TRUE(ShouldShowAddFolderTip(false, "/home/u/Pictures", "/", false));
    EXPECT_FALSE(ShouldShowAddFolderTip(false, "/home/u/Pictures", "/", true));
    // The search folder ends in a slash and the root does not, yet they count as the same folder.
    EXPECT_FALSE(ShouldShowAddFolderTip(true, "/media/u/DISK/", "/media/u/DISK", false));
    // With case counting, as paths do here.
    EXPECT_TRUE(ShouldShowAddFolderTip(true, "/media/u/disk", "/media/u/DISK", false));
    // Outside removable-media mode the folder does not matter.
    EXPECT_TRUE(ShouldShowAddFolderTip(false, "/media/u/DISK", "/media/u/DISK", false));
}

TEST(Pages, SupportAndPrivacyLieUnderTheProductSite) {
    // rfind with position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(SupportPageAddress().rfind("https://", 0), 0u);
    EXPECT_NE(SupportPageAddress(), PrivacyPageAddress());
    EXPECT_EQ(SupportPageAddress().find("%6"), std::string::npos);
}

// The arguments are the removed position and the count before the removal, and the answer is
// numbered as before the removal too: taking 0 out of 3 gives 1. With no photo left, or no
// position given, it is -1.
TEST(DeleteSteps, TheStripMovesToTheNextPhotoElseTheOneBefore) {
    EXPECT_EQ(NeighbourAfterRemoval(0, 3), 1);
    EXPECT_EQ(NeighbourAfterRemoval(1, 3), 2);
    EXPECT_EQ(NeighbourAfterRemoval(2, 3), 1);
    EXPECT_EQ(NeighbourAfterRemoval(0, 1), -1);
    EXPECT_EQ(NeighbourAfterRemoval(-1, 3), -1);
}

TEST(DeleteSteps, AReadOnlyPhotoIsMadeWritableAndAMissingOneIsNoObstacle) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("a.jpg");
    // The unnamed stream closes at the end of this statement, so the file is written before its
    // permissions change.
    std::ofstream(path) << "photo";
    // permissions replaces the whole set by default, so this takes the owner's write bit away.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(MakePhotoDeletable(path));
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
    // A file already gone counts as success, so Delete can go on with its remaining steps.
    EXPECT_TRUE(MakePhotoDeletable(dir.File("gone.jpg")));
}

} // namespace
} // namespace kestrova::test

#pragma once
// The rules of the main window that need no window: the command numbers and the keys that
// reach them, the tabs of the tab bar with their order, labels and tooltips, the choice of
// the full-screen controls' delay, how a link is opened, when the adding-folders tip is
// shown, and what Delete does. The window draws and forwards; what it decides comes from
// here.
//
// Pure functions and values, no Qt; no catalog and no file system except where a function
// says so (DesktopEntryExec reads the one file it is given; Delete's steps change the
// photo's file mode and its flags in the catalog).

#include "catalog/asset_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Command numbers the main window handles itself.
enum MainCommand : int {
    kCmdFocusMain = 1,
    kCmdEscape = 2,
    kCmdFieldFirst = 220, // 220 + field id, to 235
    kCmdFieldCaption = 222,
    kCmdFieldSubjects = 224,
    kCmdFieldEvent = 225,
    kCmdFieldDate = 226,
    kCmdFieldPlace = 230,
    kCmdFieldLast = 235,
    kCmdRotateRight = 327,
    kCmdRotateLeft = 328,
    kCmdHelpButton = 329,
    kCmdViewPhoto = 331,
    kCmdAutoAdjust = 349,
    kCmdTogglePrint = 111,
    kCmdPrevious = 1000,
    kCmdNext = 1001,
    kCmdPageOn = 1002,
    kCmdPageBack = 1003,
    kCmdInformation = 1005,
    kCmdDelete = 1007,
    kCmdSlideshow = 1008,
    kCmdFullScreen = 1010,
    kCmdToggleEmail = 1012,
    kCmdAddFolderTip = 4999,
    kCmdFirst = 5000,
    kCmdLast = 5001,
    kCmdNextField = 5010,
    kCmdPreviousField = 5012,
    kCmdEditTitle = 5014,
    kCmdClose = 5018,
    kCmdRatingNone = 5029, // 5029 + stars, to 5033
    kCmdRatingFour = 5033,
    kCmdNextGroup = 5039,
    kCmdPreviousGroup = 5040,
    kCmdNextTab = 5051,
    kCmdToggleCopy = 5165,
    kCmdQuickStart = 2150,
    kCmdSupportPage = 2152,
    kCmdCheckUpdate = 10035,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdPaste = 57637,
    kCmdUndo = 57643,
};

// True for every number the main window carries out itself; the rest go to the tab shown.
bool IsMainWindowCommand(int command);

// True for the commands that change the catalog at once (a rating, a tab's flag, Delete, an
// edit or turn of the photo): a catalog that may only be read (a reading role on the
// server, a server gone away, a file others share) refuses them before they start. Moving
// into a field is not one: the field refuses what is typed when it is stored.
bool CommandChangesCatalog(int command);

// One way to reach a command from the keyboard. `key` is written as Qt's portable key
// text ("Ctrl+P", "Alt+Left", "Shift+Space", "PgUp", "F5"). Accelerators work wherever
// the focus is inside the main window; plain keys only when the main window or a set tab
// has the focus. `cardOnly` keys act only while the card is visible.
struct KeyBinding {
    int command = 0;
    std::string key;
    bool accelerator = true;
    bool cardOnly = false;
};

// The whole table, accelerators first, in the order of the command table.
const std::vector<KeyBinding>& MainWindowKeyBindings();

// The command of an accelerator or of a plain key ("" and unknown keys: none).
std::optional<int> AcceleratorCommand(std::string_view key);
std::optional<int> PlainKeyCommand(std::string_view key);

// A command's texts: the part of its text before the first line break is its label, the
// part after it (at most 80 characters) its tooltip.
struct CommandTexts {
    std::string label;
    std::string tooltip;
};
CommandTexts SplitCommandText(const std::string& text);

// The tab numbers of the tab bar.
enum TabNumber : int {
    kTabView = 331,
    kTabPrint = 340,
    kTabEmail = 333,
    kTabCopy = 5166,
    kTabDeleted = 344,
};

struct TabInfo {
    int number = 0;
    int orderKey = 0;
    int labelText = 0;
    bool alwaysShown = true;
};

// The five known tabs; none for another number.
std::optional<TabInfo> KnownTab(int number);
// The tab that shows the photos of selection flag `flag` (AssetFlag), 0 for none.
int TabOfFlag(int flag);

// The tabs on the bar, kept sorted by order key (a new tab goes after all tabs with an
// equal or smaller key), each with the photo count its label shows.
class TabBarModel {
public:
    struct Tab {
        TabInfo info;
        int count = 0;
    };

    // Adds a known tab that is not on the bar yet; false otherwise.
    bool Add(int number);
    bool Remove(int number);
    bool Has(int number) const;
    const std::vector<Tab>& Tabs() const { return m_tabs; }
    // -1 when not on the bar.
    int IndexOf(int number) const;
    // The tab after `number`, after the last the first; `number` itself when it is alone,
    // the first tab when `number` is not on the bar, 0 for an empty bar.
    int NextTab(int number) const;

    enum class CountChange { None, Added, Removed };
    // Stores a tab's count; a tab that is shown only while it holds photos joins the bar
    // with its first photo and leaves it when emptied.
    CountChange SetCount(int number, int count);
    int Count(int number) const;

    // The label of a tab, in its two lines ("7 photos", "to share").
    std::vector<std::string> LabelLines(int number) const;
    // The tooltip: the text after the first line break of the text numbered like the tab.
    static std::string Tooltip(int number);

private:
    std::vector<Tab> m_tabs;
    std::vector<std::pair<int, int>> m_offBarCounts;
};

// Full screen: how long the controls stay after being shown (milliseconds), and whether
// the timer hides them.
int ControlsDelayMs(bool pointerOverPhotoView);
bool HideControlsOnTimer(bool cardEditingOrListOpen);

// How a link is opened.
struct LinkPlan {
    enum class Way { Mail, Browser, Refused };
    Way way = Way::Browser;
    std::string address; // with "http://" put in front when it had no colon
};
// "mailto:" (any case) goes to the mail component; an address without a colon gets
// "http://"; an empty address or one beginning with "-" (it would read as an option to
// the browser) or holding a control character is refused.
LinkPlan PlanLink(const std::string& address);

// The value of "Exec" in the "[Desktop Entry]" group of a desktop entry's text; none when
// there is none.
std::optional<std::string> DesktopEntryExec(std::string_view desktopEntryText);
// The program and arguments of a desktop entry's Exec value for opening `address`: quoted
// arguments unquoted, %u %U %f %F replaced by the address (appended when none is there),
// %% made %, other field codes dropped. Empty when the value cannot be split (an open
// quote) or names no program.
std::vector<std::string> BrowserArguments(std::string_view exec, const std::string& address);

// The places of the quick-start page: beside the program, then under the prefix's share
// folder.
std::vector<std::string> QuickStartCandidates(const std::string& programFolder,
                                              const std::string& installPrefix);

// The adding-folders tip is not shown in removable-media mode when the folder the import
// searches is the root of the medium the program runs from (compared exactly, a trailing
// "/" aside), nor when the user asked for it not to come again.
bool ShouldShowAddFolderTip(bool removableMedia, const std::string& currentPhotoFolder,
                            const std::string& programMediumRoot, bool dontShowAgain);

// The support and privacy pages under the product's web site (%6).
std::string SupportPageAddress();
std::string PrivacyPageAddress();

// Delete in the single-photo view, step by step.
// A photo this user cannot write is made writable first (the counterpart of clearing the
// read-only attribute); false when it stays read-only (a read-only disk, another user's
// file): the photo is then not deleted. A missing file is no obstacle. May change the
// file's mode.
bool MakePhotoDeletable(const std::string& path);
// The photo index the strip moves to when the photo at `index` of `count` leaves it: the
// next one, else the one before; -1 when none is left.
std::int32_t NeighbourAfterRemoval(std::int32_t index, std::int32_t count);
// Puts the photo in the Deleted tab and takes it out of the Print, Email and Copy tabs, in
// one commit.
void MoveToDeletedTab(AssetRef& photo);

} // namespace kestrova

/*
 * Decides how a photo program's main window reacts, without drawing anything itself. Key names are
 * looked up in one table of bindings that yields command numbers, and separate predicates sort
 * those commands. TabBarModel holds the state of the tab bar: its visible tabs in order, plus the
 * counts of tabs that are off the bar. The remaining functions plan how a link is opened, turn a
 * desktop entry into a browser command line, and handle paths, tips and photo removal. Apart from
 * the photo functions, which change file permissions or catalog flags, they compute a result for
 * the caller to act on.
 */
#include "window_models/program_window_model.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace kestrova {
namespace {

// Counted in characters, not bytes; see CutCharacters.
constexpr std::size_t kMaxTooltip = 80;

KeyBinding Accel(int command, std::string key) {
    return KeyBinding{command, std::move(key), true, false};
}
KeyBinding Plain(int command, std::string key, bool cardOnly = false) {
    return KeyBinding{command, std::move(key), false, cardOnly};
}

// Builds the whole table once. A command may have several keys, and the same command often appears
// both as an accelerator and as a plain key.
std::vector<KeyBinding> MakeBindings() {
    std::vector<KeyBinding> table = {
        Accel(kCmdFocusMain, "Return"),   Accel(kCmdFocusMain, "Enter"),
        Accel(kCmdEscape, "Esc"),         Accel(kCmdTogglePrint, "Ctrl+P"),
        Accel(kCmdToggleEmail, "Ctrl+S"), Accel(kCmdToggleCopy, "Ctrl+O"),
        Accel(kCmdInformation, "F1"),     Accel(kCmdPrevious, "Alt+Left"),
        Plain(kCmdPrevious, "Left"),      Plain(kCmdPrevious, "Shift+Space"),
        Accel(kCmdNext, "Alt+Right"),     Plain(kCmdNext, "Right"),
        Plain(kCmdNext, "Space"),         Accel(kCmdFirst, "Alt+Home"),
        Plain(kCmdFirst, "Home"),         Accel(kCmdLast, "Alt+End"),
        Plain(kCmdLast, "End"),           Accel(kCmdPreviousGroup, "Alt+Up"),
        Plain(kCmdPreviousGroup, "Up"),   Accel(kCmdNextGroup, "Alt+Down"),
        Plain(kCmdNextGroup, "Down"),     Accel(kCmdPageBack, "PgUp"),
        Accel(kCmdPageOn, "PgDown"),      Accel(kCmdDelete, "Alt+Del"),
        Plain(kCmdDelete, "Del"),         Accel(kCmdSlideshow, "F5"),
        Accel(kCmdSlideshow, "Pause"),    Accel(kCmdFullScreen, "F11"),
        Accel(kCmdNextField, "Tab"),      Accel(kCmdPreviousField, "Shift+Tab"),
        Accel(kCmdEditTitle, "F2"),       Accel(kCmdClose, "Alt+F4"),
    };
    // The rating commands must be numbered consecutively from kCmdRatingNone, because the number
    // of stars is added to it: "Alt+3" gives kCmdRatingNone + 3.
    for (int stars = 1; stars <= 4; ++stars)
        table.push_back(Accel(kCmdRatingNone + stars, "Alt+" + std::to_string(stars)));
    for (int stars = 0; stars <= 4; ++stars)
        table.push_back(Plain(kCmdRatingNone + stars, std::to_string(stars), true));
    // Alt+0 arrives as a system key; the message filter turns it into the key 0.
    table.push_back(Plain(kCmdRatingNone, "Alt+0", true));
    const std::pair<int, const char*> fields[] = {{kCmdFieldCaption, "C"},
                                                  {kCmdFieldSubjects, "S"},
                                                  {kCmdFieldEvent, "E"},
                                                  {kCmdFieldPlace, "P"}};
    // Each field gets two entries: Alt with the letter as an accelerator, and the bare letter as a
    // plain key marked cardOnly.
    for (const auto& [command, letter] : fields) {
        table.push_back(Accel(command, std::string("Alt+") + letter));
        table.push_back(Plain(command, letter, true));
    }
    const std::vector<KeyBinding> rest = {
        Plain(kCmdRotateRight, "R"), Plain(kCmdRotateLeft, "L"), Accel(kCmdAutoAdjust, "Ctrl+F"),
        Plain(kCmdAutoAdjust, "F"),  Accel(kCmdUndo, "Ctrl+Z"),  Accel(kCmdUndo, "Alt+Z"),
        Plain(kCmdUndo, "Z"),        Accel(kCmdCopy, "Ctrl+C"),  Accel(kCmdCut, "Ctrl+X"),
        Accel(kCmdPaste, "Ctrl+V"),  Accel(kCmdNextTab, "F6"),   Accel(kCmdNextTab, "Ctrl+Tab"),
    };
    table.insert(table.end(), rest.begin(), rest.end());
    // Puts the accelerators in front and keeps the written order within both groups.
    std::stable_partition(table.begin(), table.end(),
                          [](const KeyBinding& binding) { return binding.accelerator; });
    return table;
}

// Compares the names exactly, case and modifier order included: "Ctrl+P" is found, "ctrl+p" is
// not. The cardOnly mark is neither checked nor returned, so a caller that depends on it has to
// read the table itself.
std::optional<int> FindKey(std::string_view key, bool accelerator) {
    if (key.empty())
        return std::nullopt;
    for (const KeyBinding& binding : MainWindowKeyBindings()) {
        if (binding.accelerator == accelerator && binding.key == key)
            return binding.command;
    }
    return std::nullopt;
}

// Cuts UTF-8 text after `limit` characters, never inside a character.
std::string CutCharacters(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. With a limit of 1,
        // "aé" is cut at the first byte of "é" and gives "a"; with a limit of 2 all three bytes
        // stay.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == limit)
                return text.substr(0, i);
            ++characters;
        }
    }
    return text;
}

// A lone "/" is kept, so the root folder does not turn into an empty path.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Returns at least one line, even for empty text; a newline at the end adds an empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find('\n', from);
        lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return lines;
        from = at + 1;
    }
}

} // namespace

// Cut, paste and the field commands give false here. A new command that alters photos has to be
// added to the list, since the default is false.
bool CommandChangesCatalog(int command) {
    if (command >= kCmdRatingNone && command <= kCmdRatingFour)
        return true;
    switch (command) {
    case kCmdTogglePrint:
    case kCmdToggleEmail:
    case kCmdToggleCopy:
    case kCmdDelete:
    case kCmdRotateRight:
    case kCmdRotateLeft:
    case kCmdAutoAdjust:
    case kCmdUndo:
        return true;
    default:
        return false;
    }
}

// Fields and ratings are recognised by number range, so a number placed inside those ranges is
// accepted without a case of its own. Other new commands need a case below.
bool IsMainWindowCommand(int command) {
    if (command >= kCmdFieldFirst && command <= kCmdFieldLast)
        return true;
    if (command >= kCmdRatingNone && command <= kCmdRatingFour)
        return true;
    switch (command) {
    case kCmdFocusMain:
    case kCmdEscape:
    case kCmdTogglePrint:
    case kCmdToggleEmail:
    case kCmdToggleCopy:
    case kCmdHelpButton:
    case kCmdInformation:
    case kCmdPrevious:
    case kCmdNext:
    case kCmdFirst:
    case kCmdLast:
    case kCmdPreviousGroup:
    case kCmdNextGroup:
    case kCmdPageBack:
    case kCmdPageOn:
    case kCmdDelete:
    case kCmdSlideshow:
    case kCmdFullScreen:
    case kCmdNextField:
    case kCmdPreviousField:
    case kCmdEditTitle:
    case kCmdClose:
    case kCmdRotateRight:
    case kCmdRotateLeft:
    case kCmdAutoAdjust:
    case kCmdUndo:
    case kCmdCopy:
    case kCmdCut:
    case kCmdPaste:
    case kCmdNextTab:
    case kCmdQuickStart:
    case kCmdSupportPage:
    case kCmdCheckUpdate:
    case kCmdAddFolderTip:
    case kCmdViewPhoto:
        return true;
    default:
        return false;
    }
}

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid.
const std::vector<KeyBinding>& MainWindowKeyBindings() {
    static const std::vector<KeyBinding> table = MakeBindings();
    return table;
}

std::optional<int> AcceleratorCommand(std::string_view key) {
    return FindKey(key, true);
}

std::optional<int> PlainKeyCommand(std::string_view key) {
    return FindKey(key, false);
}

// Only the first newline separates the two parts. Later ones remain in the tooltip and count
// towards its limit; without a newline the tooltip is empty.
CommandTexts SplitCommandText(const std::string& text) {
    const std::size_t at = text.find('\n');
    if (at == std::string::npos)
        return {text, {}};
    return {text.substr(0, at), CutCharacters(text.substr(at + 1), kMaxTooltip)};
}

// The deleted tab is the only one not always shown, so SetCount puts only that one on the bar or
// takes it off by itself.
std::optional<TabInfo> KnownTab(int number) {
    static const TabInfo tabs[] = {{kTabView, 100, 502, true},
                                   {kTabPrint, 200, 109, true},
                                   {kTabEmail, 300, 500, true},
                                   {kTabCopy, 400, 5171, true},
                                   {kTabDeleted, 500, 501, false}};
    for (const TabInfo& tab : tabs) {
        if (tab.number == number)
            return tab;
    }
    return std::nullopt;
}

// Returns 0 for a flag that has no tab.
int TabOfFlag(int flag) {
    switch (flag) {
    case 0:
        return kTabDeleted;
    case 1:
        return kTabEmail;
    case 2:
        return kTabPrint;
    case 3:
        return kTabCopy;
    default:
        return 0;
    }
}

// Refuses unknown numbers and tabs already on the bar, so each tab appears at most once.
bool TabBarModel::Add(int number) {
    const std::optional<TabInfo> info = KnownTab(number);
    if (!info || Has(number))
        return false;
    // The place depends on the order key and not on the order of the calls: a tab with key 200
    // goes between 100 and 300 even when it is added last.
    const auto after = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab& tab) {
        return tab.info.orderKey > info->orderKey;
    });
    // The tab is not on the bar yet, so Count returns the number kept in m_offBarCounts, or 0 if
    // there is none.
    m_tabs.insert(after, Tab{*info, Count(number)});
    return true;
}

bool TabBarModel::Remove(int number) {
    const int index = IndexOf(number);
    if (index < 0)
        return false;
    // The count is saved before the tab is erased, so Count still answers for a hidden tab and a
    // later Add restores it.
    m_offBarCounts.emplace_back(number, m_tabs[index].count);
    m_tabs.erase(m_tabs.begin() + index);
    return true;
}

bool TabBarModel::Has(int number) const {
    return IndexOf(number) >= 0;
}

int TabBarModel::IndexOf(int number) const {
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].info.number == number)
            return static_cast<int>(i);
    }
    return -1;
}

// Wraps from the last tab to the first. A number not on the bar leads to the first tab, and an
// empty bar gives 0.
int TabBarModel::NextTab(int number) const {
    if (m_tabs.empty())
        return 0;
    const int index = IndexOf(number);
    if (index < 0)
        return m_tabs.front().info.number;
    return m_tabs[(index + 1) % m_tabs.size()].info.number;
}

// Stores the count for any known tab, on the bar or off it, and reports whether the bar itself
// changed. For the deleted tab, going from 0 to 3 returns Added and going back to 0 returns
// Removed.
TabBarModel::CountChange TabBarModel::SetCount(int number, int count) {
    const std::optional<TabInfo> info = KnownTab(number);
    if (!info)
        return CountChange::None;
    const int index = IndexOf(number);
    if (index >= 0)
        m_tabs[index].count = count;
    // Old entries are dropped on every call, also for a tab on the bar; otherwise Count could find
    // an outdated number after the tab is removed.
    std::erase_if(m_offBarCounts, [&](const auto& entry) { return entry.first == number; });
    // Must come before the Add below, which reads the new tab's count from this entry.
    if (index < 0)
        m_offBarCounts.emplace_back(number, count);
    if (info->alwaysShown)
        return CountChange::None;
    if (count > 0 && index < 0) {
        Add(number);
        return CountChange::Added;
    }
    if (count <= 0 && index >= 0) {
        Remove(number);
        return CountChange::Removed;
    }
    return CountChange::None;
}

int TabBarModel::Count(int number) const {
    const int index = IndexOf(number);
    if (index >= 0)
        return m_tabs[index].count;
    for (const auto& [tab, count] : m_offBarCounts) {
        if (tab == number)
            return count;
    }
    return 0;
}

std::vector<std::string> TabBarModel::LabelLines(int number) const {
    const std::optional<TabInfo> info = KnownTab(number);
    if (!info)
        return {};
    return SplitLines(CountLabel(info->labelText, Count(number)));
}

std::string TabBarModel::Tooltip(int number) {
    return SplitCommandText(LoadBrandText(number)).tooltip;
}

// The controls stay for 3 seconds while the pointer is over the photo and for 7 seconds otherwise.
int ControlsDelayMs(bool pointerOverPhotoView) {
    return pointerOverPhotoView ? 3000 : 7000;
}

bool HideControlsOnTimer(bool cardEditingOrListOpen) {
    return !cardEditingOrListOpen;
}

// Only classifies the address and completes it; opening it is left to the caller. A refused
// address is returned unchanged.
LinkPlan PlanLink(const std::string& address) {
    const bool control = std::any_of(address.begin(), address.end(), [](char c) {
        // Without the cast, the bytes of non-ASCII characters would be negative where char is
        // signed and would count as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    // A leading '-' is refused because a program that receives the address as an argument could
    // take it for an option.
    if (address.empty() || address.front() == '-' || control)
        return {LinkPlan::Way::Refused, address};
    // Seven characters are the length of "mailto:". Only this copy is lowered, by ASCII rules and
    // independent of the locale, so "MAILTO:" is recognised while the address keeps its spelling.
    std::string prefix = address.substr(0, 7);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (prefix == "mailto:")
        return {LinkPlan::Way::Mail, address};
    // With no colon there can be no scheme, so http is put in front.
    if (address.find(':') == std::string::npos)
        return {LinkPlan::Way::Browser, "http://" + address};
    return {LinkPlan::Way::Browser, address};
}

// Returns the value of the first Exec key in the main group. An Exec key with nothing after '='
// gives an empty string, which differs from nullopt for no such key.
std::optional<std::string> DesktopEntryExec(std::string_view text) {
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // Any other group header ends the main group, so the Exec lines of additional actions
            // are not picked up.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.substr(0, 4) != "Exec")
            continue;
        std::string_view rest = line.substr(4);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        // After "Exec" only spaces may stand before '=', which skips longer keys that merely begin
        // with the same four letters.
        if (rest.empty() || rest.front() != '=')
            continue;
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        return std::string(rest);
    }
    return std::nullopt;
}

// The first element of the result is the program and the rest are its arguments; an empty result
// means no usable command. For example, browser "a b" %u becomes three arguments: browser, a b and
// the address. The address is put in after the words were split, so spaces in it never divide it.
std::vector<std::string> BrowserArguments(std::string_view exec, const std::string& address) {
    // First the words, quoting undone; then the field codes, which only stand alone or
    // inside an unquoted word.
    struct Word {
        std::string text;
        bool quoted = false;
    };
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t'))
            ++i;
        if (i >= exec.size())
            break;
        Word word;
        // A quote opens a quoted word only at the start of a word; inside an unquoted word it is
        // an ordinary character.
        if (exec[i] == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                const char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash is removed only before a quote, backtick, dollar sign or another
                // backslash; before anything else it stays in the text.
                if (c == '\\' && i < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i]) != std::string_view::npos)
                    word.text += exec[i++];
                else
                    word.text += c;
            }
            // An unclosed quote rejects the whole command, since the end of that word is unknown.
            if (!closed)
                return {};
        } else {
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
                word.text += exec[i++];
        }
        words.push_back(std::move(word));
    }
    std::vector<std::string> arguments;
    bool addressPlaced = false;
    for (const Word& word : words) {
        if (word.quoted) {
            arguments.push_back(word.text);
            continue;
        }
        const bool fieldCodeAlone = word.text.size() == 2 && word.text[0] == '%';
        std::string expanded;
        bool placedHere = false;
        for (std::size_t k = 0; k < word.text.size(); ++k) {
            const char c = word.text[k];
            // A '%' at the very end of a word has no code after it and is kept as it is.
            if (c != '%' || k + 1 >= word.text.size()) {
                expanded += c;
                continue;
            }
            const char code = word.text[++k];
            if (code == '%') {
                expanded += '%';
            } else if ((code == 'u' || code == 'U' || code == 'f' || code == 'F') &&
                       !addressPlaced) {
                // Works inside a word too: --url=%u becomes --url= followed directly by the
                // address.
                expanded += address;
                addressPlaced = placedHere = true;
            }
            // %i, %c, %k, a second address and the deprecated codes stand for nothing here.
        }
        // A word that is nothing but a code disappears if the code yielded nothing, so %i leaves
        // no empty argument; %% alone still gives a single percent sign.
        const bool keep = !fieldCodeAlone || placedHere || word.text == "%%";
        if (keep && !expanded.empty())
            arguments.push_back(expanded);
    }
    if (arguments.empty())
        return {};
    // A command without a place for the address gets it as its last argument.
    if (!addressPlaced)
        arguments.push_back(address);
    return arguments;
}

// Lists the paths in the order to try them, program folder first, without checking that they
// exist. An empty folder or prefix adds no entry.
std::vector<std::string> QuickStartCandidates(const std::string& programFolder,
                                              const std::string& installPrefix) {
    std::vector<std::string> paths;
    if (!programFolder.empty())
        paths.push_back(WithoutTrailingSlashes(programFolder) + "/QuickStart.htm");
    if (!installPrefix.empty())
        paths.push_back(WithoutTrailingSlashes(installPrefix) + "/share/kestrova/QuickStart.htm");
    return paths;
}

// On removable media the tip is suppressed when the photo folder is the root of the program's own
// medium, whatever dontShowAgain says. The comparison is textual and ignores only trailing
// slashes, so "/media/disk/" equals "/media/disk".
bool ShouldShowAddFolderTip(bool removableMedia, const std::string& currentPhotoFolder,
                            const std::string& programMediumRoot, bool dontShowAgain) {
    if (removableMedia && !programMediumRoot.empty() &&
        WithoutTrailingSlashes(currentPhotoFolder) == WithoutTrailingSlashes(programMediumRoot))
        return false;
    return !dontShowAgain;
}

std::string SupportPageAddress() {
    return ExpandBrandText("https://%6/support/");
}

std::string PrivacyPageAddress() {
    return ExpandBrandText("https://%6/privacy/");
}

// Gives false only when write access to an existing file cannot be gained. If the file's status
// cannot be read, the answer is true and nothing is changed.
bool MakePhotoDeletable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    // Both tests are needed: the owner's write bit can be set while this process still has no
    // write access, for instance on a read-only file system or with another user's file.
    if (error ||
        ((perms & fs::perms::owner_write) != fs::perms::none && ::access(path.c_str(), W_OK) == 0))
        return true;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    // Access is asked again because a successful change of the mode does not prove that this
    // process may write.
    return !error && ::access(path.c_str(), W_OK) == 0;
}

// The result is counted in the list as it was before the removal. With 5 photos, removing 2 gives
// 3 and removing the last one, 4, gives 3; a single photo leaves no neighbour and gives -1.
std::int32_t NeighbourAfterRemoval(std::int32_t index, std::int32_t count) {
    if (index >= 0 && index + 1 < count)
        return index + 1;
    if (index > 0)
        return index - 1;
    return -1;
}

void MoveToDeletedTab(AssetRef& photo) {
    // Has to come first, because the catalog is dereferenced on the next line.
    if (!photo.IsValid())
        return;
    // Stays in scope until the function returns, so it spans all four flag changes. A tossed photo
    // also loses its print, e-mail and copy marks.
    BulkCommit change(*photo.Catalog());
    photo.SetFlag(kFlagTossed, true);
    photo.SetFlag(kFlagToRemotePrint, false);
    photo.SetFlag(kFlagToEmail, false);
    photo.SetFlag(kFlagToCopy, false);
}

} // namespace kestrova

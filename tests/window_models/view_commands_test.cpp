#include "window_models/view_commands.h"

#include "app/string_table.h"
#include "support/test_support.h"
#include "window_models/program_window_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrova {
namespace {

// The bar holds every edit of the view, in the order a user meets them, and the zoom; each
// button's text has a label and a tool tip, and each edit but ZodoRureve (whose tool tip
// is as given) names its key.
TEST(ViewCommandsTest, TheBarHoldsEveryEditWithItsLabelAndToolTip) {
    std::vector<int> commands;
    for (const ViewBarButton& button : ViewBarButtons())
        commands.push_back(button.command);
    EXPECT_EQ(commands,
              (std::vector<int>{kCmdRotateLeft, kCmdRotateRight, kCmdAutoAdjust, kCmdRedEye,
                                kCmdMaskMode, kCmdBlackAndWhite, kCmdSepia, kCmdZoomActual}));
    const std::set<int> toggles = {kCmdRedEye, kCmdMaskMode};
    for (const ViewBarButton& button : ViewBarButtons()) {
        EXPECT_EQ(button.toggles, toggles.count(button.command) == 1) << button.command;
        for (const bool on : {false, true}) {
            ViewCommandState state;
            state.maskMode = on;
            state.zoomed = on;
            const int text = ViewBarText(button.command, state);
            const CommandTexts texts = SplitCommandText(LoadString(text));
            EXPECT_FALSE(texts.label.empty()) << text;
            EXPECT_FALSE(texts.tooltip.empty()) << text;
            if (button.command != kCmdAutoAdjust) {
                EXPECT_NE(texts.tooltip.find("Shortcut key: "), std::string::npos) << text;
            }
        }
    }
    // The switches and the zoom tell their state.
    ViewCommandState on;
    on.maskMode = true;
    on.zoomed = true;
    EXPECT_EQ(SplitCommandText(LoadString(ViewBarText(kCmdMaskMode, on))).label,
              "Cancel Crop Photo");
    EXPECT_EQ(SplitCommandText(LoadString(ViewBarText(kCmdMaskMode, {}))).label,
              "Mask and Crop Photo");
    EXPECT_EQ(ViewBarCommand(kCmdZoomActual, on), kCmdZoomFit);
    EXPECT_EQ(ViewBarCommand(kCmdZoomActual, {}), kCmdZoomActual);
    EXPECT_EQ(SplitCommandText(LoadString(ViewBarText(kCmdZoomActual, {}))).label, "100 %");
}

// Nothing runs without a photo whose picture can be shown; a kind of file that takes no
// pixel edits can still be looked at closely.
TEST(ViewCommandsTest, CommandsRunAsThePhotoAllows) {
    struct Case {
        const char* what;
        ViewCommandState state;
        bool edits;
        bool zoom;
    };
    ViewCommandState shown;
    shown.photo = true;
    shown.picture = true;
    ViewCommandState failed = shown;
    failed.picture = false;
    ViewCommandState noEdits = shown;
    noEdits.edits = PictureEditsOffered(true);
    const Case cases[] = {
        {"no photo", {}, false, false},
        {"a picture that cannot be decoded", failed, false, false},
        {"a photo shown", shown, true, true},
        {"a clip, whose picture takes no edits", noEdits, false, true},
    };
    const int edits[] = {kCmdRotateLeft, kCmdRotateRight,     kCmdAutoAdjust, kCmdRedEye,
                         kCmdMaskMode,   kCmdBlackAndWhite,   kCmdSepia,      kCmdCrop,
                         kCmdRotateMask, kCmdChooseProportion};
    for (const Case& c : cases) {
        for (int command : edits)
            EXPECT_EQ(ViewCommandEnabled(command, c.state), c.edits) << c.what << " " << command;
        EXPECT_EQ(ViewCommandEnabled(kCmdZoomActual, c.state), c.zoom) << c.what;
        EXPECT_EQ(ViewCommandEnabled(kCmdZoomFit, c.state), c.zoom) << c.what;
    }
}

TEST(ViewCommandsTest, EachKeyOfTheViewNamesOneOfItsCommands) {
    std::set<std::string> keys;
    for (const ViewKey& key : ViewCommandKeys()) {
        EXPECT_TRUE(keys.insert(key.key).second) << key.key;
        // None of them is a key the main window takes first.
        EXPECT_FALSE(AcceleratorCommand(key.key).has_value()) << key.key;
        EXPECT_FALSE(PlainKeyCommand(key.key).has_value()) << key.key;
    }
    EXPECT_TRUE(keys.count("Ctrl+1") == 1 && keys.count("Ctrl+0") == 1);
}

// "<kbd>Ctrl</kbd>+<kbd>E</kbd>" for the key "Ctrl+E".
std::string Keys(const std::string& key) {
    std::string html;
    std::size_t from = 0;
    while (true) {
        const std::size_t plus = key.find('+', from);
        html += "<kbd>" + key.substr(from, plus - from) + "</kbd>";
        if (plus == std::string::npos)
            return html;
        html += "+";
        from = plus + 1;
    }
}

// The quick-start page lists every edit of the bar and the zoom by its label, with each key
// that reaches it.
TEST(ViewCommandsTest, TheQuickStartPageListsEveryEditAndItsKeys) {
    std::string page = test::ReadFileBytes(test::SourceDir() / "resources" / "QuickStart.htm");
    for (std::size_t at = page.find("&amp;"); at != std::string::npos; at = page.find("&amp;"))
        page.replace(at, 5, "&");
    std::vector<int> commands = {kCmdZoomFit};
    for (const ViewBarButton& button : ViewBarButtons())
        commands.push_back(button.command);
    for (const int command : commands) {
        const std::string label = SplitCommandText(LoadString(command)).label;
        EXPECT_NE(page.find(label), std::string::npos) << label;
        std::vector<std::string> keys;
        for (const KeyBinding& binding : MainWindowKeyBindings())
            if (binding.command == command)
                keys.push_back(binding.key);
        for (const ViewKey& key : ViewCommandKeys())
            if (key.command == command)
                keys.push_back(key.key);
        EXPECT_FALSE(keys.empty()) << label;
        for (const std::string& key : keys)
            EXPECT_NE(page.find(Keys(key)), std::string::npos) << label << ": " << key;
    }
}

} // namespace
} // namespace kestrova

#pragma once
// MainWindow: the program's one top-level window. It holds the filmstrip, the information
// card with its filter bar ("Versonote"), the tab bar "ViewTab" with the single-photo view
// ("SlideVue") and the photo set tabs, and the Play, full-screen and Help buttons. It
// makes its children through MainWindowParts, so tests and stand-ins can take their
// places; routes every command and key to the child that carries it out; switches tabs
// and between the normal and the full-screen arrangement; runs the slideshow switch, the
// Information dialog, the adding-folders tip, links, the help commands and the update
// check; and receives the command lines of second instances.
//
// Its message filter (an application event filter) sees each event of its own widgets
// first: while the busy flag is set (a copy run or an upload) it drops their keyboard
// input and mouse input other than the wheel; Alt+0 is the key 0; in full screen every
// mouse movement shows the controls; then the accelerators apply. Windows of their own
// (a progress window with its Stop button, a message box) keep their input.
//
// GUI thread only. Creation runs the start-up import and blocks on the catalog.

#include "app/single_instance_guard.h"
#include "catalog/catalog_events.h"
#include "catalog/photo_set.h"
#include "discovery/program_startup.h"
#include "net/update_check.h"
#include "ui/main_window/link_opener.h"
#include "ui/window_parts.h"

#include <QHash>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QPushButton;
class QSocketNotifier;

namespace kestrova {

class MailSender;
class ViewTabBar;

// What a child is made with.
struct PartContext {
    PartsHost& host;
    ProgramSession& session;
    QWidget* parent;
    StripPart* strip;          // nullptr while the filmstrip itself is made
    std::string startupFolder; // the folder the start-up import chose ("" = all folders)
};

struct MainWindowParts {
    std::function<std::unique_ptr<StripPart>(const PartContext&)> strip;
    std::function<std::unique_ptr<CardPart>(const PartContext&)> card;
    std::function<std::unique_ptr<PhotoViewPart>(const PartContext&)> photoView;
    // Made for 340, 333, 5166 and 344, in that order.
    std::function<std::unique_ptr<SetTabPart>(const PartContext&, int tabNumber)> setTab;
};

struct MainWindowOptions {
    UpdateScheduleIntervals updateIntervals;
    std::string updateFileUrl; // "" for the maker's server
    int updateWaitMs = 30000;
    // The new-version dialog; the program's own when nullptr.
    UpdateDialog* updateDialog = nullptr;
    // How links leave the program; the desktop's when empty.
    std::optional<LinkOpener::Ways> linkWays;
    // The pointer's global position; QCursor::pos() when empty.
    std::function<QPoint()> pointerPosition;
    // The search progress window of a later import; none when empty.
    std::function<std::unique_ptr<ImportProgress>(bool showAtOnce)> searchProgress;
    // Command 4999 at the first paint.
    bool tipAtFirstPaint = true;
    // Where the quick-start page is looked for; beside the program and under its prefix
    // when empty.
    std::vector<std::string> quickStartPaths;
};

class MainWindow final : public QWidget,
                         public PartsHost,
                         public StartupMainWindow,
                         private CommandLineReceiver {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 300;
    static constexpr int kButtonBarHeight = 32;

    // Creates the window and its children in the start-up order and runs the start-up
    // import (ProgramSession::RunStartupImport). `guard` (may be nullptr) is watched for
    // the command lines of second instances.
    MainWindow(ProgramSession& session, SingleInstanceGuard* guard, MainWindowParts parts,
               MainWindowOptions options = {});
    ~MainWindow() override;

    // StartupMainWindow
    void PostCommandLine(const std::string& commandLine) override;
    int RunMessageLoop() override;

    // PartsHost
    void CurrentPhotoChanged() override;
    void PlayingChanged(bool playing) override;
    void FiltersChanged(bool showNewestRoll) override;
    void ShowPhotoFile(const std::string& path) override;
    ImportProgress* BeginSearchProgress(bool showAtOnce) override;
    void EndSearchProgress() override;
    void SetBusy(bool busy) override;
    void ToggleInTab(int tabNumber, std::int32_t assetId, bool extend) override;
    void RunCommand(int command) override { Command(command); }
    void MakeCurrent(std::int32_t assetId) override;
    const PhotoSet& StripSet() const override { return m_stripSet; }
    void PictureLoaded(int width, int height) override;
    void ClipEnded() override;
    bool SlideHeld() const override;

    // Carries out a command number, or passes it to the tab shown.
    void Command(int command);
    void ChooseTab(int number);
    void SetFullScreen(bool on);

    int ShownTab() const { return m_shownTab; }
    bool IsFullScreenArrangement() const { return m_fullScreen; }
    bool ControlsHidden() const { return m_controlsHidden; }
    bool IsBusy() const { return m_busy; }
    // Builds the filmstrip's set again soon, keeping the current photo: calls within a
    // moment are gathered into one rebuild, which waits while the window is busy or an
    // import is searching (an import ends with a rebuild of its own, which takes the
    // pending one's place). Photos that join the catalog outside an import (an edit saved
    // as a new file, the watched folders, other programs on a shared catalog) reach the
    // strip through it.
    void RebuildStripSetSoon();
    // A second instance's command line waits for the busy flag to clear.
    bool HandOverWaiting() const { return m_handOverPending; }
    const QTimer& ControlsTimer() const { return m_controlsTimer; }
    // Timer 1: hides the full-screen controls unless the card is being edited.
    void OnControlsTimer();

    ViewTabBar& TabBar() { return *m_tabBar; }
    StripPart& Strip() { return *m_strip; }
    CardPart& Card() { return *m_card; }
    PhotoViewPart& PhotoView() { return *m_view; }
    SetTabPart* SetTab(int number);
    LinkOpener& Links() { return *m_links; }
    QPushButton* PlayButton() const { return m_playButton; }
    QPushButton* FullScreenButton() const { return m_fullScreenButton; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReceiveCommandLine(const CommandLineRequest& request,
                            const std::string& commandLine) override;

    void Arrange();
    // The buttons shown under tab `tab`'s window (nullptr for none).
    QWidget* TabButtonBar(int tab);
    // The smallest window that keeps the card's rows and every tab's buttons apart.
    QSize SmallestSize();
    AssetRef CurrentPhoto();
    void ShowCurrentPhoto();
    void RebuildStripSet(bool showNewestRoll);
    void RefreshSetTab(SetTabPart& tab);
    void RefreshPendingTabs();
    void OnCatalogChange(const CatalogChangeSet& changes);
    void TogglePhotoInTab(int tabNumber);
    void MovePhoto(bool next);
    void DeleteCurrentPhoto();
    void ToggleSlideshow();
    void ShowControls();
    void SetPointerHidden(bool hidden);
    void EditInFocusedField(int command);
    void ShowInformation();
    void ShowAddFolderTip();
    void OpenQuickStart();
    void CheckForUpdateNow();
    void EvaluateAutomaticUpdate(const UpdateInfo& info);
    void AcceptHandOvers();
    bool OpenMailLink(const std::string& url);
    UpdateEnvironment UpdateEnv();
    MessageDialog& Messages();
    bool Contains(const QObject* object) const;
    bool CardHasFocus() const;
    bool CardVisible() const;
    bool FiltersHaveFocus() const;
    QPoint PointerPosition() const;
    void RefreshButtons();

    ProgramSession& m_session;
    SingleInstanceGuard* m_guard;
    MainWindowParts m_factories;
    MainWindowOptions m_options;

    std::unique_ptr<UpdateSchedule> m_updateSchedule;
    std::unique_ptr<UpdateDialog> m_newVersionDialog;
    std::unique_ptr<LinkOpener> m_links;
    std::unique_ptr<MailSender> m_mail;
    std::unique_ptr<ImportProgress> m_searchProgress;

    PhotoSet m_stripSet;
    ViewTabBar* m_tabBar = nullptr;
    std::unique_ptr<StripPart> m_strip;
    std::unique_ptr<CardPart> m_card;
    std::unique_ptr<PhotoViewPart> m_view;
    std::vector<std::unique_ptr<SetTabPart>> m_setTabs;
    QWidget* m_buttonBar = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_fullScreenButton = nullptr;
    QPushButton* m_helpButton = nullptr;

    int m_shownTab = 0;
    bool m_fullScreen = false;
    bool m_controlsHidden = false;
    bool m_pointerHidden = false;
    Qt::WindowStates m_stateBeforeFullScreen = Qt::WindowNoState;
    QTimer m_controlsTimer;
    std::optional<QPoint> m_lastPointer;

    bool m_busy = false;
    bool m_forwardingKey = false; // a key handed on to its widget by the filter
    bool m_photoChangePending = false;
    bool m_handOverPending = false;
    std::optional<UpdateInfo> m_pendingUpdate;
    bool m_painted = false;
    std::string m_request;
    QSocketNotifier* m_handOvers = nullptr;

    CatalogSubscription m_subscription;
    std::set<int> m_tabsToRefresh;
    bool m_tabRefreshPosted = false;
    QTimer m_stripRefresh;    // RebuildStripSetSoon's gathering
    bool m_searching = false; // between BeginSearchProgress and EndSearchProgress

    QHash<int, int> m_accelerators;
    QHash<int, int> m_plainKeys;
    QHash<int, bool> m_cardOnlyKeys;
};

} // namespace kestrova

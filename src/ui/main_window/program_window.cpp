/*
 * Builds the main window from the given factories and routes keys, commands, catalogue changes and
 * handed-over command lines between the strip, card, photo view and set tabs. Keys reach
 * eventFilter first and keyPressEvent only if nothing took them; most end in Command, which acts
 * itself or passes the command to the shown page. Catalogue changes are gathered: new photos start
 * a short timer before the strip's set is rebuilt, and set tabs are refreshed by one queued call.
 * While m_busy is set, listed input is dropped, and photo changes and hand-overs wait until
 * SetBusy(false) delivers them.
 */
#include "ui/main_window/program_window.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "output/mail_sender.h"
#include "ui/dialogs/new_version_dialog.h"
#include "ui/label_text.h"
#include "ui/main_window/guarded_application.h"
#include "ui/main_window/view_tab_bar.h"
#include "ui/wait_cursor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

namespace kestrova {
namespace {

// How long changes are gathered before the strip's set is built again.
constexpr int kStripRefreshMs = 250;

// A key as the tables know it: the keypad does not count, and Shift+Tab is Tab with Shift
// (Qt reports it as Backtab).
int KeyOf(const QKeyEvent& event) {
    // Qt marks keypad keys with KeypadModifier; left in, a keypad digit would not match the table
    // entry of the same digit.
    Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    int key = event.key();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key)).toCombined();
}

// Lists input events only. Paint, resize and timer events are not dropped, so the window can still
// redraw during a long run.
bool IsDroppedWhileBusy(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

// The order of the steps matters. The start-up import runs before the first photo set is built, so
// that set already holds its photos, and before the catalogue subscription, so its changes do not
// arrive here as events. The event filter goes in near the end because it uses the card and the
// strip.
MainWindow::MainWindow(ProgramSession& session, SingleInstanceGuard* guard, MainWindowParts parts,
                       MainWindowOptions options)
    : m_session(session), m_guard(guard), m_factories(std::move(parts)),
      m_options(std::move(options)) {
    setObjectName("MainWindow");
    setWindowTitle(Text(ExpandBrandText("%1")));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    // Link ways given in the options replace the desktop ones entirely; otherwise mail links come
    // back to OpenMailLink.
    m_links = std::make_unique<LinkOpener>(
        m_options.linkWays ? *m_options.linkWays
                           : LinkOpener::DesktopWays(
                                 [this](const std::string& url) { return OpenMailLink(url); }));
    m_newVersionDialog = std::make_unique<NewVersionDialog>(this);

    // Timer 2: the automatic update check.
    m_updateSchedule = std::make_unique<UpdateSchedule>(
        [this](const UpdateInfo& info) { EvaluateAutomaticUpdate(info); }, m_options.updateFileUrl,
        m_options.updateIntervals);
    m_updateSchedule->Start();

    const std::string startupFolder = m_session.RunStartupImport();
    PhotoCatalog& catalog = m_session.Catalog();
    m_stripSet = PhotoSet(&catalog, kSetAvailable);

    // The strip is made first, with a null strip in its own context. The second context carries it
    // to the card, the view and the set tabs.
    m_strip = m_factories.strip(PartContext{*this, session, this, nullptr, startupFolder});
    const PartContext context{*this, session, this, m_strip.get(), startupFolder};
    m_card = m_factories.card(context);
    m_view = m_factories.photoView(context);
    m_tabBar = new ViewTabBar(this);
    m_tabBar->SetPage(kTabView, m_view->Widget());
    m_tabBar->AddTab(kTabView);
    // All four set tabs are created, with hidden pages, whether or not they show in the bar.
    // SetTab() can therefore find each of them later, for example to toggle a photo into one that
    // is not shown yet.
    for (int number : {kTabPrint, kTabEmail, kTabCopy, kTabDeleted}) {
        m_setTabs.push_back(m_factories.setTab(context, number));
        QWidget* page = m_setTabs.back()->Widget();
        m_tabBar->SetPage(number, page);
        page->hide();
        if (KnownTab(number)->alwaysShown)
            m_tabBar->AddTab(number);
    }
    m_shownTab = kTabView;
    m_tabBar->SetChosen(kTabView);
    connect(m_tabBar, &ViewTabBar::TabClicked, this, [this](int number) { ChooseTab(number); });

    // Same sequence as in RebuildStripSet: the filters must be applied before Rebuild() for the
    // strip to get a filtered set.
    m_card->Filters().ApplyTo(m_stripSet);
    m_stripSet.Rebuild();
    m_strip->SetPhotoSet(m_stripSet, false);
    for (auto& tab : m_setTabs)
        RefreshSetTab(*tab);

    m_buttonBar = new QWidget(this);
    m_buttonBar->setObjectName("ButtonBar");
    const auto makeButton = [this](int command, const QString& label) {
        auto* button = new QPushButton(label, m_buttonBar);
        // Without focus the buttons leave the keyboard where it was, so a click does not take the
        // focus out of a text field.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, command] { Command(command); });
        return button;
    };
    m_playButton = makeButton(kCmdSlideshow, LabelText(LoadBrandText(306)));
    m_playButton->setObjectName("PlayButton");
    m_fullScreenButton = makeButton(kCmdFullScreen, LabelText(LoadBrandText(309)));
    m_fullScreenButton->setObjectName("FullScreenButton");
    const CommandTexts help = SplitCommandText(LoadBrandText(kCmdHelpButton));
    m_helpButton = makeButton(kCmdHelpButton, LabelText(help.label));
    m_helpButton->setObjectName("HelpButton");
    m_helpButton->setToolTip(Text(help.tooltip));

    // Sorts the bindings into two tables: accelerators are looked up in eventFilter, before the
    // focused widget sees the key, plain keys in keyPressEvent, after it. A key text Qt cannot
    // read is skipped, and only the first chord of a sequence counts. If two bindings in one table
    // share a key, the later one replaces the earlier.
    for (const KeyBinding& binding : MainWindowKeyBindings()) {
        const QKeySequence sequence = QKeySequence::fromString(Text(binding.key));
        if (sequence.isEmpty())
            continue;
        const int key = sequence[0].toCombined();
        (binding.accelerator ? m_accelerators : m_plainKeys).insert(key, binding.command);
        if (binding.cardOnly)
            m_cardOnlyKeys.insert(key, true);
    }

    m_controlsTimer.setSingleShot(false);
    connect(&m_controlsTimer, &QTimer::timeout, this, [this] { OnControlsTimer(); });
    // The pointer is hidden only while the application is active. On coming back it is hidden
    // again if full screen still has its controls away.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            SetPointerHidden(m_fullScreen && m_controlsHidden);
        else
            SetPointerHidden(false);
    });

    m_subscription = catalog.Events().Subscribe(
        [this](const CatalogChangeSet& changes) { OnCatalogChange(changes); });
    m_stripRefresh.setSingleShot(true);
    m_stripRefresh.setInterval(kStripRefreshMs);
    // While the window is busy or a search runs, the timer starts itself again instead of
    // rebuilding. With a change at 0 ms and a run that ends at 900 ms, it fires at 250, 500, 750
    // and 1000 ms, and only the last one rebuilds.
    connect(&m_stripRefresh, &QTimer::timeout, this, [this] {
        if (m_busy || m_searching)
            m_stripRefresh.start();
        else
            RebuildStripSet(false);
    });

    // Only the first instance listens for command lines of later starts; a negative descriptor
    // means there is nothing to watch.
    if (m_guard != nullptr && m_guard->IsFirstInstance() && m_guard->ListeningFd() >= 0) {
        m_handOvers = new QSocketNotifier(m_guard->ListeningFd(), QSocketNotifier::Read, this);
        connect(m_handOvers, &QSocketNotifier::activated, this, [this] { AcceptHandOvers(); });
    }
    // Installed on the application, the filter sees the events of every object in the GUI thread,
    // which is why eventFilter begins with Contains().
    qApp->installEventFilter(this);
    setMinimumSize(SmallestSize());
    resize(1024, 720);
    Arrange();
}

// Cuts the ways back into the window first: event filter, subscription and timers. The parts are
// then released while the window's members still exist, before the QWidget destructor would delete
// child widgets. The strip goes last because the other parts were created with a pointer to it.
MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    m_subscription.Cancel();
    m_stripRefresh.stop();
    m_controlsTimer.stop();
    SetPointerHidden(false);
    m_updateSchedule.reset();
    m_setTabs.clear();
    m_view.reset();
    m_card.reset();
    m_strip.reset();
}

// --- Start-up and the message loop

void MainWindow::PostCommandLine(const std::string& commandLine) {
    const CommandLineRequest request = ParseCommandLine(commandLine);
    if (request.kind == CommandLineKind::None)
        return;
    m_request = request.text;
    // Queued, so the import starts from the event loop and not inside the caller. The text is
    // copied into the lambda because the request is gone by then.
    QMetaObject::invokeMethod(
        this, [this, text = request.text] { m_card->Filters().ImportRequest(text); },
        Qt::QueuedConnection);
}

int MainWindow::RunMessageLoop() {
    const int code = QApplication::exec();
    // Exceptions must not travel through Qt's event loop, so rethrowing waits until exec() has
    // returned. Under another application class the cast gives null and just the exit code is
    // returned.
    if (auto* application = dynamic_cast<GuardedApplication*>(qApp))
        application->RethrowError();
    return code;
}

void MainWindow::ReceiveCommandLine(const CommandLineRequest&, const std::string& commandLine) {
    WriteLog("Command line handed over: %s\n", commandLine.c_str());
    if (isMinimized())
        showMaximized();
    raise();
    activateWindow();
    PostCommandLine(commandLine);
}

void MainWindow::AcceptHandOvers() {
    if (m_guard == nullptr)
        return;
    if (m_busy) {
        // The notifier is switched off because the waiting connection keeps the socket readable,
        // and it would fire again on every turn of the loop. SetBusy(false) switches it on and
        // accepts what waits.
        m_handOverPending = true;
        if (m_handOvers != nullptr)
            m_handOvers->setEnabled(false);
        return;
    }
    m_guard->AcceptPending(*this);
}

// --- What the children tell

void MainWindow::CurrentPhotoChanged() {
    if (m_busy) {
        // A flag is enough, however often the photo changes: SetBusy(false) asks the strip for the
        // photo that is current by then.
        m_photoChangePending = true;
        return;
    }
    ShowCurrentPhoto();
}

void MainWindow::PlayingChanged(bool playing) {
    m_playButton->setText(LabelText(LoadBrandText(playing ? 307 : 306)));
    m_view->SetSlideshow(playing);
}

// Moves on only in a running slideshow; a clip that ends outside one leaves the strip where it is.
void MainWindow::ClipEnded() {
    if (m_strip->IsPlaying())
        m_strip->AdvanceSlide();
}

bool MainWindow::SlideHeld() const {
    return m_shownTab == kTabView && m_view->HoldsSlide();
}

void MainWindow::FiltersChanged(bool showNewestRoll) {
    RebuildStripSet(showNewestRoll);
}

// A path the catalogue does not know changes neither the photo nor the tab.
void MainWindow::ShowPhotoFile(const std::string& path) {
    const AssetRef photo = m_session.Catalog().FindAssetByPath(path);
    if (!photo.IsValid())
        return;
    MakeCurrent(photo.AssetID());
    ChooseTab(kTabView);
}

// m_searching is set even when no progress window can be made, since it also holds back the
// gathered strip rebuild. The returned pointer may be null; the window owns it, and it is valid
// until EndSearchProgress().
ImportProgress* MainWindow::BeginSearchProgress(bool showAtOnce) {
    m_searching = true;
    m_searchProgress = m_options.searchProgress ? m_options.searchProgress(showAtOnce) : nullptr;
    return m_searchProgress.get();
}

void MainWindow::EndSearchProgress() {
    m_searching = false;
    m_searchProgress.reset();
}

// m_busy must be cleared before the waiting work is delivered, or CurrentPhotoChanged and
// AcceptHandOvers would only put it off again. Each pending mark is cleared before its call, so
// that a call which makes the window busy again can leave a new mark.
void MainWindow::SetBusy(bool busy) {
    m_busy = busy;
    if (busy)
        return;
    if (m_photoChangePending) {
        m_photoChangePending = false;
        ShowCurrentPhoto();
    }
    if (m_handOverPending) {
        m_handOverPending = false;
        if (m_handOvers != nullptr)
            m_handOvers->setEnabled(true);
        AcceptHandOvers();
    }
    if (m_pendingUpdate) {
        // Copied out before the reset, because the reset destroys the stored value.
        const UpdateInfo info = *m_pendingUpdate;
        m_pendingUpdate.reset();
        EvaluateAutomaticUpdate(info);
    }
}

AssetRef MainWindow::CurrentPhoto() {
    // The strip reports a negative id when it has no current photo; the caller then gets an
    // invalid AssetRef and must test IsValid().
    const std::int32_t id = m_strip->CurrentAssetId();
    return id < 0 ? AssetRef() : m_session.Catalog().FindAssetByID(id);
}

void MainWindow::ShowCurrentPhoto() {
    const AssetRef photo = CurrentPhoto();
    m_card->ShowPhoto(photo);
    m_view->ShowPhoto(photo);
    // With no photo left to show, full screen is ended.
    if (!photo.IsValid() && m_fullScreen)
        SetFullScreen(false);
}

// A running timer is not restarted, so a steady stream of changes cannot put the rebuild off for
// ever. Changes at 0, 100 and 200 ms lead to one rebuild at 250 ms.
void MainWindow::RebuildStripSetSoon() {
    if (!m_stripRefresh.isActive())
        m_stripRefresh.start();
}

void MainWindow::RebuildStripSet(bool showNewestRoll) {
    // This rebuild holds every change a pending one was waiting for.
    m_stripRefresh.stop();
    WaitCursor wait;
    // Starts from a new set, so a photo that MakeCurrent added as an extra is not carried over.
    m_stripSet = PhotoSet(&m_session.Catalog(), kSetAvailable);
    m_card->Filters().ApplyTo(m_stripSet);
    m_stripSet.Rebuild();
    m_strip->SetPhotoSet(m_stripSet, showNewestRoll);
}

SetTabPart* MainWindow::SetTab(int number) {
    for (auto& tab : m_setTabs) {
        if (tab->TabNumber() == number)
            return tab.get();
    }
    return nullptr;
}

void MainWindow::RefreshSetTab(SetTabPart& tab) {
    tab.Refresh();
    const int number = tab.TabNumber();
    // When the bar drops the tab, its page must go too; if it was the shown one, the window falls
    // back to the single-photo view.
    if (m_tabBar->SetCount(number, tab.Count()) == TabBarModel::CountChange::Removed) {
        tab.Widget()->hide();
        if (m_shownTab == number)
            ChooseTab(kTabView);
    }
}

// Only notes what has to be read again. A flag change concerns the one tab TabOfFlag names, with 0
// for none, while added, removed or missing photos can concern all four. As the tab numbers go
// into a set, thirty changes of one flag still cost one refresh.
void MainWindow::OnCatalogChange(const CatalogChangeSet& changes) {
    for (const CatalogEvent& change : changes) {
        switch (change.kind) {
        case CatalogEventKind::FlagChanged:
            if (const int tab = TabOfFlag(change.detail); tab != 0)
                m_tabsToRefresh.insert(tab);
            break;
        case CatalogEventKind::PhotosAdded:
            // The strip places new photos by its filters and order: its set is built again.
            RebuildStripSetSoon();
            [[fallthrough]];
        case CatalogEventKind::PhotosRemoved:
        case CatalogEventKind::MissingChanged:
            for (int tab : {kTabPrint, kTabEmail, kTabCopy, kTabDeleted})
                m_tabsToRefresh.insert(tab);
            break;
        default:
            break;
        }
    }
    // The writer may be a tab in the middle of its own change: the tabs are read again
    // once it is done.
    if (!m_tabsToRefresh.empty() && !m_tabRefreshPosted) {
        // One queued call covers all changes that arrive before it runs; the mark keeps a second
        // from being posted.
        m_tabRefreshPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { RefreshPendingTabs(); }, Qt::QueuedConnection);
    }
}

void MainWindow::RefreshPendingTabs() {
    // The mark is cleared and the numbers are moved out before any tab is refreshed. A change
    // raised during a refresh then posts a new call and does not alter the set being walked. The
    // explicit clear() is needed because a moved-from set has no guaranteed content.
    m_tabRefreshPosted = false;
    const std::set<int> tabs = std::move(m_tabsToRefresh);
    m_tabsToRefresh.clear();
    for (int number : tabs) {
        if (SetTabPart* tab = SetTab(number))
            RefreshSetTab(*tab);
    }
}

// --- Commands

void MainWindow::Command(int command) {
    // Tested before any dispatch, so a command that changes a read-only catalogue stops here with
    // the reason shown.
    if (CommandChangesCatalog(command) && !m_session.Catalog().MayChange()) {
        Messages().Show(m_session.Catalog().ReadOnlyReason(), false);
        return;
    }
    if (command >= kCmdFieldFirst && command <= kCmdFieldLast) {
        m_card->FocusField(command);
        return;
    }
    // The distance from kCmdRatingNone is the rating: that command itself gives 0, the next id 1.
    // This needs the rating ids to stay consecutive.
    if (command >= kCmdRatingNone && command <= kCmdRatingFour) {
        if (CurrentPhoto().IsValid())
            m_card->SetRating(command - kCmdRatingNone);
        return;
    }
    switch (command) {
    case kCmdFocusMain:
        m_card->FinishEditing();
        setFocus();
        break;
    case kCmdEscape:
        // Each press of Escape undoes one layer: an open list in the card, else one in the filter
        // bar, then an unfinished edit, then full screen. The first that applies ends the case.
        if (m_card->CloseOpenList() || m_card->Filters().CloseOpenList())
            break;
        if (m_card->CancelEditing()) {
            setFocus();
            break;
        }
        if (m_fullScreen)
            SetFullScreen(false);
        break;
    case kCmdTogglePrint:
        TogglePhotoInTab(kTabPrint);
        break;
    case kCmdToggleEmail:
        TogglePhotoInTab(kTabEmail);
        break;
    case kCmdToggleCopy:
        TogglePhotoInTab(kTabCopy);
        break;
    case kCmdHelpButton:
    case kCmdInformation:
        ShowInformation();
        break;
    case kCmdPrevious:
    case kCmdNext:
        MovePhoto(command == kCmdNext);
        break;
    case kCmdFirst:
        m_strip->First();
        break;
    case kCmdLast:
        m_strip->Last();
        break;
    case kCmdPreviousGroup:
        m_strip->PreviousGroup();
        break;
    case kCmdNextGroup:
        m_strip->NextGroup();
        break;
    // The braces give WaitCursor its own scope; without them the later case labels would jump past
    // its initialisation, which C++ does not allow.
    case kCmdPageBack: {
        WaitCursor wait;
        m_strip->PageBack();
        break;
    }
    case kCmdPageOn: {
        WaitCursor wait;
        m_strip->PageOn();
        break;
    }
    case kCmdDelete:
        DeleteCurrentPhoto();
        break;
    case kCmdSlideshow:
        ToggleSlideshow();
        break;
    case kCmdFullScreen:
        SetFullScreen(!m_fullScreen);
        break;
    case kCmdNextField:
    case kCmdPreviousField:
        if (m_fullScreen)
            break;
        m_card->CloseOpenList();
        m_card->FocusNextField(command == kCmdPreviousField);
        break;
    case kCmdEditTitle:
        if (m_fullScreen)
            ShowControls();
        m_card->EditTitle();
        break;
    case kCmdClose:
        close();
        break;
    case kCmdRotateRight:
    case kCmdRotateLeft:
    case kCmdUndo:
        m_view->Command(command);
        break;
    case kCmdAutoAdjust: {
        WaitCursor wait;
        m_view->Command(command);
        break;
    }
    case kCmdCopy:
    case kCmdCut:
    case kCmdPaste:
        EditInFocusedField(command);
        break;
    case kCmdNextTab:
        ChooseTab(m_tabBar->Model().NextTab(m_shownTab));
        break;
    case kCmdQuickStart:
        OpenQuickStart();
        break;
    case kCmdSupportPage:
        if (!m_links->OpenLink(SupportPageAddress(), true))
            Messages().Show(LoadBrandText(21441), false);
        break;
    case kCmdCheckUpdate:
        CheckForUpdateNow();
        break;
    case kCmdAddFolderTip:
        ShowAddFolderTip();
        break;
    case kCmdViewPhoto:
        ChooseTab(kTabView);
        break;
    // Everything not handled above belongs to the page on show: the photo view, or the set tab
    // with that number.
    default:
        if (m_shownTab == kTabView)
            m_view->Command(command);
        else if (SetTabPart* tab = SetTab(m_shownTab))
            tab->Command(command);
        break;
    }
}

void MainWindow::TogglePhotoInTab(int tabNumber) {
    // Reads Shift as it is now, for toggles that come as a command. eventFilter passes its own
    // Shift state straight to ToggleInTab.
    const bool extend = (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
    ToggleInTab(tabNumber, m_strip->CurrentAssetId(), extend);
}

void MainWindow::ToggleInTab(int tabNumber, std::int32_t assetId, bool extend) {
    if (assetId < 0)
        return;
    if (SetTabPart* tab = SetTab(tabNumber))
        tab->Toggle(assetId, extend);
}

void MainWindow::MakeCurrent(std::int32_t assetId) {
    // A photo the filters leave out has no index in the set. It is added as an extra and the set
    // handed to the strip again, so that the jump below has a target.
    if (m_stripSet.IndexOf(assetId) < 0) {
        m_stripSet.SetExtra(assetId);
        m_strip->SetPhotoSet(m_stripSet, false);
    }
    m_strip->JumpToAssetId(assetId);
}

void MainWindow::PictureLoaded(int width, int height) {
    m_card->SetPictureSize(width, height);
}

void MainWindow::MovePhoto(bool next) {
    // With no photo or just one there is nowhere to move, so a running slideshow is stopped
    // instead.
    if (m_strip->Count() <= 1) {
        m_strip->StopPlay();
        return;
    }
    if (next)
        m_strip->Next(m_fullScreen);
    else
        m_strip->Previous(m_fullScreen);
}

void MainWindow::DeleteCurrentPhoto() {
    if (m_shownTab != kTabView)
        return;
    AssetRef photo = CurrentPhoto();
    if (!photo.IsValid())
        return;
    // Asked before anything is changed: on refusal the photo stays in the strip and in its place.
    if (!MakePhotoDeletable(photo.FullPath())) {
        Messages().Show(LoadBrandText(600), false);
        return;
    }
    WaitCursor wait;
    m_strip->StopPlay();
    // The neighbour must be found while the photo is still in the set, and is kept by id because
    // the rebuild at the end can shift the indexes. -1 stands for no neighbour, and then no jump
    // is made.
    const std::int32_t at =
        NeighbourAfterRemoval(m_stripSet.IndexOf(photo.AssetID()), m_stripSet.Count());
    const std::int32_t neighbour = at >= 0 ? m_stripSet.AssetIdAt(at) : -1;
    MoveToDeletedTab(photo);
    // The strip moves past the photo before it leaves the strip's set.
    if (neighbour >= 0)
        m_strip->JumpToAssetId(neighbour);
    RebuildStripSet(false);
}

void MainWindow::ToggleSlideshow() {
    if (m_shownTab != kTabView)
        ChooseTab(kTabView);
    if (m_strip->IsPlaying())
        m_strip->StopPlay();
    else
        m_strip->Play();
}

void MainWindow::ChooseTab(int number) {
    if (!m_tabBar->Model().Has(number))
        return;
    // Set even if the tab is already on show, so the bar's mark always agrees with the page; only
    // the page change below is skipped.
    m_tabBar->SetChosen(number);
    if (number == m_shownTab)
        return;
    // Full screen belongs to the single-photo view and is left while that tab still counts as the
    // shown one.
    if (m_fullScreen && number != kTabView)
        SetFullScreen(false);
    // An edit in the photo view is ended before its page is hidden.
    if (m_shownTab == kTabView)
        m_view->EndEditing();
    if (QWidget* old = m_tabBar->Page(m_shownTab))
        old->hide();
    if (QWidget* buttons = TabButtonBar(m_shownTab))
        buttons->hide();
    // The old page and its buttons are looked up through m_shownTab above, so it may change only
    // after they are hidden. Arrange() and RefreshButtons() then work with the new tab.
    m_shownTab = number;
    if (QWidget* page = m_tabBar->Page(number))
        page->show();
    Arrange();
    RefreshButtons();
}

void MainWindow::RefreshButtons() {
    m_playButton->setText(LabelText(LoadBrandText(m_strip->IsPlaying() ? 307 : 306)));
    m_fullScreenButton->setText(LabelText(LoadBrandText(m_fullScreen ? 308 : 309)));
}

void MainWindow::EditInFocusedField(int command) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !Contains(focus))
        return;
    // In an editable combo box the text lives in its inner line edit, so the command goes there. A
    // combo box without one matches none of the casts below and nothing happens.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo != nullptr && combo->lineEdit())
        focus = combo->lineEdit();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        command == kCmdCopy ? line->copy() : command == kCmdCut ? line->cut() : line->paste();
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        command == kCmdCopy ? text->copy() : command == kCmdCut ? text->cut() : text->paste();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        command == kCmdCopy ? plain->copy() : command == kCmdCut ? plain->cut() : plain->paste();
    }
}

// --- Input

bool MainWindow::Contains(const QObject* object) const {
    // The type test makes the static_cast valid. isAncestorOf() is false for widgets in another
    // window, so keys and clicks in a dialog are not taken for this window's.
    if (object == nullptr || !object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    return widget == this || isAncestorOf(widget);
}

// True for the card and everything inside it. keyPressEvent then leaves plain keys alone, so that
// typing in a field does not set off commands.
bool MainWindow::CardHasFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* card = m_card->Widget();
    return focus != nullptr && (focus == card || card->isAncestorOf(focus));
}

bool MainWindow::FiltersHaveFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* filters = m_card->Filters().Widget();
    return focus != nullptr && (focus == filters || filters->isAncestorOf(focus));
}

bool MainWindow::CardVisible() const {
    return m_card->Widget()->isVisible();
}

// Returning true swallows the event, so the order of the tests is their priority: busy first, then
// Alt+0, full-screen mouse handling and the accelerators. Mouse moves are only observed and still
// reach their widget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!Contains(watched))
        return false;
    const QEvent::Type type = event->type();
    if (m_busy && IsDroppedWhileBusy(type))
        return true;
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt+0 is swallowed even when the card is hidden; it just sets no rating then.
        if (key->key() == Qt::Key_0 && (key->modifiers() & Qt::AltModifier)) {
            if (CardVisible())
                Command(kCmdRatingNone);
            return true;
        }
    }
    if (m_fullScreen && type == QEvent::MouseMove) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // A move event at the same global position is not a real movement. Without this test,
        // controls appearing under a resting pointer could bring themselves back.
        if (!m_lastPointer || *m_lastPointer != global) {
            m_lastPointer = global;
            ShowControls();
        }
    }
    if (m_fullScreen && type == QEvent::MouseButtonDblClick) {
        SetFullScreen(false);
        return true;
    }
    // A key sent on from here passes through this filter a second time. m_forwardingKey keeps that
    // pass away from the accelerators, which would otherwise send it again without end.
    if (type == QEvent::KeyPress && !m_forwardingKey) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto found = m_accelerators.constFind(KeyOf(*key));
        if (found != m_accelerators.constEnd()) {
            // Enter in the filter bar confirms its text (a search) before the focus comes
            // back to the window.
            if (found.value() == kCmdFocusMain && FiltersHaveFocus()) {
                m_forwardingKey = true;
                QCoreApplication::sendEvent(watched, key);
                m_forwardingKey = false;
            }
            Command(found.value());
            return true;
        }
        // Shift with a tab's key (Shift+Ctrl+P) toggles with the Shift range.
        if (key->modifiers() & Qt::ShiftModifier) {
            // Reached only when the full combination has no accelerator of its own. For
            // Shift+Ctrl+P the lookup is repeated with Ctrl+P; if that is kCmdTogglePrint, tab
            // becomes kTabPrint and the toggle runs with extend set. Other commands give 0 and the
            // key goes on to its widget.
            const QKeyEvent unshifted(QEvent::KeyPress, key->key(),
                                      key->modifiers() & ~Qt::ShiftModifier);
            const auto toggle = m_accelerators.constFind(KeyOf(unshifted));
            const int tab = toggle == m_accelerators.constEnd() ? 0
                            : toggle.value() == kCmdTogglePrint ? kTabPrint
                            : toggle.value() == kCmdToggleEmail ? kTabEmail
                            : toggle.value() == kCmdToggleCopy  ? kTabCopy
                                                                : 0;
            if (tab != 0) {
                ToggleInTab(tab, m_strip->CurrentAssetId(), true);
                return true;
            }
        }
    }
    return false;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int key = KeyOf(*event);
    const auto found = m_plainKeys.constFind(key);
    // The key goes to QWidget, which ignores it by default, if it is not in the table, if the card
    // is being used, or if it needs a visible card and there is none.
    if (found == m_plainKeys.constEnd() || CardHasFocus() ||
        (m_cardOnlyKeys.contains(key) && !CardVisible())) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Space in a running slideshow stops it before a clip gets the key. Both Space cases depend on
    // Space being in the plain key table, as other keys have already left above.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        m_strip->IsPlaying()) {
        m_strip->StopPlay();
        return;
    }
    // On a clip in the single-photo view Space plays and pauses it; the arrows still move.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        m_shownTab == kTabView && m_view->TogglePlayback())
        return;
    Command(found.value());
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // Where a start's time ends for the user: the start-up benchmark waits for it.
        WriteLog("Main window painted.\n");
        // Queued, so the tip does not open in the middle of painting. m_painted makes this happen
        // once per window.
        if (m_options.tipAtFirstPaint)
            QMetaObject::invokeMethod(
                this, [this] { Command(kCmdAddFolderTip); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is refused during a run, since the work still uses the window and its parts.
    if (m_busy) {
        event->ignore();
        return;
    }
    m_strip->StopPlay();
    // Editing in the view is ended while the parts are still alive. exit(0) then ends the event
    // loop, so RunMessageLoop() returns 0 unless an error is rethrown.
    m_view->EndEditing();
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::resizeEvent(QResizeEvent*) {
    Arrange();
}

} // namespace kestrova

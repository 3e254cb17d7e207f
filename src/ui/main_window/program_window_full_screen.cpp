// MainWindow: full screen, its controls shown on a timer, and the arrangement of the children.

#include "ui/main_window/program_window.h"

#include "app/brand_text.h"
#include "ui/main_window/view_tab_bar.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>

namespace kestrova {

void MainWindow::SetFullScreen(bool on) {
    if (on == m_fullScreen)
        return;
    if (on) {
        if (!CurrentPhoto().IsValid())
            return;
        ChooseTab(kTabView);
        m_stateBeforeFullScreen = windowState() & ~Qt::WindowFullScreen;
        m_fullScreen = true;
        m_controlsHidden = false;
        m_tabBar->SetTabsVisible(false);
        showFullScreen();
        RefreshButtons();
        ShowControls();
        return;
    }
    m_controlsTimer.stop();
    SetPointerHidden(false);
    m_fullScreen = false;
    m_controlsHidden = false;
    m_tabBar->SetTabsVisible(true);
    setWindowState(m_stateBeforeFullScreen);
    RefreshButtons();
    Arrange();
}

QPoint MainWindow::PointerPosition() const {
    return m_options.pointerPosition ? m_options.pointerPosition() : QCursor::pos();
}

void MainWindow::ShowControls() {
    if (!m_fullScreen)
        return;
    m_controlsHidden = false;
    SetPointerHidden(false);
    Arrange();
    QWidget* view = m_view->Widget();
    const bool overView =
        view->isVisible() && view->rect().contains(view->mapFromGlobal(PointerPosition()));
    m_controlsTimer.start(ControlsDelayMs(overView));
}

void MainWindow::OnControlsTimer() {
    if (!m_fullScreen) {
        m_controlsTimer.stop();
        return;
    }
    // While the card is being edited the controls stay, and the timer asks again later.
    if (!HideControlsOnTimer(m_card->IsEditingOrListOpen() || m_card->Filters().IsListOpen()))
        return;
    m_controlsTimer.stop();
    m_controlsHidden = true;
    Arrange();
    SetPointerHidden(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void MainWindow::SetPointerHidden(bool hidden) {
    if (hidden == m_pointerHidden)
        return;
    m_pointerHidden = hidden;
    if (hidden)
        QApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::Arrange() {
    if (m_buttonBar == nullptr)
        return; // still being made
    m_view->SetFullScreen(m_fullScreen);
    m_view->SetControlsVisible(!(m_fullScreen && m_controlsHidden));
    const int width = this->width();
    const int height = this->height();
    QWidget* strip = m_strip->Widget();
    QWidget* card = m_card->Widget();
    const bool controls = !m_fullScreen || !m_controlsHidden;
    strip->setVisible(controls);
    card->setVisible(controls);
    m_buttonBar->setVisible(controls);
    QWidget* tabButtons = TabButtonBar(m_shownTab);
    if (!controls) {
        if (tabButtons != nullptr)
            tabButtons->hide();
        m_tabBar->setGeometry(0, 0, width, height);
        return;
    }
    const int stripHeight = std::max(strip->minimumHeight(), strip->sizeHint().height());
    const int top = std::max(0, height - stripHeight);
    card->setGeometry(0, 0, kCardWidth, std::max(0, top - kButtonBarHeight));
    m_buttonBar->setGeometry(0, std::max(0, top - kButtonBarHeight), kCardWidth, kButtonBarHeight);
    // Each button as wide as its longest label needs; the Play and full-screen buttons
    // change their labels, so they are measured with both.
    const auto needed = [](QPushButton* button, int first, int second) {
        const QFontMetrics metrics(button->font());
        return std::max(metrics.horizontalAdvance(QString::fromStdString(LoadBrandText(first))),
                        metrics.horizontalAdvance(QString::fromStdString(LoadBrandText(second)))) +
               24;
    };
    const int widths[] = {needed(m_playButton, 306, 307), needed(m_fullScreenButton, 308, 309),
                          m_helpButton->sizeHint().width()};
    int x = 4;
    int i = 0;
    for (QPushButton* button : {m_playButton, m_fullScreenButton, m_helpButton}) {
        button->setGeometry(x, 3, widths[i], kButtonBarHeight - 6);
        x += widths[i++] + 4;
    }
    // The shown tab's buttons go under its window, across the tab area (the single-photo
    // tab's too, in full screen with the other controls).
    int tabHeight = top;
    if (tabButtons != nullptr) {
        tabHeight = std::max(0, top - kButtonBarHeight);
        tabButtons->setGeometry(kCardWidth, tabHeight, std::max(0, width - kCardWidth),
                                kButtonBarHeight);
        tabButtons->show();
        tabButtons->raise();
    }
    m_tabBar->setGeometry(kCardWidth, 0, std::max(0, width - kCardWidth), tabHeight);
    strip->setGeometry(0, top, width, stripHeight);
}

QWidget* MainWindow::TabButtonBar(int tab) {
    if (tab == kTabView)
        return m_view->ButtonBar();
    SetTabPart* setTab = SetTab(tab);
    return setTab != nullptr ? setTab->ButtonBar() : nullptr;
}

QSize MainWindow::SmallestSize() {
    // The card's rows at their smallest, and every tab's buttons in a row beside the card:
    // below that the rows run into each other and the buttons over the tabs' edges.
    int tabArea = 0;
    for (int tab : {kTabView, kTabPrint, kTabEmail, kTabCopy, kTabDeleted})
        if (QWidget* bar = TabButtonBar(tab))
            tabArea = std::max(tabArea, bar->minimumWidth());
    QWidget* strip = m_strip->Widget();
    const int stripHeight = std::max(strip->minimumHeight(), strip->sizeHint().height());
    const QSize card = m_card->Widget()->minimumSizeHint();
    return {kCardWidth + std::max(tabArea, kCardWidth),
            std::max(card.height(), 0) + kButtonBarHeight + stripHeight};
}

} // namespace kestrova

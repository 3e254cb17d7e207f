#pragma once
// The tab bar "ViewTab": the tabs of the single-photo view and the photo set tabs side by
// side over the window of the tab shown. The tabs share the bar's width equally and are
// 35 pixels high; the shown tab's window lies 36 pixels below the bar's top, 11 pixels in
// from the left and right. Which tabs are on the bar and what their labels say comes from
// TabBarModel; the bar draws them and reports clicks.
//
// GUI thread only.

#include "window_models/program_window_model.h"

#include <QWidget>

#include <map>

namespace kestrova {

class ViewTabBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 35;
    static constexpr int kPageTop = 36;
    static constexpr int kPageInset = 11;

    explicit ViewTabBar(QWidget* parent = nullptr);

    const TabBarModel& Model() const { return m_model; }
    // The window of a tab (made a child of the bar); the bar places it, the owner shows it.
    void SetPage(int number, QWidget* page);
    QWidget* Page(int number) const;
    // Puts a tab on the bar; false when it is there already or unknown.
    bool AddTab(int number);
    bool RemoveTab(int number);
    // A tab's photo count; the Deleted tab joins and leaves the bar with it.
    TabBarModel::CountChange SetCount(int number, int count);

    // The tab drawn as chosen.
    void SetChosen(int number);
    int Chosen() const { return m_chosen; }

    // Without tabs (full screen) the window of the tab shown fills the whole bar.
    void SetTabsVisible(bool visible);
    bool TabsVisible() const { return m_tabsVisible; }

    QRect TabRect(int index) const;
    QRect PageRect() const;
    // The tab under a point of the bar, 0 for none.
    int TabAt(const QPoint& point) const;

signals:
    void TabClicked(int number);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlacePages();

    TabBarModel m_model;
    std::map<int, QWidget*> m_pages;
    int m_chosen = 0;
    bool m_tabsVisible = true;
};

} // namespace kestrova

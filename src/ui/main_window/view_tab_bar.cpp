/*
 * Draws a row of tabs and places the tabs' pages below it, all in one shared rectangle.
 * TabBarModel decides which tabs exist and what they say; this widget turns its list into cells,
 * which painting, hit testing and tooltips all take from TabRect. A click is only reported through
 * TabClicked: the owner answers it by showing a page and calling SetChosen.
 */
#include "ui/main_window/view_tab_bar.h"

#include "ui/program_palette.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace kestrova {

ViewTabBar::ViewTabBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ViewTab");
    // Qt does not clear the background of such a widget, so paintEvent must cover the whole area
    // itself, as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ViewTabBar::SetPage(int number, QWidget* page) {
    m_pages[number] = page;
    // Taking a new parent hides a widget in Qt, so the owner has to show the page afterwards.
    if (page != nullptr && page->parentWidget() != this)
        page->setParent(this);
    PlacePages();
}

QWidget* ViewTabBar::Page(int number) const {
    const auto found = m_pages.find(number);
    return found == m_pages.end() ? nullptr : found->second;
}

bool ViewTabBar::AddTab(int number) {
    if (!m_model.Add(number))
        return false;
    update();
    return true;
}

bool ViewTabBar::RemoveTab(int number) {
    if (!m_model.Remove(number))
        return false;
    update();
    return true;
}

TabBarModel::CountChange ViewTabBar::SetCount(int number, int count) {
    const TabBarModel::CountChange change = m_model.SetCount(number, count);
    update();
    return change;
}

void ViewTabBar::SetChosen(int number) {
    m_chosen = number;
    update();
}

void ViewTabBar::SetTabsVisible(bool visible) {
    // The flag is set before the pages are placed, because PageRect reads it.
    m_tabsVisible = visible;
    PlacePages();
    update();
}

QRect ViewTabBar::TabRect(int index) const {
    const int count = static_cast<int>(m_model.Tabs().size());
    if (index < 0 || index >= count)
        return {};
    // Both edges come from the same formula, so neighbours meet without a gap and the last tab
    // ends at the full width. With three tabs on 100 pixels the cells are 0 to 33, 33 to 66 and 66
    // to 100.
    const int left = width() * index / count;
    const int right = width() * (index + 1) / count;
    return QRect(left, 0, right - left, kTabHeight);
}

QRect ViewTabBar::PageRect() const {
    if (!m_tabsVisible)
        return rect();
    // On a bar of 400 by 300 the page starts at 11, 36 and measures 378 by 253. A very small bar
    // gives a size of zero, not a negative one.
    return QRect(kPageInset, kPageTop, std::max(0, width() - 2 * kPageInset),
                 std::max(0, height() - kPageTop - kPageInset));
}

int ViewTabBar::TabAt(const QPoint& point) const {
    // 0 stands for no tab, so hidden tabs take neither clicks nor tooltips.
    if (!m_tabsVisible)
        return 0;
    for (int i = 0; i < static_cast<int>(m_model.Tabs().size()); ++i) {
        if (TabRect(i).contains(point))
            return m_model.Tabs()[i].info.number;
    }
    return 0;
}

bool ViewTabBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int number = TabAt(help->pos());
        if (number != 0) {
            // The cell is passed along so that the tooltip goes away when the pointer leaves this
            // tab.
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(TabBarModel::Tooltip(number)), this,
                               TabRect(m_model.IndexOf(number)));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void ViewTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ProgramPalette::Light());
    if (!m_tabsVisible)
        return;
    // The line the tabs stand on: the row between the tabs and the page.
    painter.fillRect(QRect(0, kTabHeight, width(), kPageTop - kTabHeight), ProgramPalette::Slate());
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < static_cast<int>(m_model.Tabs().size()); ++i) {
        const TabBarModel::Tab& tab = m_model.Tabs()[i];
        const bool chosen = tab.info.number == m_chosen;
        const QRect box = TabRect(i);
        // The tab fills its whole cell up to the line; its top corners are rounded.
        QPainterPath shape;
        const QRectF body(box.left() + 1, box.top() + 2, box.width() - 2, box.height() - 2);
        // The shape reaches 6 pixels below the cell, more than the corner radius of 5, so the clip
        // below cuts off the rounded bottom corners and leaves a straight foot.
        shape.addRoundedRect(body.adjusted(0, 0, 0, 6), 5, 5);
        painter.save();
        painter.setClipRect(QRect(box.left(), 0, box.width(), kTabHeight));
        painter.fillPath(shape, chosen ? ProgramPalette::Slate() : ProgramPalette::TabIdle());
        if (chosen)
            painter.fillRect(QRectF(body.left() + 6, body.top(), body.width() - 12, 3),
                             ProgramPalette::Accent());
        painter.restore();
        painter.setPen(chosen ? ProgramPalette::Light() : ProgramPalette::Text());
        const std::vector<std::string> lines = m_model.LabelLines(tab.info.number);
        QStringList text;
        for (const std::string& line : lines)
            text << QString::fromStdString(line);
        painter.drawText(box.adjusted(2, 3, -2, 0), Qt::AlignCenter, text.join('\n'));
    }
}

void ViewTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int number = TabAt(event->position().toPoint());
    if (number != 0)
        emit TabClicked(number);
}

void ViewTabBar::resizeEvent(QResizeEvent*) {
    PlacePages();
}

void ViewTabBar::PlacePages() {
    const QRect page = PageRect();
    // Hidden pages are placed too, so a page has the right size as soon as it is shown.
    for (const auto& [number, widget] : m_pages) {
        if (widget != nullptr)
            widget->setGeometry(page);
    }
}

} // namespace kestrova

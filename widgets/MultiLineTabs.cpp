/*
 * Draws a tab widget's tabs in several rows in place of its hidden bar, and switches pages on
 * clicks. layoutRows breaks the tabs into rows that fit the area's width, moves the current tab's
 * row to the bottom and computes every tab's rect. Place and each change of the current page run
 * it again, and paintEvent and tabAt read the m_rows and m_rects it leaves. Until Place sets an
 * area its width is negative, so every tab gets a row of its own.
 */
#include "widgets/MultiLineTabs.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>

MultiLineTabs::MultiLineTabs(QTabWidget *pages) : QWidget(pages->parentWidget()), m_pages(pages)
{
    // The hidden bar still supplies the tabs' font here and, through its size hint, the row
    // height.
    m_pages->tabBar()->hide();
    setFont(m_pages->tabBar()->font());
    // A new current page can change which row sits next to the page, so the rows are laid out
    // again, not just repainted.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        layoutRows();
        update();
    });
}

void MultiLineTabs::Place(const QRect &area)
{
    m_area = area;
    layoutRows();
    // Height of all rows; the pages start that far down, moved up by overlap and made taller by
    // the same amount, so their bottom stays at the area's bottom.
    const int tabs = rowCount() * rowHeight();
    // The page frame's top edge runs under the current tab, which covers it.
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, m_pages->tabBar());
    setGeometry(area.x(), area.y(), area.width(), tabs);
    m_pages->setGeometry(area.x(), area.y() + tabs - overlap, area.width(), area.height() - tabs + overlap);
    // Keeps the rows in front of the pages where the two overlap.
    raise();
}

int MultiLineTabs::count() const
{
    return m_pages->count();
}

int MultiLineTabs::rowCount() const
{
    return int(m_rows.size());
}

QString MultiLineTabs::tabText(int index) const
{
    return m_pages->tabText(index);
}

QRect MultiLineTabs::tabRect(int index) const
{
    return index >= 0 && index < int(m_rects.size()) ? m_rects[size_t(index)] : QRect();
}

int MultiLineTabs::tabAt(QPoint pos) const
{
    for (size_t i = 0; i < m_rects.size(); ++i)
        if (m_rects[i].contains(pos))
            return int(i);
    return -1;
}

int MultiLineTabs::rowHeight() const
{
    return m_pages->tabBar()->sizeHint().height();
}

int MultiLineTabs::tabWidth(int index) const
{
    QStyleOptionTab opt;
    opt.initFrom(this);
    opt.shape = QTabBar::RoundedNorth;
    opt.text = tabText(index);
    // Measured with mnemonics shown, so an ampersand that marks an accelerator takes no width.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, opt.text);
    const int space = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, QSize(text.width() + space, rowHeight()), this).width();
}

void MultiLineTabs::layoutRows()
{
    // The rows stop short of the area's right end: where that is a window's
    // edge, the frame would take the last tab's border.
    const int width = m_area.width() - EdgeRoom;
    m_rows.clear();
    std::vector<int> widths;
    int used = 0;
    for (int i = 0; i < count(); ++i) {
        widths.push_back(tabWidth(i));
        // A new row starts when the next tab would pass the width; a tab wider than the whole
        // width still goes in, alone in its row.
        if (m_rows.empty() || used + widths.back() > width) {
            m_rows.emplace_back();
            used = 0;
        }
        m_rows.back().push_back(i);
        used += widths.back();
    }
    // The current tab's row moves next to the page; the rows keep their
    // order otherwise.
    const int current = m_pages->currentIndex();
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (std::find(m_rows[r].begin(), m_rows[r].end(), current) != m_rows[r].end()) {
            // Rotating so row r+1 comes first puts row r last, at the bottom: with rows 0, 1, 2
            // and the current tab in row 0 the order becomes 1, 2, 0. When no row holds the
            // current index the order stays.
            std::rotate(m_rows.begin(), m_rows.begin() + long(r) + 1, m_rows.end());
            break;
        }
    // With more than one row every row is stretched to the full width.
    m_rects.assign(size_t(count()), QRect());
    const int h = rowHeight();
    for (size_t r = 0; r < m_rows.size(); ++r) {
        used = 0;
        for (int t : m_rows[r])
            used += widths[size_t(t)];
        const int spare = m_rows.size() > 1 ? width - used : 0;
        const int n = int(m_rows[r].size());
        int x = 0;
        for (int k = 0; k < n; ++k) {
            const int t = m_rows[r][size_t(k)];
            // Spare pixels are split so the widths add up exactly to the row: spare 10 over 3 tabs
            // gives 3, 3 and 4.
            const int w = widths[size_t(t)] + spare * (k + 1) / n - spare * k / n;
            // Rows stack from y 0 in their new order, so the current tab's row lies directly above
            // the pages.
            m_rects[size_t(t)] = QRect(x, int(r) * h, w, h);
            x += w;
        }
    }
}

void MultiLineTabs::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int current = m_pages->currentIndex();
    const auto draw = [&](size_t row, size_t k) {
        const int t = m_rows[row][k];
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.shape = QTabBar::RoundedNorth;
        opt.text = tabText(t);
        opt.rect = m_rects[size_t(t)];
        opt.row = int(row);
        const size_t n = m_rows[row].size();
        // The position and the neighbour flags tell the style how to draw the edges where tabs
        // meet each other and the selected one.
        opt.position = n == 1 ? QStyleOptionTab::OnlyOneTab
                       : k == 0 ? QStyleOptionTab::Beginning
                       : k + 1 == n ? QStyleOptionTab::End
                                    : QStyleOptionTab::Middle;
        if (t == current)
            opt.state |= QStyle::State_Selected;
        else if (k > 0 && m_rows[row][k - 1] == current)
            opt.selectedPosition = QStyleOptionTab::PreviousIsSelected;
        else if (k + 1 < n && m_rows[row][k + 1] == current)
            opt.selectedPosition = QStyleOptionTab::NextIsSelected;
        style()->drawControl(QStyle::CE_TabBarTab, &opt, &painter, this);
    };
    // The current tab last, over its neighbours' edges.
    size_t selectedRow = 0, selectedK = 0;
    // found stays false when no tab is current, and then every tab is drawn in row order.
    bool found = false;
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (size_t k = 0; k < m_rows[r].size(); ++k) {
            if (m_rows[r][k] == current) {
                selectedRow = r;
                selectedK = k;
                found = true;
                continue;
            }
            draw(r, k);
        }
    if (found)
        draw(selectedRow, selectedK);
}

void MultiLineTabs::mousePressEvent(QMouseEvent *event)
{
    // Only a left press on a tab is taken; any other press goes on to QWidget's handling.
    const int t = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
    if (t >= 0)
        m_pages->setCurrentIndex(t);
    else
        QWidget::mousePressEvent(event);
}

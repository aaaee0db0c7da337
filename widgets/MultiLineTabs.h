#pragma once
// The tabs of a page control in as many rows as its width needs, as a
// multi-line page control shows them: every tab is in sight and a click
// away, and the row holding the current page's tab sits next to the page.
// It takes the place of the tab widget's own single-row bar.

#include <QWidget>

#include <vector>

class QTabWidget;

class MultiLineTabs : public QWidget {
    Q_OBJECT
public:
    // Stands in `pages`' parent, in front of it; call Place once the pages
    // are added.
    explicit MultiLineTabs(QTabWidget *pages);

    // Puts the tabs and the pages into `area` of the parent: the rows at the
    // top, the pages below them.
    void Place(const QRect &area);

    // Pixels left free right of the rows.
    static constexpr int EdgeRoom = 4;

    int count() const;
    int rowCount() const;
    QString tabText(int index) const;
    // In this widget's coordinates; empty for a tab that is not there.
    QRect tabRect(int index) const;
    int tabAt(QPoint pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void layoutRows();
    int rowHeight() const;
    int tabWidth(int index) const;

    QTabWidget *m_pages;
    QRect m_area;
    // Tab indexes per row, first row first, and each tab's rect.
    std::vector<std::vector<int>> m_rows;
    std::vector<QRect> m_rects;
};

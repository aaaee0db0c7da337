#pragma once
// The series editor "Edytor serii": lists the series of the active
// document's chart, renames, recolours and deletes them, and hands a copy of
// one to another document's chart by drag and drop.

#include "chart/PolarGraph.h"

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QPainter;
class QToolButton;
class TColorComboBox;
class TCurrencyEdit;

// The list of series: drags the pressed item as a series of ours.
class TSeriesListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TSeriesListBox(QWidget *parent = nullptr);

    // What a drag of the selected item carries; null without a selection.
    // Replaceable for tests, which cannot hold a drag's nested loop.
    std::function<QMimeData *()> MakeDragData;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

class TFrmSerie : public QWidget {
    Q_OBJECT
public:
    explicit TFrmSerie(QWidget *parent = nullptr);
    ~TFrmSerie() override;

    // The MIME type of a dragged series: the process, the source chart's
    // key among the document windows, and the series ID.
    static const QString SeriesMimeType;

    // The chart shown; null when none is, or when its window has closed.
    TPolarGraph *Graph() const { return m_graph.data(); }
    void SetGraph(TPolarGraph *Graph);
    void FillSeriesList(TPolarGraph *Graph);
    // The selected series appended to Target as its newest series.
    void CopySelectedSeriesTo(TPolarGraph *Target);

    // The shown chart reported a change (a series may be gone).
    void GraphChanged(TPolarGraph *Graph);

    // Drag data for the selected item; null without a selection.
    QMimeData *SelectedSeriesMimeData() const;
    // Whether a drag carrying Data may drop onto Target: a series of ours
    // that still exists, from another document's chart.
    bool CanDropSeries(const QMimeData *Data, const TPolarGraph *Target) const;
    // Performs such a drop; false when it was refused.
    bool DropSeries(const QMimeData *Data, TPolarGraph *Target);

    // The series an item stands for; null once that series is gone.
    TSeries *SeriesOf(const QListWidgetItem *Item) const;

    void lstSeriesDrawItem(QPainter *Painter, int Index, const TRect &Rect, bool Selected);
    void headListSectionResize();
    void lstSeriesClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void FormKeyPress(QChar Key);

    QLabel *pnlGraphName;
    QFrame *Panel1;
    QHeaderView *headList;
    TSeriesListBox *lstSeries;
    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    TColorComboBox *ColorComboBox1;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    QFrame *pnlGain;
    QLabel *Label3;
    TCurrencyEdit *CurrencyEdit1;
    QToolButton *SpeedButton4;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListWidgetItem *selectedItem() const;
    // Refills when an entry's series is gone or a series is not listed yet.
    void syncEntries();
    void scheduleCheck();
    TPolarGraph *liveChart(quint64 Key) const;

    int m_accessWordPos = 0;
    QPointer<TPolarGraph> m_graph;
    bool m_checkPending = false;
    QMetaObject::Connection m_captionFollower;
};

extern TFrmSerie *FrmSerie;

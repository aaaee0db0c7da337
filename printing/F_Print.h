#pragma once
// The print dialog: up to four charts of the open documents on one page,
// with margins, orientation, the printer setup and the preview.

#include "platform/canvas/Graphics.h"
#include "printing/U_PageLayout.h"

#include <QDialog>
#include <QList>
#include <QListWidget>

#include <cstdint>
#include <functional>

class QFrame;
class QGroupBox;
class QLabel;
class QMimeData;
class QPushButton;
class QFontMetrics;
class QRadioButton;
class QToolButton;
class TPaintBox;
class TPolarGraph;
class TRxSpinEdit;

// One open document as the dialog lists it: the window's caption and its chart.
struct TPrintSource {
    QString Caption;
    TPolarGraph *Graph = nullptr;
};

// A list box whose entries are dragged to and from its neighbour.
class TDragListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDragListBox(QWidget *parent = nullptr);

    // The selected entry, -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // An entry as a row Width pixels wide shows it: the file's name (":2"
    // and on for further windows of one file, by Number), a dash and its
    // folder, whose end shows when the whole does not fit.
    static QString EntryText(const QString &Caption, int Number, const QFontMetrics &Metrics, int Width);
    // Blank beside an entry's text at each end of its row.
    static int TextMargin(const QWidget *List);
    // What entry Row shows now.
    QString ShownText(int Row) const;

    // What a drag of this list carries.
    QMimeData *DragData() const;
    // The list a drag came from, when it is one of ours in the same window.
    TDragListBox *DragSource(const QMimeData *data) const;

    std::function<bool(TDragListBox *target, TDragListBox *source)> OnDragOver;
    std::function<void(TDragListBox *target, TDragListBox *source, QPoint pos)> OnDragDrop;
    std::function<void(TDragListBox *sender)> OnDblClick;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class TFrmPrint : public QDialog {
    Q_OBJECT
public:
    // `documents`: the open document windows in the main window's order.
    explicit TFrmPrint(const QList<TPrintSource> &documents, QWidget *parent = nullptr);
    ~TFrmPrint() override;

    // The number of charts the page is laid out for.
    std::uint8_t ChartCount = 0;

    // Where chart Index of Count goes on Page of Canvas, at the canvas's
    // resolution, with the margins and orientation of the dialog.
    TRect ChartRect(TCanvas &Canvas, int Index, std::uint8_t Count, TRect Page, bool Example);
    void DrawExample(TCanvas &Canvas, TRect Rect);
    void PrintCharts();

    void FillSourceList();
    void AddSelected();
    void RemoveSelected();
    void RemoveAll();
    void MoveUp();
    void MoveDown();
    void UpdateOrientation();
    void InvalidateExample();
    // The one-document form: margins and orientation only.
    void MakeSimple();

    // "Drukuj": prints the list when it has entries, then closes with OK;
    // a printer's error passes on to the caller after the dialog closed.
    void BitBtn1Click();

    TPageMargins Margins() const;
    // The chart of entry `index` of a list.
    static TPolarGraph *GraphOf(const QListWidget *list, int index);
    // One chart of the page: the frame `Frame` filled with the canvas's
    // brush, the chart in print mode inside it, the frame's black outline.
    static void DrawFramedChart(TCanvas &Canvas, const TRect &Frame, TPolarGraph *Graph);

    QFrame *pnlMain;
    QWidget *pnlExtra;
    QGroupBox *GroupBox2;
    QLabel *Label2;
    TDragListBox *lstSrc;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    QToolButton *SpeedButton3;
    QLabel *Label1;
    TDragListBox *lstDest;
    QToolButton *SpeedButton4;
    QToolButton *SpeedButton5;
    QLabel *Label3;
    TPaintBox *pbPion;
    TPaintBox *pbPoziom;
    QWidget *pnlSimple;
    QGroupBox *GroupBox1;
    TRxSpinEdit *edLewy;
    TRxSpinEdit *edGorny;
    TRxSpinEdit *edPrawy;
    TRxSpinEdit *edDolny;
    QGroupBox *gbOrientacja;
    QLabel *imgPortret;
    QLabel *imgPejzaz;
    QRadioButton *cbPortret;
    QRadioButton *cbPejzaz;
    QWidget *pnlButtony;
    QPushButton *BitBtn3;
    QPushButton *BitBtn4;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

private:
    // Moves entry `from` of `source` to `target` at `row` (-1: the end).
    void moveEntry(TDragListBox *source, int from, TDragListBox *target, int row);
    void placePanels();
    void pbPionPaint(TPaintBox *sender, TCanvas &canvas);
    bool lstSrcDragOver(TDragListBox *target, TDragListBox *source);
    void lstSrcDragDrop(TDragListBox *target, TDragListBox *source, QPoint pos);
    void lstDestDragDrop(TDragListBox *target, TDragListBox *source, QPoint pos);
    void BitBtn3Click();
    void BitBtn4Click();

    QList<TPrintSource> m_documents;
};

// The open dialog, valid while an entry point shows it.
extern TFrmPrint *FrmPrint;

// The full dialog for any of the open documents (in the main window's order).
// True when it closed with "Drukuj".
bool PrintDocuments(const QList<TPrintSource> &documents);
// The reduced dialog for one document window's chart.
bool PrintDocument(const TPrintSource &document);

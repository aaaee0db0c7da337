#pragma once
// The chart settings dialog: grid steps and level range, title, level unit,
// the three fonts, and deletion of series.

#include "chart/PolarGraph.h"

#include <QDialog>
#include <QLabel>
#include <QStyledItemDelegate>

#include <functional>

class QGroupBox;
class QHeaderView;
class QLineEdit;
class QListWidget;
class QPainter;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

// A panel whose own font is a working copy of a chart font; its sample
// text is shown in that font.
class TFontPanel : public QLabel {
    Q_OBJECT
public:
    TFontPanel(const QString &sample, QWidget *parent = nullptr);
    TFont Font;

private:
    void fontChanged();
};

// One row of a series list: the name, and a line in the series colour under
// the second header column.
void DrawSeriesListItem(TCanvas &Canvas, const TRect &Rect, bool Selected, TColor SeriesColor,
                        const QString &Text, int NameWidth, int StyleWidth);

// Rows of a series list, 17 pixels high, drawn by the window's handler
// (painter, row, rectangle, selected).
class TSeriesItemDelegate : public QStyledItemDelegate {
public:
    using TDrawItem = std::function<void(QPainter *, int, const TRect &, bool)>;
    TSeriesItemDelegate(QObject *Parent, TDrawItem DrawItem);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TDrawItem m_drawItem;
};

// The header above a series list: two centred sections "Nazwa" (120 wide)
// and "Styl" (100 wide), not clickable, whose widths the user drags.
QHeaderView *NewSeriesListHeader(QWidget *Parent);

// Font conversions for the platform font dialog (sizes in points).
QFont FontToDialogFont(const TFont &Font);
void DialogFontToFont(const QFont &Source, TFont &Font);

class TFrmGraphSettings : public QDialog {
    Q_OBJECT
public:
    // Binds itself to its owner chart.
    explicit TFrmGraphSettings(TPolarGraph *Owner);
    ~TFrmGraphSettings() override;

    // Asks the user for a font; true when confirmed. Replaceable for tests.
    static std::function<bool(TFont &Font, QWidget *Parent)> ChooseFont;

    TPolarGraph *Graph = nullptr;

    void SetGraph(TPolarGraph *Value);
    void LoadFromGraph(TPolarGraph *Graph);
    // Writes every edited value into the chart. A number field holding what
    // the grid cannot draw is named to the user in a message, gets the
    // focus, and nothing at all is applied; false then.
    bool ApplyToGraph(TPolarGraph *Graph);
    // Ok or Zastosuj changed the chart's settings.
    bool Changed() const { return m_changed; }
    void DescribeFont(QLabel *Label, const TFont &Font);

    void btnOKClick();
    void btnCancelClick();
    void btnApplyClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void lstSeriesDrawItem(QPainter *Painter, int Index, const TRect &Rect, bool Selected);
    void headListSectionResize();

    QTabWidget *PageControl1;
    QWidget *tabGrid;
    QGroupBox *gbAngleLines;
    QLineEdit *edAngleMainStep;
    QLineEdit *edAngleStep;
    QGroupBox *gbLevelLines;
    QLineEdit *edRadiusMainStep;
    QLineEdit *edRadiusStep;
    QLineEdit *edRadiusMin;
    QLineEdit *edRadiusMax;
    QWidget *tabSeries;
    QHeaderView *headList;
    QListWidget *lstSeries;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    QWidget *TabSheet1;
    QLineEdit *edTitle;
    QLineEdit *edUnits;
    QWidget *TabSheet2;
    QLabel *lblTytulF;
    QLabel *lblOsieF;
    QLabel *lblLegendF;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton4;
    QToolButton *SpeedButton5;
    TFontPanel *pnlTytulF;
    TFontPanel *pnlOsieF;
    TFontPanel *pnlLegendF;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnApply;

protected:
    // Esc applies and keeps the dialog open.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The grid values typed into the number fields, when the grid can draw them.
    struct TGridValues {
        int AngleMainStep, AngleStep, RadiusMainStep, RadiusStep, RadiusMin, RadiusMax;
    };
    bool readGridValues(const TGrid &Current, TGridValues &Values);
    void refuse(QLineEdit *Field, const QString &Message);
    void FormCreate();
    void changeFont(TFontPanel *Panel, QLabel *Label);
    QWidget *buildGridPage();
    QWidget *buildSeriesPage();
    QWidget *buildTitlePage();
    QWidget *buildFontsPage();

    bool m_changed = false;
};

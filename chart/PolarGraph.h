#pragma once
// The polar chart control: the drawing routines, grid, legend and the chart
// widget that draws its series. The series and the coordinate arithmetic are
// data (series/) and need no window.

#include "platform/canvas/Graphics.h"
#include "series/PolarGeometry.h"
#include "series/Series.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class TPolarGraph;

// ---------------------------------------------------------------- geometry

int MMToPixels(TCanvas &canvas, int mm);
void DrawCircle(TCanvas &canvas, int r, TPoint center);
void DrawRadialLine(TCanvas &canvas, int r, TPoint center, double angle);
// Returns the label's box.
TRect DrawLabelledRadialLine(TCanvas &canvas, int r, TPoint center, double angle,
                             const QString &text, int extra);

// -------------------------------------------------------------------- grid

class TGrid {
public:
    TGrid();
    virtual ~TGrid();
    TGrid(const TGrid &) = delete;
    TGrid &operator=(const TGrid &) = delete;

    TPolarGraph *Graph = nullptr;

    TFont &Font() { return *m_font; }
    const TFont &Font() const { return *m_font; }
    void SetFont(const TFont &Value);
    int AngleStep() const { return m_angleStep; }
    void SetAngleStep(int Value);
    int AngleMainStep() const { return m_angleMainStep; }
    void SetAngleMainStep(int Value);
    int RadiusStep() const { return m_radiusStep; }
    void SetRadiusStep(int Value);
    int RadiusMainStep() const { return m_radiusMainStep; }
    void SetRadiusMainStep(int Value);
    int RadiusMax() const { return m_radiusMax; }
    void SetRadiusMax(int Value);
    int RadiusMin() const { return m_radiusMin; }
    void SetRadiusMin(int Value);
    QString Units() const { return m_units; }
    void SetUnits(const QString &Value);
    TColor LineColor() const { return m_lineColor; }
    void SetLineColor(TColor Value);
    TColor LineMainColor() const { return m_lineMainColor; }
    void SetLineMainColor(TColor Value);
    bool AlignToRight() const { return m_alignToRight; }
    void SetAlignToRight(bool Value);

    // Handler of the font's change event.
    void FontChanged(TFont *Sender);
    // Draws into R; returns the disc centre and the radius of RadiusMax.
    virtual void Draw(TCanvas &Canvas, TRect R, TPoint &Center, int &Radius);

private:
    template <typename T> void setValue(T &field, const T &value);
    void changed();

    std::unique_ptr<TFont> m_font;
    int m_angleStep = 15;
    int m_radiusStep = 5;
    int m_angleMainStep = 45;
    int m_radiusMainStep = 20;
    int m_radiusMax = 100;
    int m_radiusMin = 0;
    QString m_units;
    TColor m_lineMainColor = clBlack;
    TColor m_lineColor = clGray;
    bool m_alignToRight = false;
};

// ------------------------------------------------------------------ legend

enum TLegendPosition { lpLeft = 0, lpBottom = 1 };

class TLegend {
public:
    TLegend();
    ~TLegend();
    TLegend(const TLegend &) = delete;
    TLegend &operator=(const TLegend &) = delete;

    TPolarGraph *Graph = nullptr;

    TFont &Font() { return *m_font; }
    const TFont &Font() const { return *m_font; }
    void SetFont(const TFont &Value);
    int Width() const { return m_width; }
    void SetWidth(int Value);
    bool Autosize() const { return m_autosize; }
    void SetAutosize(bool Value);
    TLegendPosition Position() const { return m_position; }
    void SetPosition(TLegendPosition Value);
    int Height() const { return m_height; }
    void SetHeight(int Value);
    int Left() const { return m_left; }
    void SetLeft(int Value);
    int Top() const { return m_top; }
    void SetTop(int Value);

    // Draws into W and takes the legend's room out of it.
    void Draw(TCanvas &Canvas, TRect &W);

private:
    template <typename T> void setValue(T &field, T value);
    void changed();

    std::unique_ptr<TFont> m_font;
    int m_width = 0;
    bool m_autosize = false;
    TLegendPosition m_position = lpLeft;
    int m_height = 0;
    int m_left = 0;
    int m_top = 0;
};

// ------------------------------------------------------------------- chart

class TPolarGraph : public QWidget, public TSeriesOwner {
    Q_OBJECT
public:
    explicit TPolarGraph(QWidget *parent = nullptr);
    ~TPolarGraph() override;

    using TNotifyEvent = std::function<void(TPolarGraph *Sender)>;

    // Public state the grid, legend and printing work with (AutoRedraw and
    // Dirty come with the series list).
    bool PrintMode = false;
    bool Exporting = false;
    TPoint Center;
    int Radius = 0;
    TNotifyEvent OnChange;

    TGrid &Grid() { return *m_grid; }
    TLegend &Legend() { return *m_legend; }
    // The title font.
    TFont &Font() { return *m_font; }

    TPoint LevelAngleToPoint(double Angle, double Level) const;
    // Radius holds the level.
    TPolarCoord PointToPolar(int X, int Y) const;
    // The grid range and the geometry of the latest rendering.
    TLevelScale LevelScale() const;

    void DrawTo(TCanvas &Canvas, TRect R);
    // A series of this chart, drawn on the canvas the chart is drawing on
    // when it has at least one point.
    void DrawSeries(TCanvas &Canvas, const TSeries &S);
    void DrawSeriesPoints(TCanvas &Canvas, const TSeries &S);
    // Converted points per drawing chunk.
    static constexpr int SeriesChunkPoints = 15000;

    void Redraw() override;
    // Regenerates the image when dirty and shows it at once.
    void Paint();
    void Change() override;
    bool HearsChanges() const override { return OnChange && !m_destroying; }
    void BeginWait() override;
    void EndWait() override;
    void ShowSettings();
    void SaveAsMetafile(const QString &FileName, bool Enhanced);

    TColor Color() const { return m_color; }
    void SetColor(TColor Value) { setColorIndexed(0, Value); }
    TColor MarginColor() const { return m_marginColor; }
    void SetMarginColor(TColor Value) { setColorIndexed(1, Value); }
    // Repaints at once, whatever AutoRedraw says.
    void SetTitle(const QString &Value) override;
    bool DrawTitle() const { return m_drawTitle; }
    void SetDrawTitle(bool Value);
    bool DrawLegend() const { return m_drawLegend; }
    void SetDrawLegend(bool Value);
    int Margin() const { return m_margin; }
    void SetMargin(int Value);
    bool MergeTitleToLegend() const { return m_mergeTitleToLegend; }
    void SetMergeTitleToLegend(bool Value);

    // The off-screen image.
    const TBitmap &Bitmap() const { return m_bitmap; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setColorIndexed(int index, TColor value);
    // An open line through Points.
    void DrawSeriesLine(TCanvas &Canvas, const TPoint *Points, int N);
    void regenerate();

    TBitmap m_bitmap;
    std::unique_ptr<TGrid> m_grid;
    std::unique_ptr<TLegend> m_legend;
    std::unique_ptr<TFont> m_font;
    TColor m_color = clWindow;
    TColor m_marginColor = clBtnFace;
    bool m_drawTitle = true;
    bool m_drawLegend = false;
    int m_margin = 5;
    bool m_mergeTitleToLegend = false;
    bool m_destroying = false;
    // Drawing a series' line works in these.
    std::vector<TPoint> m_screenPoints;
    std::vector<TInsideStretch> m_stretches;
};

#pragma once
// The polar chart control: geometry routines, point lists and series, grid,
// legend and the chart widget that draws them.

#include "platform/canvas/Graphics.h"

#include <QWidget>

#include <functional>
#include <memory>

class TPolarGraph;

// ---------------------------------------------------------------- geometry

struct TPolarCoord {
    double Radius = 0;
    double Angle = 0;
};

// Chart-cartesian: x towards the top, y towards the right, origin at the centre.
struct TCartesian {
    double x = 0;
    double y = 0;
};

struct TScreenPointF {
    double X = 0;
    double Y = 0;
};

// Nearest integer, halves to even; NaN gives 0 and far values are held to
// +-1e8, beyond every device.
inline int RoundHalfEven(double v)
{
    if (!(v == v))
        return 0;
    if (v > 1.0e8)
        v = 1.0e8;
    else if (v < -1.0e8)
        v = -1.0e8;
    // Adding and removing 1.5 * 2^52 rounds in the default rounding mode,
    // which takes halves to even.
    const double shifted = v + 6755399441055744.0;
    return int(shifted - 6755399441055744.0);
}
int MMToPixels(TCanvas &canvas, int mm);
TScreenPointF CartesianToScreen(TPoint center, TCartesian c);
TCartesian ScreenToCartesian(TPoint center, TScreenPointF s);
TPolarCoord CartesianToPolar(TCartesian c);
TCartesian PolarToCartesian(TPolarCoord p);
// The rounded screen point at polar (r, angle) around center.
TPoint PolarToScreenPoint(TPoint center, double r, double angle);
void DrawCircle(TCanvas &canvas, int r, TPoint center);
void DrawRadialLine(TCanvas &canvas, int r, TPoint center, double angle);
void DrawLabelledRadialLine(TCanvas &canvas, int r, TPoint center, double angle,
                            const QString &text, int extra);

// ------------------------------------------------------------- point lists

struct TAngleLevel {
    double Angle;
    double Level;
};

struct TPointNode {
    int Index = 0;
    double Angle = 0;
    double Level = 0;
    TPointNode *Next = nullptr;
};

class TPolarData {
public:
    TPolarData() = default;
    virtual ~TPolarData();
    TPolarData(const TPolarData &) = delete;
    TPolarData &operator=(const TPolarData &) = delete;

    TPointNode *Head = nullptr;
    TPointNode *Tail = nullptr;
    int Count = 0;
    QString Name;

    virtual void Add(double Angle, double Level);
    virtual void Clear();
    void ShiftLevels(double Offset);
    void SetPoints(const TAngleLevel *Points, int N);
    // Buffer must hold Count records.
    void GetPoints(TAngleLevel *Buffer) const;

private:
    void freeNodes();
};

class TSeries : public TPolarData {
public:
    // Only the chart creates series (TPolarGraph::Series).
    TSeries(TPolarGraph *Graph, int ID);
    // Deleting a series unlinks it from its chart.
    ~TSeries() override;

    TPolarGraph *Graph;
    TSeries *Next = nullptr;

    TColor Color() const { return m_color; }
    void SetColor(TColor Value);
    TPenStyle Style() const { return m_style; }
    void SetStyle(TPenStyle Value);
    int ID() const { return m_id; }

    void Add(double Angle, double Level) override;
    void Clear() override;
    void Draw(TCanvas &Canvas);
    void DrawPoints(TCanvas &Canvas);
    void CopyToGraph(TPolarGraph *Target);

    // Converted points per drawing chunk.
    static constexpr int ChunkPoints = 15000;

private:
    friend class TPolarGraph;
    TColor m_color = clRed;
    TPenStyle m_style = psSolid;
    int m_id;
    bool m_unlinked = false;
};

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

class TPolarGraph : public QWidget {
    Q_OBJECT
public:
    explicit TPolarGraph(QWidget *parent = nullptr);
    ~TPolarGraph() override;

    using TNotifyEvent = std::function<void(TPolarGraph *Sender)>;

    // Public state the series, grid, legend and printing work with.
    bool AutoRedraw = true;
    bool Dirty = true;
    bool PrintMode = false;
    bool Exporting = false;
    TPoint Center;
    int Radius = 0;
    TNotifyEvent OnChange;

    TGrid &Grid() { return *m_grid; }
    TLegend &Legend() { return *m_legend; }
    // The title font.
    TFont &Font() { return *m_font; }

    TSeries *SeriesHead() const { return m_seriesHead; }
    int MaxID() const { return m_maxID; }
    int SeriesCount() const { return m_seriesCount; }

    TSeries *Series(int ID);
    TSeries *CreateSeries(int ID);
    bool HasSeries(int ID) const;
    void ClearSeries();

    TPoint LevelAngleToPoint(double Angle, double Level) const;
    // Radius holds the level.
    TPolarCoord PointToPolar(int X, int Y) const;

    void DrawTo(TCanvas &Canvas, TRect R);
    void Redraw();
    // Regenerates the image when dirty and shows it at once.
    void Paint();
    virtual void Change();
    void ShowSettings();
    void SaveAsMetafile(const QString &FileName, bool Enhanced);

    TColor Color() const { return m_color; }
    void SetColor(TColor Value) { setColorIndexed(0, Value); }
    TColor MarginColor() const { return m_marginColor; }
    void SetMarginColor(TColor Value) { setColorIndexed(1, Value); }
    QString Title() const { return m_title; }
    void SetTitle(const QString &Value);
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
    friend class TSeries;
    void setColorIndexed(int index, TColor value);
    void regenerate();
    void unlink(TSeries *s);

    TBitmap m_bitmap;
    TSeries *m_seriesHead = nullptr;
    std::unique_ptr<TGrid> m_grid;
    std::unique_ptr<TLegend> m_legend;
    std::unique_ptr<TFont> m_font;
    TColor m_color = clWindow;
    TColor m_marginColor = clBtnFace;
    int m_maxID = -1;
    int m_seriesCount = 0;
    QString m_title;
    bool m_drawTitle = true;
    bool m_drawLegend = false;
    int m_margin = 5;
    bool m_mergeTitleToLegend = false;
    bool m_destroying = false;
};

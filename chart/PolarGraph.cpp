#include "chart/PolarGraph.h"

#include "chart/GraphSet.h"
#include "chart/ScreenPoints.h"
#include "platform/canvas/MetafileCanvas.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

// ---------------------------------------------------------------- geometry

int MMToPixels(TCanvas &canvas, int mm)
{
    const long long product = (long long)mm * canvas.Font.PixelsPerInch();
    return RoundHalfEven(double(product) / 25.4);
}

void DrawCircle(TCanvas &canvas, int r, TPoint center)
{
    canvas.Ellipse(center.X - r, center.Y - r, center.X + r + 1, center.Y + r + 1);
}

void DrawRadialLine(TCanvas &canvas, int r, TPoint center, double angle)
{
    const TPoint end = PolarToScreenPoint(center, r, angle);
    canvas.MoveTo(center.X, center.Y);
    canvas.LineTo(end.X, end.Y);
}

TRect DrawLabelledRadialLine(TCanvas &canvas, int r, TPoint center, double angle,
                             const QString &text, int extra)
{
    DrawRadialLine(canvas, r, center, angle);
    const TPoint at = PolarToScreenPoint(center, double(r) + extra, angle);
    const int w = canvas.TextWidth(text), h = canvas.TextHeight(text);
    const TRect box(at.X - w / 2, at.Y - h / 2, at.X - w / 2 + w, at.Y - h / 2 + h);
    canvas.TextOut(box.Left, box.Top, text);
    return box;
}

// -------------------------------------------------------------------- grid

TGrid::TGrid() : m_font(std::make_unique<TFont>()) {}

TGrid::~TGrid() = default;

void TGrid::changed()
{
    Graph->Dirty = true;
    if (Graph->AutoRedraw)
        Graph->Paint();
    Graph->Change();
}

template <typename T> void TGrid::setValue(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    changed();
}

void TGrid::SetFont(const TFont &Value)
{
    if (&Value == m_font.get())
        return;
    m_font->Assign(Value);
    changed();
}

void TGrid::SetAngleStep(int Value) { setValue(m_angleStep, Value); }
void TGrid::SetAngleMainStep(int Value) { setValue(m_angleMainStep, Value); }
void TGrid::SetRadiusStep(int Value) { setValue(m_radiusStep, Value); }
void TGrid::SetRadiusMainStep(int Value) { setValue(m_radiusMainStep, Value); }
void TGrid::SetRadiusMax(int Value) { setValue(m_radiusMax, Value); }
void TGrid::SetRadiusMin(int Value) { setValue(m_radiusMin, Value); }
void TGrid::SetUnits(const QString &Value) { setValue(m_units, Value); }
void TGrid::SetLineColor(TColor Value) { setValue(m_lineColor, Value); }
void TGrid::SetLineMainColor(TColor Value) { setValue(m_lineMainColor, Value); }
void TGrid::SetAlignToRight(bool Value) { setValue(m_alignToRight, Value); }

void TGrid::FontChanged(TFont *)
{
    if (Graph)
        changed();
}

namespace {

// 32-bit arithmetic that wraps instead of overflowing.
std::int32_t wrapSub(std::int32_t a, std::int32_t b)
{
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}
std::int32_t wrapMul(std::int32_t a, std::int32_t b)
{
    return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}
std::int32_t wrapAbs(std::int32_t a)
{
    return a < 0 ? std::int32_t(0u - std::uint32_t(a)) : a;
}

// The box of a level label w x h pixels beside its circle of radius r. A
// label across the circle hides the line just where a minus sign stands,
// and "10 dB" would read like "-10 dB". So the label stands just above the
// top of the circle, its right edge on the centre's vertical, or left of
// the 0° label (`zero`) where it would run into that.
TRect levelLabelBox(TPoint centre, int r, int w, int h, const TRect &zero)
{
    const int gap = std::max(1, h / 8);
    TRect box(centre.X - w, centre.Y - r - gap - h, centre.X, centre.Y - r - gap);
    if (box.toQRect().intersects(zero.toQRect())) {
        box.Right = zero.Left - h / 2;
        box.Left = box.Right - w;
    }
    return box;
}

QString angleLabel(int a)
{
    return QString::number(a > 180 ? a - 360 : a) + QChar(0x00B0);
}

} // namespace

void TGrid::Draw(TCanvas &Canvas, TRect R, TPoint &Center, int &Radius)
{
    const bool print = Graph->PrintMode || Graph->Exporting;

    // Labels are measured in the grid font.
    Canvas.Font.Assign(*m_font);
    const int tw = Canvas.TextWidth(QStringLiteral("-180") + QChar(0x00B0));
    // The disc fits the shorter side, less the margin and a label's width.
    const int Wd = R.Right - R.Left;
    const int Ht = R.Bottom - R.Top;
    const int S = Ht < Wd ? Ht : Wd;
    Radius = S / 2 - MMToPixels(Canvas, Graph->Margin()) - tw;
    if (!m_alignToRight)
        Center = TPoint(R.Left + Wd / 2, R.Top + Ht / 2);
    else
        Center = TPoint(R.Left + Wd - S / 2, R.Top + Ht - Ht / 2);

    // The disc, out to where the angle labels stand.
    if (print)
        Canvas.Font.SetColor(clBlack);
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = print ? clWhite : Graph->Color();
    Canvas.Pen.Style = psSolid;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Color = m_lineMainColor;
    DrawCircle(Canvas, Radius + tw, Center);

    // Lines and circles from here on leave the disc's fill alone.
    Canvas.Brush.Style = bsClear;

    // Dotted minor radial lines.
    if (m_angleStep != 0) {
        Canvas.Pen.Style = psDot;
        Canvas.Pen.Color = print ? clBlack : m_lineColor;
        const int n = 359 / m_angleStep;
        for (int i = 0; i <= n; ++i) {
            const int a = i * m_angleStep;
            if (m_angleMainStep != 0 && a / m_angleMainStep == 0 && m_angleMainStep < a)
                continue;
            DrawRadialLine(Canvas, Radius, Center, a);
        }
        Canvas.Pen.Style = psSolid;
    }

    // Main radial lines with angle labels; the level labels keep clear of
    // the one at 0°.
    TRect zero;
    if (m_angleMainStep != 0) {
        const int n = 359 / m_angleMainStep;
        const int mm1 = MMToPixels(Canvas, 1);
        for (int i = 0; i <= n; ++i) {
            const int a = i * m_angleMainStep;
            Canvas.Pen.Style = psSolid;
            Canvas.Pen.Width = 1;
            Canvas.Pen.Color = print ? clBlack : m_lineMainColor;
            const TRect box = DrawLabelledRadialLine(Canvas, Radius + mm1, Center, a, angleLabel(a), tw / 2 - mm1);
            if (i == 0)
                zero = box;
        }
    }

    // Level circles: the range is taken in 16 bits, and none are drawn
    // for a zero range.
    const std::int16_t range =
        std::int16_t(std::uint16_t(std::uint32_t(wrapAbs(wrapSub(m_radiusMax, m_radiusMin)))));
    if (range == 0)
        return;
    // Pixels per minor level step.
    const double fm = double(wrapMul(Radius, m_radiusStep)) / range;
    // Dotted minor circles.
    if (m_radiusStep != 0) {
        Canvas.Pen.Color = print ? clBlack : m_lineColor;
        Canvas.Pen.Style = psDot;
        const int n = range / m_radiusStep;
        for (int i = 1; i <= n; ++i)
            DrawCircle(Canvas, RoundHalfEven(i * fm), Center);
        Canvas.Pen.Style = psSolid;
    }
    // Labels count down from the minimum when the range is reversed.
    const int sign = m_radiusMax > m_radiusMin ? 1 : -1;
    // Main circles with level labels; a main circle inside the first minor
    // one is left out. The labels go over all circles, on opaque patches
    // that hide what lines they stand on.
    if (m_radiusMainStep != 0) {
        const double fM = double(wrapMul(Radius, m_radiusMainStep)) / range;
        const int n = range / m_radiusMainStep;
        const int s = RoundHalfEven(fm);
        struct Label {
            QString text;
            TRect box;
        };
        std::vector<Label> labels;
        for (int i = 1; i <= n; ++i) {
            Canvas.Pen.Color = print ? clBlack : m_lineMainColor;
            Canvas.Pen.Style = psSolid;
            Canvas.Pen.Width = 1;
            const int r = RoundHalfEven(i * fM);
            if (s != 0 && r / s == 0)
                continue;
            DrawCircle(Canvas, r, Center);
            const QString text =
                QString::number(std::int32_t(i * m_radiusMainStep * sign + m_radiusMin))
                + QLatin1Char(' ') + m_units;
            const int h = Canvas.TextHeight(text);
            // Room on the left, so that no dotted line runs up to a minus sign.
            const int w = Canvas.TextWidth(text) + h / 2;
            labels.push_back({text, levelLabelBox(Center, r, w, h, zero)});
        }
        Canvas.Brush.Style = bsSolid;
        Canvas.Brush.Color = print ? clWhite : Graph->Color();
        for (const Label &l : labels) {
            Canvas.FillRect(l.box);
            Canvas.TextOut(l.box.Right - Canvas.TextWidth(l.text), l.box.Top, l.text);
        }
        Canvas.Brush.Style = bsClear;
    }
}

// ------------------------------------------------------------------ legend

TLegend::TLegend() : m_font(std::make_unique<TFont>()) {}

TLegend::~TLegend() = default;

void TLegend::changed()
{
    if (Graph && Graph->AutoRedraw && Graph->DrawLegend())
        Graph->Redraw();
}

void TLegend::SetFont(const TFont &Value)
{
    m_font->Assign(Value);
    changed();
}

void TLegend::SetAutosize(bool Value)
{
    m_autosize = Value;
    changed();
}

template <typename T> void TLegend::setValue(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    changed();
}

void TLegend::SetWidth(int Value) { setValue(m_width, Value); }
void TLegend::SetHeight(int Value) { setValue(m_height, Value); }
void TLegend::SetLeft(int Value) { setValue(m_left, Value); }
void TLegend::SetTop(int Value) { setValue(m_top, Value); }
void TLegend::SetPosition(TLegendPosition Value) { setValue(m_position, Value); }

void TLegend::Draw(TCanvas &Canvas, TRect &W)
{
    TPolarGraph &g = *Graph;
    const bool print = g.PrintMode || g.Exporting;

    const int m = MMToPixels(Canvas, g.Margin());
    const int x0 = W.Left + m;
    const int y0 = W.Top + m;
    const int L = MMToPixels(Canvas, 10);

    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = print ? clWhite : g.MarginColor();
    Canvas.FillRect(W);

    Canvas.Font.Assign(*m_font);
    if (print)
        Canvas.Font.SetColor(clBlack);

    if (m_position == lpBottom && m_autosize) {
        m_height = Canvas.TextHeight(QStringLiteral("Wg")) * (g.SeriesCount() + 2);
        m_width = W.Right - W.Left;
    }

    int widest = 0;
    int k = 0;
    for (int id = 0; id <= g.MaxID(); ++id) {
        if (!g.HasSeries(id))
            continue;
        ++k;
        TSeries *s = g.Series(id);
        Canvas.Pen.Color = s->Color();
        Canvas.Pen.Style = s->Style();
        Canvas.Pen.Width = g.PrintMode ? 2 : 1;
        const int h = Canvas.TextHeight(QStringLiteral("Wy"));
        const int y = (m_position == lpLeft ? y0 : W.Bottom - m_height) + 2 * h * k;
        Canvas.MoveTo(x0, y + h / 2);
        Canvas.LineTo(x0 + L, y + h / 2);
        const QString text = QStringLiteral("  ") + s->Name;
        Canvas.TextOut(x0 + L, y, text);
        const int tw = Canvas.TextWidth(text);
        if (tw > widest)
            widest = tw;
    }

    if (m_position == lpLeft) {
        if (m_autosize) {
            m_width = m + L + widest + 4;
            m_height = W.Bottom - W.Top;
        }
        W.Left += m_width;
    } else {
        W.Bottom -= m_height;
    }

    if (g.MergeTitleToLegend()) {
        Canvas.Font.Assign(g.Font());
        if (print)
            Canvas.Font.SetColor(clBlack);
        Canvas.TextOut(x0, y0, g.Title());
    }
}

// ------------------------------------------------------------------- chart

TPolarGraph::TPolarGraph(QWidget *parent)
    : QWidget(parent), m_grid(std::make_unique<TGrid>()), m_legend(std::make_unique<TLegend>()),
      m_font(std::make_unique<TFont>())
{
    m_title = objectName();
    resize(300, 300);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_grid->Graph = this;
    m_grid->Font().SetName(QStringLiteral("Arial"));
    m_grid->Font().OnChange = [this](TFont *f) { m_grid->FontChanged(f); };
    m_legend->Graph = this;
    m_legend->Font().SetName(QStringLiteral("Arial"));
    m_legend->SetWidth(200);
    m_legend->SetPosition(lpLeft);
}

TPolarGraph::~TPolarGraph()
{
    // The series go first, reporting nothing, while grid and legend still exist.
    m_destroying = true;
    FreeSeries();
    m_grid->Font().OnChange = nullptr;
}

TLevelScale TPolarGraph::LevelScale() const
{
    return TLevelScale(m_grid->RadiusMin(), m_grid->RadiusMax(), Radius, Center);
}

TPoint TPolarGraph::LevelAngleToPoint(double Angle, double Level) const
{
    return LevelScale().ToScreen(Angle, Level);
}

TPolarCoord TPolarGraph::PointToPolar(int X, int Y) const
{
    return LevelScale().ToLevelAngle(X, Y);
}

void TPolarGraph::DrawSeries(TCanvas &Canvas, const TSeries &S)
{
    if (S.Count > 0)
        DrawSeriesPoints(Canvas, S);
}

void TPolarGraph::DrawSeriesLine(TCanvas &Canvas, const TPoint *Points, int N)
{
    if (N < 2)
        return;
    if (!PrintMode) {
        Canvas.Polyline(Points, N);
        return;
    }
    try {
        Canvas.MoveTo(Points[0].X, Points[0].Y);
        for (int i = 1; i < N; ++i)
            Canvas.LineTo(Points[i].X, Points[i].Y);
    } catch (const EVornError &) {
        // A printer failure on one piece of the line must not stop the page.
    }
}

void TPolarGraph::DrawSeriesPoints(TCanvas &Canvas, const TSeries &S)
{
    const std::vector<TAngleLevel> &points = S.Points();
    if (points.empty())
        return;
    Canvas.Pen.Color = S.Color();
    Canvas.Pen.Style = S.Style();
    Canvas.Pen.Width = PrintMode ? 2 : 1;
    // Levels past RadiusMax are cut off at the outer circle, so a series
    // never runs over the legend, the title or the page around the disc. A
    // collapsed disc has every point at the centre and nothing to cut.
    const TLevelRange range(m_grid->RadiusMin(), m_grid->RadiusMax());
    const bool clip = Radius > 0;
    std::vector<TInsideStretch> &stretches = m_stretches;

    // One carried point plus up to a chunk of new ones, kept from one series
    // to the next.
    std::vector<TPoint> &buffer = m_screenPoints;
    buffer.resize(SeriesChunkPoints + 1);
    const TScreenScale scale{m_grid->RadiusMin(), m_grid->RadiusMax(), Radius, Center};
    size_t next = 0;
    int n = 0;
    while (next < points.size()) {
        // Each chunk after the first starts at the last point of the one
        // before, so the line stays unbroken.
        const size_t first = next - size_t(n > 0);
        if (n > 0) {
            buffer[0] = buffer[n - 1];
            n = 1;
        }
        const size_t added = std::min(points.size() - next, size_t(SeriesChunkPoints));
        LevelAnglesToScreen(scale, points.data() + next, added, buffer.data() + n);
        n += int(added);
        next += added;
        const TPoint last = buffer[n - 1];
        if (clip) {
            InsideStretches(range, points.data() + first, size_t(n), stretches);
        } else {
            stretches.assign(1, TInsideStretch());
            stretches[0].Last = size_t(n);
        }
        // The points beyond the circle on either side of a stretch take the
        // places where it crosses the circle.
        for (const TInsideStretch &stretch : stretches) {
            size_t from = stretch.First, to = stretch.Last;
            if (stretch.Enters)
                buffer[--from] = PlaneToScreenPoint(Center, Radius, stretch.Entry);
            if (stretch.Leaves)
                buffer[to++] = PlaneToScreenPoint(Center, Radius, stretch.Exit);
            DrawSeriesLine(Canvas, buffer.data() + from, int(to - from));
        }
        buffer[n - 1] = last;
    }
}

void TPolarGraph::DrawTo(TCanvas &Canvas, TRect R)
{
    const bool print = PrintMode || Exporting;

    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = print ? clWhite : m_marginColor;
    Canvas.FillRect(R);

    TRect W = R;
    if (m_drawTitle && !m_title.isEmpty() && !m_mergeTitleToLegend) {
        Canvas.Font.Assign(*m_font);
        if (print)
            Canvas.Font.SetColor(clBlack);
        const int x = R.Left + (R.Right - R.Left - Canvas.TextWidth(m_title)) / 2;
        Canvas.TextOut(x, R.Top + Canvas.TextHeight(m_title), m_title);
        W.Top += 3 * Canvas.TextHeight(QStringLiteral("Wg"));
    }

    if (m_drawLegend)
        m_legend->Draw(Canvas, W);

    m_grid->Draw(Canvas, W, Center, Radius);

    for (const TSeries *s = SeriesHead(); s; s = s->Next)
        DrawSeries(Canvas, *s);
}

void TPolarGraph::Redraw()
{
    Dirty = true;
    update();
}

void TPolarGraph::regenerate()
{
    // A hidden widget gets its resize event only when shown.
    if (m_bitmap.Width() != width() || m_bitmap.Height() != height())
        Dirty = true;
    if (!Dirty)
        return;
    m_bitmap.SetSize(width(), height());
    if (m_bitmap.Width() > 0 && m_bitmap.Height() > 0)
        DrawTo(m_bitmap.Canvas(), TRect(0, 0, m_bitmap.Width(), m_bitmap.Height()));
    Dirty = false;
}

void TPolarGraph::Paint()
{
    regenerate();
    if (isVisible())
        repaint();
}

void TPolarGraph::paintEvent(QPaintEvent *)
{
    try {
        regenerate();
    } catch (const std::bad_alloc &) {
        // Out of memory is the application's to report, not a failed picture.
        throw;
    } catch (...) {
        // Dirty stays set: the next paint tries again.
    }
    if (m_bitmap.Width() > 0) {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_bitmap.image());
    }
}

void TPolarGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Dirty = true;
}

void TPolarGraph::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) {
        Dirty = true;
        update();
    }
}

void TPolarGraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void TPolarGraph::Change()
{
    if (OnChange && !m_destroying)
        OnChange(this);
}

void TPolarGraph::ShowSettings()
{
    // The chart is the dialog's one owner. It is freed here on every way out,
    // also when showing throws, unless the chart went meanwhile and took it.
    QPointer<TFrmGraphSettings> dialog(new TFrmGraphSettings(this));
    struct Free {
        QPointer<TFrmGraphSettings> &dialog;
        ~Free() { delete dialog.data(); }
    } free{dialog};
    const int result = dialog->exec();
    // What the dialog left as it was is no change of the document.
    if (dialog && result == QDialog::Accepted && dialog->Changed())
        Change();
}

void TPolarGraph::BeginWait()
{
    if (qGuiApp)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TPolarGraph::EndWait()
{
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

void TPolarGraph::setColorIndexed(int index, TColor value)
{
    (index == 0 ? m_color : m_marginColor) = value;
    Dirty = true;
    if (AutoRedraw)
        update();
}

void TPolarGraph::SetTitle(const QString &Value)
{
    if (Value == m_title)
        return;
    m_title = Value;
    Dirty = true;
    Paint();
    Change();
}

void TPolarGraph::SetDrawTitle(bool Value)
{
    if (Value == m_drawTitle)
        return;
    m_drawTitle = Value;
    Dirty = true;
    Paint();
    Change();
}

void TPolarGraph::SetDrawLegend(bool Value)
{
    m_drawLegend = Value;
    if (!AutoRedraw)
        return;
    Dirty = true;
    Paint();
    Change();
}

void TPolarGraph::SetMargin(int Value)
{
    if (Value == m_margin)
        return;
    m_margin = Value;
    if (!AutoRedraw)
        return;
    Dirty = true;
    Paint();
}

void TPolarGraph::SetMergeTitleToLegend(bool Value)
{
    if (Value == m_mergeTitleToLegend)
        return;
    m_mergeTitleToLegend = Value;
    if (!AutoRedraw)
        return;
    Dirty = true;
    Paint();
}

void TPolarGraph::SaveAsMetafile(const QString &FileName, bool Enhanced)
{
    BeginWait();
    Exporting = true;
    // Exporting and the cursor come back also when drawing or writing fails.
    struct Restore {
        TPolarGraph *graph;
        ~Restore()
        {
            graph->Exporting = false;
            graph->EndWait();
        }
    } restore{this};
    MetafileCanvas canvas(Enhanced ? MetafileCanvas::Enhanced : MetafileCanvas::Standard, 800, 600);
    DrawTo(canvas, TRect(0, 0, 800, 600));
    canvas.saveToFile(FileName);
}

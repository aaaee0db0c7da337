#include "chart/PolarGraph.h"

#include "chart/GraphSet.h"
#include "platform/canvas/MetafileCanvas.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

// ---------------------------------------------------------------- geometry

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

int MMToPixels(TCanvas &canvas, int mm)
{
    const long long product = (long long)mm * canvas.Font.PixelsPerInch();
    return RoundHalfEven(double(product) / 25.4);
}

TScreenPointF CartesianToScreen(TPoint center, TCartesian c)
{
    return {center.X + c.y, center.Y - c.x};
}

TCartesian ScreenToCartesian(TPoint center, TScreenPointF s)
{
    return {center.Y - s.Y, s.X - center.X};
}

TPolarCoord CartesianToPolar(TCartesian c)
{
    TPolarCoord p;
    p.Radius = std::sqrt(c.x * c.x + c.y * c.y);
    p.Angle = (c.x == 0 && c.y == 0) ? 0.0 : std::atan2(c.y, c.x) * 180.0 / kPi;
    return p;
}

TCartesian PolarToCartesian(TPolarCoord p)
{
    const double a = p.Angle * kPi / 180.0;
    return {p.Radius * std::cos(a), p.Radius * std::sin(a)};
}

TPoint PolarToScreenPoint(TPoint center, double r, double angle)
{
    const TScreenPointF s = CartesianToScreen(center, PolarToCartesian({r, angle}));
    return TPoint(RoundHalfEven(s.X), RoundHalfEven(s.Y));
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

void DrawLabelledRadialLine(TCanvas &canvas, int r, TPoint center, double angle,
                            const QString &text, int extra)
{
    DrawRadialLine(canvas, r, center, angle);
    const TPoint at = PolarToScreenPoint(center, double(r) + extra, angle);
    canvas.TextOut(at.X - canvas.TextWidth(text) / 2, at.Y - canvas.TextHeight(text) / 2, text);
}

namespace {

// Level-and-angle to screen conversion with the chart's scale worked out once;
// the same arithmetic as PolarToScreenPoint, inlined for the series loops.
class PointMapper {
public:
    PointMapper(const TPolarGraph &g, TGrid &grid)
        : m_min(grid.RadiusMin()), m_radius(g.Radius), m_center(g.Center)
    {
        m_range = std::fabs(double(grid.RadiusMax()) - double(grid.RadiusMin()));
        // A zero range or a collapsed disc has no scale: everything sits at the centre.
        m_degenerate = m_range == 0 || m_radius <= 0;
    }

    TPoint operator()(double angle, double level) const
    {
        double r = m_degenerate ? 0.0 : std::fabs(level - m_min) * m_radius / m_range;
        if (!std::isfinite(r))
            r = 0;
        if (!std::isfinite(angle))
            angle = 0;
        const double a = angle * kPi / 180.0;
        const double x = double(m_center.X) + r * std::sin(a);
        const double y = double(m_center.Y) - r * std::cos(a);
        return TPoint(RoundHalfEven(x), RoundHalfEven(y));
    }

private:
    double m_min;
    double m_range;
    int m_radius;
    TPoint m_center;
    bool m_degenerate;
};

} // namespace

// ------------------------------------------------------------- point lists

TPolarData::~TPolarData()
{
    freeNodes();
}

void TPolarData::freeNodes()
{
    TPointNode *n = Head;
    while (n) {
        TPointNode *next = n->Next;
        delete n;
        n = next;
    }
    Head = Tail = nullptr;
    Count = 0;
}

void TPolarData::Add(double Angle, double Level)
{
    auto *node = new TPointNode; // throws before anything changes
    ++Count;
    node->Index = Count;
    node->Angle = Angle;
    node->Level = Level;
    if (!Head) {
        Head = Tail = node;
    } else {
        Tail->Next = node;
        Tail = node;
    }
}

void TPolarData::Clear()
{
    freeNodes();
}

void TPolarData::ShiftLevels(double Offset)
{
    for (TPointNode *n = Head; n; n = n->Next)
        n->Level += Offset;
}

void TPolarData::SetPoints(const TAngleLevel *Points, int N)
{
    Clear();
    for (int i = 0; i < N; ++i)
        Add(Points[i].Angle, Points[i].Level);
}

void TPolarData::GetPoints(TAngleLevel *Buffer) const
{
    int i = 0;
    for (const TPointNode *n = Head; n; n = n->Next, ++i)
        Buffer[i] = {n->Angle, n->Level};
}

// ------------------------------------------------------------------ series

TSeries::TSeries(TPolarGraph *Graph_, int ID) : Graph(Graph_), m_id(ID)
{
    Name = QStringLiteral("Series ") + QString::number(ID);
    ++Graph->m_seriesCount;
    if (ID > Graph->m_maxID)
        Graph->m_maxID = ID;
}

TSeries::~TSeries()
{
    if (!m_unlinked)
        Graph->unlink(this);
    // TPolarData's destructor frees the points.
}

void TSeries::SetColor(TColor Value)
{
    if (Value == m_color)
        return;
    m_color = Value;
    Graph->Dirty = true;
    if (Graph->AutoRedraw)
        Graph->Redraw();
    Graph->Change();
}

void TSeries::SetStyle(TPenStyle Value)
{
    if (Value == m_style)
        return;
    m_style = Value;
    Graph->Dirty = true;
    if (Graph->AutoRedraw)
        Graph->Redraw();
    Graph->Change();
}

void TSeries::Add(double Angle, double Level)
{
    TPolarData::Add(Angle, Level);
    Graph->Change();
}

void TSeries::Clear()
{
    TPolarData::Clear();
    Graph->Change();
}

void TSeries::Draw(TCanvas &Canvas)
{
    if (Count > 0)
        DrawPoints(Canvas);
}

void TSeries::DrawPoints(TCanvas &Canvas)
{
    if (!Head)
        return;
    Canvas.Pen.Color = m_color;
    Canvas.Pen.Style = m_style;
    Canvas.Pen.Width = Graph->PrintMode ? 2 : 1;

    // One carried point plus up to a chunk of new ones.
    std::vector<TPoint> buffer(ChunkPoints + 1);
    const PointMapper toScreen(*Graph, Graph->Grid());
    const TPointNode *node = Head;
    int n = 0;
    bool first = true;
    while (node) {
        if (!first) {
            buffer[0] = buffer[n - 1];
            n = 1;
        }
        for (int added = 0; node && added < ChunkPoints; ++added, node = node->Next)
            buffer[n++] = toScreen(node->Angle, node->Level);
        if (Graph->PrintMode) {
            try {
                Canvas.MoveTo(buffer[0].X, buffer[0].Y);
                for (int i = 1; i < n; ++i)
                    Canvas.LineTo(buffer[i].X, buffer[i].Y);
            } catch (...) {
                // A printer failure on one chunk must not stop the page.
            }
        } else {
            Canvas.Polyline(buffer.data(), n);
        }
        first = false;
    }
}

void TSeries::CopyToGraph(TPolarGraph *Target)
{
    TSeries *s = Target->Series(Target->MaxID() + 1);
    Target->AutoRedraw = false;
    s->SetColor(m_color);
    s->SetStyle(m_style);
    s->Name = Name;
    Target->AutoRedraw = true;
    for (const TPointNode *n = Head; n; n = n->Next)
        s->Add(n->Angle, n->Level);
    Target->Redraw();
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

QString angleLabel(int a)
{
    return QString::number(a > 180 ? a - 360 : a) + QChar(0x00B0);
}

} // namespace

void TGrid::Draw(TCanvas &Canvas, TRect R, TPoint &Center, int &Radius)
{
    const bool print = Graph->PrintMode || Graph->Exporting;

    // 1.
    Canvas.Font.Assign(*m_font);
    const int tw = Canvas.TextWidth(QStringLiteral("-180") + QChar(0x00B0));
    // 2.-4.
    const int Wd = R.Right - R.Left;
    const int Ht = R.Bottom - R.Top;
    const int S = Ht < Wd ? Ht : Wd;
    Radius = S / 2 - MMToPixels(Canvas, Graph->Margin()) - tw;
    if (!m_alignToRight)
        Center = TPoint(R.Left + Wd / 2, R.Top + Ht / 2);
    else
        Center = TPoint(R.Left + Wd - S / 2, R.Top + Ht - Ht / 2);

    // 5.-6. The disc.
    if (print)
        Canvas.Font.SetColor(clBlack);
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = print ? clWhite : Graph->Color();
    Canvas.Pen.Style = psSolid;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Color = m_lineMainColor;
    DrawCircle(Canvas, Radius + tw, Center);

    // 7.
    Canvas.Brush.Style = bsClear;

    // 8. Minor radial lines.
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

    // 9. Main radial lines with angle labels.
    if (m_angleMainStep != 0) {
        const int n = 359 / m_angleMainStep;
        const int mm1 = MMToPixels(Canvas, 1);
        for (int i = 0; i <= n; ++i) {
            const int a = i * m_angleMainStep;
            Canvas.Pen.Style = psSolid;
            Canvas.Pen.Width = 1;
            Canvas.Pen.Color = print ? clBlack : m_lineMainColor;
            DrawLabelledRadialLine(Canvas, Radius + mm1, Center, a, angleLabel(a), tw / 2 - mm1);
        }
    }

    // 10. Level circles, in the 16-bit range arithmetic.
    const std::int16_t range =
        std::int16_t(std::uint16_t(std::uint32_t(wrapAbs(wrapSub(m_radiusMax, m_radiusMin)))));
    if (range == 0)
        return;
    // 11.
    const double fm = double(wrapMul(Radius, m_radiusStep)) / range;
    // 12. Minor circles.
    if (m_radiusStep != 0) {
        Canvas.Pen.Color = print ? clBlack : m_lineColor;
        Canvas.Pen.Style = psDot;
        const int n = range / m_radiusStep;
        for (int i = 1; i <= n; ++i)
            DrawCircle(Canvas, RoundHalfEven(i * fm), Center);
        Canvas.Pen.Style = psSolid;
    }
    // 13.
    const int sign = m_radiusMax > m_radiusMin ? 1 : -1;
    // 14. Main circles with level labels.
    if (m_radiusMainStep != 0) {
        const double fM = double(wrapMul(Radius, m_radiusMainStep)) / range;
        const int n = range / m_radiusMainStep;
        const int s = RoundHalfEven(fm);
        for (int i = 1; i <= n; ++i) {
            Canvas.Pen.Color = print ? clBlack : m_lineMainColor;
            Canvas.Pen.Style = psSolid;
            Canvas.Pen.Width = 1;
            const int r = RoundHalfEven(i * fM);
            if (s != 0 && r / s == 0)
                continue;
            DrawCircle(Canvas, r, Center);
            const QString label =
                QString::number(std::int32_t(i * m_radiusMainStep * sign + m_radiusMin))
                + QLatin1Char(' ') + m_units;
            Canvas.Brush.Style = bsSolid;
            Canvas.Brush.Color = print ? clWhite : Graph->Color();
            Canvas.TextOut(Center.X - Canvas.TextWidth(label),
                           Center.Y - r - Canvas.TextHeight(label) / 2, label);
            Canvas.Brush.Style = bsClear;
        }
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
    m_destroying = true;
    while (m_seriesHead)
        delete m_seriesHead;
    m_grid->Font().OnChange = nullptr;
}

TSeries *TPolarGraph::Series(int ID)
{
    for (TSeries *s = m_seriesHead; s; s = s->Next)
        if (s->ID() == ID)
            return s;
    return CreateSeries(ID);
}

TSeries *TPolarGraph::CreateSeries(int ID)
{
    auto *s = new TSeries(this, ID);
    if (!m_seriesHead || m_seriesHead->ID() > ID) {
        s->Next = m_seriesHead;
        m_seriesHead = s;
        return s;
    }
    TSeries *prev = m_seriesHead;
    while (prev->Next && prev->Next->ID() <= ID)
        prev = prev->Next;
    s->Next = prev->Next;
    prev->Next = s;
    return s;
}

bool TPolarGraph::HasSeries(int ID) const
{
    for (TSeries *s = m_seriesHead; s; s = s->Next)
        if (s->ID() == ID)
            return true;
    return false;
}

void TPolarGraph::unlink(TSeries *series)
{
    TSeries **link = &m_seriesHead;
    while (*link && (*link)->ID() != series->ID())
        link = &(*link)->Next;
    if (*link)
        *link = series->Next;
    series->m_unlinked = true;
    --m_seriesCount;
    if (!m_destroying)
        Change();
}

void TPolarGraph::ClearSeries()
{
    while (m_seriesHead)
        delete m_seriesHead;
    m_seriesHead = nullptr;
    Change();
}

TPoint TPolarGraph::LevelAngleToPoint(double Angle, double Level) const
{
    return PointMapper(*this, *m_grid)(Angle, Level);
}

TPolarCoord TPolarGraph::PointToPolar(int X, int Y) const
{
    const TPolarCoord p = CartesianToPolar(ScreenToCartesian(Center, {double(X), double(Y)}));
    const double min = m_grid->RadiusMin();
    const double range = std::fabs(double(m_grid->RadiusMax()) - min);
    TPolarCoord result;
    result.Angle = p.Angle;
    if (Radius == 0) {
        result.Radius = min;
    } else if (m_grid->RadiusMin() <= m_grid->RadiusMax()) {
        result.Radius = min + range * p.Radius / Radius;
    } else {
        result.Radius = min - range * p.Radius / Radius;
    }
    return result;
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

    for (TSeries *s = m_seriesHead; s; s = s->Next)
        s->Draw(Canvas);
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
    // Freed on every way out, also when showing throws.
    const std::unique_ptr<TFrmGraphSettings> dialog(new TFrmGraphSettings(this));
    if (dialog->exec() == QDialog::Accepted)
        Change();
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
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Exporting = true;
    // Exporting and the cursor come back also when drawing or writing fails.
    struct Restore {
        TPolarGraph *graph;
        ~Restore()
        {
            graph->Exporting = false;
            QGuiApplication::restoreOverrideCursor();
        }
    } restore{this};
    MetafileCanvas canvas(Enhanced ? MetafileCanvas::Enhanced : MetafileCanvas::Standard, 800, 600);
    DrawTo(canvas, TRect(0, 0, 800, 600));
    canvas.saveToFile(FileName);
}

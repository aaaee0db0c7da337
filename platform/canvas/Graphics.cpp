/*
 * Implements the drawing layer on top of QPainter. Colours become QColor values, with system
 * colours resolved through the application palette. TFont keeps its height relative to its own
 * pixels per inch and becomes a QFont whenever the canvas applies it. TCanvas pushes Pen, Brush
 * and Font into the painter just before each primitive. One-pixel lines on raster engines go
 * through ThinLine, which writes image pixels directly when it can and otherwise collects points
 * that it draws when it is destroyed. TBitmap owns a QImage and creates its canvas lazily; closing
 * that canvas saves its pen, brush and font so the next Canvas() call restores them.
 */
#include "platform/canvas/Graphics.h"

#include "platform/canvas/ThinRaster.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>

// ------------------------------------------------------------------ colour

namespace {

// Maps the low byte of a system colour to a palette role. Indices 0 to 24 each have a role, and
// any other index gets the window colour. The palette is read on every call, so a palette change
// shows on the next draw.
QColor systemColor(unsigned index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 0: return pal.color(QPalette::Button);           // scroll bar
    case 1: return pal.color(QPalette::Dark);             // desktop
    case 2: return pal.color(QPalette::Highlight);        // active caption
    case 3: return pal.color(QPalette::Mid);              // inactive caption
    case 4: return pal.color(QPalette::Window);           // menu
    case 5: return pal.color(QPalette::Base);             // window
    case 6: return pal.color(QPalette::Shadow);           // window frame
    case 7: return pal.color(QPalette::WindowText);       // menu text
    case 8: return pal.color(QPalette::Text);             // window text
    case 9: return pal.color(QPalette::HighlightedText);  // caption text
    case 10: return pal.color(QPalette::Window);          // active border
    case 11: return pal.color(QPalette::Window);          // inactive border
    case 12: return pal.color(QPalette::Dark);            // MDI workspace
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);          // button face
    case 16: return pal.color(QPalette::Dark);            // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 19: return pal.color(QPalette::Disabled, QPalette::WindowText);
    case 20: return pal.color(QPalette::Light);           // button highlight
    case 21: return pal.color(QPalette::Shadow);          // 3-D dark shadow
    case 22: return pal.color(QPalette::Midlight);        // 3-D light
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Window);
    }
}

} // namespace

QColor ToQColor(TColor c)
{
    // A colour with the clSystemColor bit goes through systemColor by its low byte; any other
    // colour is split into its red, green and blue bytes.
    if (c & clSystemColor)
        return systemColor(c & 0xFF);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The round trip through QColor turns a system colour into the palette's current RGB.
TColor ColorToRGB(TColor c)
{
    return FromQColor(ToQColor(c));
}

TColor FromQColor(const QColor &c)
{
    return RGBColor(c.red(), c.green(), c.blue());
}

// ------------------------------------------------------------------- font

int ScreenPixelsPerInch()
{
    // Only a QGuiApplication has screens; with a core-only application, no application or no
    // primary screen, the result is 96.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *s = app->primaryScreen())
            return qRound(s->logicalDotsPerInchY());
    }
    return 96;
}

namespace {

// Class library default: 8 points.
constexpr int kDefaultPoints = 8;

int mulDiv(int a, int b, int c)
{
    // Rounds in double to the nearest integer, so mulDiv(8, 96, 72) gives 10.67, rounded to 11,
    // and large products cannot overflow int.
    return int(std::lround(double(a) * b / c));
}

} // namespace

TFont::TFont() : TFont(ScreenPixelsPerInch()) {}

// A non-positive ppi becomes 96. The default height is minus 8 points in pixels: -11 at 96 ppi,
// and -13 at 120 ppi (13.33 rounded).
TFont::TFont(int pixelsPerInch)
    : m_name(QStringLiteral("Liberation Sans")), m_ppi(pixelsPerInch > 0 ? pixelsPerInch : 96)
{
    m_height = -mulDiv(kDefaultPoints, m_ppi, 72);
}

// OnChange is not copied, so a copy never notifies the original's listener. Unlike assignment, the
// copy also takes the other font's ppi.
TFont::TFont(const TFont &other)
    : m_name(other.m_name), m_height(other.m_height), m_style(other.m_style),
      m_color(other.m_color), m_charset(other.m_charset), m_ppi(other.m_ppi)
{
}

TFont &TFont::operator=(const TFont &other)
{
    // Assignment keeps this font's ppi and OnChange, converts the height by point size, and fires
    // OnChange only if something differed.
    Assign(other);
    return *this;
}

bool TFont::SameAttributes(const TFont &o) const
{
    // At equal ppi the heights must match exactly; across ppi only the rounded point sizes must.
    // For example, -11 at 96 ppi and -13 at 120 ppi both give size 8 and count as the same.
    return m_name == o.m_name && m_style == o.m_style && m_color == o.m_color
        && m_charset == o.m_charset
        && (m_ppi == o.m_ppi ? m_height == o.m_height : Size() == o.Size());
}

void TFont::Assign(const TFont &source)
{
    if (&source == this)
        return;
    // An equal source returns early, so no OnChange fires.
    if (SameAttributes(source))
        return;
    m_name = source.m_name;
    m_style = source.m_style;
    m_color = source.m_color;
    m_charset = source.m_charset;
    // Across devices the point size is what carries over.
    if (m_ppi == source.m_ppi)
        m_height = source.m_height;
    else
        m_height = -mulDiv(source.Size(), m_ppi, 72);
    // Fires once, after every field has been set.
    changed();
}

void TFont::SetName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    changed();
}

void TFont::SetHeight(int height)
{
    if (height == m_height)
        return;
    m_height = height;
    changed();
}

int TFont::Size() const
{
    // Converts back to points with the sign flipped: -11 at 96 ppi gives -(-8.25 rounded), which
    // is 8. A positive cell height yields a negative size.
    return -mulDiv(m_height, 72, m_ppi);
}

void TFont::SetSize(int points)
{
    // The height is stored as negative (a character height). Going through SetHeight means nothing
    // fires when rounding leaves the height unchanged.
    SetHeight(-mulDiv(points, m_ppi, 72));
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == m_style)
        return;
    m_style = style;
    changed();
}

void TFont::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    changed();
}

void TFont::SetCharset(int charset)
{
    if (charset == m_charset)
        return;
    m_charset = charset;
    changed();
}

void TFont::changed()
{
    // Every setter calls this only after a value really changed. SetPixelsPerInch never comes
    // here.
    if (OnChange)
        OnChange(this);
}

QFont TFont::toQFont() const
{
    QFont f(m_name);
    f.setBold(m_style & fsBold);
    f.setItalic(m_style & fsItalic);
    f.setUnderline(m_style & fsUnderline);
    f.setStrikeOut(m_style & fsStrikeOut);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (m_height < 0) {
        // A negative height is the character height used directly: -11 gives a pixel size of 11.
        f.setPixelSize(-m_height);
    } else if (m_height > 0) {
        // A positive height is the whole cell: scale the em to fit it.
        QFont probe(f);
        // Measures the cell at 100 px and scales to fit. For example, an ascent plus descent of
        // 115 and a height of 23 give 23 × 100 / 115 = 20 px, never below 1.
        probe.setPixelSize(100);
        const QFontMetricsF fm(probe);
        const double cell = fm.ascent() + fm.descent();
        f.setPixelSize(std::max(1, int(std::lround(m_height * 100.0 / cell))));
    } else {
        // A zero height falls back to the default 8 points at this font's ppi.
        f.setPixelSize(std::max(1, mulDiv(kDefaultPoints, m_ppi, 72)));
    }
    return f;
}

// ------------------------------------------------------------------ canvas

TCanvas::TCanvas(QPainter *painter, int pixelsPerInch) : Font(pixelsPerInch), m_painter(painter)
{
    init();
}

// The painter opened on the device lives exactly as long as the canvas, through m_ownPainter. The
// ppi is the device's logical vertical dpi.
TCanvas::TCanvas(QPaintDevice *device)
    : Font(device->logicalDpiY()), m_ownPainter(std::make_unique<QPainter>(device))
{
    m_painter = m_ownPainter.get();
    init();
}

// m_painter stays null and init is not run.
TCanvas::TCanvas(int pixelsPerInch) : Font(pixelsPerInch) {}

TCanvas::~TCanvas() = default;

void TCanvas::init()
{
    // Shapes are drawn aliased so pixel positions are exact, while text stays antialiased.
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
}

namespace {

QVector<qreal> dashPattern(TPenStyle style)
{
    // Copies Count lengths for the style; an empty vector is treated as solid by applyPen.
    const TDashPattern pattern = DashPattern(style);
    return QVector<qreal>(pattern.Lengths, pattern.Lengths + pattern.Count);
}

} // namespace

void TCanvas::applyPen()
{
    // Called before each primitive that Qt draws, so a Pen change takes effect on the next call. A
    // clear pen turns off the outline entirely.
    if (!penVisible()) {
        m_painter->setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(Pen.Color));
    const int w = Pen.Width < 1 ? 1 : Pen.Width;
    pen.setWidth(w);
    pen.setCapStyle(w == 1 ? Qt::FlatCap : Qt::RoundCap);
    // A 1-pixel pen gets flat caps and miter joins; a wider pen gets round caps and joins.
    pen.setJoinStyle(w == 1 ? Qt::MiterJoin : Qt::RoundJoin);
    const QVector<qreal> dashes = dashPattern(Pen.Style);
    if (!dashes.isEmpty() && w == 1) {
        // Patterns are in pen widths; a 1-pixel pen makes them pixels.
        pen.setDashPattern(dashes);
    } else if (!dashes.isEmpty()) {
        // Wide pens draw styled lines solid.
        pen.setStyle(Qt::SolidLine);
    }
    m_painter->setPen(pen);
    // Gaps of styled lines show the brush colour when the brush is solid.
    if (Brush.Style == bsSolid) {
        m_painter->setBackgroundMode(Qt::OpaqueMode);
        m_painter->setBackground(ToQColor(Brush.Color));
    } else {
        m_painter->setBackgroundMode(Qt::TransparentMode);
    }
}

void TCanvas::applyBrush()
{
    // Any style other than clear fills solid in the brush colour.
    if (Brush.Style == bsClear)
        m_painter->setBrush(Qt::NoBrush);
    else
        m_painter->setBrush(ToQColor(Brush.Color));
}

void TCanvas::applyFont()
{
    // The QFont is rebuilt on every call, so Font changes made between calls are always picked up.
    m_painter->setFont(Font.toQFont());
}

void TCanvas::MoveTo(int x, int y)
{
    // Only moves the pen; nothing is drawn.
    m_penPos = TPoint(x, y);
}

namespace {

// The image behind a painter when its pixels may be written directly:
// nothing transforms, clips or blends what is drawn.
bool directPixels(QPainter *painter, TPixelRows &rows)
{
    auto *image = dynamic_cast<QImage *>(painter->device());
    // The device must be a QImage in a 32-bit format, with no transform, clip, non-default
    // composition or opacity. Anything else falls back to the painter.
    if (!image || !painter->worldTransform().isIdentity() || painter->hasClipping()
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || painter->opacity() != 1.0
        || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32
            && image->format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    rows.Bits = reinterpret_cast<QRgb *>(image->bits());
    // The stride is counted in pixels, not bytes.
    rows.Stride = image->bytesPerLine() / qsizetype(sizeof(QRgb));
    rows.Width = image->width();
    rows.Height = image->height();
    return true;
}

// Thin lines with the class library's rules (ThinRaster.h); styled lines
// count their pattern across the segments of one polyline. Devices whose
// pixels cannot be written directly get the same pixels as points.
class ThinLine {
public:
    // Ink and gap colours and the direct-pixel test are resolved once per object. The dash counter
    // starts fresh, so a pattern runs on only across segments drawn by the same ThinLine.
    ThinLine(QPainter *painter, const TPen &pen, const TBrush &brush)
        : m_painter(painter), m_ink(ToQColor(pen.Color).rgb()),
          m_gap(ToQColor(brush.Color).rgb()), m_opaqueGaps(brush.Style == bsSolid),
          m_dashes(pen.Style)
    {
        m_direct = directPixels(painter, m_rows);
    }
    // Points collected for a device that cannot be written directly are drawn only here. A
    // temporary ThinLine therefore draws at the end of its statement.
    ~ThinLine() { flush(); }

    void segment(int x1, int y1, int x2, int y2)
    {
        // Solid lines on a direct image skip pattern counting. When both ends are inside the
        // image, pixels are written unchecked; otherwise each pixel goes through Put.
        if (m_direct && m_dashes.Solid()) {
            const TPixelRows &rows = m_rows;
            const QRgb ink = m_ink;
            // A line between two pixels of the image stays inside it.
            if (rows.Contains(x1, y1) && rows.Contains(x2, y2))
                WalkLine(x1, y1, x2, y2, [&](int x, int y) { rows.Bits[y * rows.Stride + x] = ink; });
            else
                WalkLine(x1, y1, x2, y2, [&](int x, int y) { rows.Put(x, y, ink); });
            return;
        }
        // Every pixel of a styled or indirect line advances the pattern through plot.
        WalkLine(x1, y1, x2, y2, [this](int x, int y) { plot(x, y); });
    }

    void polyline(const TPoint *points, int count, std::vector<TPoint> &scratch)
    {
        if (m_direct && m_dashes.Solid()) {
            // A dense line mostly steps to a neighbouring pixel or stays on
            // one. A step puts down its start alone, and so may a stay, whose
            // pixel starts the step that leaves it, unless it ends the line.
            while (count >= 2 && points[count - 2] == points[count - 1])
                --count;
            const TPixelRows rows = m_rows;
            const QRgb ink = m_ink;
            for (int i = 1; i < count; ++i) {
                const TPoint a = points[i - 1], b = points[i];
                // The unsigned trick accepts differences of -1, 0 or 1 only. A dx of -1 gives 0
                // and a dx of 1 gives 2, while a dx of 2 gives 3 and a dx of -2 wraps to a huge
                // value. Such a step puts only its start pixel, leaving the end point out as
                // LineTo does.
                if (unsigned(b.X) - unsigned(a.X) + 1u <= 2u && unsigned(b.Y) - unsigned(a.Y) + 1u <= 2u)
                    rows.Put(a.X, a.Y, ink);
                else
                    segment(a.X, a.Y, b.X, b.Y);
            }
            return;
        }
        // A stay draws nothing and leaves the pattern where it is; runs of
        // points on one pixel go as one, without a branch that would guess
        // wrong about every other point.
        scratch.resize(std::size_t(count));
        TPoint *kept = scratch.data();
        std::size_t n = 1;
        kept[0] = points[0];
        for (int i = 1; i < count; ++i) {
            const TPoint q = points[i], last = kept[n - 1];
            kept[n] = q;
            n += ((q.X ^ last.X) | (q.Y ^ last.Y)) != 0;
        }
        // Segments are walked in order, so the dash counter carries on from one to the next.
        for (std::size_t i = 1; i < n; ++i)
            segment(kept[i - 1].X, kept[i - 1].Y, kept[i].X, kept[i].Y);
    }

    // One pixel of the line, a step along its pattern.
    void plot(int x, int y)
    {
        // The counter advances for gap pixels too, so with a clear brush the gaps still take up
        // their length.
        const bool ink = m_dashes.Next();
        if (!ink && !m_opaqueGaps)
            return;
        // On an indirect device, pixels are sorted into the two point lists that flush draws.
        if (m_direct)
            m_rows.Put(x, y, ink ? m_ink : m_gap);
        else
            (ink ? m_inkPoints : m_gapPoints).append(QPoint(x, y));
    }

private:
    void flush()
    {
        if (m_inkPoints.isEmpty() && m_gapPoints.isEmpty())
            return;
        // save and restore leave the painter's pen and hints as they were. Ink points are drawn
        // before gap points, each in a single drawPoints call.
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QColor::fromRgb(m_ink), 1);
        m_painter->setPen(pen);
        m_painter->drawPoints(m_inkPoints.constData(), int(m_inkPoints.size()));
        pen.setColor(QColor::fromRgb(m_gap));
        m_painter->setPen(pen);
        m_painter->drawPoints(m_gapPoints.constData(), int(m_gapPoints.size()));
        m_painter->restore();
    }

    QPainter *m_painter;
    TPixelRows m_rows;
    bool m_direct = false;
    QRgb m_ink, m_gap;
    bool m_opaqueGaps;
    TDashCounter m_dashes;
    QVector<QPoint> m_inkPoints, m_gapPoints;
};

} // namespace

bool TCanvas::thinRaster() const
{
    // Printers and vector devices take real lines; pixels are exact only on rasters.
    return Pen.Width <= 1 && m_painter->paintEngine()
        && m_painter->paintEngine()->type() == QPaintEngine::Raster;
}

void TCanvas::LineTo(int x, int y)
{
    // A zero-length move or a clear pen draws nothing, but the pen position still moves to (x, y).
    if (penVisible() && (x != m_penPos.X || y != m_penPos.Y)) {
        if (thinRaster()) {
            // The temporary ThinLine flushes its points when this statement ends.
            ThinLine(m_painter, Pen, Brush).segment(m_penPos.X, m_penPos.Y, x, y);
        } else {
            applyPen();
            m_painter->drawLine(m_penPos.X, m_penPos.Y, x, y);
        }
    }
    m_penPos = TPoint(x, y);
}

void TCanvas::Polyline(const TPoint *points, int count)
{
    // Fewer than two points draws nothing. Polyline never changes the pen position.
    if (count < 2 || !penVisible())
        return;
    if (thinRaster()) {
        ThinLine(m_painter, Pen, Brush).polyline(points, count, m_scratch);
        return;
    }
    applyPen();
    QVector<QPoint> pts;
    pts.reserve(count);
    for (int i = 0; i < count; ++i)
        pts.append(QPoint(points[i].X, points[i].Y));
    m_painter->drawPolyline(pts.constData(), count);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    // A 1-pixel outline straight into a bitmap's pixels: Qt's stroker would
    // take many times as long, and counts a pattern along the curve's
    // length rather than pixel by pixel as lines do.
    TPixelRows rows;
    const TRect box(x1, y1, x2, y2);
    // All four conditions must hold; otherwise the ellipse falls back to Qt's drawing below.
    if (penVisible() && thinRaster() && WalkableEllipse(box) && directPixels(m_painter, rows))
    {
        // m_scratch now holds the quarter outline that both the row fill and the outline walk
        // read.
        EllipseQuarter(box, m_scratch);
        // The fill is written before the outline, so outline pixels stay on top.
        if (Brush.Style == bsSolid) {
            const QRgb fill = ToQColor(Brush.Color).rgb();
            EllipseQuarterRows(box, m_scratch, [&](int y, int left, int right) {
                // Rows outside the image are skipped, and each span is clamped to columns 0 to
                // Width - 1.
                if (y < 0 || y >= rows.Height)
                    return;
                left = std::max(left, 0);
                right = std::min(right, rows.Width - 1);
                if (left <= right)
                    std::fill_n(rows.Bits + y * rows.Stride + left, right - left + 1, fill);
            });
        }
        ThinLine outline(m_painter, Pen, Brush);
        // plot counts the pen pattern pixel by pixel around the curve, painting gaps only over a
        // solid brush.
        WalkEllipseQuarter(box, m_scratch, [&](int x, int y) { outline.plot(x, y); });
        return;
    }
    applyPen();
    applyBrush();
    if (penVisible() && Pen.Width <= 1) {
        // A 1-pixel outline spans x1 .. x2 - 1.
        m_painter->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    } else {
        // Wide or clear pens use the full box.
        m_painter->drawEllipse(QRect(x1, y1, x2 - x1, y2 - y1));
    }
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    applyPen();
    applyBrush();
    // Same box rule as Ellipse: (0, 0, 10, 10) with a 1-pixel pen becomes QRect(0, 0, 9, 9), so
    // the outline's last pixel lies at 9.
    if (penVisible() && Pen.Width <= 1)
        m_painter->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    else
        m_painter->drawRect(QRect(x1, y1, x2 - x1, y2 - y1));
}

void TCanvas::FillRect(const TRect &r)
{
    // The pen plays no part. A clear brush fills nothing; any other brush fills solid.
    if (Brush.Style == bsClear)
        return;
    m_painter->fillRect(r.toQRect(), ToQColor(Brush.Color));
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    applyFont();
    // Metrics are taken on the painter's device, so widths match its resolution.
    const QFontMetrics fm(m_painter->font(), m_painter->device());
    // Measuring shapes the whole text: once is enough.
    const int w = fm.horizontalAdvance(text);
    // The background box is the text's advance wide and one line high, at the top-left corner
    // given.
    if (Brush.Style == bsSolid)
        m_painter->fillRect(QRect(x, y, w, fm.height()), ToQColor(Brush.Color));
    m_painter->setPen(ToQColor(Font.Color()));
    // Transparent mode stops Qt from painting a background of its own over the brush fill.
    m_painter->setBackgroundMode(Qt::TransparentMode);
    m_painter->drawText(QPoint(x, y + fm.ascent()), text);
    // The pen position moves to the text's right end at the same y.
    m_penPos = TPoint(x + w, y);
}

int TCanvas::TextWidth(const QString &text)
{
    applyFont();
    return QFontMetrics(m_painter->font(), m_painter->device()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &)
{
    applyFont();
    // The text is ignored; the result is the font's line height.
    return QFontMetrics(m_painter->font(), m_painter->device()).height();
}

void TCanvas::Draw(int x, int y, const TBitmap &bitmap)
{
    // Drawn at its own size; no scaling.
    m_painter->drawImage(QPoint(x, y), bitmap.image());
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    // The pen is ignored, and the pixel still passes through the painter's composition and
    // clipping.
    m_painter->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

// ------------------------------------------------------------------ bitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::closeCanvas()
{
    // Saves pen, brush and font, then ends the painter. SetSize calls this before replacing the
    // image, so no painter stays open on the old image.
    if (!m_canvas)
        return;
    m_pen = m_canvas->Pen;
    m_brush = m_canvas->Brush;
    m_font = std::make_unique<TFont>(m_canvas->Font);
    m_canvas.reset();
}

void TBitmap::SetSize(int width, int height)
{
    // The same size on a non-null image keeps its contents. Otherwise the image becomes a white
    // RGB32 image, or a null image for a non-positive width or height.
    if (width == m_image.width() && height == m_image.height() && !m_image.isNull())
        return;
    closeCanvas();
    if (width <= 0 || height <= 0)
        m_image = QImage();
    else
        m_image = QImage(width, height, QImage::Format_RGB32);
    if (!m_image.isNull())
        m_image.fill(Qt::white);
}

TCanvas &TBitmap::Canvas()
{
    if (!m_canvas) {
        if (m_image.isNull()) {
            // A canvas needs something to paint on; an empty bitmap gets one pixel.
            m_image = QImage(1, 1, QImage::Format_RGB32);
            m_image.fill(Qt::white);
        }
        // Restores the attributes saved by closeCanvas. Font goes through Assign, which carries
        // the point size over if the ppi differs.
        m_canvas = std::make_unique<TCanvas>(&m_image);
        m_canvas->Pen = m_pen;
        m_canvas->Brush = m_brush;
        // m_font stays null until the first closeCanvas, so a first canvas keeps the default font.
        if (m_font)
            m_canvas->Font.Assign(*m_font);
    }
    return *m_canvas;
}

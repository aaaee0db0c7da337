/*
 * Implements a needle level meter drawn from two bitmaps. BuildBackground paints the bevel, title
 * and scale into BackBitmap when FDirty is set. DrawNeedle keeps DrawBitmap equal to that
 * background plus one needle, restoring only the old needle's box. Levels come in through
 * SetLevel, or through ProcessBuffer once per block, and pass through the peak hold, decay and
 * scale mapping of MeterLevels. paintNow then repaints at once only the boxes gathered in
 * m_unshown. Settings that change the look set FDirty and schedule an update(); the needle colour
 * and the log scale repaint at once.
 */
#include "controls/MnVUMeter.h"

#include "controls/MeterLevels.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to the even neighbour.
int roundEven(double x)
{
    // Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(x));
}

constexpr double kPi = 3.14159265358979323846;

} // namespace

TMnVUMeter::TMnVUMeter(QWidget *parent) : QWidget(parent), FTitle(QStringLiteral("dB"))
{
    // Every pixel comes from DrawBitmap: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(170, 100);
    FFont.SetColor(clSilver);
    FFont.SetStyle(fsBold);
    // The pivot sits FNeedleOffset pixels below the bottom edge: at 170 by 100 it is at x 85, y
    // 100 plus the offset.
    FCenterX = width() / 2;
    FCenterY = height() + FNeedleOffset;
}

TMnVUMeter::~TMnVUMeter() = default;

QString TMnVUMeter::ScaleFontName()
{
    return QStringLiteral("Nimbus Sans Narrow");
}

// ------------------------------------------------------------------ setters

template <typename T>
void TMnVUMeter::setAndRebuild(T &field, const T &value)
{
    // An unchanged value costs no rebuild. A changed one marks the background for rebuilding at
    // the next paint, which update() schedules.
    if (field == value)
        return;
    field = value;
    FDirty = true;
    update();
}

void TMnVUMeter::SetBevelStyle(TBevelStyle value) { setAndRebuild(FBevelStyle, value); }

void TMnVUMeter::SetBevelWidth(int value)
{
    if (value < 1)
        return;
    setAndRebuild(FBevelWidth, value);
}

void TMnVUMeter::SetTitle(const QString &value) { setAndRebuild(FTitle, value); }
void TMnVUMeter::SetColor(TColor value) { setAndRebuild(FColor, value); }
void TMnVUMeter::SetScaleColor1(TColor value) { setAndRebuild(FScaleColor1, value); }
void TMnVUMeter::SetScaleColor2(TColor value) { setAndRebuild(FScaleColor2, value); }
void TMnVUMeter::SetScaleColor3(TColor value) { setAndRebuild(FScaleColor3, value); }

void TMnVUMeter::SetFont(const TFont &value)
{
    // There is no equality check, so every call rebuilds.
    FFont.Assign(value);
    FDirty = true;
    update();
}

void TMnVUMeter::SetNeedleColor(TColor value)
{
    if (value == FNeedleColor)
        return;
    FNeedleColor = value;
    // The colour affects only the needle, so the background is left alone and only the needle's
    // box is repainted.
    DrawNeedle();
    paintNow();
}

void TMnVUMeter::SetNeedleOffset(int value)
{
    if (value == FNeedleOffset)
        return;
    FNeedleOffset = value;
    // The pivot moves at once; the radii in DrawNeedle and DrawScale read the offset when they
    // run.
    FCenterY = height() + value;
    FDirty = true;
    update();
}

void TMnVUMeter::SetScaleOrigin(TScaleOrigin value) { setAndRebuild(FScaleOrigin, value); }
void TMnVUMeter::SetScaleAngle(std::int16_t value) { setAndRebuild(FScaleAngle, value); }

void TMnVUMeter::SetScaleTicks(std::int16_t value)
{
    // DrawScale divides by ScaleTicks - 1, so 1 is refused.
    if (value == 1)
        return;
    setAndRebuild(FScaleTicks, value);
}

void TMnVUMeter::SetScaleTickMainEvery(std::int16_t value)
{
    // DrawScale takes the tick index modulo this value, so 0 is refused.
    if (value == 0)
        return;
    setAndRebuild(FScaleTickMainEvery, value);
}

void TMnVUMeter::SetScaleTickTextEvery(std::int16_t value)
{
    if (value == 0)
        return;
    setAndRebuild(FScaleTickTextEvery, value);
}

void TMnVUMeter::SetTick1Size(std::int16_t value) { setAndRebuild(FTick1Size, value); }
void TMnVUMeter::SetTick2Size(std::int16_t value) { setAndRebuild(FTick2Size, value); }
void TMnVUMeter::SetScalePart1(std::int16_t value) { setAndRebuild(FScalePart1, value); }
void TMnVUMeter::SetScalePart2(std::int16_t value) { setAndRebuild(FScalePart2, value); }

void TMnVUMeter::SetSensitivity(std::int16_t value)
{
    // NeedleValue maps every level to 0 when the sensitivity is 0, which would pin the needle.
    if (value == 0)
        return;
    setAndRebuild(FSensitivity, value);
}

void TMnVUMeter::SetTopMargin(int value) { setAndRebuild(FTopMargin, value); }

void TMnVUMeter::SetLogScale(bool value)
{
    if (value == FLogScale)
        return;
    // Both the labels and the needle mapping change. FDirty makes paintNow repaint the whole
    // control. The needle keeps its old position until the next level arrives.
    FLogScale = value;
    FDirty = true;
    paintNow();
}

// ------------------------------------------------------------------ levels

void TMnVUMeter::ProcessBuffer(const void *samples, std::size_t byteCount, int blockLength)
{
    // Every block moves the needle in DrawBitmap; the screen sees the last
    // position once, also when OnClip throws.
    struct OneRepaint {
        TMnVUMeter *meter;
        // While m_inBuffer is set, every paintNow reached from SetLevel returns at once. The
        // destructor clears it and paints once, also during unwinding.
        explicit OneRepaint(TMnVUMeter *m) : meter(m) { meter->m_inBuffer = true; }
        ~OneRepaint()
        {
            meter->m_inBuffer = false;
            meter->paintNow();
        }
    } oneRepaint(this);
    // FBufferSize caps how many bytes are read. Each complete block's peak goes through SetLevel,
    // in order.
    meter::ForEachBlockPeak(samples, byteCount, FBufferSize, blockLength,
                            [this](int peak) { SetLevel(peak); });
}

void TMnVUMeter::SetLevel(int level)
{
    // A level of 40000 becomes FullScale and so also triggers OnClip.
    level = std::clamp(level, 0, FullScale);
    FLastLevel = level;
    // FPosition holds the raw level only until UpdateNeedle converts it to scale units.
    FPosition = level;
    if (level == FullScale && OnClip)
        OnClip(this);
    UpdateNeedle();
}

void TMnVUMeter::Reset()
{
    // FPeakHold is left as it is, so the next level is still compared with the decayed held peak.
    FLastLevel = 0;
    FPosition = 0;
    DrawNeedle();
    paintNow();
}

double TMnVUMeter::sensitivityLevel() const
{
    return meter::SensitivityLevel(FSensitivity);
}

void TMnVUMeter::UpdateNeedle()
{
    // The held peak shrinks by the decay factor and is raised to a higher new level. The resulting
    // level is what the needle shows.
    const meter::PeakHoldStep step =
        meter::HoldPeak(FPeakHold, FPosition, meter::DecayFactor(FDecay));
    FPeakHold = step.peakHold;
    // FPosition is now in the scale units (0 to FullScale) that ArcPoint expects.
    FPosition = meter::NeedleValue(step.level, FSensitivity, FLogScale);
    DrawNeedle();
    paintNow();
}

// ------------------------------------------------------------------ drawing

TPoint TMnVUMeter::ArcPoint(int value, int radius) const
{
    // The angle is counter-clockwise from the positive x axis. With a ScaleAngle of 90, value 0
    // gives 135 degrees (upper left), FullScale gives 45, and half scale gives 90, straight up. y
    // is subtracted because screen y grows downward.
    const double degrees =
        90.0 - FScaleAngle / 2.0 + (1.0 - double(value) / FullScale) * FScaleAngle;
    const double t = degrees * kPi / 180.0;
    return TPoint(FCenterX + roundEven(radius * std::cos(t)),
                  FCenterY - roundEven(radius * std::sin(t)));
}

void TMnVUMeter::paintNow()
{
    // Within ProcessBuffer the single paint is left to OneRepaint's destructor.
    if (m_inBuffer)
        return;
    // Outside a paint event a widget can only be painted through repaint().
    if (FDirty || BackBitmap.Width() == 0)
        repaint();
    else if (!m_unshown.isEmpty())
        repaint(m_unshown);
    // repaint() has run paintEvent before it returns, so the gathered boxes are on screen.
    // Clearing them keeps the next call from repainting them again.
    m_unshown = QRect();
}

void TMnVUMeter::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    TCanvas canvas(&painter, logicalDpiY());
    // Paint clears FDirty, so its value is taken first.
    const bool wasDirty = FDirty;
    // Paint copies only this part. Resetting it afterwards makes a Paint called from elsewhere
    // copy the whole bitmap.
    m_paintRect = event->rect();
    Paint(canvas);
    // A rebuilt background must reach the whole control, not just this part.
    if (wasDirty && !event->rect().contains(rect()))
        update();
    // A box the event covered only in part stays pending for the next paintNow.
    if (event->rect().contains(m_unshown))
        m_unshown = QRect();
    m_paintRect = QRect();
}

void TMnVUMeter::Paint(TCanvas &canvas)
{
    if (FDirty) {
        // The background must exist before DrawNeedle copies it. BuildBackground cleared
        // m_needleOnBackground, so DrawNeedle copies the whole background, not just the old box.
        BuildBackground();
        FDirty = false;
        DrawNeedle();
    }
    const QRect all(0, 0, DrawBitmap.Width(), DrawBitmap.Height());
    // A null rectangle means no paint event is in progress, so the whole bitmap is copied.
    const QRect part = m_paintRect.isNull() ? all : m_paintRect.intersected(all);
    if (part == all)
        canvas.Draw(0, 0, DrawBitmap);
    else if (!part.isEmpty())
        canvas.painter()->drawImage(part.topLeft(), DrawBitmap.image(), part);
}

void TMnVUMeter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resize only moves the pivot and marks the control dirty; the bitmaps take the new size at
    // the next paint.
    Resize();
}

void TMnVUMeter::Resize()
{
    FCenterX = width() / 2;
    FCenterY = height() + FNeedleOffset;
    FDirty = true;
}

void TMnVUMeter::changeEvent(QEvent *event)
{
    // The control's own text is not the title, but a change still repaints.
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}

void TMnVUMeter::DrawNeedle()
{
    // Until the first paint there is no background to copy.
    if (BackBitmap.Width() == 0)
        return;
    TCanvas &c = DrawBitmap.Canvas();
    const QRect all(0, 0, DrawBitmap.Width(), DrawBitmap.Height());
    // Only the old needle's box differs from the background.
    if (!m_needleOnBackground) {
        c.Draw(0, 0, BackBitmap);
        m_needleOnBackground = true;
        m_unshown = all;
    } else if (!m_needleRect.isEmpty()) {
        c.painter()->drawImage(m_needleRect.topLeft(), BackBitmap.image(), m_needleRect);
        m_unshown |= m_needleRect;
    }
    c.Pen.Color = FNeedleColor;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    // The tip's radius reaches from the pivot up to FTopMargin: straight up, the tip lands at y =
    // FTopMargin.
    const TPoint tip = ArcPoint(FPosition, height() + FNeedleOffset - FTopMargin);
    c.MoveTo(FCenterX, FCenterY);
    c.LineTo(tip.X, tip.Y);
    // A pixel of margin round the line's box.
    const QRect box = QRect(QPoint(std::min(FCenterX, tip.X) - 1, std::min(FCenterY, tip.Y) - 1),
                            QPoint(std::max(FCenterX, tip.X) + 1, std::max(FCenterY, tip.Y) + 1));
    // The box is clipped to the bitmap because the pivot may lie below it. The next DrawNeedle
    // restores exactly this box.
    m_needleRect = box.intersected(all);
    m_unshown |= m_needleRect;
}

void TMnVUMeter::BuildBackground()
{
    const int w = width();
    const int h = height();
    BackBitmap.SetSize(w, h);
    DrawBitmap.SetSize(w, h);
    // A new background holds no needle, so DrawNeedle must copy all of it once.
    m_needleOnBackground = false;
    m_needleRect = QRect();
    // A control with no width yet has nothing to draw on.
    if (BackBitmap.Width() == 0)
        return;
    TCanvas &c = BackBitmap.Canvas();
    c.Brush.Color = FColor;
    c.Brush.Style = bsSolid;
    c.FillRect(TRect(0, 0, w, h));

    const TRect b(0, 0, w - 1, h - 1);
    TColor first = FColor;
    TColor second = FColor;
    // Any other style draws the frame in the face colour, so it blends into the fill.
    if (FBevelStyle == bsLowered) {
        first = clBtnShadow;
        second = clBtnHighlight;
    } else if (FBevelStyle == bsRaised) {
        first = clBtnHighlight;
        second = clBtnShadow;
    }
    c.Pen.Width = FBevelWidth;
    c.Pen.Style = psSolid;
    c.Pen.Color = first;
    c.Polyline({{b.Left, b.Bottom}, {b.Left, b.Top}, {b.Right, b.Top}});
    c.Pen.Color = second;
    c.Polyline({{b.Right, b.Top}, {b.Right, b.Bottom}, {b.Left, b.Bottom}});
    c.Pen.Width = 1;

    // The title and scale are drawn inside the bevel.
    DrawScale(c, TRect(FBevelWidth, FBevelWidth, w - 1 - FBevelWidth, h - 1 - FBevelWidth));
}

void TMnVUMeter::DrawScale(TCanvas &canvas, const TRect &rect)
{
    // The radius comes from the inner height, so the scale's outer end sits 2 * FBevelWidth + 1
    // pixels inside the needle tip's radius; with a bevel of 2 that is 5 pixels. ArcPoint still
    // turns about FCenterY.
    const int r = (rect.Bottom - rect.Top) + FNeedleOffset - FTopMargin;

    canvas.Font.Assign(FFont);
    // Measured from the canvas origin, not from the rectangle's corner.
    canvas.TextOut((rect.Right - rect.Left - canvas.TextWidth(FTitle)) / 2,
                   (rect.Bottom - rect.Top) - canvas.TextHeight(FTitle) - 4, FTitle);

    canvas.Font.SetName(ScaleFontName());
    canvas.Font.SetSize(6);
    canvas.Font.SetStyle(0);

    if (FScaleTicks <= 0)
        return;
    // ScaleTicks 1 is refused, so lastTick is at least 1.
    const int lastTick = FScaleTicks - 1;
    // Integer division: 11 ticks give a step of 3276, so the last tick stands at 32760, just short
    // of FullScale.
    const int step = FullScale / lastTick;
    const double x0 = sensitivityLevel();
    for (int i = 0; i <= lastTick; ++i) {
        const int v = i * step;
        const bool isLast = i == lastTick;
        TPoint p1, p2;
        // Main ticks, and the last tick, are FTick2Size long and end at the outer radius. Minor
        // ticks hang from the outer radius (soOuter) or rise from the main ticks' inner end.
        if (i % FScaleTickMainEvery == 0 || isLast) {
            p1 = ArcPoint(v, r - FTick2Size);
            p2 = ArcPoint(v, r);
        } else if (FScaleOrigin == soOuter) {
            p1 = ArcPoint(v, r - FTick1Size);
            p2 = ArcPoint(v, r);
        } else {
            p1 = ArcPoint(v, r - FTick2Size);
            p2 = ArcPoint(v, r - FTick2Size + FTick1Size);
        }

        // This is the truncated percentage along the scale; tick 7 of 10 gives 70, which picks the
        // colour part.
        const int p = int(double(i) / lastTick * 100);
        canvas.Pen.Color = p <= FScalePart1 ? FScaleColor1
                         : p <= FScalePart2 ? FScaleColor2
                                            : FScaleColor3;
        canvas.MoveTo(p1.X, p1.Y);
        canvas.LineTo(p2.X, p2.Y);

        if (i % FScaleTickTextEvery == 0 || isLast) {
            int label;
            // dB labels run linearly from FSensitivity at the left end to 0 at the right:
            // sensitivity -20, tick 5 of 10 gives -10.
            if (FLogScale) {
                label = roundEven(double(lastTick - i) / lastTick * FSensitivity);
            } else {
                // This is the dB of the level at that fraction of the linear span from the
                // sensitivity level to full scale. Sensitivity -20 gives about 3276.7; tick 5 of
                // 10 gives about 18022, about 0.55 of full scale, which is -5 dB.
                label = roundEven(20.0 * std::log10((x0 + (FullScale - x0) * i / lastTick)
                                                    / FullScale));
            }
            const QString text = QString::number(label);
            // Digits centred over the tick's end, the sign to their left.
            const int x = p2.X - canvas.TextWidth(text)
                        + canvas.TextWidth(QString::number(std::abs(label))) / 2 + 1;
            const int y = p2.Y - canvas.TextHeight(QStringLiteral("0")) - 3;
            canvas.TextOut(x, y, text);
        }
    }
}

/*
 * Implements the lamp widget. Each setter stores its value and asks for an asynchronous repaint
 * with update(). A preset table supplies the on and off colour pair for each named colour.
 * paintEvent wraps a QPainter in a TCanvas and calls the virtual Paint, which hands DrawLed the
 * rectangle of the widget's last pixel column and row, so a subclass can paint differently.
 */
#include "controls/MnLed.h"

#include <QPainter>

namespace {

struct ColourPair {
    TColor on;
    TColor off;
};

// Indexed by TLedColor, lcCustom excluded.
constexpr ColourPair kPresets[] = {
    {clRed, clMaroon},
    {clYellow, clOlive},
    {clLime, clGreen},
    {clAqua, clBlue},
};

} // namespace

// The starting pair is the lcGreen row of kPresets, so LedColor and the colours agree from the
// start.
TMnLed::TMnLed(QWidget *parent)
    : QWidget(parent), FOnColor(clLime), FOffColor(clGreen), FLedColor(lcGreen)
{
    resize(16, 8);
}

TMnLed::~TMnLed() = default;

void TMnLed::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    update();
}

void TMnLed::SetBevelStyle(TBevelStyle value)
{
    if (value == FBevelStyle)
        return;
    FBevelStyle = value;
    update();
}

void TMnLed::SetLedColor(TLedColor value)
{
    if (value == FLedColor)
        return;
    FLedColor = value;
    // kPresets has rows only for lcRed to lcBlue (0 to 3), so lcCustom must skip the lookup; it
    // keeps whatever pair is set.
    if (value != lcCustom) {
        FOnColor = kPresets[value].on;
        FOffColor = kPresets[value].off;
    }
    update();
}

void TMnLed::SetOnColor(TColor value)
{
    if (value == FOnColor)
        return;
    FOnColor = value;
    // A hand-set colour no longer matches any preset row, so LedColor reports lcCustom.
    FLedColor = lcCustom;
    update();
}

void TMnLed::SetOffColor(TColor value)
{
    if (value == FOffColor)
        return;
    FOffColor = value;
    FLedColor = lcCustom;
    update();
}

void TMnLed::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TCanvas canvas(&painter, logicalDpiY());
    Paint(canvas);
}

void TMnLed::Paint(TCanvas &canvas)
{
    canvas.Pen.Width = 1;
    DrawLed(canvas, TRect(0, 0, width() - 1, height() - 1));
}

void TMnLed::DrawLed(TCanvas &canvas, const TRect &r)
{
    // Lowered puts the shadow on the top and left edges and the highlight on the bottom and right;
    // raised swaps them.
    const bool lowered = FBevelStyle == bsLowered;
    const TColor first = lowered ? clBtnShadow : clBtnHighlight;
    const TColor second = lowered ? clBtnHighlight : clBtnShadow;

    canvas.Brush.Color = FActive ? FOnColor : FOffColor;
    canvas.FillRect(r);
    // Polylines leave out their last point, so each pair of edges gives the
    // other colour one corner pixel.
    canvas.Pen.Color = first;
    canvas.Polyline({{r.Left, r.Bottom}, {r.Left, r.Top}, {r.Right, r.Top}});
    canvas.Pen.Color = second;
    canvas.Polyline({{r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}});
}

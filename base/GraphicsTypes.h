/*
 * Holds the drawing layer's plain values. TPoint and TRect store integer coordinates with
 * member-wise equality, and TRect converts to and from QRect. TColor packs a colour into 32 bits:
 * RGBColor packs the channels and GetRValue, GetGValue and GetBValue unpack them, while named
 * constants cover common colours and palette entries. The pen and brush enums list the styles a
 * drawing call can ask for.
 */
#pragma once
// Plain value types of the drawing layer: points, rectangles, colours and pen
// styles. They need no window system, so data that carries a colour or a pen
// style (a chart's series) can use them without the canvas.

#include <QRect>

#include <cstdint>

// ---------------------------------------------------------------- geometry

struct TPoint {
    int X = 0;
    int Y = 0;
    TPoint() = default;
    TPoint(int x, int y) : X(x), Y(y) {}
    bool operator==(const TPoint &o) const { return X == o.X && Y == o.Y; }
    bool operator!=(const TPoint &o) const { return !(*this == o); }
};

// Right and bottom edges lie outside the rectangle.
struct TRect {
    // Nothing keeps the edges ordered: TRect(10, 20, 30, 50) is 20 wide and 30 high, and Right
    // below Left gives a negative Width.
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    TRect() = default;
    TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect &o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    bool operator!=(const TRect &o) const { return !(*this == o); }
    // QRect takes a width and height here, so TRect(10, 20, 30, 50) becomes QRect(10, 20, 20, 30),
    // whose inclusive right() is 29, the last pixel inside.
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect fromQRect(const QRect &r)
    {
        // Uses left plus width rather than r.right(), which is inclusive in QRect and would drop
        // the last column and row.
        return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
};

// ------------------------------------------------------------------ colour

// $00BBGGRR for an RGB colour; $80000000 + index for a system colour,
// resolved through the application palette when drawn.
using TColor = std::uint32_t;

// Red sits in the low byte and blue in the third byte, so clRed is 0x0000FF and clBlue is
// 0xFF0000.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// clLtGray and clDkGray hold the same values as clSilver and clGray, so comparing a colour against
// one also matches the other.
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;

// The top bit marks a palette index. RGBColor never sets it, because its result stays below
// 0x01000000.
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// Each channel is masked to one byte, so out-of-range arguments wrap: RGBColor(255, 128, 0) is
// 0x0080FF, RGBColor(256, 0, 0) is 0, and RGBColor(-1, 0, 0) is 0xFF.
constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
// The system-colour bit is not checked, so GetRValue(clWindow) returns the palette index 5, not a
// red level.
inline int GetRValue(TColor c) { return int(c & 0xFF); }
inline int GetGValue(TColor c) { return int((c >> 8) & 0xFF); }
inline int GetBValue(TColor c) { return int((c >> 16) & 0xFF); }

// -------------------------------------------------------------- pen, brush

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle { bsSolid, bsClear };

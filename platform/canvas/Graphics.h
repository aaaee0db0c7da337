#pragma once
// Drawing layer: a canvas over QPainter with the pixel conventions the chart,
// the indicator controls and the page layout are written against.
//
//  - MoveTo/LineTo and Polyline leave out the end point.
//  - Ellipse, Rectangle and FillRect take a box whose right and bottom edges
//    lie outside the shape.
//  - TextOut writes at the top-left of the text cell; opaque in the brush
//    colour when the brush is solid, transparent when it is clear.
//  - Thin lines are drawn without antialiasing so positions are exact.

#include "base/GraphicsTypes.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;
class QPalette;

// ------------------------------------------------------------------ colour

// Resolves system colours through the application palette.
QColor ToQColor(TColor c);
// The RGB value of a colour, system colours resolved ($00BBGGRR).
TColor ColorToRGB(TColor c);
TColor FromQColor(const QColor &c);

// -------------------------------------------------------------- pen, brush

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// ------------------------------------------------------------------- font

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// Pixels per inch of the screen (the reference for fonts not bound to a device).
int ScreenPixelsPerInch();

// A font with the class library's size rules: Height < 0 is the character
// height in pixels, Height > 0 the cell height; Size is in points at the
// font's PixelsPerInch. Assign keeps the point size across devices.
class TFont {
public:
    TFont();
    explicit TFont(int pixelsPerInch);
    TFont(const TFont &other);
    TFont &operator=(const TFont &other);

    void Assign(const TFont &source);

    QString Name() const { return m_name; }
    void SetName(const QString &name);
    int Height() const { return m_height; }
    void SetHeight(int height);
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    int Charset() const { return m_charset; }
    void SetCharset(int charset);
    int PixelsPerInch() const { return m_ppi; }
    void SetPixelsPerInch(int ppi) { m_ppi = ppi; }

    bool SameAttributes(const TFont &o) const;

    // Fired after any attribute changed.
    std::function<void(TFont *)> OnChange;

    // The QFont in device pixels.
    QFont toQFont() const;

private:
    void changed();

    QString m_name;
    int m_height;
    TFontStyles m_style = 0;
    TColor m_color = clWindowText;
    int m_charset = 1; // DEFAULT_CHARSET
    int m_ppi;
};

// ------------------------------------------------------------------ canvas

class TBitmap;

// A canvas draws onto a QPainter. Subclasses may put another backend behind
// the same primitives (the metafile canvas does).
class TCanvas {
public:
    // Draws on a painter owned elsewhere; `pixelsPerInch` is the device's.
    TCanvas(QPainter *painter, int pixelsPerInch);
    // Opens a painter on the device for the canvas's lifetime.
    explicit TCanvas(QPaintDevice *device);
    virtual ~TCanvas();

    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    TPoint PenPos() const { return m_penPos; }

    virtual void MoveTo(int x, int y);
    virtual void LineTo(int x, int y);
    virtual void Polyline(const TPoint *points, int count);
    void Polyline(const std::vector<TPoint> &points)
    {
        Polyline(points.data(), int(points.size()));
    }
    virtual void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect &r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    virtual void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect &r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills with the brush, no outline.
    virtual void FillRect(const TRect &r);
    virtual void TextOut(int x, int y, const QString &text);
    virtual int TextWidth(const QString &text);
    virtual int TextHeight(const QString &text);
    // Copies a bitmap with its top-left corner at (x, y).
    virtual void Draw(int x, int y, const TBitmap &bitmap);
    virtual void SetPixel(int x, int y, TColor c);

    QPainter *painter() const { return m_painter; }

protected:
    // For backends that do not draw through a painter.
    explicit TCanvas(int pixelsPerInch);

    void applyPen();
    void applyBrush();
    void applyFont();
    // Pen or brush that would draw nothing.
    bool penVisible() const { return Pen.Style != psClear; }
    // 1-pixel lines drawn pixel by pixel.
    bool thinRaster() const;

    TPoint m_penPos;

private:
    void init();

    QPainter *m_painter = nullptr;
    std::unique_ptr<QPainter> m_ownPainter;
    // Kept between ellipses and lines, so that drawing one allocates nothing.
    std::vector<TPoint> m_scratch;
};

// An off-screen image with its own canvas (screen resolution).
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    // Resizing drops the contents and the canvas's state is kept.
    void SetSize(int width, int height);
    TCanvas &Canvas();

    const QImage &image() const { return m_image; }

private:
    void closeCanvas();

    QImage m_image;
    std::unique_ptr<TCanvas> m_canvas;
    // Attributes carried across resizes.
    TPen m_pen;
    TBrush m_brush;
    std::unique_ptr<TFont> m_font;
};

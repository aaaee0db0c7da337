/*
 * Provides a TCanvas for chart tests that draws into a QImage and also logs each line, ellipse and
 * text call, together with the pen, brush and font state at the moment of the call. Tests then
 * read the logs directly, filter them by pen style, or take just the strings drawn, all in drawing
 * order.
 */
#pragma once
// A canvas that draws into a picture and keeps a log of what was drawn.
#include "platform/canvas/Graphics.h"

#include <QImage>
#include <QPainter>
#include <vector>

struct DrawnLine {
    TPoint from, to;
    TPenStyle style;
    TColor color;
    int width;
};
struct DrawnEllipse {
    TRect box;
    TPenStyle style;
    TColor color;
    TBrushStyle brush;
};
struct DrawnText {
    int x, y;
    QString text;
    TBrushStyle brush;
    TColor brushColor;
    TColor fontColor;
};

// Opens the painter before the canvas base is built on it.
struct ImagePainter {
    explicit ImagePainter(QImage &img) : imagePainter(&img) {}
    QPainter imagePainter;
};

// Bases are built in the order listed, so ImagePainter must stay first: TCanvas receives the
// address of imagePainter and needs it already constructed.
class RecordingCanvas : private ImagePainter, public TCanvas {
public:
    explicit RecordingCanvas(QImage &img, int ppi = 96) : ImagePainter(img), TCanvas(&imagePainter, ppi)
    {
    }

    std::vector<DrawnLine> lines;
    std::vector<DrawnEllipse> ellipses;
    std::vector<DrawnText> texts;

    void LineTo(int x, int y) override
    {
        // The call is logged before drawing, because PenPos() holds the start point only until the
        // base LineTo moves it.
        lines.push_back({PenPos(), TPoint(x, y), Pen.Style, Pen.Color, Pen.Width});
        TCanvas::LineTo(x, y);
    }
    void Ellipse(int x1, int y1, int x2, int y2) override
    {
        ellipses.push_back({TRect(x1, y1, x2, y2), Pen.Style, Pen.Color, Brush.Style});
        TCanvas::Ellipse(x1, y1, x2, y2);
    }
    void TextOut(int x, int y, const QString &text) override
    {
        texts.push_back({x, y, text, Brush.Style, Brush.Color, Font.Color()});
        TCanvas::TextOut(x, y, text);
    }

    std::vector<DrawnLine> linesOf(TPenStyle style) const
    {
        std::vector<DrawnLine> out;
        for (const auto &l : lines)
            if (l.style == style)
                out.push_back(l);
        return out;
    }
    std::vector<DrawnEllipse> ellipsesOf(TPenStyle style) const
    {
        std::vector<DrawnEllipse> out;
        for (const auto &e : ellipses)
            if (e.style == style)
                out.push_back(e);
        return out;
    }
    QStringList textList() const
    {
        QStringList out;
        for (const auto &t : texts)
            out << t.text;
        return out;
    }
};

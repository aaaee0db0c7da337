#pragma once
// What a widget shows, and whether a change asked for a repaint.
#include "platform/canvas/Graphics.h"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>

// The widget as the user sees it.
inline QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A colour as the probes compare it (0xRRGGBB, system colours resolved).
inline QRgb rgb(TColor c)
{
    return ToQColor(c).rgb() & 0xFFFFFF;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

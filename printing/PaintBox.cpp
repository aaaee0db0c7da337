/*
 * Hands each repaint to OnPaint on a canvas at the widget's vertical DPI; with no handler nothing
 * is drawn.
 */
#include "printing/PaintBox.h"

#include <QPainter>

TPaintBox::TPaintBox(QWidget *parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent *)
{
    if (!OnPaint)
        return;
    QPainter painter(this);
    TCanvas canvas(&painter, logicalDpiY());
    OnPaint(this, canvas);
}

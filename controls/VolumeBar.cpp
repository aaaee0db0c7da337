#include "controls/VolumeBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

TVolumeBar::TVolumeBar(QWidget *parent) : QSlider(parent)
{
    // The track bar's own steps: one per arrow key, two per page.
    setSingleStep(1);
    setPageStep(2);
    SetTickMarks(tmBoth);
    SetOrientation(trVertical);
    resize(40, 132);
    SetMax(65535);
    SetMin(0);
    SetFrequency((Max() + 1) / 32);
    SetVolume(0);
}

void TVolumeBar::SetVolume(int value)
{
    if (value < Min() || value > Max())
        return;
    SetPosition(Max() - value);
}

TTickMark TVolumeBar::TickMarks() const
{
    switch (tickPosition()) {
    case QSlider::TicksAbove: return tmTopLeft;
    case QSlider::TicksBothSides: return tmBoth;
    default: return tmBottomRight;
    }
}

void TVolumeBar::SetTickMarks(TTickMark value)
{
    switch (value) {
    case tmTopLeft: setTickPosition(QSlider::TicksAbove); break;
    case tmBoth: setTickPosition(QSlider::TicksBothSides); break;
    case tmBottomRight: setTickPosition(QSlider::TicksBelow); break;
    }
}

TTrackBarOrientation TVolumeBar::Orientation() const
{
    return orientation() == Qt::Vertical ? trVertical : trHorizontal;
}

void TVolumeBar::SetOrientation(TTrackBarOrientation value)
{
    const bool vertical = value == trVertical;
    setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    // Qt puts a vertical slider's minimum at the bottom; the track bar has it
    // at the top, and its up key moves the thumb up, toward the minimum.
    setInvertedAppearance(vertical);
    setInvertedControls(vertical);
}

void TVolumeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    if (tickPosition() == QSlider::NoTicks)
        return;

    // Where the style centres the thumb for each value, as its ticks would.
    const bool horizontal = orientation() == Qt::Horizontal;
    const int thumb = style()->pixelMetric(QStyle::PM_SliderLength, &opt, this);
    const int span = (horizontal ? width() : height()) - thumb;
    const int across = horizontal ? height() : width();
    const int step = tickInterval() > 0 ? tickInterval() : singleStep();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const auto tick = [&](int value, bool before) {
        const int along = QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown) + thumb / 2;
        // The end ticks are a pixel longer, as the track bar draws them.
        const int length = value == minimum() || value == maximum() ? 4 : 3;
        const int from = before ? 1 : across - 1 - length;
        const int to = from + length - 1;
        if (horizontal)
            painter.drawLine(along, from, along, to);
        else
            painter.drawLine(from, along, to, along);
    };
    const bool before = tickPosition() & QSlider::TicksAbove;
    const bool after = tickPosition() & QSlider::TicksBelow;
    for (qint64 v = minimum(); v <= maximum(); v += step) {
        if (before)
            tick(int(v), true);
        if (after)
            tick(int(v), false);
    }
    if ((maximum() - minimum()) % step != 0) {
        if (before)
            tick(maximum(), true);
        if (after)
            tick(maximum(), false);
    }
}

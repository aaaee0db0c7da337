#include "controls/VolumeBar.h"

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

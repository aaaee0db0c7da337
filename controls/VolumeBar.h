#pragma once
// An upright track bar whose value grows upward, like a volume fader.
//
// Position, Min and Max keep the track bar's sense: on a vertical bar the
// smallest Position is at the top. Volume mirrors Position within the range,
// so the top of a vertical bar is the largest Volume. valueChanged is the
// track bar's change event.

#include <QSlider>

enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTrackBarOrientation { trHorizontal, trVertical };

class TVolumeBar : public QSlider {
    Q_OBJECT
public:
    explicit TVolumeBar(QWidget *parent = nullptr);

    int Volume() const { return Max() - Position(); }
    // A value outside Min .. Max is ignored.
    void SetVolume(int value);

    int Min() const { return minimum(); }
    void SetMin(int value) { setMinimum(value); }
    int Max() const { return maximum(); }
    void SetMax(int value) { setMaximum(value); }
    // Kept within Min .. Max.
    int Position() const { return value(); }
    void SetPosition(int value) { setValue(value); }
    // Tick step.
    int Frequency() const { return tickInterval(); }
    void SetFrequency(int value) { setTickInterval(value); }
    TTickMark TickMarks() const;
    void SetTickMarks(TTickMark value);
    TTrackBarOrientation Orientation() const;
    // Use this rather than setOrientation: it also puts the smallest
    // Position at the top of a vertical bar.
    void SetOrientation(TTrackBarOrientation value);

protected:
    // The style's own tick marks are a faint grey that a few widely spaced
    // ticks all but lose; the bar draws them in the text colour itself.
    void paintEvent(QPaintEvent *event) override;
};

#pragma once
// A small on/off lamp: a filled rectangle in a one-pixel sunken or raised frame.

#include "platform/canvas/Graphics.h"

#include <QWidget>

class TMnLed : public QWidget {
    Q_OBJECT
public:
    // The lamp's own two-valued frame style (the level meter has a three-valued one).
    enum TBevelStyle { bsLowered, bsRaised };
    enum TLedColor { lcRed, lcYellow, lcGreen, lcBlue, lcCustom };

    explicit TMnLed(QWidget *parent = nullptr);
    ~TMnLed() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    TBevelStyle BevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TBevelStyle value);
    TLedColor LedColor() const { return FLedColor; }
    // A preset sets both colours; lcCustom leaves them.
    void SetLedColor(TLedColor value);
    TColor OnColor() const { return FOnColor; }
    // Any colour change makes the pair custom.
    void SetOnColor(TColor value);
    TColor OffColor() const { return FOffColor; }
    void SetOffColor(TColor value);

    QSize sizeHint() const override { return QSize(16, 8); }

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual void Paint(TCanvas &canvas);
    void DrawLed(TCanvas &canvas, const TRect &r);

private:
    bool FActive = false;
    TColor FOnColor;
    TColor FOffColor;
    TBevelStyle FBevelStyle = bsLowered;
    TLedColor FLedColor;
};

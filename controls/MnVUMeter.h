#pragma once
// Needle level meter: the level of 16-bit audio shown as a needle over an arc
// scale in decibels, with peak hold and a per-block decay.
//
// The static picture lives in BackBitmap and is rebuilt only when a setting or
// the size changed; a level update copies it into DrawBitmap, draws the needle
// there and shows DrawBitmap, so the needle moves without flicker.

#include "platform/canvas/Graphics.h"

#include <QWidget>

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>

class TMnVUMeter : public QWidget {
    Q_OBJECT
public:
    // The meter's own frame style (the lamp has a two-valued one).
    enum TBevelStyle { bsLowered, bsRaised, bsNone };
    // Where the short ticks sit on the arc.
    enum TScaleOrigin { soInner, soOuter };
    enum TMode { mMono, mStereo };

    explicit TMnVUMeter(QWidget *parent = nullptr);
    ~TMnVUMeter() override;

    // Walks BufferSize bytes of signed 16-bit little-endian samples, but never
    // more than the `byteCount` the buffer holds, and gives SetLevel the peak
    // of every complete block of `blockLength` positions. The screen is
    // repainted once for the whole buffer. A block length below 1 is refused:
    // nothing happens.
    void ProcessBuffer(const void *samples, std::size_t byteCount, int blockLength);
    // `level` from 0 to FullScale (values outside are clamped).
    void SetLevel(int level);
    // Needle to the left end at once; the held peak stays.
    void Reset();

    // Called with the meter for every level at full scale, before the needle moves.
    std::function<void(TMnVUMeter *sender)> OnClip;

    static constexpr int FullScale = 32767;
    // Stand-in for the small bitmap face the scale labels were designed for.
    static QString ScaleFontName();

    // The point at scale value `value` on the arc of radius `radius`.
    TPoint ArcPoint(int value, int radius) const;

    int Decay() const { return FDecay; }
    void SetDecay(int value) { FDecay = value; }
    TBevelStyle BevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TBevelStyle value);
    int BevelWidth() const { return FBevelWidth; }
    // Below 1 is ignored.
    void SetBevelWidth(int value);
    QString Title() const { return FTitle; }
    void SetTitle(const QString &value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TColor ScaleColor1() const { return FScaleColor1; }
    void SetScaleColor1(TColor value);
    TColor ScaleColor2() const { return FScaleColor2; }
    void SetScaleColor2(TColor value);
    TColor ScaleColor3() const { return FScaleColor3; }
    void SetScaleColor3(TColor value);
    // The control's canvas font; writing always copies and rebuilds.
    TFont &Font() { return FFont; }
    void SetFont(const TFont &value);
    TColor NeedleColor() const { return FNeedleColor; }
    void SetNeedleColor(TColor value);
    int NeedleOffset() const { return FNeedleOffset; }
    void SetNeedleOffset(int value);
    TScaleOrigin ScaleOrigin() const { return FScaleOrigin; }
    void SetScaleOrigin(TScaleOrigin value);
    std::int16_t ScaleAngle() const { return FScaleAngle; }
    void SetScaleAngle(std::int16_t value);
    std::int16_t ScaleTicks() const { return FScaleTicks; }
    // 1 is refused (the tick step divides by ScaleTicks - 1).
    void SetScaleTicks(std::int16_t value);
    std::int16_t ScaleTickMainEvery() const { return FScaleTickMainEvery; }
    // 0 is refused.
    void SetScaleTickMainEvery(std::int16_t value);
    std::int16_t ScaleTickTextEvery() const { return FScaleTickTextEvery; }
    // 0 is refused.
    void SetScaleTickTextEvery(std::int16_t value);
    std::int16_t Tick1Size() const { return FTick1Size; }
    void SetTick1Size(std::int16_t value);
    std::int16_t Tick2Size() const { return FTick2Size; }
    void SetTick2Size(std::int16_t value);
    std::int16_t ScalePart1() const { return FScalePart1; }
    void SetScalePart1(std::int16_t value);
    std::int16_t ScalePart2() const { return FScalePart2; }
    void SetScalePart2(std::int16_t value);
    std::int16_t Sensitivity() const { return FSensitivity; }
    // 0 dB is refused (both mappings divide by it).
    void SetSensitivity(std::int16_t value);
    int TopMargin() const { return FTopMargin; }
    void SetTopMargin(int value);
    bool LogScale() const { return FLogScale; }
    void SetLogScale(bool value);
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int value) { FBufferSize = value; }
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }
    std::uint16_t BitsPerSample() const { return FBitsPerSample; }
    void SetBitsPerSample(std::uint16_t value) { FBitsPerSample = value; }

    int LastLevel() const { return FLastLevel; }
    double PeakHold() const { return FPeakHold; }
    // The needle's value on the scale, 0 .. FullScale.
    int Position() const { return FPosition; }
    int CenterX() const { return FCenterX; }
    int CenterY() const { return FCenterY; }

    QSize sizeHint() const override { return QSize(170, 100); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    virtual void Paint(TCanvas &canvas);
    virtual void Resize();
    // Background plus needle into DrawBitmap.
    virtual void DrawNeedle();
    void UpdateNeedle();
    void BuildBackground();
    void DrawScale(TCanvas &canvas, const TRect &rect);

    TBitmap BackBitmap;
    TBitmap DrawBitmap;

private:
    // Rule of most setters: an equal value changes nothing.
    template <typename T>
    void setAndRebuild(T &field, const T &value);
    // The level of Sensitivity dB.
    double sensitivityLevel() const;
    // Shows what changed in DrawBitmap now rather than at the next paint
    // event; inside ProcessBuffer only once, at its end.
    void paintNow();

    // Where DrawBitmap differs from BackBitmap (the needle's box), and the
    // part of DrawBitmap the screen has not seen yet.
    QRect m_needleRect;
    bool m_needleOnBackground = false;
    QRect m_unshown;
    bool m_inBuffer = false;
    // The part of DrawBitmap the current paint event shows.
    QRect m_paintRect;

    TBevelStyle FBevelStyle = bsLowered;
    TColor FColor = clBlack;
    int FCenterX = 0;
    int FCenterY = 0;
    bool FDirty = true;
    TColor FScaleColor1 = clGreen;
    TColor FScaleColor2 = clYellow;
    TColor FScaleColor3 = clRed;
    int FBevelWidth = 1;
    QString FTitle;
    TScaleOrigin FScaleOrigin = soInner;
    std::int16_t FScaleAngle = 90;
    std::int16_t FScaleTicks = 41;
    std::int16_t FScaleTickMainEvery = 4;
    std::int16_t FScaleTickTextEvery = 8;
    std::int16_t FTick1Size = 4;
    std::int16_t FTick2Size = 8;
    std::int16_t FScalePart1 = 60;
    std::int16_t FScalePart2 = 80;
    std::int16_t FSensitivity = -50;
    TColor FNeedleColor = clSilver;
    int FNeedleOffset = 30;
    int FTopMargin = 16;
    int FLastLevel = 0;
    double FPeakHold = 0;
    bool FLogScale = true;
    int FBufferSize = 4096;
    TMode FMode = mMono;
    std::uint16_t FBitsPerSample = 16;
    int FPosition = 0;
    int FDecay = 10;
    TFont FFont;
};

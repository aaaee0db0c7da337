#pragma once
// A control that is all canvas: its owner paints it in OnPaint.

#include "platform/canvas/Graphics.h"

#include <QWidget>

#include <functional>

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget *parent = nullptr);

    // The client rectangle, (0, 0, width, height).
    TRect ClientRect() const { return TRect(0, 0, width(), height()); }

    std::function<void(TPaintBox *sender, TCanvas &canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#pragma once
// The print preview: the page printing would produce, on a white sheet of
// fixed size in screen pixels.

#include "platform/canvas/Graphics.h"

#include <QDialog>

#include <memory>

class QFrame;
class QPushButton;
class QScrollArea;
class TFrmPrint;
class TPaintBox;

class TFrmPodglad : public QDialog {
    Q_OBJECT
public:
    // `parent`: the print dialog whose charts, margins and orientation are shown
    // (FrmPrint when it is not one).
    explicit TFrmPodglad(QWidget *parent = nullptr);
    ~TFrmPodglad() override;

    void CenterPage();
    void RenderPreview();

    // The rendered sheet.
    TBitmap &PageBitmap() { return *m_pageBitmap; }

    QScrollArea *ScrollBox1;
    QWidget *ScrollContent;
    QFrame *Panel2;
    QFrame *Shape1;
    TPaintBox *PaintBox1;
    QFrame *Panel1;
    QPushButton *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Panel2Resize();
    void FormShow();

    TFrmPrint *m_print;
    std::unique_ptr<TBitmap> m_pageBitmap;
    bool m_shown = false;
};

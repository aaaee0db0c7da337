#pragma once
// The picture shown while the program starts.

#include <QWidget>

class QLabel;

class TFrmSplash : public QWidget {
    Q_OBJECT
public:
    // Shows itself, centred on the desktop, and is painted at once.
    explicit TFrmSplash(QWidget *parent = nullptr);

    QLabel *Image1;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_painted = false;
};

// Exists from the start until the main window is first shown, plus 500 ms.
extern TFrmSplash *FrmSplash;

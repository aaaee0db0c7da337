#pragma once
// The small box shown while a print job is built.

#include <QWidget>

class QFrame;
class QLabel;

class TFrmPrinting : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPrinting(QWidget *parent = nullptr);

    QFrame *Panel1;
    QLabel *Label1;
};

// Valid while a job is built.
extern TFrmPrinting *FrmPrinting;

#include "printing/F_Printing.h"

#include <QFrame>
#include <QLabel>

TFrmPrinting *FrmPrinting = nullptr;

TFrmPrinting::TFrmPrinting(QWidget *parent)
    // Above the print dialog it belongs to, not above other programs.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Panel1(new QFrame(this)), Label1(new QLabel(Panel1))
{
    setFixedSize(243, 66);
    move(309, 245);
    Panel1->setGeometry(0, 0, 243, 66);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(3);
    // Inside the bevel and the 2-pixel border, along the bottom.
    Label1->setGeometry(5, 66 - 5 - 45, 243 - 10, 45);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
}

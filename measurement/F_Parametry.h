#pragma once
// The new-measurement parameters dialog, and the add-measurement action that
// runs it and then the measurement dialog.

#include "platform/canvas/Graphics.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TColorComboBox;
class TPolarGraph;
class TRxSpinEdit;

// The colours proposed for new series, in turn.
extern const TColor SeriesColours[8];

// The colour proposed for the next series of Chart: its turn in the cycle,
// or the next one that no series of Chart has while there is one.
TColor ProposedSeriesColour(const TPolarGraph &Chart);

class TFrmParametry : public QDialog {
    Q_OBJECT
public:
    explicit TFrmParametry(QWidget *parent = nullptr);

    QGroupBox *GroupBox3;
    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    TColorComboBox *ColorComboBox1;
    QGroupBox *gbGenerator;
    QRadioButton *rbZewnetrzny;
    QRadioButton *rbWewnetrzny;
    QLabel *Label3;
    QComboBox *cbSygnal;
    QLabel *Label4;
    TRxSpinEdit *seFreq;
    QLabel *Label5;
    TRxSpinEdit *seAmp;
    QGroupBox *gbStolikKontrol;
    QRadioButton *rbFull;
    QRadioButton *rbRange;
    QLabel *Label6;
    TRxSpinEdit *edStart;
    QLabel *Label7;
    TRxSpinEdit *edStop;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

public slots:
    // OK: refused with a message, the dialog staying as it is, while the
    // measurement could not start.
    void accept() override;

private:
    void FormCreate();
    void rbZewnetrznyClick();
    void cbSygnalChange();
    void seFreqChange();
    void seAmpChange();
    void seFreqTopClick();
    void seFreqBottomClick();
    void edStartChange();
    void edStopChange();
    void rbFullClick();

};

// The body of the main window's add-measurement action: proposes a name and
// colour for the next series of Chart, shows the parameters dialog and, on
// OK, the measurement dialog (both owned by Owner while they exist, and freed
// in every case). True when the document must be marked modified, that is
// when a series was added. Errors leave it after both dialogs are freed.
bool ExecuteNewMeasurement(TPolarGraph *Chart, QWidget *Owner);

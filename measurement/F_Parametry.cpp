/*
 * The new-measurement dialog: series name, colour, signal source with its settings, and the
 * angular range. When the generator window (FrmGenerator) or turntable window (FrmStolikKontrol)
 * exists, FormCreate copies its state in, and each later edit is forwarded to it at once. accept
 * checks the sweep angles with MeasurementRefusal before closing. ExecuteNewMeasurement proposes a
 * name and colour from the chart, runs this dialog, then runs the measurement dialog with the
 * choices. It reports success by whether the chart gained a series.
 */
#include "measurement/F_Parametry.h"

#include "chart/PolarGraph.h"
#include "widgets/U_VrkUtils.h"
#include "measurement/F_Pomiar.h"
#include "base/ProgramSettings.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "widgets/ColorComboBox.h"
#include "widgets/RxSpinEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

// The cycle of colours offered to new series, one slot per ID modulo 8.
const TColor SeriesColours[8] = {clMaroon, clGreen, clNavy, clPurple, clGray, clRed, clBlue, clBlack};

// Starts at slot (MaxID+1)%8 and returns the first colour in cyclic order that no series uses. For
// example, MaxID 2 starts at clPurple; if that is taken it tries clGray, then clRed, and so on.
TColor ProposedSeriesColour(const TPolarGraph &Chart)
{
    const int turn = (Chart.MaxID() + 1) % 8;
    for (int k = 0; k < 8; ++k) {
        const TColor colour = SeriesColours[(turn + k) % 8];
        bool used = false;
        // The scan of the series stops at the first one with this colour.
        for (const TSeries *s = Chart.SeriesHead(); s && !used; s = s->Next)
            used = s->Color() == colour;
        if (!used)
            return colour;
    }
    // All eight colours are in use: the starting slot's colour is repeated rather than none being
    // offered.
    return SeriesColours[turn];
}

namespace {

TRxSpinEdit *spinEdit(QWidget *parent, double min, double max, double increment, double value)
{
    auto *e = new TRxSpinEdit(parent);
    e->SetMinValue(min);
    e->SetMaxValue(max);
    e->SetIncrement(increment);
    e->SetValue(value);
    return e;
}

// Clears the program-wide reference when the measurement dialog goes.
class PomiarReference {
public:
    // While this object lives, the global FrmPomiar points at the dialog. The destructor clears
    // it, and it runs on exceptions too.
    explicit PomiarReference(TFrmPomiar *dialog) { FrmPomiar = dialog; }
    ~PomiarReference() { FrmPomiar = nullptr; }
    PomiarReference(const PomiarReference &) = delete;
    PomiarReference &operator=(const PomiarReference &) = delete;
};

} // namespace

TFrmParametry::TFrmParametry(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Nowy pomiar"));

    GroupBox3 = new QGroupBox(QStringLiteral(" Pomiar "), this);
    Label1 = new QLabel(QStringLiteral("Nazwa"), GroupBox3);
    Edit1 = new QLineEdit(GroupBox3);
    Label2 = new QLabel(QStringLiteral("Kolor"), GroupBox3);
    ColorComboBox1 = new TColorComboBox(GroupBox3);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(ColorComboBox1);
    auto *g3 = new QGridLayout(GroupBox3);
    g3->addWidget(Label1, 0, 0);
    g3->addWidget(Edit1, 0, 1);
    g3->addWidget(Label2, 1, 0);
    g3->addWidget(ColorComboBox1, 1, 1);

    gbGenerator = new QGroupBox(QStringLiteral(" Sygnał "), this);
    rbZewnetrzny = new QRadioButton(QStringLiteral("Generator &zewnętrzny"), gbGenerator);
    rbWewnetrzny = new QRadioButton(QStringLiteral("Generator &wewenętrzny"), gbGenerator);
    rbWewnetrzny->setChecked(true);
    Label3 = new QLabel(QStringLiteral("&Rodzaj sygnału"), gbGenerator);
    cbSygnal = new QComboBox(gbGenerator);
    Label4 = new QLabel(QStringLiteral("&Częstotliwość"), gbGenerator);
    // The frequency range is 20 to 20000 with a default of 1000. FormCreate narrows the upper
    // limit to what the output sample rate allows when the generator window exists.
    seFreq = spinEdit(gbGenerator, 20, 20000, 1, 1000);
    Label5 = new QLabel(QStringLiteral("A&mplituda"), gbGenerator);
    seAmp = spinEdit(gbGenerator, 10, 100, 10, 100);
    Label3->setBuddy(cbSygnal);
    Label4->setBuddy(seFreq->Edit());
    Label5->setBuddy(seAmp->Edit());
    // Tag 1 marks the controls that EnableByTag switches on and off together. The radio buttons
    // carry no tag and stay usable.
    for (QWidget *w : std::initializer_list<QWidget *>{Label3, cbSygnal, Label4, seFreq, Label5, seAmp})
        SetTag(w, 1);
    auto *gg = new QGridLayout(gbGenerator);
    gg->addWidget(rbZewnetrzny, 0, 0, 1, 2);
    gg->addWidget(rbWewnetrzny, 1, 0, 1, 2);
    gg->addWidget(Label3, 2, 0);
    gg->addWidget(cbSygnal, 2, 1);
    gg->addWidget(Label4, 3, 0);
    gg->addWidget(seFreq, 3, 1);
    gg->addWidget(Label5, 4, 0);
    gg->addWidget(seAmp, 4, 1);

    gbStolikKontrol = new QGroupBox(QStringLiteral(" Zakres pomiaru "), this);
    rbFull = new QRadioButton(QStringLiteral("&Pełny obrót"), gbStolikKontrol);
    rbRange = new QRadioButton(QStringLiteral("Prz&edział"), gbStolikKontrol);
    rbFull->setChecked(true);
    Label6 = new QLabel(QStringLiteral("&Od"), gbStolikKontrol);
    // The start angle takes -180 to 180 and the stop angle 0 to 360.
    edStart = spinEdit(gbStolikKontrol, -180, 180, 10, 0);
    Label7 = new QLabel(QStringLiteral("&Do"), gbStolikKontrol);
    edStop = spinEdit(gbStolikKontrol, 0, 360, 10, 0);
    Label6->setBuddy(edStart->Edit());
    Label7->setBuddy(edStop->Edit());
    for (QWidget *w : std::initializer_list<QWidget *>{Label6, edStart, Label7, edStop})
        SetTag(w, 1);
    auto *gs = new QGridLayout(gbStolikKontrol);
    gs->addWidget(rbFull, 0, 0, 1, 2);
    gs->addWidget(rbRange, 1, 0, 1, 2);
    gs->addWidget(Label6, 2, 0);
    gs->addWidget(edStart, 2, 1);
    gs->addWidget(Label7, 3, 0);
    gs->addWidget(edStop, 3, 1);

    // Alt+O is the start angle's ("&Od").
    BitBtn1 = new QPushButton(QStringLiteral("O&K"), this);
    BitBtn2 = new QPushButton(QStringLiteral("&Anuluj"), this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addWidget(gbStolikKontrol);
    right->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    right->addLayout(buttons);
    auto *left = new QVBoxLayout;
    left->addWidget(GroupBox3);
    left->addWidget(gbGenerator);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // toggled fires for the button turned off as well as the one turned on. Filtering on `on` runs
    // the handler once per switch.
    for (QRadioButton *rb : {rbZewnetrzny, rbWewnetrzny})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbZewnetrznyClick();
        });
    for (QRadioButton *rb : {rbFull, rbRange})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbFullClick();
        });
    // The user's choice only: copying the list at creation sets no signal.
    connect(cbSygnal, &QComboBox::activated, this, [this] { cbSygnalChange(); });
    // Each edit is forwarded to the generator or turntable window as it happens, not only when OK
    // is pressed.
    seFreq->OnChange = [this](TRxSpinEdit *) { seFreqChange(); };
    seAmp->OnChange = [this](TRxSpinEdit *) { seAmpChange(); };
    seFreq->OnTopClick = [this](TRxSpinEdit *) { seFreqTopClick(); };
    seFreq->OnBottomClick = [this](TRxSpinEdit *) { seFreqBottomClick(); };
    edStart->OnChange = [this](TRxSpinEdit *) { edStartChange(); };
    edStop->OnChange = [this](TRxSpinEdit *) { edStopChange(); };

    setWindowModality(Qt::ApplicationModal);
    // Runs after the connections are made, so checking a radio button there already goes through
    // rbFullClick.
    FormCreate();
}

void TFrmParametry::FormCreate()
{
    // Without a generator window the signal list stays empty and the spin edits keep their
    // defaults.
    if (FrmGenerator) {
        cbSygnal->clear();
        for (int i = 0; i < FrmGenerator->cbSygnal->count(); ++i)
            cbSygnal->addItem(FrmGenerator->cbSygnal->itemText(i));
        cbSygnal->setCurrentIndex(FrmGenerator->cbSygnal->currentIndex());
        seFreq->SetMaxValue(MaxSignalFrequency(OutSampleRate));
        seFreq->SetValue(FrmGenerator->GetFrequency());
        seAmp->SetValue(FrmGenerator->GetAmplitude());
    }
    if (FrmStolikKontrol) {
        const bool full = FrmStolikKontrol->GetFullTurn();
        if (full)
            rbFull->setChecked(true);
        else
            rbRange->setChecked(true);
        edStart->SetValue(FrmStolikKontrol->GetStartAngle());
        edStop->SetValue(FrmStolikKontrol->GetStopAngle());
    }
    // Set explicitly because a radio button that keeps its default state emits no toggled signal,
    // so no handler has run yet.
    EnableByTag(gbGenerator, 1, rbZewnetrzny->isChecked());
    EnableByTag(gbStolikKontrol, 1, rbFull->isChecked());
}

void TFrmParametry::accept()
{
    // The angles the sweep will take: the turntable window's, which follow
    // these edits.
    const bool full = rbFull->isChecked();
    // A full turn is 0 to 360. A range takes the turntable window's angles, which the edits have
    // been forwarding to, or else the edits themselves. For example, a range with no turntable
    // window and edits of -90 and 90 calls MeasurementRefusal(-90, 90).
    const int start = full ? 0 : FrmStolikKontrol ? FrmStolikKontrol->GetStartAngle() : int(edStart->AsInteger());
    const int stop = full ? 360 : FrmStolikKontrol ? FrmStolikKontrol->GetStopAngle() : int(edStop->AsInteger());
    const QString refusal = MeasurementRefusal(start, stop);
    // A refusal keeps the dialog open so the user can change the range.
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Vorn"), refusal);
        return;
    }
    QDialog::accept();
}

void TFrmParametry::rbZewnetrznyClick()
{
    EnableByTag(gbGenerator, 1, rbZewnetrzny->isChecked());
}

// Mirrors the index only, which relies on the item order that FormCreate copied from the
// generator's list.
void TFrmParametry::cbSygnalChange()
{
    if (FrmGenerator)
        FrmGenerator->cbSygnal->setCurrentIndex(cbSygnal->currentIndex());
}

void TFrmParametry::seFreqChange()
{
    if (FrmGenerator)
        FrmGenerator->SetFrequency(seFreq->Value());
}

void TFrmParametry::seAmpChange()
{
    if (FrmGenerator)
        FrmGenerator->SetAmplitude(seAmp->Value());
}

// The arrow buttons step with FrequencyStepUp and FrequencyStepDown instead of the increment of 1.
// Nothing happens at 20000 here or at 20 below.
void TFrmParametry::seFreqTopClick()
{
    const int value = int(seFreq->AsInteger());
    if (value < 20000)
        seFreq->SetValue(FrequencyStepUp(value));
}

void TFrmParametry::seFreqBottomClick()
{
    const int value = int(seFreq->AsInteger());
    if (value > 20)
        seFreq->SetValue(FrequencyStepDown(value));
}

void TFrmParametry::edStartChange()
{
    if (FrmStolikKontrol)
        FrmStolikKontrol->SetStartAngle(int(edStart->AsInteger()));
}

void TFrmParametry::edStopChange()
{
    if (FrmStolikKontrol)
        FrmStolikKontrol->SetStopAngle(int(edStop->AsInteger()));
}

// Switches the range edits on or off and tells the turntable window whether a full turn was
// chosen.
void TFrmParametry::rbFullClick()
{
    EnableByTag(gbStolikKontrol, 1, rbFull->isChecked());
    if (FrmStolikKontrol)
        FrmStolikKontrol->SetFullTurn(rbFull->isChecked());
}

bool ExecuteNewMeasurement(TPolarGraph *Chart, QWidget *Owner)
{
    auto parametry = std::make_unique<TFrmParametry>(Owner);
    // The measurement dialog runs its own event loop, during which the chart may be destroyed. The
    // QPointer then reads null, so the final check does not touch a freed object.
    const QPointer<TPolarGraph> chart(Chart);
    // The ID before the measurement is the baseline for the success check. The proposed name is
    // that ID plus 2: MaxID 3 gives "Pomiar 5".
    const int a = Chart->MaxID();
    const QString proposedName = QStringLiteral("Pomiar ") + QString::number(a + 2);
    parametry->ColorComboBox1->SetColorValue(ProposedSeriesColour(*Chart));
    parametry->Edit1->setText(proposedName);
    // Cancel returns false before any measurement dialog exists.
    if (parametry->exec() != QDialog::Accepted)
        return false;
    {
        auto pomiar = std::make_unique<TFrmPomiar>(Owner);
        // Declared after pomiar, so it is destroyed first: FrmPomiar is cleared before the dialog
        // is freed at the end of the block.
        PomiarReference reference(pomiar.get());
        pomiar->UseInternalGenerator = parametry->rbWewnetrzny->isChecked();
        pomiar->Graph = Chart;
        pomiar->SeriesColor = parametry->ColorComboBox1->ColorValue();
        // A blank name would be a blank line of the legend.
        const QString name = parametry->Edit1->text();
        // Only a blank or whitespace-only name falls back to the proposal. Any other name is kept
        // as typed, including its surrounding spaces.
        pomiar->SeriesName = name.trimmed().isEmpty() ? proposedName : name;
        // The dialog's result is not used: success is judged by whether the chart now holds a
        // higher ID than before.
        pomiar->exec();
    }
    // A failed or cancelled measurement changes nothing.
    return chart && chart->MaxID() > a;
}

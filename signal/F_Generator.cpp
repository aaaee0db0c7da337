/*
 * A small tool window that plays a test signal: a combo box picks the signal type, spin edits set
 * frequency and amplitude, and Start and Stop drive a TAudioOut whose buffer callback asks the
 * TGenerator for samples. StartGenerator sizes the generator and a sample buffer from the playback
 * settings before it starts the device. Each buffer request regenerates into m_sampleBuffer and
 * copies it out, and the stop callback frees the buffer again. The frequency field's maximum
 * follows the playback rate, held below half of it and within the ends of the step table. Closing
 * the window only hides it.
 */
#include "signal/F_Generator.h"

#include "base/ProgramSettings.h"
#include "controls/MnLed.h"
#include "platform/audio/AudioIO.h"
#include "widgets/RxSpinEdit.h"
#include "widgets/ToolWindows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

TFrmGenerator *FrmGenerator = nullptr;

// Entry i pairs with SignalMap[i]: the combo box lists the names in this order, and cbSygnalChange
// maps its index through SignalMap.
const std::array<const char *, 9> SignalNames = {
    "Sinus", "Cosinus", "Prostokąt", "Trójkąt", "Chirp", "Szum biały", "Szum różowy", "MLS", "Impuls",
};

// Square1 restarts at every buffer, so it is not offered.
const std::array<TSignalType, 9> SignalMap = {
    TSignalType::Sinus,      TSignalType::Cosinus,   TSignalType::Square2,
    TSignalType::Triangle,   TSignalType::Chirp,     TSignalType::WhiteNoise,
    TSignalType::PinkNoise,  TSignalType::MLS,       TSignalType::Impuls,
};

// Ascending order is needed by FrequencyStepUp and FrequencyStepDown; the spin edit's arrows jump
// between these values.
const std::array<std::int16_t, 12> FrequencySteps = {
    20, 32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 20000,
};

int FrequencyStepUp(int value)
{
    if (value >= FrequencySteps.back())
        return value;
    // The step after the last one not above value. Example: 700 gives 1000 and 1000 gives 2000;
    // 10, with no step at or below it, gives 20.
    int next = FrequencySteps.front();
    for (std::size_t i = 0; i + 1 < FrequencySteps.size(); ++i)
        if (FrequencySteps[i] <= value)
            next = FrequencySteps[i + 1];
    return next;
}

int FrequencyStepDown(int value)
{
    if (value <= FrequencySteps.front())
        return value;
    // The step before the first one not below value. Example: 700 and 1000 both give 500.
    for (std::size_t i = 1; i < FrequencySteps.size(); ++i)
        if (FrequencySteps[i] >= value)
            return FrequencySteps[i - 1];
    return FrequencySteps.back();
}

int MaxSignalFrequency(int SampleRate)
{
    // The highest whole frequency strictly below half the rate. Example: 8000 gives 3999, 11025
    // gives 5512, and 44100 gives 22049, held to 20000.
    const int belowHalf = (SampleRate - 1) / 2;
    return std::clamp(belowHalf, int(FrequencySteps.front()), int(FrequencySteps.back()));
}

namespace {

QLabel *fieldLabel(const QString &text, QWidget *buddy, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    // The buddy lets the label's & mnemonic move focus to the field.
    label->setBuddy(buddy);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TFrmGenerator::TFrmGenerator(QWidget *parent)
    : QWidget(parent, ToolWindowFlags)
{
    KeepAsToolWindow(this);
    setWindowTitle(QStringLiteral("Generator"));
    setFixedSize(200, 135);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(4, 4, 192, 97);

    cbSygnal = new QComboBox(this);
    cbSygnal->setEditable(false);
    cbSygnal->setGeometry(90, 10, 100, 24);
    QLabel *signalLabel = fieldLabel(QStringLiteral("&Rodzaj sygnału"), cbSygnal, this, 10, 14);

    seFreq = new TRxSpinEdit(this);
    seFreq->setGeometry(90, 40, 100, 24);
    seFreq->SetMinValue(20);
    seFreq->SetMaxValue(20000);
    seFreq->SetIncrement(1);
    seFreq->SetValue(1000);
    QLabel *freqLabel = fieldLabel(QStringLiteral("&Częstotliwość"), seFreq, this, 10, 44);

    seAmp = new TRxSpinEdit(this);
    seAmp->setGeometry(90, 70, 100, 24);
    seAmp->SetMinValue(10);
    seAmp->SetMaxValue(100);
    seAmp->SetIncrement(10);
    seAmp->SetValue(100);
    QLabel *ampLabel = fieldLabel(QStringLiteral("&Amplituda"), seAmp, this, 10, 74);

    btnStart = new QToolButton(this);
    btnStart->setText(QStringLiteral("&Start"));
    btnStart->setGeometry(8, 106, 70, 24);
    btnStop = new QToolButton(this);
    btnStop->setText(QStringLiteral("S&top"));
    btnStop->setGeometry(84, 106, 70, 24);

    GenLed = new TMnLed(this);
    GenLed->setGeometry(172, 114, 16, 8);

    GenOut = new TAudioOut(this);

    Generator = new TGenerator(this);
    Generator->SetAutoPhase(true);
    // 8192 holds only until StartGenerator sets half of PlayBuffSize.
    Generator->SetNumSamples(8192);
    Generator->SetSignalFrequency(1000);
    Generator->SetSamplingFrequency(44100);
    Generator->SetSignal(TSignalType::Sinus);
    Generator->SetVolumeInPercents(100);
    Generator->SetImpulsLength(50);

    // Runs before the sizing below, since the combo box's size hint depends on the names it holds.
    FormCreate();

    // The fields stand right of the widest label and take the longest signal
    // name; the window is wider than its 200 pixels only when the font needs it.
    const int labels = std::max({signalLabel->width(), freqLabel->width(), ampLabel->width()});
    // Example: a widest label of 80 pixels at x 10 puts the fields at 96; narrower labels leave
    // them at 90.
    const int fieldX = std::max(90, signalLabel->x() + labels + 6);
    const int fieldWidth = std::max(100, cbSygnal->sizeHint().width());
    // 90 + 100 + 10 is the default 200 pixels, with 10 as the right margin.
    setFixedSize(std::max(200, fieldX + fieldWidth + 10), 135);
    Bevel1->setGeometry(4, 4, width() - 8, 97);
    for (QWidget *field : {static_cast<QWidget *>(cbSygnal), static_cast<QWidget *>(seFreq),
                           static_cast<QWidget *>(seAmp)})
        field->setGeometry(fieldX, field->y(), fieldWidth, field->height());
    // The LED keeps its 28 pixels from the right edge, as at 172 in the default width.
    GenLed->move(width() - 28, GenLed->y());

    // GenOutFillBuffer recognises this handler by its type and only then takes the bulk path.
    Generator->OnGenerate = SampleBufferHandler{this};
    GenOut->OnFillBuffer = [this](char *buffer, int size) { return GenOutFillBuffer(buffer, size); };
    GenOut->OnStart = [this] { GenOutStart(); };
    GenOut->OnStop = [this] { GenOutStop(); };
    seFreq->OnChange = [this](TRxSpinEdit *) { seFreqChange(); };
    seFreq->OnTopClick = [this](TRxSpinEdit *) { seFreqTopClick(); };
    seFreq->OnBottomClick = [this](TRxSpinEdit *) { seFreqBottomClick(); };
    seAmp->OnChange = [this](TRxSpinEdit *) { seAmpChange(); };
    // Also on a choice made in code (the parameters dialog's), as the user's.
    connect(cbSygnal, &QComboBox::currentIndexChanged, this, [this] { cbSygnalChange(); });
    connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });
}

TFrmGenerator::~TFrmGenerator()
{
    // The component's callbacks reach into this window: silence them first.
    GenOut->OnFillBuffer = nullptr;
    GenOut->OnStart = nullptr;
    GenOut->OnStop = nullptr;
    if (GenOut->Active())
        GenOut->StopAtOnce();
}

void TFrmGenerator::FormCreate()
{
    Running = false;
    cbSygnal->clear();
    for (const char *name : SignalNames)
        cbSygnal->addItem(QString::fromUtf8(name));
    cbSygnal->setCurrentIndex(0);
}

void TFrmGenerator::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; playback goes on.
    event->accept();
    hide();
}

void TFrmGenerator::showEvent(QShowEvent *event)
{
    // So a rate changed since the last showing limits the field and the generator.
    followPlaybackRate();
    QWidget::showEvent(event);
}

int TFrmGenerator::frequencyLimit()
{
    // Also sets the field's maximum; every caller relies on that side effect.
    const int limit = MaxSignalFrequency(OutSampleRate);
    seFreq->SetMaxValue(limit);
    return limit;
}

void TFrmGenerator::followPlaybackRate()
{
    const int limit = frequencyLimit();
    // Example: at 8000 the limit is 3999, so a field showing 5000 drops to 3999.
    if (seFreq->Value() > limit)
        seFreq->SetValue(limit);
    if (Generator->SignalFrequency() > limit)
        Generator->SetSignalFrequency(limit);
}

void TFrmGenerator::StartGenerator()
{
    // While playing, the playback parameters are left alone.
    if (GenOut->Active())
        return;
    followPlaybackRate();
    Generator->SetSamplingFrequency(static_cast<TSamplingFreqs>(OutSampleRate));
    // Half of PlayBuffSize, as GenOutFillBuffer copies two bytes for each int16 sample.
    Generator->SetNumSamples(PlayBuffSize / 2);
    Running = true;
    // A negative sample count gives an empty buffer.
    m_sampleBuffer.assign(static_cast<std::size_t>(std::max(0, Generator->NumSamples())), 0);
    GenOut->SetWaveDevice(WaveOUTDevID);
    GenOut->SetBufferSize(PlayBuffSize);
    GenOut->SetFrameRate(OutSampleRate);
    GenOut->SetQuantization(OutQuant);
    if (!GenOut->Start()) {
        // No device to close later, so nothing else would free the buffer.
        m_sampleBuffer.clear();
        m_sampleBuffer.shrink_to_fit();
        QMessageBox::critical(this, QStringLiteral("Vorn"), GenOut->ErrorMessage);
    }
}

void TFrmGenerator::StopGenerator()
{
    if (!Running)
        return;
    Running = false;
    GenOut->StopAtOnce();
}

double TFrmGenerator::GetFrequency() const
{
    return Generator->SignalFrequency();
}

void TFrmGenerator::SetFrequency(double x)
{
    // NaN and values not above 0 pass on, to be refused.
    Generator->SetSignalFrequency(std::min(x, double(frequencyLimit())));
    // The generator gets the limited value, the field the truncated one. Example: 1500.7 under a
    // limit of 20000 plays 1500.7 and shows 1500.
    seFreq->SetValue(std::trunc(x));
}

double TFrmGenerator::GetAmplitude() const
{
    return Generator->VolumeInPercents();
}

void TFrmGenerator::SetAmplitude(double x)
{
    Generator->SetVolumeInPercents(x);
    seAmp->SetValue(std::trunc(x));
}

void TFrmGenerator::btnStartClick()
{
    if (!Running)
        StartGenerator();
}

void TFrmGenerator::btnStopClick()
{
    if (Running)
        StopGenerator();
}

void TFrmGenerator::cbSygnalChange()
{
    const int index = cbSygnal->currentIndex();
    // Index -1, as while the list is cleared, and any index past the map are ignored.
    if (index >= 0 && index < static_cast<int>(SignalMap.size()))
        Generator->SetSignal(SignalMap[static_cast<std::size_t>(index)]);
}

void TFrmGenerator::seFreqChange()
{
    // Typed text is not held to the limits, so a typed 0 reaches the
    // generator, which refuses it and keeps its frequency; a value above
    // the limit is heard as the limit until the field shows it.
    const int limit = frequencyLimit();
    // The error is shown here instead of leaving the field's change handler.
    try {
        Generator->SetSignalFrequency(std::min(seFreq->Value(), double(limit)));
    } catch (const EGeneratorError &e) {
        QMessageBox::critical(this, QStringLiteral("Vorn"), e.Message());
    }
}

void TFrmGenerator::seAmpChange()
{
    Generator->SetVolumeInPercents(seAmp->Value());
}

void TFrmGenerator::seFreqTopClick()
{
    const int value = static_cast<int>(seFreq->AsInteger());
    const int stop = FrequencyStepUp(value);
    // Set only on a real step, so at either end of the table an arrow does nothing.
    if (stop != value)
        seFreq->SetValue(stop);
}

void TFrmGenerator::seFreqBottomClick()
{
    const int value = static_cast<int>(seFreq->AsInteger());
    const int stop = FrequencyStepDown(value);
    if (stop != value)
        seFreq->SetValue(stop);
}

void TFrmGenerator::GeneratorGenerate(std::int32_t index, std::int16_t Value)
{
    // Samples outside the buffer are dropped, including every sample while the buffer is empty
    // after GenOutStop.
    if (index >= 0 && static_cast<std::size_t>(index) < m_sampleBuffer.size())
        m_sampleBuffer[static_cast<std::size_t>(index)] = Value;
}

bool TFrmGenerator::GenOutFillBuffer(char *Buffer, int Size)
{
    // The same samples either way; sample by sample only for a handler of
    // someone else's, or when the buffer could not take them all.
    const std::int32_t n = Generator->NumSamples();
    // The bulk path needs this window's own handler and a buffer that holds all n samples.
    if (Generator->OnGenerate.target<SampleBufferHandler>() && m_sampleBuffer.size() >= std::size_t(std::max(0, n)))
        Generator->GenerateBuffer(m_sampleBuffer.data(), m_sampleBuffer.size());
    else
        Generator->Generate();
    // A buffer size that is not twice NumSamples gets silence past the samples.
    const std::size_t have = m_sampleBuffer.size() * sizeof(std::int16_t);
    // Example: 4096 samples are 8192 bytes; Size 10000 copies those and zeroes 1808, and Size 4096
    // copies the first 2048 samples.
    const std::size_t want = static_cast<std::size_t>(std::max(0, Size));
    const std::size_t copied = std::min(have, want);
    if (copied > 0)
        std::memcpy(Buffer, m_sampleBuffer.data(), copied);
    if (want > copied)
        std::memset(Buffer + copied, 0, want - copied);
    return true;
}

void TFrmGenerator::GenOutStart()
{
    GenLed->SetActive(true);
}

void TFrmGenerator::GenOutStop()
{
    GenLed->SetActive(false);
    // Freed on each stop; StartGenerator sizes it again.
    m_sampleBuffer.clear();
    m_sampleBuffer.shrink_to_fit();
}

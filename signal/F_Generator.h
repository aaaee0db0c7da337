#pragma once
// The "Generator" tool window: picks a test signal, its frequency and its
// amplitude, and plays it through the playback component, each buffer
// filled by the synthesis on request.

#include "signal/Generator.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QToolButton;
class TAudioOut;
class TMnLed;
class TRxSpinEdit;

// The items of cbSygnal and the signal each selects.
extern const std::array<const char *, 9> SignalNames; // UTF-8
extern const std::array<TSignalType, 9> SignalMap;

// The stops of the frequency spin buttons, in Hz.
extern const std::array<std::int16_t, 12> FrequencySteps;
// The stop after the largest stop at or below value (value at 20000 or
// above stays). Values below the first stop go to the first stop.
int FrequencyStepUp(int value);
// The stop before the first stop at or above value (value at 20 or below
// stays). Values above the last stop go to the last stop.
int FrequencyStepDown(int value);

// The highest frequency offered at a playback rate: the last whole hertz
// below half the rate (a tone at or above it comes out as another one, or
// as silence), and 20000 at most.
int MaxSignalFrequency(int SampleRate);

class TFrmGenerator : public QWidget {
    Q_OBJECT
public:
    explicit TFrmGenerator(QWidget *parent = nullptr);
    ~TFrmGenerator() override;

    // Starts playback with the current settings; does nothing while the
    // playback component is active.
    void StartGenerator();
    // If Running: stops playback at once.
    void StopGenerator();

    double GetFrequency() const;
    // Raises EGeneratorError unless x > 0; the generator takes at most
    // MaxSignalFrequency(OutSampleRate). The field then shows the value
    // truncated and limited to its range, which the generator follows when
    // the shown text changes.
    void SetFrequency(double x);
    double GetAmplitude() const;
    void SetAmplitude(double x);

    // Set by StartGenerator (also when the start failed), cleared by
    // StopGenerator.
    bool Running = false;

    QComboBox *cbSygnal;
    TRxSpinEdit *seFreq;
    TRxSpinEdit *seAmp;
    QToolButton *btnStart;
    QToolButton *btnStop;
    TMnLed *GenLed;
    TAudioOut *GenOut;
    TGenerator *Generator;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void btnStartClick();
    void btnStopClick();
    void cbSygnalChange();
    void seFreqChange();
    void seAmpChange();
    void seFreqTopClick();
    void seFreqBottomClick();
    void GeneratorGenerate(std::int32_t index, std::int16_t Value);
    bool GenOutFillBuffer(char *Buffer, int Size);
    void GenOutStart();
    void GenOutStop();
    // The field's highest value set to the playback rate's limit, which the
    // options may have changed since; returns that limit.
    int frequencyLimit();
    // Holds the field and the generator below half the playback rate.
    void followPlaybackRate();

    // The window's own OnGenerate handler, recognisable by its type: while
    // it is the one assigned, a buffer is filled in one go instead.
    struct SampleBufferHandler {
        TFrmGenerator *form;
        void operator()(std::int32_t index, std::int16_t value) const { form->GeneratorGenerate(index, value); }
    };

    QFrame *Bevel1;
    // NumSamples 16-bit samples; exists from StartGenerator until the
    // device has closed.
    std::vector<std::int16_t> m_sampleBuffer;
};

extern TFrmGenerator *FrmGenerator;

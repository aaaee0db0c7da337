#pragma once
// The measurement run dialog: shows a measurement run (TMeasurementRun:
// home, sweep while recording, compute the new series of the chart) and
// passes it the user's commands.

#include "measurement/MeasurementRun.h"
#include "platform/canvas/Graphics.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TPolarGraph;

class TFrmPomiar : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPomiar(QWidget *parent = nullptr);
    ~TFrmPomiar() override;

    // Set by the creator before the dialog is shown.
    TPolarGraph *Graph = nullptr;
    QString SeriesName;
    TColor SeriesColor = clBlack;
    bool UseInternalGenerator = true;

    // "Zamknij" during a run: the run stopped and made no series (taken
    // from the run as it ends).
    bool Cancelled = false;
    // False while a run is under way: a close meanwhile stops the table and
    // cancels, whatever the table is doing.
    bool Idle = true;
    int AccessWordPos = 0;

    void SetStage(const QString &Text);
    void SetStatus(const QString &Text);

    // The handler of "Start": starts the run, which the dialog then shows;
    // refused while another run is under way.
    void RunMeasurement();
    // Adds one more series from this dialog's recording (or the one on disk).
    void btnExtraClick();
    // Samples at full scale in the last computed recording.
    std::uint64_t ClippedSamples = 0;
    // The run this dialog shows (nullptr before Start).
    TMeasurementRun *Run() const { return m_run.get(); }

    QGroupBox *GroupBox1;
    QLabel *lblStatusTyp;
    QLabel *lblStatus;
    QProgressBar *ProgressBar1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QToolButton *btnExtra;

public slots:
    // Escape and the title bar's close button: the dialog closes unless a
    // run is under way, which they cancel like "Zamknij".
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void FormKeyPress(QChar Key);
    void BitBtn1Click();
    void BitBtn2Click();
    void makeRun();
    void showRun();
    void runFinished();

    std::unique_ptr<TMeasurementRun> m_run;
    // "Zamknij" while "+" computes: the dialog closes once it has ended.
    bool m_closePending = false;
};

// The measurement dialog while it exists (set and cleared by its creator);
// the turntable window sends it the sweep messages.
extern TFrmPomiar *FrmPomiar;

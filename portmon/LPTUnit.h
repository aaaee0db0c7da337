#pragma once
// The port monitor's one window: the level of all 25 connector pins of the
// chosen parallel port, polled every 100 ms, and a toggle per pin 1 to 17
// that drives that pin by hand.

#include "platform/port/DLPrinterPortIO.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QRadioButton;
class QTimer;
class QToolButton;

class TLPTForm : public QWidget {
    Q_OBJECT
public:
    explicit TLPTForm(QWidget *parent = nullptr);
    ~TLPTForm() override;

    static constexpr int kPins = 25;
    static constexpr int kDrivenPins = 17;

private slots:
    void CBLPTChange(int index);
    void Timer1Timer();

private:
    void FormCreate();
    void FormDestroy();
    // The handler behind every toggle Set1 ... Set17.
    void SetClick(int pin);
    void buildControls();
    // The pins are shown and the toggles drive them only while the chosen
    // port can be reached; while it cannot, every tick tries it again, and
    // the window comes back by itself once the port can be had.
    void portChosen();
    void portFailed(const QString &reason);
    void portBack();

    QLabel *Label1 = nullptr;
    QComboBox *CBLPT = nullptr;
    QFrame *Bevel1 = nullptr;
    QFrame *Bevel2 = nullptr;
    std::array<QRadioButton *, kPins> Pin{};
    std::array<QToolButton *, kDrivenPins> Set{};
    QTimer *Timer1 = nullptr;
    TDLPrinterPortIO DLPrinterPortIO1{TDLPrinterPortIO::Variant::PortMonitor};
    QPointer<QMessageBox> m_failureBox;
    bool m_portOut = false; // the chosen port cannot be reached now
    bool m_everShown = false; // its pins were shown since it was chosen, so losing it is worth saying so
};

// The application's main form.
extern TLPTForm *LPTForm;

// Names the program "portmon", after its desktop entry ("LPT Monitor"), and
// sets no display name: the platform would append that to the window's own
// caption ("LPT monitor — LPT Monitor").
void NameApplication();

// The program's entry: the application, its window, the event loop.
int PortmonMain(int argc, char **argv);

// A second program on the simulated bench named by VORN_PORT, as a second
// Vorn and the port monitor are: it starts and quits the turntable window
// over and over (which saves the pins, drives the command lines high and
// puts the lines back) and reads every pin between, until it is killed.
#include "base/ProgramSettings.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/port/DLPrinterPortIO.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int cycle = 0;; ++cycle) {
        auto window = std::make_unique<TFrmStolikKontrol>();
        if (!window->PortOpened())
            return 1;
        QElapsedTimer open;
        open.start();
        // Open for 150 to 400 ms, reading all pins every 20 ms.
        while (open.elapsed() < 150 + (cycle * 97) % 250) {
            for (int pin = 1; pin <= 25; ++pin)
                (void)window->LPTIO->PinLevel(pin);
            wait(20);
        }
        window.reset();
        wait(30 + (cycle * 53) % 120);
    }
}

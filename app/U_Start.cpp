#include "app/U_Start.h"

#include "app/F_Main.h"
#include "app/F_Serie.h"
#include "app/F_Splash.h"
#include "app/U_Application.h"
#include "base/FileNames.h"
#include "base/RecoveryCopy.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"

#include <QApplication>
#include <QMessageBox>

void StartUp(const QStringList &Documents)
{
    FrmSplash = new TFrmSplash;
    // The application title. Only as the name: a display name is what the X11
    // platform appends to every window title ("Vorn - [Seria_1] — Vorn").
    QApplication::setApplicationName(QStringLiteral("Vorn"));
    FrmMain = new TFrmMain;

    // The tool windows, hidden, in this order.
    FrmGenerator = new TFrmGenerator;
    FrmMeter = new TFrmMeter;
    // It opens the port, or warns that it cannot.
    FrmStolikKontrol = new TFrmStolikKontrol;
    FrmStolikKontrol->SetMainWindow(FrmMain);
    FrmMain->PortAvailable = FrmStolikKontrol->PortOpened();
    FrmSerie = new TFrmSerie;

    // Before any document opens: one of them may be the file in question.
    OfferRecoveryCopies(FrmMain);
    FrmMain->OpenCommandLineFiles(Documents);
}

void OfferRecoveryCopies(QWidget *Owner)
{
    for (const PendingRecovery &p : pendingRecoveryCopies()) {
        const int answer = AskTakNieAnuluj(
            QStringLiteral("Zapis pliku \"%1\" nie został dokończony i plik może być niekompletny. "
                           "Jego poprzednia zawartość jest zachowana w kopii \"%2\".\n\n"
                           "Przywrócić poprzednią zawartość pliku?\n"
                           "Nie – usuwa kopię; Anuluj – zostawia ją do następnego uruchomienia.")
                .arg(p.file, p.copy),
            Owner);
        if (answer == QMessageBox::Yes) {
            QString error;
            if (!restoreRecoveryCopy(p, &error))
                ShowErrorBox(QStringLiteral("Nie można przywrócić pliku \"%1\": %2").arg(p.file, error), Owner);
        } else if (answer == QMessageBox::No) {
            discardRecoveryCopy(p);
        }
    }
}

void FinishRun()
{
    // Last created, first freed; the turntable window puts the pins back.
    delete FrmSerie;
    FrmSerie = nullptr;
    delete FrmStolikKontrol;
    FrmStolikKontrol = nullptr;
    delete FrmMeter;
    FrmMeter = nullptr;
    delete FrmGenerator;
    FrmGenerator = nullptr;
    delete FrmMain;
    FrmMain = nullptr;
    delete FrmSplash;
    FrmSplash = nullptr;
}

QStringList CommandLineDocuments(int argc, char **argv)
{
    // Not QCoreApplication::arguments(): it puts U+FFFD for bytes that are
    // no UTF-8, and such a file is never found.
    QStringList documents;
    for (int i = 1; i < argc; ++i)
        documents << DecodeFileName(QByteArray(argv[i]));
    return documents;
}

int VornMain(int argc, char **argv)
{
    TVornApplication app(argc, argv);
    // The program ends with its main window, whatever tool windows show.
    QApplication::setQuitOnLastWindowClosed(false);
    StartUp(CommandLineDocuments(argc, argv));
    QObject::connect(FrmMain, &TFrmMain::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    FrmMain->showMaximized();
    const int rc = TVornApplication::exec();
    FinishRun();
    return rc;
}

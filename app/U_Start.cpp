#include "app/U_Start.h"

#include "app/F_Main.h"
#include "app/F_Serie.h"
#include "app/F_Splash.h"
#include "app/U_Application.h"
#include "base/FileNames.h"
#include "base/RecoveryCopy.h"
#include "base/TerminationSignals.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"

#include <QApplication>
#include <QMessageBox>

void StartUp(const QStringList &Documents, const std::function<void()> &ShowMainWindow)
{
    FrmSplash = new TFrmSplash;
    // The application title. Only as the name: a display name is what the X11
    // platform appends to every window title ("Vorn - [Seria_1] — Vorn").
    QApplication::setApplicationName(QStringLiteral("Vorn"));
    FrmMain = new TFrmMain;
    FrmGenerator = new TFrmGenerator;
    FrmMeter = new TFrmMeter;

    // Up before anything that may ask or warn, so every box of the start
    // comes over it; its empty document waits for the command line's.
    if (ShowMainWindow)
        ShowMainWindow();
    else
        FrmMain->showMaximized();

    // It opens the port, or warns that it cannot.
    FrmStolikKontrol = new TFrmStolikKontrol;
    FrmStolikKontrol->SetMainWindow(FrmMain);
    FrmMain->PortAvailable = FrmStolikKontrol->PortOpened();
    FrmSerie = new TFrmSerie;

    // Before any document opens: one of them may be the file in question.
    OfferRecoveryCopies(FrmMain);
    FrmMain->OpenCommandLineFiles(Documents);
    FrmMain->FormShow();
}

namespace {

// A path in a box's text, on a line of its own that is never broken.
QString pathLine(const QString &path)
{
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(path.toHtmlEscaped());
}

} // namespace

void OfferRecoveryCopies(QWidget *Owner)
{
    for (const PendingRecovery &p : pendingRecoveryCopies()) {
        QString question = QStringLiteral("<p>Zapis pliku</p>%1<p>nie został dokończony i plik może być niekompletny. "
                                          "Jego poprzednia zawartość jest zachowana w kopii</p>%2")
                               .arg(pathLine(p.file), pathLine(p.copy));
        if (!p.problem.isEmpty())
            question += QStringLiteral("<p>Nie można sprawdzić, czy plik jest nadal niekompletny: %1.</p>")
                            .arg(p.problem.toHtmlEscaped());
        question += QStringLiteral("<p>Przywrócić poprzednią zawartość pliku?<br>"
                                   "Nie – usuwa kopię; Anuluj – zostawia ją do następnego uruchomienia.</p>");
        const int answer = AskTakNieAnuluj(question, Owner, Qt::RichText);
        if (answer == QMessageBox::Yes) {
            QString error;
            if (restoreRecoveryCopy(p, &error))
                ShowMessageBox(QMessageBox::Information,
                               QStringLiteral("<p>Przywrócono poprzednią zawartość pliku</p>%1").arg(pathLine(p.file)),
                               Owner, Qt::RichText);
            else
                ShowErrorBox(QStringLiteral("Nie można przywrócić pliku \"%1\": %2").arg(p.file, error), Owner);
        } else if (answer == QMessageBox::No) {
            discardRecoveryCopy(p);
        } else {
            ShowMessageBox(QMessageBox::Warning,
                           QStringLiteral("<p>Plik</p>%1<p>pozostaje taki, jak go zostawił przerwany zapis: może być "
                                          "niekompletny albo otworzyć się jako pusty wykres. Kopia jego poprzedniej "
                                          "zawartości zostaje w</p>%2<p>i Vorn zaproponuje jej przywrócenie przy "
                                          "następnym uruchomieniu.</p>")
                               .arg(pathLine(p.file), pathLine(p.copy)),
                           Owner, Qt::RichText);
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
    TTerminationSignals terminationSignals;
    // Connected before the start, whose questions may be open when it comes.
    QObject::connect(&terminationSignals, &TTerminationSignals::Received, [] {
        if (FrmMain)
            FrmMain->CloseRequestedBySystem();
    });
    StartUp(CommandLineDocuments(argc, argv));
    QObject::connect(FrmMain, &TFrmMain::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const int rc = TVornApplication::exec();
    FinishRun();
    return rc;
}

/*
 * Opens a file in the desktop's default viewer without waiting for it, using xdg-open or else gio
 * open, whichever is found on PATH first. The launched process is owned by Parent and deletes
 * itself once it finishes or fails to start. It reports at most one failure through OnFailure. If
 * Parent is destroyed first, OpenerProcess kills the process with its signals blocked, so no
 * report is made.
 */
#include "platform/desktop/DesktopOpener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace {

// An opener still running when its parent goes is ended without a word:
// that is no failure to show.
class OpenerProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~OpenerProcess() override
    {
        // Blocking signals before the kill keeps finished and errorOccurred from reaching the
        // lambdas, which would call OnFailure and deleteLater on an object being destroyed.
        blockSignals(true);
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

struct Opener {
    QString program;
    QStringList arguments;
};

QList<Opener> openers()
{
    // The order is the preference: gio is used only when xdg-open is not on PATH.
    return {{QStringLiteral("xdg-open"), {}}, {QStringLiteral("gio"), {QStringLiteral("open")}}};
}

QString commandOf(const Opener &o)
{
    return (QStringList{o.program} + o.arguments).join(QLatin1Char(' '));
}

QStringList openerCommands()
{
    QStringList commands;
    for (const Opener &o : openers())
        commands << commandOf(o);
    return commands;
}

} // namespace

void openWithDesktop(const QString &Path, QObject *Parent, std::function<void(const QString &Reason)> OnFailure)
{
    for (const Opener &o : openers()) {
        const QString program = QStandardPaths::findExecutable(o.program);
        // Only a missing program moves on to the next opener. An opener that is found but then
        // fails does not fall back to the next one.
        if (program.isEmpty())
            continue;
        auto *process = new OpenerProcess(Parent);
        process->setProgram(program);
        process->setArguments(o.arguments + QStringList{Path});
        // What the viewer prints goes where ours goes; it reads nothing.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        const QString name = commandOf(o);
        // One report per run, whichever of the two signals comes.
        auto reported = std::make_shared<bool>(false);
        auto report = [OnFailure, reported](const QString &reason) {
            if (*reported)
                return;
            *reported = true;
            if (OnFailure)
                OnFailure(reason);
        };
        QObject::connect(process, &QProcess::errorOccurred, process, [process, report, name](QProcess::ProcessError e) {
            // Only FailedToStart is handled here, since a process that started reports its end
            // through finished.
            if (e != QProcess::FailedToStart)
                return;
            report(QStringLiteral("nie można uruchomić programu %1 (%2)").arg(name, process->errorString()));
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process,
                         [process, report, name](int code, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit)
                                 report(QStringLiteral("program %1 został przerwany").arg(name));
                             else if (code != 0)
                                 report(QStringLiteral("program %1 zakończył się błędem (kod %2)").arg(name).arg(code));
                             // deleteLater is used instead of delete because the process is still
                             // inside its own signal emission.
                             process->deleteLater();
                         });
        process->start();
        // The function returns right after start; a failure to start arrives later as
        // errorOccurred.
        return;
    }
    if (OnFailure)
        OnFailure(QStringLiteral("nie znaleziono programu, który otwiera pliki (%1)")
                      .arg(openerCommands().join(QStringLiteral(", "))));
}

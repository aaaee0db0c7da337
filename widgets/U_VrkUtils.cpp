#include "widgets/U_VrkUtils.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

void SetTag(QWidget *control, int tag)
{
    control->setProperty(TagProperty, tag);
}

int GetTag(const QWidget *control)
{
    return control->property(TagProperty).toInt();
}

void Delay(int ms)
{
    // A monotonic deadline: no tick counter to wrap, nothing to spin on.
    const QDeadlineTimer deadline(ms > 0 ? ms : 0, Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(deadline.remainingTime()));
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The timer only wakes the blocking wait below when no other event does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        wake.start(static_cast<int>(deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void EnableByTag(QWidget *Parent, int Tag, bool Disable)
{
    const auto children = Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (GetTag(child) == Tag)
            child->setEnabled(!Disable);
}

bool MatchAccessWord(QChar Key, const QString &Word, int &Position)
{
    if (Position >= 0 && Position < Word.size() && Key == Word.at(Position))
        ++Position;
    else
        Position = 0;
    if (Position == 0 || Position != Word.size())
        return false;
    QApplication::beep();
    Position = 0;
    return true;
}

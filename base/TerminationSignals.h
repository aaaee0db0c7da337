#pragma once
// SIGTERM, SIGHUP and SIGINT (the session ending, `kill`, Ctrl+C in a
// terminal) turned into a Qt signal on the thread that made the object, so
// the program can end as from its close box instead of dying where it
// stands with a turntable turning.

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    // One at a time in a program; the previous handlers come back with its end.
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

    // Whether the handlers are in place (a pipe could be made).
    bool Active() const { return m_notifier != nullptr; }

signals:
    void Received(int signo);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};

#pragma once
// What the component tests share: an event log that notes the thread each
// event came on, and a test class run once per backend.

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioIO.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <cstring>
#include <functional>

struct EventLog {
    QStringList events;
    bool offThread = false;
    QThread *ui = QThread::currentThread();

    void note(const QString &e)
    {
        events << e;
        if (QThread::currentThread() != ui)
            offThread = true;
    }
    int count(const QString &e) const { return int(events.count(e)); }
};

// Hooks every event of a playback component into the log; fill answers.
inline void logEvents(TAudioOut &out, EventLog &log, std::function<bool(int n, char *, int)> fill)
{
    auto calls = std::make_shared<int>(0);
    out.OnFillBuffer = [&log, fill, calls](char *b, int size) {
        log.note(QStringLiteral("fill"));
        return fill(++*calls, b, size);
    };
    out.OnStart = [&log] { log.note(QStringLiteral("start")); };
    out.OnStop = [&log] { log.note(QStringLiteral("stop")); };
}

inline void logEvents(TAudioIn &in, EventLog &log, std::function<bool(int n, const char *, int)> filled)
{
    auto calls = std::make_shared<int>(0);
    in.OnBufferFilled = [&log, filled, calls](const char *b, int size) {
        log.note(QStringLiteral("filled"));
        return filled(++*calls, b, size);
    };
    in.OnStart = [&log] { log.note(QStringLiteral("start")); };
    in.OnStop = [&log] { log.note(QStringLiteral("stop")); };
}

// The behaviour both backends share. A subclass names the backend in
// initTestCase and says whether its devices keep real time.
class AudioComponentTests : public QObject {
    Q_OBJECT
protected:
    std::shared_ptr<AudioBackend> m_backend;
    int m_realTimeDevice = -1; // a device that keeps real time, if any

    void prepare(TAudioOut &out, int bytes = 1024, int rate = 48000)
    {
        out.SetBackend(m_backend);
        out.SetWaveDevice(0);
        out.SetQuantization(16);
        out.SetBufferSize(bytes);
        out.SetFrameRate(rate);
    }
    void prepare(TAudioIn &in, int bytes = 1024, int rate = 48000)
    {
        in.SetBackend(m_backend);
        in.SetWaveDevice(0);
        in.SetQuantization(16);
        in.SetBufferSize(bytes);
        in.SetFrameRate(rate);
    }

private slots:
    void defaultStartFillsFourBuffersFirst();
    void errorTexts();
    void bufferSizeRounding_data();
    void bufferSizeRounding();
    void playbackEventsInOrder();
    void captureEventsInOrder();
    void stopAtOnce();
    void playingCountsFromTheFirstBufferTaken();
    void gracefulStop();
    void eightBitSilenceIsUnsigned();
    void stopsWithoutWaitingForTheCard();
};

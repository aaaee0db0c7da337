/*
 * Checks the playback and capture components against whichever backend a subclass has stored in
 * m_backend: the order of their events, their error texts, how buffer sizes are rounded, and the
 * two ways of stopping. Each test sets up a component with prepare and hooks its events into an
 * EventLog with logEvents before calling Start. It then lets the event loop run with QTRY or qWait
 * so that queued events arrive. Several tests check that the log's offThread flag stayed false, so
 * every event must come on the thread that built the log.
 */
#include "tests/platform/audio/AudioTestRig.h"

#include <QElapsedTimer>
#include <QTest>

// Start asks for four full buffers before it returns. Each of them has the whole configured size,
// here 8192 bytes.
void AudioComponentTests::defaultStartFillsFourBuffersFirst()
{
    // The generator's defaults: 44100 Hz, 8192 bytes, 16 bits.
    TAudioOut out;
    prepare(out, 8192, 44100);
    EventLog log;
    QList<int> sizes;
    logEvents(out, log, [&sizes](int, char *, int size) {
        sizes << size;
        return true;
    });
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    // When Start returns, the log holds only the four fills. The start event is delivered later by
    // the event loop, which the QTRY_COMPARE below keeps running.
    QCOMPARE(log.events, QStringList(4, QStringLiteral("fill")));
    QCOMPARE(sizes, QList<int>(4, 8192));
    QVERIFY(out.Active());
    QTRY_COMPARE(log.count(QStringLiteral("start")), 1);
    // StopAtOnce finishes in the call itself: Active is false at once, and stop is already the
    // last logged event.
    out.StopAtOnce();
    QVERIFY(!out.Active());
    QCOMPARE(log.events.last(), QStringLiteral("stop"));
}

// A device opened is not yet playing: the time counts from the first
// buffer the card has taken, and ends with the stop.
void AudioComponentTests::playingCountsFromTheFirstBufferTaken()
{
    TAudioOut out;
    prepare(out);
    EventLog log;
    logEvents(out, log, [](int, char *, int) { return true; });
    // -1 means not playing. It holds before Start, between Start and the first buffer the card
    // takes, and again after the stop.
    QCOMPARE(out.PlayingForMs(), qint64(-1));
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    QCOMPARE(out.PlayingForMs(), qint64(-1)); // nothing taken before the events run
    QTRY_VERIFY(out.PlayingForMs() >= 0);
    QTest::qWait(100);
    // The check uses 90 instead of the 100 waited, which leaves room for how coarse qWait's timing
    // is.
    QVERIFY(out.PlayingForMs() >= 90);
    out.StopAtOnce();
    QCOMPARE(out.PlayingForMs(), qint64(-1));
}

void AudioComponentTests::errorTexts()
{
    TAudioOut out;
    prepare(out);
    EventLog log;

    // Nothing filled: refused, and the device is closed again.
    logEvents(out, log, [](int, char *, int) { return false; });
    // A handler that refuses every fill leaves no buffer filled, so Start fails and the component
    // stays inactive.
    QVERIFY(!out.Start());
    QCOMPARE(out.ErrorMessage, QStringLiteral("There must be at least one filled buffer"));
    QVERIFY(!out.Active());
    // Having no handler at all gives the same refusal and the same text as a handler that refuses.
    out.OnFillBuffer = nullptr;
    QVERIFY(!out.Start());
    QCOMPARE(out.ErrorMessage, QStringLiteral("There must be at least one filled buffer"));

    logEvents(out, log, [](int, char *, int) { return true; });
    QVERIFY(out.Start());
    // A successful Start clears the text left by the earlier failures.
    QVERIFY(out.ErrorMessage.isEmpty());
    // A second Start while open is refused, and the stream already running stays active.
    QVERIFY(!out.Start());
    QCOMPARE(out.ErrorMessage, QStringLiteral("Wave output device is already open"));
    QVERIFY(out.Active());
    out.StopAtOnce();

    TAudioIn in;
    prepare(in);
    logEvents(in, log, [](int, const char *, int) { return true; });
    QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
    QVERIFY(!in.Start());
    QCOMPARE(in.ErrorMessage, QStringLiteral("Wave Input device is already open"));
    // A graceful stop finishes later, so the test waits for Active to turn false before going on.
    in.StopGracefully();
    QTRY_VERIFY(!in.Active());

    // A device number the backend does not have.
    out.SetWaveDevice(99);
    QVERIFY(!out.Start());
    // Only the device number is checked in the text. The rest of the message depends on the
    // backend.
    QVERIFY(out.ErrorMessage.contains(QLatin1String("99")));
    in.SetWaveDevice(99);
    QVERIFY(!in.Start());
    QVERIFY(in.ErrorMessage.contains(QLatin1String("99")));
    QVERIFY(!in.Active());
    // The flag covers every event logged above for both components. It stays false only if none of
    // them came from another thread.
    QCOMPARE(log.offThread, false);
}

void AudioComponentTests::bufferSizeRounding_data()
{
    QTest::addColumn<int>("quantization");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("kept");
    // Sizes under 512 are raised to 512, and at 16 bits an odd size is rounded down to whole
    // samples. For example, 1001 becomes 1000 and 513 becomes 512, while at 8 bits 1001 is kept.
    // Widths above 8 count as 16 and the rest as 8, so 777 at 12 bits is kept as 776.
    QTest::newRow("100 bytes") << 16 << 100 << 512;
    QTest::newRow("negative") << 16 << -5 << 512;
    QTest::newRow("513 at 16 bits") << 16 << 513 << 512;
    QTest::newRow("1001 at 16 bits") << 16 << 1001 << 1000;
    QTest::newRow("1001 at 8 bits") << 8 << 1001 << 1001;
    QTest::newRow("8192") << 16 << 8192 << 8192;
    QTest::newRow("12 bits are 16") << 12 << 777 << 776;
    QTest::newRow("4 bits are 8") << 4 << 777 << 777;
}

void AudioComponentTests::bufferSizeRounding()
{
    QFETCH(int, quantization);
    QFETCH(int, requested);
    QFETCH(int, kept);
    TAudioOut out;
    prepare(out);
    out.SetQuantization(quantization);
    out.SetBufferSize(requested);
    QCOMPARE(out.BufferSize(), kept);
    // Whatever width is asked for, only 8 or 16 is kept.
    QCOMPARE(out.Quantization(), quantization <= 8 ? 8 : 16);
    int seen = 0;
    out.OnFillBuffer = [&seen](char *, int size) {
        seen = size;
        return true;
    };
    // Start proves that the rounded size is also the size handed to the fill handler.
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    out.StopAtOnce();
    QCOMPARE(seen, kept);

    TAudioIn in;
    prepare(in);
    in.SetQuantization(quantization);
    in.SetBufferSize(requested);
    QCOMPARE(in.BufferSize(), kept);

    // The width set after the size still leaves whole samples.
    TAudioIn late;
    // 1001 is a valid size at 8 bits. Switching to 16 afterwards must round the stored size again,
    // so it becomes 1000.
    late.SetQuantization(8);
    late.SetBufferSize(1001);
    late.SetQuantization(16);
    QCOMPARE(late.BufferSize(), 1000);
}

void AudioComponentTests::playbackEventsInOrder()
{
    TAudioOut out;
    prepare(out, 512);
    EventLog log;
    // Eleven buffers, then no more: the ones still out come back, are
    // refused, and the device closes.
    logEvents(out, log, [](int n, char *b, int size) {
        std::memset(b, 0, size_t(size));
        // Calls 1 to 11 are accepted and every later call is refused.
        return n <= 11;
    });
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    QTRY_VERIFY_WITH_TIMEOUT(!out.Active(), 5000);
    QStringList expected(4, QStringLiteral("fill"));
    expected << QStringLiteral("start");
    // After the start, the fills numbered 5 to 15 follow. Calls 12 to 15 are the four buffers
    // still out coming back and being refused one by one, and only then does stop come.
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("fill");
    expected << QStringLiteral("stop");
    QCOMPARE(log.events, expected);
    QCOMPARE(log.offThread, false);
}

void AudioComponentTests::captureEventsInOrder()
{
    TAudioIn in;
    prepare(in, 512);
    EventLog log;
    QList<int> sizes;
    logEvents(in, log, [&sizes](int n, const char *, int size) {
        sizes << size;
        // The handler refuses from its sixth call on. The expected log shows seven calls before
        // stop, so one more full buffer is still handed over after the refusal. Capture logs start
        // first, with no filled events before it.
        return n <= 5;
    });
    QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
    QVERIFY(in.Active());
    QTRY_VERIFY_WITH_TIMEOUT(!in.Active(), 5000);
    QStringList expected{QStringLiteral("start")};
    for (int i = 0; i < 7; ++i)
        expected << QStringLiteral("filled");
    expected << QStringLiteral("stop");
    QCOMPARE(log.events, expected);
    QCOMPARE(sizes, QList<int>(7, 512));
    QCOMPARE(log.offThread, false);
}

void AudioComponentTests::stopAtOnce()
{
    TAudioOut out;
    prepare(out);
    EventLog log;
    logEvents(out, log, [](int, char *b, int size) {
        std::memset(b, 0, size_t(size));
        return true;
    });
    QVERIFY(out.Start());
    // Eight fills means the stream is past the four prefilled buffers and is being refilled as it
    // plays.
    QTRY_VERIFY(log.count(QStringLiteral("fill")) >= 8);
    out.StopAtOnce();
    QVERIFY(!out.Active());
    QCOMPARE(log.events.last(), QStringLiteral("stop"));
    const int events = int(log.events.size());
    QTest::qWait(100);
    // With the event loop running for 100 ms after the stop, no queued event may still arrive.
    QCOMPARE(int(log.events.size()), events);
    // Stopping a stopped component logs nothing, not even a second stop.
    out.StopAtOnce(); // nothing to stop
    QCOMPARE(int(log.events.size()), events);

    // Stopped before the opening was reported: start still comes first.
    EventLog quick;
    logEvents(out, quick, [](int, char *, int) { return true; });
    QVERIFY(out.Start());
    out.StopAtOnce();
    // StopAtOnce right after Start reports the pending start itself, before stop, so the order
    // holds even when the event loop never ran.
    QCOMPARE(quick.events, QStringList() << "fill" << "fill" << "fill" << "fill" << "start" << "stop");
    QTest::qWait(50);
    // Nothing queued before the stop is delivered afterwards.
    QCOMPARE(quick.events.size(), 6);

    // And it starts again.
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    // The same component and log are reused, so a second start in the log shows a fresh run.
    QTRY_VERIFY(quick.count(QStringLiteral("start")) == 2);
    out.StopAtOnce();
}

void AudioComponentTests::gracefulStop()
{
    TAudioIn in;
    prepare(in);
    EventLog log;
    logEvents(in, log, [](int, const char *, int) { return true; });
    QVERIFY(in.Start());
    QTRY_VERIFY(log.count(QStringLiteral("filled")) >= 3);
    // StopGracefully returns while capture is still draining, which is why Active stays true right
    // after it.
    in.StopGracefully();
    const int filled = log.count(QStringLiteral("filled"));
    // Still draining: active, and a second stop changes nothing.
    QVERIFY(in.Active());
    in.StopGracefully();
    // Start is refused while the drain is still running.
    QVERIFY(!in.Start());
    QTRY_VERIFY(!in.Active());
    // Buffers that come back during the drain are not reported as filled.
    QCOMPARE(log.count(QStringLiteral("filled")), filled);
    QCOMPARE(log.events.last(), QStringLiteral("stop"));
    QCOMPARE(log.count(QStringLiteral("stop")), 1);
    // Once stop has been logged, the same component can start again.
    QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
    in.StopGracefully();
    QTRY_COMPARE(log.count(QStringLiteral("stop")), 2);
}

void AudioComponentTests::eightBitSilenceIsUnsigned()
{
    // With no sound at all, 8-bit capture reads 128 and 16-bit reads 0.
    TAudioIn in;
    prepare(in);
    in.SetQuantization(8);
    QByteArray got;
    in.OnBufferFilled = [&got](const char *b, int size) {
        got = QByteArray(b, size);
        // Returning false from the first call ends capture after a single buffer.
        return false;
    };
    QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
    QTRY_VERIFY(!in.Active());
    // 1024 is prepare's default buffer size.
    QCOMPARE(got.size(), 1024);
    for (char c : got)
        QVERIFY(qAbs(int(static_cast<unsigned char>(c)) - 128) <= 1);
}

void AudioComponentTests::stopsWithoutWaitingForTheCard()
{
    // Buffers of 32768 samples last 683 ms at 48 kHz; stopping must not
    // wait for the one the card is busy with.
    if (m_realTimeDevice < 0)
        QSKIP("no device keeps real time");
    // Runs only on a backend that gave a device keeping real time.
    TAudioOut out;
    // 65536 bytes of 16-bit samples is 32768 samples, which is the 683 ms buffer of the comment
    // above.
    prepare(out, 65536);
    out.SetWaveDevice(m_realTimeDevice);
    EventLog log;
    logEvents(out, log, [](int, char *b, int size) {
        std::memset(b, 0, size_t(size));
        return true;
    });
    QVERIFY2(out.Start(), qPrintable(out.ErrorMessage));
    QTRY_COMPARE(log.count(QStringLiteral("start")), 1);
    QTest::qWait(50);
    QElapsedTimer clock;
    clock.start();
    out.StopAtOnce();
    // The limit of 400 ms is well below one buffer's 683 ms. A stop that waited for the buffer in
    // the card would go over it.
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!out.Active());

    TAudioIn in;
    prepare(in, 65536);
    in.SetWaveDevice(m_realTimeDevice);
    logEvents(in, log, [](int, const char *, int) { return true; });
    QVERIFY2(in.Start(), qPrintable(in.ErrorMessage));
    QTest::qWait(50);
    clock.restart();
    in.StopGracefully();
    QTRY_VERIFY_WITH_TIMEOUT(!in.Active(), 2000);
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    // 50 ms is far short of one 683 ms buffer, and the graceful stop reports no partial buffer, so
    // nothing was logged as filled.
    QCOMPARE(log.count(QStringLiteral("filled")), 0);
}

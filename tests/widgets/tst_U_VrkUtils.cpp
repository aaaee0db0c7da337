/*
 * Checks the helpers: Delay processes pending events even for zero or negative times and waits
 * without spinning the processor, MatchAccessWord tracks typed keys against the access word, and
 * EnableByTag switches only the tagged direct children of a widget.
 */
#include "tests/support/TestMain.h"
#include "widgets/U_VrkUtils.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>

class TestVrkUtils : public QObject {
    Q_OBJECT

private slots:
    void delayHandlesPendingEventsOnce_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        // INT_MIN must not turn into a long wait; the test allows under a second.
        QTest::newRow("largest negative") << INT_MIN;
    }
    void delayHandlesPendingEventsOnce()
    {
        QFETCH(int, ms);
        bool handled = false;
        // A queued call only runs when events are processed, so handled shows that Delay processed
        // them.
        QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        Delay(ms);
        QVERIFY(handled);
        QVERIFY(clock.elapsed() < 1000);
    }

    void delayHandlesAClickWithoutKeepingAProcessorBusy()
    {
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Stop"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        bool innerWaitDone = false;
        connect(button, &QPushButton::clicked, [&] {
            ++clicks;
            Delay(50); // a handler may wait too; its wait ends first
            innerWaitDone = true;
        });
        // The click arrives 200 ms into the outer one-second Delay, while it is processing events.
        QTimer::singleShot(200, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });

        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpuStart = std::clock();
        Delay(1000);
        // Processor time taken during the wait, from std::clock, in milliseconds; under 500 ms
        // means Delay sleeps between events instead of polling.
        const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

        QCOMPARE(clicks, 1);
        QVERIFY(innerWaitDone);
        QVERIFY(wall.elapsed() >= 1000);
        QVERIFY2(cpuMs < 500, qPrintable(QStringLiteral("%1 ms of processor time").arg(cpuMs)));
    }

    void matchAccessWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("matches");   // 1 where the key gives True
        QTest::addColumn<QString>("positions"); // the position after each key
        QTest::newRow("the word") << "tobrak" << "000001" << "123450";
        QTest::newRow("the word twice") << "tobraktobrak" << "000001000001" << "123450123450";
        // A wrong key resets the position to 0 without being tried as the first letter again, so
        // the second t breaks this attempt.
        QTest::newRow("first letter twice") << "ttobrak" << "0000000" << "1000000";
        QTest::newRow("first letter upper case") << "Tobrak" << "000000" << "000000";
        // After the full word the position returns to 0; in this row x resets it, and the word
        // then matches from its start.
        QTest::newRow("typo then the word") << "toxtobrak" << "000000001" << "120123450";
    }
    void matchAccessWord()
    {
        QFETCH(QString, typed);
        QFETCH(QString, matches);
        QFETCH(QString, positions);
        int position = 0;
        QString gotMatches, gotPositions;
        for (QChar key : typed) {
            gotMatches += MatchAccessWord(key, AccessWord, position) ? QLatin1Char('1') : QLatin1Char('0');
            gotPositions += QString::number(position);
        }
        QCOMPARE(gotMatches, matches);
        QCOMPARE(gotPositions, positions);
    }

    void enableByTagChangesDirectChildrenOnly()
    {
        QWidget panel;
        auto *group = new QGroupBox(&panel);
        auto *inner = new QPushButton(group);
        auto *button = new QPushButton(&panel);
        auto *label = new QLabel(&panel);
        auto *untagged = new QPushButton(&panel);
        SetTag(group, 1);
        SetTag(inner, 1);
        SetTag(button, 1);
        SetTag(label, 2);
        QCOMPARE(GetTag(untagged), 0);

        // True disables the widgets tagged 1 that are direct children of the panel; the label with
        // tag 2 and the untagged button, which reads tag 0, are left alone.
        EnableByTag(&panel, 1, true);
        QVERIFY(!group->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(label->isEnabled());
        QVERIFY(untagged->isEnabled());
        QVERIFY(inner->isEnabledTo(group)); // greyed with its box, but not switched off itself

        EnableByTag(&panel, 1, false);
        QVERIFY(group->isEnabled());
        QVERIFY(inner->isEnabled());
        QVERIFY(button->isEnabled());
    }
};

VORN_TEST(TestVrkUtils)
#include "tst_U_VrkUtils.moc"

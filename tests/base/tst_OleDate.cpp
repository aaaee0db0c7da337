/*
 * Checks conversion between QDateTime and the OLE date number, which counts days from midnight of
 * 30 December 1899 and holds the time of day as the fraction. Each row is checked in both
 * directions. Then it checks that milliseconds survive a round trip and that NowAsOleDate follows
 * the clock.
 */
#include "base/OleDate.h"
#include "tests/support/TestMain.h"

#include <QTest>

class TestOleDate : public QObject {
    Q_OBJECT
private slots:
    void conversions_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<double>("value");
        const auto at = [](int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
        QTest::newRow("day nought") << at(1899, 12, 30, 0, 0) << 0.0;
        QTest::newRow("evening of day nought") << at(1899, 12, 30, 18, 0) << 0.75;
        // 31 December 1899 is day 1, so 1 January 1900 is day 2.
        QTest::newRow("1 January 1900") << at(1900, 1, 1, 0, 0) << 2.0;
        QTest::newRow("noon, 1 January 2000") << at(2000, 1, 1, 12, 0) << 36526.5;
        // Day −1 plus a quarter day, which is six hours, gives −1.25.
        QTest::newRow("before day nought") << at(1899, 12, 29, 6, 0) << -1.25;
    }
    void conversions()
    {
        QFETCH(QDateTime, moment);
        QFETCH(double, value);
        QCOMPARE(DateTimeToOleDate(moment), value);
        QCOMPARE(OleDateToDateTime(value), moment);
    }

    void millisecondsAndNow()
    {
        const QDateTime t(QDate(2024, 3, 5), QTime(23, 59, 59, 999));
        QCOMPARE(OleDateToDateTime(DateTimeToOleDate(t)), t);
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = OleDateToDateTime(NowAsOleDate());
        QVERIFY(qAbs(before.msecsTo(now)) < 1000);
    }
};

VORN_TEST(TestOleDate)
#include "tst_OleDate.moc"

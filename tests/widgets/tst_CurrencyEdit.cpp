/*
 * Checks that the currency edit reads typed numbers with either separator, returns 0 for empty or
 * non-numeric text, and shows a written value so that it reads back unchanged.
 */
#include "widgets/CurrencyEdit.h"
#include "tests/support/TestMain.h"

#include <QTest>

class TestCurrencyEdit : public QObject {
    Q_OBJECT
private slots:
    void readsTypedNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "12.5" << 12.5;
        QTest::newRow("comma") << "12,5" << 12.5;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
    }
    void readsTypedNumber()
    {
        QFETCH(QString, typed);
        QFETCH(double, value);
        TCurrencyEdit e;
        // The edit starts as "0"; without clearing, typing "-3" would give "0-3", which reads as
        // 0.
        e.clear();
        QTest::keyClicks(&e, typed);
        QCOMPARE(e.Value(), value);
    }

    void writtenValueReadsBack()
    {
        TCurrencyEdit e;
        e.SetValue(0.125);
        QCOMPARE(e.text(), QStringLiteral("0.125"));
        QCOMPARE(e.Value(), 0.125);
    }
};

VORN_TEST(TestCurrencyEdit)
#include "tst_CurrencyEdit.moc"

/*
 * Checks the spin edit: written values are cut to whole numbers and held within the limits, typed
 * text is read without clamping, OnChange fires only when the text changes, the arrows and keys
 * step by the increment with limit events, leaving the field clamps the text, and Enter and Escape
 * reach the dialog.
 */
#include "widgets/RxSpinEdit.h"
#include "tests/support/TestMain.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

class TestRxSpinEdit : public QObject {
    Q_OBJECT
private slots:
    void freshShowsZero()
    {
        TRxSpinEdit e;
        QCOMPARE(e.Text(), QStringLiteral("0"));
    }

    void writeIsLimitedAndWhole_data()
    {
        QTest::addColumn<double>("minValue");
        QTest::addColumn<double>("maxValue");
        QTest::addColumn<double>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("above") << 0.0 << 100.0 << 150.0 << "100";
        QTest::newRow("below") << 0.0 << 100.0 << -5.0 << "0";
        // Equal minimum and maximum turn limiting off, so 1000 is shown as written.
        QTest::newRow("equal limits mean none") << 5.0 << 5.0 << 1000.0 << "1000";
        QTest::newRow("fraction") << 0.0 << 100.0 << 42.7 << "42";
        // Fractions are cut toward zero, so -3.9 becomes -3, not -4.
        QTest::newRow("negative fraction") << -10.0 << 10.0 << -3.9 << "-3";
    }
    void writeIsLimitedAndWhole()
    {
        QFETCH(double, minValue);
        QFETCH(double, maxValue);
        QFETCH(double, written);
        QFETCH(QString, shown);
        TRxSpinEdit e;
        e.SetMinValue(minValue);
        e.SetMaxValue(maxValue);
        e.SetValue(written);
        QCOMPARE(e.Text(), shown);
        QCOMPARE(e.AsInteger(), shown.toLongLong());
    }

    void readTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::newRow("number") << "12" << 12.0;
        QTest::newRow("plus sign") << "+7" << 7.0;
        QTest::newRow("beyond the limit is kept") << "500" << 500.0;
        // With minimum 3.7, text that forms no number reads as the minimum cut to 3.
        QTest::newRow("sign alone reads the minimum truncated") << "-" << 3.0;
        QTest::newRow("empty reads the minimum truncated") << "" << 3.0;
        // Only the digits of "a1b2" are taken, leaving "12".
        QTest::newRow("letters are refused") << "a1b2" << 12.0;
        // A sign after a digit gives no number, so this too reads as 3.
        QTest::newRow("misplaced sign") << "1-2" << 3.0;
    }
    void readTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(double, value);
        TRxSpinEdit e;
        e.SetMinValue(3.7);
        e.SetMaxValue(100);
        // The edit starts as "0", which would otherwise prefix the typed text.
        e.Edit()->clear();
        QTest::keyClicks(e.Edit(), typed);
        QCOMPARE(e.Value(), value);
    }

    void changeOnlyWhenTextChanges()
    {
        TRxSpinEdit e;
        e.SetMaxValue(100);
        int changes = 0;
        e.OnChange = [&](TRxSpinEdit *) { ++changes; };
        // The fresh edit already shows 0, so writing 0 changes nothing.
        e.SetValue(0);
        QCOMPARE(changes, 0);
        // 150 is held at the maximum, so the text becomes 100: one change.
        e.SetValue(150);
        QCOMPARE(changes, 1);
        e.SetValue(120); // still shows 100
        QCOMPARE(changes, 1);
        // Backspace turns "100" into "10", a change of text made by typing.
        QTest::keyClick(e.Edit(), Qt::Key_Backspace);
        QCOMPARE(changes, 2);
    }

    void stepping_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("events");
        // OnChange comes before the limit event; in these rows every up step reports top and every
        // down step bottom, with the new text already shown.
        const QStringList changedUp{"change 15", "top 15"};
        const QStringList changedDown{"change 5", "bottom 5"};
        for (bool byKey : {false, true}) {
            const char *how = byKey ? "key" : "button";
            QTest::addRow("%s up", how) << byKey << true << 10 << "15" << changedUp;
            QTest::addRow("%s down", how) << byKey << false << 10 << "5" << changedDown;
            QTest::addRow("%s up at the limit", how)
                << byKey << true << 18 << "20" << QStringList{"change 20", "top 20"};
            QTest::addRow("%s up past the limit", how)
                << byKey << true << 20 << "20" << QStringList{"top 20"};
            QTest::addRow("%s down past the limit", how)
                << byKey << false << 0 << "0" << QStringList{"bottom 0"};
        }
    }
    void stepping()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, up);
        QFETCH(int, start);
        QFETCH(QString, shown);
        QFETCH(QStringList, events);
        TRxSpinEdit e;
        e.SetMaxValue(20);
        e.SetIncrement(5);
        e.SetValue(start);
        QStringList seen;
        // Makes a handler that logs its label and the text shown when it runs; the label is
        // captured as a pointer to a string literal, which outlives the handlers.
        auto record = [&](const char *what) {
            return [&seen, what](TRxSpinEdit *s) {
                seen << QStringLiteral("%1 %2").arg(QLatin1String(what), s->Text());
            };
        };
        e.OnChange = record("change");
        e.OnTopClick = record("top");
        e.OnBottomClick = record("bottom");
        if (byKey)
            QTest::keyClick(e.Edit(), up ? Qt::Key_Up : Qt::Key_Down);
        else
            QTest::mouseClick(up ? e.UpButton() : e.DownButton(), Qt::LeftButton);
        QCOMPARE(e.Text(), shown);
        QCOMPARE(seen, events);
    }

    void leavingBringsValueToNearestLimit()
    {
        QWidget w;
        auto *e = new TRxSpinEdit(&w);
        auto *other = new QLineEdit(&w);
        auto *layout = new QVBoxLayout(&w);
        layout->addWidget(e);
        layout->addWidget(other);
        e->SetMinValue(10);
        e->SetMaxValue(100);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        e->Edit()->setFocus();
        e->Edit()->clear();
        QTest::keyClicks(e->Edit(), "500");
        // While the field has focus, typed text beyond the maximum is kept.
        QCOMPARE(e->Value(), 500.0);
        other->setFocus();
        // Losing focus moves 500 to the nearest limit, 100; a value within the limits, 50, stays.
        QCOMPARE(e->Text(), QStringLiteral("100"));
        e->Edit()->setFocus();
        e->Edit()->clear();
        QTest::keyClicks(e->Edit(), "50");
        other->setFocus();
        QCOMPARE(e->Text(), QStringLiteral("50"));
    }

    void enterAndEscapePressDialogButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscapePressDialogButtons()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        QDialog d;
        auto *e = new TRxSpinEdit(&d);
        auto *ok = new QPushButton(QStringLiteral("OK"), &d);
        ok->setDefault(true);
        auto *layout = new QVBoxLayout(&d);
        layout->addWidget(e);
        layout->addWidget(ok);
        int okClicks = 0;
        connect(ok, &QPushButton::clicked, &d, [&] {
            ++okClicks;
            d.accept();
        });
        // Starting from -1 tells an untouched dialog apart from Rejected, which is 0.
        d.setResult(-1);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        e->Edit()->setFocus();
        QTest::keyClick(e->Edit(), Qt::Key(key));
        QCOMPARE(d.result(), result);
        // Enter must press the default button once; Escape closes the dialog without pressing it.
        QCOMPARE(okClicks, result == QDialog::Accepted ? 1 : 0);
        QVERIFY(!d.isVisible());
    }
};

VORN_TEST(TestRxSpinEdit)
#include "tst_RxSpinEdit.moc"

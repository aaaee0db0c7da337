// The new-measurement action and its parameters dialog, bound to a real
// generator window and a turntable window on a scripted port.
#include "MeasurementFixtures.h"

#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/ColorComboBox.h"
#include "widgets/RxSpinEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

class TestParametry : public QObject {
    Q_OBJECT
    std::unique_ptr<TFrmGenerator> m_generator;
    std::unique_ptr<TFrmStolikKontrol> m_table;
    std::unique_ptr<TPolarGraph> m_chart;

    // Runs the action; onParametry and onPomiar act inside the modal dialogs.
    bool runAction(std::function<void(TFrmParametry *)> onParametry,
                   std::function<void(TFrmPomiar *)> onPomiar = nullptr)
    {
        QObject context;
        whenReady(&context, [onParametry] {
            auto *d = qobject_cast<TFrmParametry *>(QApplication::activeModalWidget());
            if (d)
                onParametry(d);
            return d != nullptr;
        });
        if (onPomiar)
            whenReady(&context, [onPomiar] {
                auto *d = qobject_cast<TFrmPomiar *>(QApplication::activeModalWidget());
                if (d)
                    onPomiar(d);
                return d != nullptr;
            });
        return ExecuteNewMeasurement(m_chart.get(), nullptr);
    }

private slots:
    void init()
    {
        setDefaultPortBackend(std::make_shared<ScriptedPortBackend>(std::make_shared<ScriptedPortState>()));
        m_generator = std::make_unique<TFrmGenerator>();
        FrmGenerator = m_generator.get();
        m_table = std::make_unique<TFrmStolikKontrol>();
        FrmStolikKontrol = m_table.get();
        m_chart = std::make_unique<TPolarGraph>();
    }
    void cleanup()
    {
        m_chart.reset();
        m_table.reset();
        m_generator.reset();
        FrmGenerator = nullptr;
        FrmStolikKontrol = nullptr;
        setDefaultPortBackend(nullptr);
    }

    void proposal_data()
    {
        QTest::addColumn<std::vector<int>>("keys");
        QTest::addColumn<std::vector<int>>("deleted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<TColor>("colour");
        QTest::newRow("never a series") << std::vector<int>{} << std::vector<int>{} << "Pomiar 1" << clMaroon;
        QTest::newRow("keys 0-2") << std::vector<int>{0, 1, 2} << std::vector<int>{} << "Pomiar 4" << clPurple;
        QTest::newRow("MaxID 7") << std::vector<int>{7} << std::vector<int>{} << "Pomiar 9" << clMaroon;
        QTest::newRow("after deletions") << std::vector<int>{0, 1, 2, 3} << std::vector<int>{2, 3} << "Pomiar 5"
                                         << clGray;
    }
    void proposal()
    {
        QFETCH(std::vector<int>, keys);
        QFETCH(std::vector<int>, deleted);
        QFETCH(QString, name);
        QFETCH(TColor, colour);
        for (int k : keys)
            m_chart->Series(k);
        for (int k : deleted)
            delete m_chart->Series(k);
        QString shownName;
        TColor shownColour = 0;
        const bool modified = runAction([&](TFrmParametry *d) {
            shownName = d->Edit1->text();
            shownColour = d->ColorComboBox1->ColorValue();
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        QCOMPARE(shownName, name);
        QCOMPARE(shownColour, colour);
        QVERIFY(!modified);
        QVERIFY(!FrmPomiar);
    }

    void cancelKeepsTheChangedFrequency()
    {
        QCOMPARE(m_generator->GetFrequency(), 1000.0);
        const bool modified = runAction([](TFrmParametry *d) {
            QTest::mouseClick(d->seFreq->UpButton(), Qt::LeftButton);
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!modified);
        QCOMPARE(m_generator->GetFrequency(), 2000.0);
        QCOMPARE(m_chart->SeriesCount(), 0);
    }

    void okThenCloseMarksModified()
    {
        TFrmPomiar *seen = nullptr;
        bool internal = true;
        QString name;
        TColor colour = 0;
        const bool modified = runAction(
            [](TFrmParametry *d) {
                d->Edit1->setText(QStringLiteral("Głośnik A"));
                clickRadio(d->rbZewnetrzny);
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            },
            [&](TFrmPomiar *p) {
                seen = FrmPomiar;
                internal = p->UseInternalGenerator;
                name = p->SeriesName;
                colour = p->SeriesColor;
                QVERIFY(p->Graph == m_chart.get());
                QTest::mouseClick(p->BitBtn2, Qt::LeftButton);
            });
        QVERIFY(modified);
        QVERIFY(seen);
        QVERIFY(!FrmPomiar);
        QVERIFY(!internal);
        QCOMPARE(name, QStringLiteral("Głośnik A"));
        QCOMPARE(colour, clMaroon);
        QCOMPARE(m_chart->SeriesCount(), 0);
    }

    // The value typed, the button pressed, the value it snaps to.
    void frequencySnapping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("snapped");
        QTest::newRow("1000 up") << "1000" << true << 2000;
        QTest::newRow("1000 down") << "1000" << false << 500;
        QTest::newRow("700 up") << "700" << true << 1000;
        QTest::newRow("700 down") << "700" << false << 500;
        QTest::newRow("16000 up") << "16000" << true << 20000;
        QTest::newRow("20000 up stays") << "20000" << true << 20000;
        QTest::newRow("20 down stays") << "20" << false << 20;
        QTest::newRow("32 down") << "32" << false << 20;
    }
    void frequencySnapping()
    {
        QFETCH(QString, typed);
        QFETCH(bool, up);
        QFETCH(int, snapped);
        TFrmParametry d;
        d.show();
        d.seFreq->Edit()->selectAll();
        QTest::keyClicks(d.seFreq->Edit(), typed);
        QCOMPARE(m_generator->GetFrequency(), typed.toDouble());
        QTest::mouseClick(up ? d.seFreq->UpButton() : d.seFreq->DownButton(), Qt::LeftButton);
        QCOMPARE(int(d.seFreq->AsInteger()), snapped);
        QCOMPARE(m_generator->GetFrequency(), double(snapped));
    }

    void bindingToTheToolWindows()
    {
        m_table->SetFullTurn(true);
        {
            TFrmParametry d;
            d.show();
            // Full turn: the stop edit is written, the start edit is not.
            QVERIFY(d.rbFull->isChecked());
            vorntest::savePicture(d.grab().toImage(), QStringLiteral("new-measurement-dialog.png"));
            QCOMPARE(int(m_table->edStop->AsInteger()), 360);
            QVERIFY(!d.edStart->isEnabled() && !d.Label6->isEnabled());
            clickRadio(d.rbRange);
            QVERIFY(!m_table->GetFullTurn());
            QVERIFY(d.edStart->isEnabled() && d.edStop->isEnabled());
            d.edStart->Edit()->selectAll();
            QTest::keyClicks(d.edStart->Edit(), QStringLiteral("-30"));
            QCOMPARE(m_table->GetStartAngle(), -30);
            QTest::mouseClick(d.edStop->DownButton(), Qt::LeftButton);
            QCOMPARE(m_table->GetStopAngle(), 350);
            QTest::mouseClick(d.seAmp->DownButton(), Qt::LeftButton);
            QCOMPARE(m_generator->GetAmplitude(), 90.0);
            QCOMPARE(d.cbSygnal->count(), m_generator->cbSygnal->count());
            d.cbSygnal->setFocus();
            QTest::keyClick(d.cbSygnal, Qt::Key_Down);
            QCOMPARE(m_generator->cbSygnal->currentIndex(), 1);
            // The external generator takes the signal controls away.
            clickRadio(d.rbZewnetrzny);
            for (QWidget *w : std::initializer_list<QWidget *>{d.cbSygnal, d.seFreq, d.seAmp, d.Label3})
                QVERIFY(!w->isEnabled());
            clickRadio(d.rbWewnetrzny);
            QVERIFY(d.seFreq->isEnabled());
        }
        // A turntable in step mode is switched to a range by the dialog.
        m_table->rbStep->setChecked(true);
        TFrmParametry d;
        QVERIFY(d.rbRange->isChecked());
        QVERIFY(m_table->rbRange->isChecked());
        QCOMPARE(d.edStart->AsInteger(), -30);
        QCOMPARE(m_generator->cbSygnal->currentIndex(), 1);
        QCOMPARE(d.cbSygnal->currentIndex(), 1);
    }
};

VORN_TEST(TestParametry)
#include "tst_F_Parametry.moc"

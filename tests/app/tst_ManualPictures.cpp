// The windows the manual shows, opened from the main program as a user
// would and in the state the manual describes them: a document "Głośnik 1"
// with two series measured on the simulated bench's piston, the tools open
// beside it. Each is left as test-output/manual-<picture>.png, the names of
// the manual's pictures (tools/manual-pictures.sh copies them there), and
// checked for what a reader of the manual relies on.

#include "tests/app/AppFixture.h"

#include "app/F_About.h"
#include "app/F_Opcje.h"
#include "app/F_Serie.h"
#include "chart/GraphSet.h"
#include "controls/MnLed.h"
#include "controls/MnVUMeter.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/canvas/Graphics.h"
#include "portmon/LPTUnit.h"
#include "printing/F_Podglad.h"
#include "printing/F_Print.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "simulation/PistonLoudspeaker.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/MultiLineTabs.h"
#include "widgets/RxSpinEdit.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

void savePictureOf(QWidget *window, const QString &picture)
{
    QCoreApplication::processEvents();
    vorntest::savePicture(window->grab().toImage(), QStringLiteral("manual-%1.png").arg(picture));
}

// A measurement of the bench's piston at one frequency, a point a degree,
// levels relative to the axis and no lower than the chart's scale.
void addPistonSeries(TPolarGraph *chart, double frequency)
{
    const PistonLoudspeaker piston;
    const int id = chart->MaxID() + 1;
    TSeries *s = chart->Series(id);
    s->Name = QStringLiteral("Pomiar %1").arg(id + 1);
    s->SetColor(SeriesColours[id % 8]);
    for (int angle = 0; angle <= 360; ++angle)
        s->Add(angle, std::max(piston.responseDb(frequency, angle), double(chart->Grid().RadiusMin())));
}

QRgb rgbOf(TColor colour)
{
    const TColor c = ColorToRGB(colour);
    return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// Runs f on the next showing of a modal T, then lets the caller's action
// go on; the handle stops the watching once the case is done.
template <typename T> std::shared_ptr<QTimer> onceModal(std::function<void(T *)> f)
{
    auto done = std::make_shared<bool>(false);
    return apptest::onModal<T>([f, done](T *w) {
        if (*done)
            return;
        *done = true;
        f(w);
    });
}

} // namespace

class TestManualPictures : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    QLocale m_locale;

private slots:
    void initTestCase()
    {
        // The numbers as the manual's readers see them.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        apptest::resetProgramState(m_temp.path());
        // A bench of this test's own, with a table quick enough for a sweep.
        qputenv(kPortBackendVariable, ("simulated:" + m_temp.filePath(QStringLiteral("bench"))).toLocal8Bit());
        qputenv(kSimTableSpeedVariable, "25");
        qputenv(kSimMarkerWidthVariable, "100");
        apptest::startProgram();
        MarkUnsensitivityTime = 150;
        // Only the documents below.
        QVERIFY(FrmMain->CloseAllDocuments());

        // The loudspeaker the manual follows, and a second one for the
        // print page; the first is the active one.
        FrmMain->NewDocument(QStringLiteral("Głośnik 1"));
        TFrmChild *first = FrmMain->ActiveChild();
        addPistonSeries(first->Graph, 2000);
        addPistonSeries(first->Graph, 4000);
        FrmMain->NewDocument(QStringLiteral("Głośnik 2"));
        addPistonSeries(FrmMain->ActiveChild()->Graph, 1000);
        FrmMain->MdiArea->setActiveSubWindow(first);
        // The series editor lists a chart's series as its window turns active.
        FrmMain->ActiveChild()->UpdateTools();
        apptest::idle();
    }

    void cleanupTestCase()
    {
        qunsetenv(kSimTableSpeedVariable);
        qunsetenv(kSimMarkerWidthVariable);
        apptest::endProgram();
        QLocale::setDefault(m_locale);
    }

    void mainWindow()
    {
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(child);
        QCOMPARE(child->Graph->Title(), QStringLiteral("Głośnik 1"));
        QCOMPARE(child->Graph->SeriesCount(), 2);
        QVERIFY(child->Caption().endsWith(QLatin1Char('~')));
        savePictureOf(FrmMain, QStringLiteral("glowne"));
    }

    // The two documents side by side; the first maximised again after.
    void documentWindows()
    {
        FrmMain->acPion->trigger();
        apptest::idle();
        const QList<TFrmChild *> windows = FrmMain->DocumentWindows();
        QCOMPARE(windows.size(), 2);
        const QRect a = windows.at(0)->geometry(), b = windows.at(1)->geometry();
        QVERIFY(!a.intersects(b));
        QCOMPARE(a.height(), b.height());
        savePictureOf(FrmMain, QStringLiteral("dokumenty"));
        TFrmChild *first = windows.at(0)->Graph->Title() == QStringLiteral("Głośnik 1") ? windows.at(0) : windows.at(1);
        FrmMain->MdiArea->setActiveSubWindow(first);
        first->showMaximized();
        apptest::idle();
        QCOMPARE(FrmMain->ActiveChild(), first);
    }

    // Without the gain panel, which is hidden until its key is typed.
    void seriesEditor()
    {
        FrmMain->acSerie->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(FrmSerie));
        QCOMPARE(FrmSerie->pnlGraphName->text(), FrmMain->ActiveChild()->Caption());
        QCOMPARE(FrmSerie->lstSeries->count(), 2);
        QCOMPARE(FrmSerie->lstSeries->item(0)->text(), QStringLiteral("Pomiar 1"));
        QCOMPARE(FrmSerie->lstSeries->item(1)->text(), QStringLiteral("Pomiar 2"));
        const QRect second = FrmSerie->lstSeries->visualItemRect(FrmSerie->lstSeries->item(1));
        QTest::mouseClick(FrmSerie->lstSeries->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(FrmSerie->Edit1->text(), QStringLiteral("Pomiar 2"));
        QVERIFY(!FrmSerie->pnlGain->isVisible());
        savePictureOf(FrmSerie, QStringLiteral("serie"));
        FrmMain->acSerie->trigger();
        QVERIFY(!FrmSerie->isVisible());
    }

    void chartSettings()
    {
        QString page, minimum, maximum;
        auto answer = onceModal<TFrmGraphSettings>([&](TFrmGraphSettings *d) {
            page = d->PageControl1->tabText(d->PageControl1->currentIndex());
            minimum = d->edRadiusMin->text();
            maximum = d->edRadiusMax->text();
            savePictureOf(d, QStringLiteral("ustawienia"));
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        FrmMain->acUstawienia->trigger();
        const TGrid &grid = FrmMain->ActiveChild()->Graph->Grid();
        QCOMPARE(page, QStringLiteral("&Osie"));
        QCOMPARE(minimum, QString::number(grid.RadiusMin()));
        QCOMPARE(maximum, QString::number(grid.RadiusMax()));
    }

    // On the input page, which lists the bench's microphone.
    void options()
    {
        QString page, microphone;
        auto answer = onceModal<TFrmOpcje>([&](TFrmOpcje *d) {
            const int input = d->PageControl->indexOf(d->InputSignalPage);
            QTest::mouseClick(d->PageTabs, Qt::LeftButton, {}, d->PageTabs->tabRect(input).center());
            page = d->PageControl->tabText(d->PageControl->currentIndex());
            microphone = d->CBInDevs->currentText();
            savePictureOf(d, QStringLiteral("opcje"));
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        });
        FrmMain->acUstawieniaG->trigger();
        QCOMPARE(page, QStringLiteral("Sygnał wejściowy"));
        QCOMPARE(microphone, QStringLiteral("Symulowany mikrofon stanowiska"));
    }

    // The level check before a measurement: the generator plays and the
    // meter's needle stands off its left end.
    void generatorAndMeter()
    {
        apptest::typeShortcut(Qt::Key_G);
        QVERIFY(QTest::qWaitForWindowExposed(FrmGenerator));
        // Full amplitude would drive the bench's microphone to the end of
        // the scale.
        FrmGenerator->seAmp->SetValue(50);
        QTest::mouseClick(FrmGenerator->btnStart, Qt::LeftButton);
        QTRY_VERIFY(FrmGenerator->GenLed->Active());
        savePictureOf(FrmGenerator, QStringLiteral("generator"));

        apptest::typeShortcut(Qt::Key_M);
        QVERIFY(QTest::qWaitForWindowExposed(FrmMeter));
        QTest::mouseClick(FrmMeter->btnStart, Qt::LeftButton);
        QTRY_VERIFY(FrmMeter->Led->Active());
        QTRY_VERIFY_WITH_TIMEOUT(FrmMeter->dBMeter->Position() > 0, 10000);
        QVERIFY(!FrmMeter->ledClip->Active());
        savePictureOf(FrmMeter, QStringLiteral("miernik"));

        QTest::mouseClick(FrmMeter->btnStart, Qt::LeftButton);
        QTest::mouseClick(FrmGenerator->btnStop, Qt::LeftButton);
        QTRY_VERIFY(!FrmMeter->Led->Active());
        QVERIFY(!FrmGenerator->Running);
        FrmMeter->hide();
        FrmGenerator->hide();
    }

    void turntable()
    {
        apptest::typeShortcut(Qt::Key_K);
        QVERIFY(QTest::qWaitForWindowExposed(FrmStolikKontrol));
        QVERIFY(FrmStolikKontrol->PortOpened());
        QTRY_VERIFY(FrmStolikKontrol->ledStop->Active());
        savePictureOf(FrmStolikKontrol, QStringLiteral("stolik"));
        FrmStolikKontrol->hide();
    }

    // Both documents on one page, and the page as it will print.
    void printAndPreview()
    {
        bool bothHalves = false;
        auto preview = onceModal<TFrmPodglad>([&](TFrmPodglad *p) {
            const QImage page = p->PageBitmap().image();
            // Two charts, one above the other, each with its series.
            const QRgb first = rgbOf(SeriesColours[0]);
            const int half = page.height() / 2;
            bothHalves = vorntest::anyPixel(page, QRect(0, 0, page.width(), half), first) &&
                         vorntest::anyPixel(page, QRect(0, half, page.width(), page.height() - half), first);
            savePictureOf(p, QStringLiteral("podglad"));
            QTest::mouseClick(p->BitBtn1, Qt::LeftButton);
        });
        int available = -1, chosen = -1;
        auto print = onceModal<TFrmPrint>([&](TFrmPrint *d) {
            for (int i = d->lstSrc->count(); i > 0; --i) {
                d->lstSrc->SetItemIndex(0);
                QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
            }
            available = d->lstSrc->count();
            chosen = d->lstDest->count();
            savePictureOf(d, QStringLiteral("drukuj"));
            QTest::mouseClick(d->BitBtn3, Qt::LeftButton);
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        FrmMain->acDrukujExtra->trigger();
        QCOMPARE(available, 0);
        QCOMPARE(chosen, 2);
        QVERIFY(bothHalves);
    }

    // "Dodaj" proposes the next series; a sweep over a range adds it.
    void measurement()
    {
        TPolarGraph *chart = FrmMain->ActiveChild()->Graph;
        QString proposed;
        auto parameters = onceModal<TFrmParametry>([&](TFrmParametry *d) {
            proposed = d->Edit1->text();
            savePictureOf(d, QStringLiteral("parametry"));
            // A short range keeps the sweep short.
            QTest::mouseClick(d->rbRange, Qt::LeftButton);
            d->edStop->SetValue(120);
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        bool started = false;
        bool pictured = false;
        QString outcome;
        auto run = apptest::onModal<TFrmPomiar>([&](TFrmPomiar *d) {
            if (!started) {
                started = true;
                // From the event loop: the run pumps events until it ends.
                QTimer::singleShot(0, d, [d] { QTest::mouseClick(d->BitBtn1, Qt::LeftButton); });
                return;
            }
            const QProgressBar *bar = d->ProgressBar1;
            if (!pictured && d->GroupBox1->title() == QStringLiteral("Pomiar") &&
                bar->value() - bar->minimum() >= (bar->maximum() - bar->minimum()) / 3) {
                pictured = true;
                savePictureOf(d, QStringLiteral("pomiar"));
            }
            if (d->Idle && !d->BitBtn1->isEnabled() && outcome.isEmpty()) {
                outcome = d->lblStatus->text();
                QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
            }
        });
        FrmMain->acDodaj->trigger();
        QCOMPARE(proposed, QStringLiteral("Pomiar 3"));
        QVERIFY(pictured);
        QCOMPARE(outcome, QStringLiteral("Gotowe..."));
        QCOMPARE(chart->SeriesCount(), 3);
        QCOMPARE(chart->Series(2)->Name, QStringLiteral("Pomiar 3"));
    }

    void about()
    {
        QStringList texts;
        auto answer = onceModal<TFrmAbout>([&](TFrmAbout *d) {
            for (const QLabel *l : d->findChildren<QLabel *>())
                texts << l->text();
            savePictureOf(d, QStringLiteral("oprogramie"));
            d->accept();
        });
        FrmMain->acAbout->trigger();
        QVERIFY2(texts.contains(QStringLiteral("wersja 1.0")), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The port monitor on the same bench: every pin, and the controller's
    // "on" line high.
    void portMonitor()
    {
        TLPTForm monitor;
        monitor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&monitor));
        const QList<QRadioButton *> pins = monitor.findChildren<QRadioButton *>();
        QCOMPARE(pins.size(), TLPTForm::kPins);
        const auto pin15 = std::find_if(pins.begin(), pins.end(),
                                        [](const QRadioButton *b) { return b->text() == QStringLiteral("15"); });
        QVERIFY(pin15 != pins.end());
        QTRY_VERIFY((*pin15)->isChecked());
        savePictureOf(&monitor, QStringLiteral("portmon"));
    }
};

VORN_TEST(TestManualPictures)
#include "tst_ManualPictures.moc"

// The windows the manual shows, opened from the main program as a user
// would and in the state the manual describes them: the documents a user
// gets ("Seria_1" at the start, "Seria_2" from "Nowy"), their series
// measured on the simulated bench, the tools open beside them. Each is left
// as test-output/manual-<picture>.png, the names of the manual's pictures
// (tools/manual-pictures.sh copies them there), and checked for what a
// reader of the manual relies on.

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
#include "simulation/SimulatedBench.h"
#include "tests/measurement/MeasurementFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/MultiLineTabs.h"
#include "widgets/RxSpinEdit.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

void savePictureOf(QWidget *window, const QString &picture)
{
    QCoreApplication::processEvents();
    vorntest::savePicture(window->grab().toImage(), QStringLiteral("manual-%1.png").arg(picture));
}

// A number typed over what a field holds.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The level of the point nearest `angle`.
double levelAt(const TSeries *series, double angle)
{
    const std::vector<TAngleLevel> &points = series->Points();
    const auto nearest =
        std::min_element(points.begin(), points.end(), [angle](const TAngleLevel &a, const TAngleLevel &b) {
            return std::fabs(a.Angle - angle) < std::fabs(b.Angle - angle);
        });
    return nearest == points.end() ? 0.0 : nearest->Level;
}

// The whole page is in view: the window scrolls neither way.
bool wholeInView(const QScrollArea *area)
{
    return area->horizontalScrollBar()->maximum() == 0 && area->verticalScrollBar()->maximum() == 0;
}

// The document size as a user sets it: typed into the size box, Enter.
void setDocumentSize(int percent)
{
    QLineEdit *edit = FrmMain->cbSize->lineEdit();
    typeInto(edit, QString::number(percent));
    QTest::keyClick(edit, Qt::Key_Return);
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

    // A full turn measured into `document` through "Dodaj", with the signal
    // at `frequency` and the default amplitude, as the manual's first
    // measurement goes; `pictures` also leaves the pictures of both dialogs.
    // The run refuses a turn whose markers or buffers the program missed,
    // which a loaded test machine can make it do; the pictures want a turn
    // made, so such a turn is measured again.
    void measure(TFrmChild *document, int frequency, bool pictures)
    {
        QString outcome;
        for (int attempt = 0; attempt < 3; ++attempt) {
            measureOnce(document, frequency, pictures, &outcome);
            if (QTest::currentTestFailed())
                return;
            const bool missedUnderLoad = outcome.contains(QStringLiteral("znacznik"))
                                         || outcome.contains(QStringLiteral("utracone bufory"));
            if (!missedUnderLoad)
                break;
            qWarning("measured again after: %s", qPrintable(outcome));
        }
        QCOMPARE(outcome, QStringLiteral("Gotowe..."));
    }

    void measureOnce(TFrmChild *document, int frequency, bool pictures, QString *made)
    {
        FrmMain->MdiArea->setActiveSubWindow(document);
        apptest::idle();
        QCOMPARE(FrmMain->ActiveChild(), document);
        TPolarGraph *chart = document->Graph;
        const int before = chart->SeriesCount();
        QString proposed;
        bool fullTurn = false;
        auto parameters = onceModal<TFrmParametry>([&](TFrmParametry *d) {
            proposed = d->Edit1->text();
            clickRadio(d->rbFull);
            fullTurn = d->rbFull->isChecked();
            typeInto(d->seFreq->Edit(), QString::number(frequency));
            if (pictures)
                savePictureOf(d, QStringLiteral("parametry"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        bool started = false;
        bool pictured = !pictures;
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
        *made = outcome;
        QCOMPARE(proposed, QStringLiteral("Pomiar %1").arg(before + 1));
        QVERIFY(fullTurn);
        if (outcome != QStringLiteral("Gotowe...")) {
            QCOMPARE(chart->SeriesCount(), before);
            return;
        }
        QVERIFY(pictured);
        QCOMPARE(chart->SeriesCount(), before + 1);
        const TSeries *series = chart->Series(before);
        QCOMPARE(series->Name, proposed);
        // A full turn, 0 dB on the axis.
        QVERIFY(!series->Points().empty());
        QCOMPARE(series->Points().front().Angle, 0.0);
        QVERIFY(series->Points().back().Angle > 350);
        QCOMPARE(levelAt(series, 0), 0.0);
    }

private slots:
    void initTestCase()
    {
        // The numbers as the manual's readers see them.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        apptest::resetProgramState(m_temp.path());
        // A bench of this test's own, its table quick enough for a few full
        // turns, within the manual's rule for the dead time: a marker (70 ms)
        // longer than a poll (50 ms), a dead time (100 ms) longer than the
        // marker, and the dead time and two polls no longer than 10° (a third
        // of a second) and a marker.
        qputenv(kPortBackendVariable, ("simulated:" + m_temp.filePath(QStringLiteral("bench"))).toLocal8Bit());
        qputenv(kSimTableSpeedVariable, "30");
        qputenv(kSimMarkerWidthVariable, "70");
        apptest::startProgram();
        MarkUnsensitivityTime = 100;
        // The program's own first document, and a second one from "Nowy".
        apptest::typeShortcut(Qt::Key_N);
        QCOMPARE(apptest::captions(), (QStringList{QStringLiteral("Seria_1"), QStringLiteral("Seria_2")}));
    }

    void cleanupTestCase()
    {
        qunsetenv(kSimTableSpeedVariable);
        qunsetenv(kSimMarkerWidthVariable);
        apptest::endProgram();
        QLocale::setDefault(m_locale);
    }

    // What the manual's first measurement leaves: "Seria_2" with one
    // series, then "Seria_1" with two, the last one pictured on its way.
    void measurements()
    {
        const QList<TFrmChild *> documents = FrmMain->DocumentWindows();
        QCOMPARE(documents.size(), 2);
        for (auto [document, frequency] : {std::pair{documents.at(1), 1000}, std::pair{documents.at(0), 1000},
                                           std::pair{documents.at(0), 2000}}) {
            measure(document, frequency, frequency == 2000);
            if (QTest::currentTestFailed())
                return;
        }
        // The piston of the bench beams more at the higher frequency.
        TPolarGraph *chart = documents.at(0)->Graph;
        QVERIFY2(levelAt(chart->Series(1), 90) < levelAt(chart->Series(0), 90) - 6,
                 qPrintable(QStringLiteral("%1 dB, %2 dB at 90°")
                                .arg(levelAt(chart->Series(0), 90))
                                .arg(levelAt(chart->Series(1), 90))));
        QCOMPARE(apptest::captions(), (QStringList{QStringLiteral("Seria_1~"), QStringLiteral("Seria_2~")}));
    }

    void mainWindow()
    {
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(child);
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1~"));
        QCOMPARE(child->Graph->SeriesCount(), 2);
        QVERIFY(child->isMaximized());
        QVERIFY(wholeInView(child->ScrollBox1));
        savePictureOf(FrmMain, QStringLiteral("glowne"));
    }

    // The two documents side by side, each page whole at half its size;
    // then the first maximised at full size again.
    void documentWindows()
    {
        const QList<TFrmChild *> windows = FrmMain->DocumentWindows();
        QCOMPARE(windows.size(), 2);
        for (TFrmChild *w : windows) {
            FrmMain->MdiArea->setActiveSubWindow(w);
            setDocumentSize(50);
        }
        FrmMain->acPion->trigger();
        apptest::idle();
        const QRect a = windows.at(0)->geometry(), b = windows.at(1)->geometry();
        QVERIFY(a.right() < b.left());
        QCOMPARE(a.top(), b.top());
        QCOMPARE(a.height(), b.height());
        for (TFrmChild *w : windows) {
            QCOMPARE(w->DocumentSize(), 50);
            QVERIFY(wholeInView(w->ScrollBox1));
        }
        savePictureOf(FrmMain, QStringLiteral("dokumenty"));
        for (TFrmChild *w : {windows.at(1), windows.at(0)}) {
            FrmMain->MdiArea->setActiveSubWindow(w);
            setDocumentSize(100);
            QCOMPARE(w->DocumentSize(), 100);
        }
        windows.at(0)->showMaximized();
        apptest::idle();
        QCOMPARE(FrmMain->ActiveChild(), windows.at(0));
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
        // The default amplitude, which the bench hears at half scale.
        QCOMPARE(FrmGenerator->GetAmplitude(), 100.0);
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

    // Both documents on one page, and the page as it will print; the first
    // one saved, so that the list shows a file's name and folder.
    void printAndPreview()
    {
        const QString folder = m_temp.filePath(QStringLiteral("pomiary"));
        QVERIFY(QDir().mkpath(folder));
        {
            apptest::FileDialogAnswerer save({folder + QStringLiteral("/Seria_1.Vrk")});
            apptest::typeShortcut(Qt::Key_S);
            QCOMPARE(save.answers.size(), 0);
        }
        QCOMPARE(apptest::captions(), (QStringList{folder + QStringLiteral("/Seria_1.Vrk"), QStringLiteral("Seria_2~")}));
        bool bothHalves = false;
        bool whole = false;
        auto preview = onceModal<TFrmPodglad>([&](TFrmPodglad *p) {
            // A screen tall enough for the page, as most are.
            p->showNormal();
            p->resize(p->Panel2->width() + 60, p->Panel2->height() + 60);
            whole = QTest::qWaitFor([p] { return wholeInView(p->ScrollBox1); }, 2000);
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
        QStringList entries;
        auto print = onceModal<TFrmPrint>([&](TFrmPrint *d) {
            for (int i = d->lstSrc->count(); i > 0; --i) {
                d->lstSrc->SetItemIndex(0);
                QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
            }
            available = d->lstSrc->count();
            chosen = d->lstDest->count();
            for (int i = 0; i < chosen; ++i)
                entries << d->lstDest->ShownText(i);
            savePictureOf(d, QStringLiteral("drukuj"));
            QTest::mouseClick(d->BitBtn3, Qt::LeftButton);
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        FrmMain->acDrukujExtra->trigger();
        QCOMPARE(available, 0);
        QCOMPARE(chosen, 2);
        QCOMPARE(entries.size(), 2);
        QVERIFY2(entries.at(0).startsWith(QStringLiteral("Seria_1.Vrk — ")) &&
                     entries.at(0).endsWith(QStringLiteral("/") + QFileInfo(folder).fileName()),
                 qPrintable(entries.at(0)));
        QCOMPARE(entries.at(1), QStringLiteral("Seria_2~"));
        QVERIFY(bothHalves);
        QVERIFY(whole);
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

#include "tests/app/AppFixture.h"

#include "app/U_Application.h"
#include "base/InOutError.h"
#include "base/RecoveryCopy.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/audio/SimulatedAudio.h"
#include "signal/F_Generator.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/HeldLock.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

using namespace apptest;

class TestStartUp : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        resetProgramState(m_dir->path());
    }
    void cleanup()
    {
        endProgram();
        QVERIFY(!FrmSplash);
    }

    void twoValidDocumentsOpenAndNoEmptyOne()
    {
        writeDocument(path("a.Vrk"), "A");
        writeDocument(path("b.Vrk"), "B", 2);
        startProgram({path("a.Vrk"), path("b.Vrk")});
        QCOMPARE(captions(), (QStringList{path("a.Vrk"), path("b.Vrk")}));
        QCOMPARE(FrmMain->DocumentWindows().at(1)->Graph->SeriesCount(), 2);
        QCOMPARE(FrmMain->DocumentWindows().at(1)->Graph->Title(), QStringLiteral("B"));
        // Splash gone once the main window showed.
        QVERIFY(!FrmSplash);
        // Opened from the command line: not in the recent-files list.
        QVERIFY(FrmMain->MRUManager1->Strings().isEmpty());
    }

    void onlyBadPathsGiveOneEmptyDocument()
    {
        writeBytes(path("wrong.Vrk"), QByteArray("VORN SYSTEM v1.0").append(400, '\0'));
        writeBytes(path("short.Vrk"), "VORN SYSTEM V1.0");
        QDir().mkpath(path("folder.Vrk"));
        BoxAnswerer boxes;
        startProgram({path("missing.Vrk"), path("wrong.Vrk"), path("short.Vrk"), path("folder.Vrk"), "/dev/zero"});
        // The wrong signature, the file that ends early and the device are
        // told; the missing file and the folder are not.
        QCOMPARE(boxes.texts.size(), 3);
        QVERIFY(boxes.texts.at(0).contains(path("wrong.Vrk")));
        QVERIFY(boxes.texts.at(1).contains(path("short.Vrk")));
        QCOMPARE(boxes.texts.at(2), QStringLiteral("Nie można otworzyć pliku \"/dev/zero\": to nie jest zwykły plik"));
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>(3, QMessageBox::Critical));
        QCOMPARE(boxes.captions, QStringList(3, QStringLiteral("Vorn")));
        QCOMPARE(captions(), QStringList{"Seria_1"});
        QVERIFY(!FrmMain->DocumentWindows().at(0)->Modified());
        QCOMPARE(FrmMain->DocumentWindows().at(0)->File()->Dir, m_dir->path() + "/");
    }

    // The frame's first picture shows the document, with the splash still
    // over it; the splash goes after that.
    void theDocumentIsPaintedWhenTheFrameFirstShows()
    {
        struct FirstChartPaint : QObject {
            bool seen = false;
            bool splashUp = false;
            bool frameOnScreen = false;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (!seen && e->type() == QEvent::Paint && qobject_cast<TPolarGraph *>(o)) {
                    seen = true;
                    splashUp = FrmSplash && FrmSplash->isVisible();
                    frameOnScreen = FrmMain && FrmMain->windowHandle() && FrmMain->windowHandle()->isExposed();
                }
                return false;
            }
        } probe;
        qApp->installEventFilter(&probe);
        startProgram();
        qApp->removeEventFilter(&probe);
        QVERIFY(probe.seen);
        QVERIFY(probe.frameOnScreen);
        QVERIFY(probe.splashUp);
        QVERIFY(!FrmSplash);
    }

    // A window manager puts a new window up a while after it is shown: the
    // splash waits for that, and its picture is on the screen before the
    // main window is made.
    void theSplashIsOnTheScreenBeforeTheMainWindowIsMade()
    {
        struct LateWindowManager : QObject {
            bool held = false;
            bool looked = false;
            QImage onScreen;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                auto *window = qobject_cast<QWindow *>(o);
                if (window && e->type() == QEvent::Expose && !held &&
                    qobject_cast<TFrmSplash *>(QWidget::find(window->winId()))) {
                    held = true;
                    QTimer::singleShot(50, window, [window] {
                        QExposeEvent mapped(QRect(QPoint(0, 0), window->size()));
                        QCoreApplication::sendEvent(window, &mapped);
                    });
                    return true;
                }
                if (!looked && FrmSplash && qobject_cast<QMainWindow *>(o)) {
                    looked = true;
                    onScreen = QGuiApplication::primaryScreen()->grabWindow(FrmSplash->winId()).toImage();
                }
                return false;
            }
        } wm;
        qApp->installEventFilter(&wm);
        StartUp({});
        qApp->removeEventFilter(&wm);
        QVERIFY(wm.held);
        QVERIFY(wm.looked);
        const QImage picture = FrmSplash->Image1->pixmap().toImage();
        QCOMPARE(wm.onScreen.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
    }

    // A document opened from the command line is maximised, and the frame
    // names it as it reads after the load, not as it read half-way.
    void frameTitleNamesTheOpenedDocument()
    {
        writeDocument(path("a.Vrk"), "A");
        startProgram({path("a.Vrk")});
        QVERIFY(FrmMain->ActiveChild()->isMaximized());
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Vorn - [%1]").arg(path("a.Vrk")));
        // No display name of its own: the X11 platform appends one to every
        // window title ("... — Vorn").
        QCOMPARE(vorntest::ownDisplayName(), QString());
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vorn"));
    }

    void closingAsksForModifiedDocumentAndCancelledSaveStillCloses()
    {
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(child);
        child->Graph->SetTitle("zmieniony");
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1~"));
        child->SetDocumentSize(150);

        BoxAnswerer boxes(QMessageBox::Yes);
        FileDialogAnswerer dialogs({QString()});
        QString reminder;
        QVERIFY(closeProgram(&reminder));
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1~?"));
        QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
        // The port was open: the user is told to switch the table off (the
        // box may have been answered by either helper).
        if (reminder.isEmpty())
            reminder = boxes.texts.value(1);
        QCOMPARE(reminder, QStringLiteral("Przed zakończeniem pracy należy wyłączyć stolik,\r\n"
                                          "aby przywrócić poprzedni stan portu LPT.\r\n\r\n"
                                          "Gdy będziesz gotowy wciśnij OK.  "));
        QCOMPARE(dialogs.proposed, QStringList{path("Seria_1")});
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
        // Written at shut-down: the size the last document had.
        SettingsStore store;
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"), 150);
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU").readString("MRUList"),
                 QString());
    }

    void withoutAPortDriverMeasuringIsOffAndNoReminder()
    {
        if (QFileInfo::exists("/dev/parport0"))
            QSKIP("this machine has a parallel port");
        qputenv("VORN_PORT", "ppdev");
        BoxAnswerer boxes;
        startProgram();
        QCOMPARE(boxes.texts.size(), 1); // the turntable window's warning
        QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
        QVERIFY(!FrmMain->PortAvailable);
        idle();
        QVERIFY(!FrmMain->acDodaj->isEnabled());
        QVERIFY(!FrmMain->acStolikKontrol->isEnabled());
        QVERIFY(FrmMain->acZapisz->isEnabled());
        QString reminder;
        QVERIFY(closeProgram(&reminder));
        QVERIFY(reminder.isEmpty());
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Another program holds the simulated bench and does not let go: the
    // program starts all the same, warns why measuring is off, and the
    // simulated microphone hears the loudspeaker on axis.
    void heldBenchLeavesMeasuringOff()
    {
        SimulatedBench::setLockWait(50);
        const auto restore = qScopeGuard([] { SimulatedBench::setLockWait(SimulatedBench::kDefaultLockWaitMs); });
        const QString bench = path("bench");
        qputenv("VORN_PORT", "simulated:" + QFile::encodeName(bench));
        vorntest::HeldLock other(bench);
        QVERIFY(other.held());
        BoxAnswerer boxes;
        startProgram();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Nie można otworzyć portu równoległego LPT1 (Simulated port "
                                                         "%1 is locked by another program)\n"
                                                         "Funkcje pomiarowe nie będą dostępne")
                                              .arg(bench)});
        QVERIFY(!FrmMain->PortAvailable);
        idle();
        QVERIFY(!FrmMain->acDodaj->isEnabled());
        QCOMPARE(SimulatedAudioBackend::tableAngle(), 0.0);
        QString reminder;
        QVERIFY(closeProgram(&reminder));
        QVERIFY(reminder.isEmpty());
    }

    void withThePortMeasuringIsOn()
    {
        startProgram();
        QVERIFY(FrmMain->PortAvailable);
        idle();
        QVERIFY(FrmMain->acDodaj->isEnabled());
        QVERIFY(FrmMain->acStolikKontrol->isEnabled());
        QTest::keyClick(FrmMain, Qt::Key_K, Qt::ControlModifier);
        idle();
        QVERIFY(FrmStolikKontrol->isVisible());
        QVERIFY(FrmMain->acStolikKontrol->isChecked());
    }

    void settingsChangedDuringTheRunAreWrittenOnlyAtShutDown()
    {
        startProgram();
        FrmMain->ActiveChild()->SetDocumentSize(75);
        {
            SettingsStore store;
            QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"),
                     100);
        }
        QVERIFY(closeProgram());
        SettingsStore store;
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"), 75);
    }

    void unwritableSettingsKeepTheMainWindowOpen()
    {
        startProgram();
        const QString file = SettingsStore::defaultFilePath();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file)); // a folder where the file should be
        BoxAnswerer boxes;
        QVERIFY(!closeProgram());
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.icons.at(0), QMessageBox::Critical);
        QVERIFY(FrmMain->isVisible());
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
        QDir(file).removeRecursively();
        QVERIFY(closeProgram());
    }

    void unreadableSettingsAtStartAreToldAndTheProgramRuns()
    {
        const QString file = SettingsStore::defaultFilePath();
        QVERIFY(QDir().mkpath(file)); // a folder where the file should be
        BoxAnswerer boxes;
        startProgram();
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.icons.at(0), QMessageBox::Critical);
        // Built-in defaults, and the rest of the start went on.
        QCOMPARE(DocumentSize, 100);
        QCOMPARE(captions(), QStringList{"Seria_1"});
        QVERIFY(FrmGenerator && FrmStolikKontrol);
        QDir(file).removeRecursively();
        QVERIFY(closeProgram());
    }

    void aStartCutShortKeepsTheStoredSettings()
    {
        {
            SettingsStore store;
            store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").writeInteger("DocumentSize", 150);
            store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU").writeString("MRUList", "a");
            store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU").writeString("a", path("a.Vrk"));
            store.commit();
        }
        // The file type cannot be registered: the rest of the window's
        // start is skipped, so nothing was read.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const QString blocker = path("not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        BoxAnswerer boxes;
        startProgram();
        qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
        QCOMPARE(DocumentSize, 100);
        QVERIFY(closeProgram());

        SettingsStore store;
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"), 150);
        SettingsKey mru = store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU");
        QCOMPARE(mru.readString("MRUList"), QStringLiteral("a"));
        QCOMPARE(mru.readString("a"), path("a.Vrk"));
    }

    void qtsOwnButtonsSpeakPolish()
    {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(dir + QStringLiteral("/qtbase_pl.qm")))
            QSKIP("Qt's Polish translation is not installed");
        InstallQtTranslation();
        startProgram();
        FrmMain->ActiveChild()->Graph->SetTitle("zmieniony");
        BoxAnswerer boxes(QMessageBox::No);
        QVERIFY(closeProgram());
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1~?"));
        QStringList answers = boxes.buttons.value(0);
        for (QString &a : answers)
            a.remove(QLatin1Char('&'));
        answers.sort();
        QCOMPARE(answers, (QStringList{"Nie", "Tak"}));
    }

    void defaultHandlerShowsTheErrorsMessage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("ours") << 0 << QStringLiteral("Błąd zapisu pliku \"x\"");
        QTest::newRow("memory") << 1 << QStringLiteral("Brak pamięci.");
        QTest::newRow("other") << 2 << QStringLiteral("zły argument");
    }
    void defaultHandlerShowsTheErrorsMessage()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        BoxAnswerer boxes;
        const bool handled = RunGuarded([&]() -> bool {
            if (kind == 0)
                throw EInOutError(EInOutError::WriteFailed, text);
            if (kind == 1)
                throw std::bad_alloc();
            throw std::invalid_argument("zły argument");
        });
        QVERIFY(!handled);
        QCOMPARE(boxes.texts, QStringList{text});
        QCOMPARE(boxes.icons.at(0), QMessageBox::Critical);
    }

    // A save in place that did not end left the document torn and a copy
    // of its old contents: the next start asks about it before the
    // document opens.
    void unfinishedSaveIsOfferedAtStart_data()
    {
        QTest::addColumn<int>("answer"); // -1: Escape
        QTest::newRow("Tak: the old document comes back") << int(QMessageBox::Yes);
        QTest::newRow("Nie: the copy goes") << int(QMessageBox::No);
        QTest::newRow("Anuluj: asked again next time") << int(QMessageBox::Cancel);
        QTest::newRow("Escape: as Anuluj") << -1;
    }
    void unfinishedSaveIsOfferedAtStart()
    {
        QFETCH(int, answer);
        const QString doc = path("pomiar.Vrk");
        writeDocument(doc, "Stary");
        const auto contents = [&doc] {
            QFile f(doc);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray old = contents();
        const QByteArray next = old + QByteArray(5000, 'x');
        {
            RecoveryCopy copy;
            QString error;
            QVERIFY2(copy.create(doc, old, next, &error), qPrintable(error));
        } // the save was killed here: the copy stays
        writeBytes(doc, next.left(200));

        QStringList texts;
        QList<int> buttonCounts;
        auto answering = onModal<QMessageBox>([&](QMessageBox *box) {
            texts << box->text();
            buttonCounts << int(box->buttons().size());
            if (texts.size() == 1 && answer == QMessageBox::Yes)
                vorntest::savePicture(box->grab().toImage(), QStringLiteral("recovery-question.png"));
            QAbstractButton *b = answer < 0 ? nullptr : box->button(QMessageBox::StandardButton(answer));
            if (answer < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                (b ? b : box->buttons().value(0))->click();
        });
        startProgram({doc});
        answering.reset();
        const QList<PendingRecovery> left = pendingRecoveryCopies();
        for (const PendingRecovery &p : left)
            discardRecoveryCopy(p);

        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.first().startsWith(QStringLiteral("Zapis pliku \"%1\" nie został dokończony").arg(doc)),
                 qPrintable(texts.first()));
        QCOMPARE(buttonCounts.first(), 3);
        const bool restored = answer == QMessageBox::Yes;
        QCOMPARE(contents() == old, restored);
        QCOMPARE(captions(), restored ? QStringList{doc} : QStringList{QStringLiteral("Seria_1")});
        QCOMPARE(left.size(), answer == QMessageBox::No || restored ? 0 : 1);
    }
};

VORN_TEST(TestStartUp)

#include "tst_U_Start.moc"

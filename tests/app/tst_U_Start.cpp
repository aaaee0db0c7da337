#include "tests/app/AppFixture.h"

#include "app/F_About.h"
#include "app/U_Application.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "base/RecoveryCopy.h"
#include "base/TerminationSignals.h"
#include "measurement/F_StolikKontrol.h"
#include "platform/audio/SimulatedAudio.h"
#include "signal/F_Generator.h"
#include "simulation/SimulatedBench.h"
#include "tests/support/HeldLock.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "widgets/VornMessages.h"

#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <cstdio>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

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
        // Each is told with its reason, and the start goes on with the next.
        QCOMPARE(boxes.texts.size(), 5);
        QCOMPARE(boxes.texts.at(0), QStringLiteral("Nie można otworzyć pliku \"%1\": Brak pliku lub katalogu")
                                        .arg(path("missing.Vrk")));
        QVERIFY(boxes.texts.at(1).contains(path("wrong.Vrk")));
        QVERIFY(boxes.texts.at(2).contains(path("short.Vrk")));
        QCOMPARE(boxes.texts.at(3), QStringLiteral("Nie można otworzyć pliku \"%1\": to nie jest zwykły plik")
                                        .arg(path("folder.Vrk")));
        QCOMPARE(boxes.texts.at(4), QStringLiteral("Nie można otworzyć pliku \"/dev/zero\": to nie jest zwykły plik"));
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>(5, QMessageBox::Critical));
        QCOMPARE(boxes.captions, QStringList(5, QStringLiteral("Vorn")));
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

    // Yes, then Cancel in the save dialog: the program stays as it was. No:
    // it ends, the table reminder comes and the settings are written.
    void closingAsksForModifiedDocumentAndACancelledSaveKeepsItOpen()
    {
        startProgram();
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(child);
        child->Graph->SetTitle("zmieniony");
        QCOMPARE(child->Caption(), QStringLiteral("Seria_1~"));
        child->SetDocumentSize(150);
        {
            BoxAnswerer boxes(QMessageBox::Yes);
            FileDialogAnswerer dialogs({QString()});
            QVERIFY(!closeProgram());
            QCOMPARE(boxes.texts, QStringList{"Zapisać zmiany w Seria_1?"});
            QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
            QCOMPARE(dialogs.proposed, QStringList{QDir::homePath() + "/Seria_1"});
        }
        QCOMPARE(captions(), QStringList{"Seria_1~"});
        QVERIFY(FrmMain->isVisible());

        BoxAnswerer boxes(QMessageBox::No);
        QString reminder;
        QVERIFY(closeProgram(&reminder));
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1?"));
        // The port was open: the user is told to switch the table off (the
        // box may have been answered by either helper).
        if (reminder.isEmpty())
            reminder = boxes.texts.value(1);
        QCOMPARE(reminder, QStringLiteral("Przed zakończeniem pracy należy wyłączyć stolik,\r\n"
                                          "aby przywrócić poprzedni stan portu LPT.\r\n\r\n"
                                          "Gdy będziesz gotowy wciśnij OK.  "));
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
        // Written at shut-down: the size the last document had.
        SettingsStore store;
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"), 150);
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU").readString("MRUList"),
                 QString());
    }

    // A way back from any save question while quitting: every document
    // stays open as it was (also one already answered "Nie"), the
    // turntable is not stopped, nothing is written, no reminder comes.
    void quittingCancelledAtAnyQuestionChangesNothing_data()
    {
        QTest::addColumn<QList<int>>("replies");
        QTest::newRow("Escape at the first") << QList<int>{BoxReplies::Escape};
        QTest::newRow("close button at the first") << QList<int>{BoxReplies::CloseButton};
        QTest::newRow("Nie, then Anuluj") << QList<int>{BoxReplies::No, BoxReplies::Cancel};
        QTest::newRow("Nie, then Escape") << QList<int>{BoxReplies::No, BoxReplies::Escape};
    }
    void quittingCancelledAtAnyQuestionChangesNothing()
    {
        QFETCH(QList<int>, replies);
        startProgram();
        FrmMain->acNowy->trigger();
        for (TFrmChild *c : FrmMain->DocumentWindows())
            c->Graph->Series(0)->Add(0, -3);
        FrmMain->ActiveChild()->SetDocumentSize(150);
        // The stop request would end a wait of the turntable window.
        struct StopRequests : QObject {
            int count = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == WindowMessageEvent::eventType() &&
                    static_cast<WindowMessageEvent *>(e)->Msg == WM_STOPREQUEST)
                    ++count;
                return false;
            }
        } stops;
        FrmStolikKontrol->installEventFilter(&stops);
        QList<BoxReplies::Reply> answers;
        for (int r : replies)
            answers << BoxReplies::Reply(r);
        BoxReplies boxes(answers);
        FileDialogAnswerer dialogs({QString()}); // none should come

        QVERIFY(!closeProgram());
        QCOMPARE(boxes.texts, (QStringList{"Zapisać zmiany w Seria_2?", "Zapisać zmiany w Seria_1?"}.mid(0, replies.size())));
        QVERIFY(dialogs.proposed.isEmpty());
        QVERIFY(FrmMain->isVisible());
        QCOMPARE(captions(), (QStringList{"Seria_1~", "Seria_2~"}));
        QCOMPARE(stops.count, 0);
        SettingsStore store;
        QCOMPARE(store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options").readInteger("DocumentSize"), 100);

        // The "Nie" is not kept: quitting asks both again.
        boxes.replies = {BoxReplies::No, BoxReplies::No};
        boxes.texts.clear();
        QVERIFY(closeProgram());
        QCOMPARE(boxes.texts.mid(0, 2), (QStringList{"Zapisać zmiany w Seria_2?", "Zapisać zmiany w Seria_1?"}));
        QCOMPARE(stops.count, 1);
    }

    // A name that is no UTF-8 reaches the program as bytes: the document
    // opens and its save goes back to the same file.
    void aFileNameThatIsNoUtf8OpensAndSavesUnderItsBytes()
    {
        const QByteArray name = QFile::encodeName(m_dir->path()) + QByteArray("/pomiar-\xff\xfe.Vrk");
        writeDocument(path("plain.Vrk"), "bajty");
        QCOMPARE(::rename(QFile::encodeName(path("plain.Vrk")).constData(), name.constData()), 0);
        QByteArray program("vorn");
        QByteArray argument(name);
        char *argv[] = {program.data(), argument.data(), nullptr};
        startProgram(CommandLineDocuments(2, argv));
        QCOMPARE(FrmMain->DocumentWindows().size(), 1);
        TFrmChild *child = FrmMain->ActiveChild();
        QCOMPARE(EncodeFileName(child->Caption()), name);
        QCOMPARE(child->Graph->Title(), QStringLiteral("bajty"));

        child->Graph->SetTitle(QStringLiteral("zmienione"));
        FileDialogAnswerer dialogs({QString()}); // none should come
        typeShortcut(Qt::Key_S);
        QVERIFY(dialogs.proposed.isEmpty());
        QVERIFY(!child->Modified());
        TPolarGraph reread;
        TVrkFile file(&reread, DecodeFileName(name));
        QVERIFY(file.Load());
        QCOMPARE(reread.Title(), QStringLiteral("zmienione"));
        // Written over the one file, not beside it under a mangled name
        // (read as bytes: Qt's listing leaves such a name out).
        QList<QByteArray> names;
        if (DIR *d = ::opendir(QFile::encodeName(m_dir->path()).constData())) {
            while (const dirent *e = ::readdir(d))
                if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                    names << QByteArray(e->d_name);
            ::closedir(d);
        }
        QCOMPARE(names, QList<QByteArray>{name.mid(name.lastIndexOf('/') + 1)});
    }

    // The session ending (SIGTERM, as a logout or `kill` sends it): a range
    // under way stops the table at once, for a kill may follow; then the
    // program closes as from its close box, so Anuluj keeps the work, and a
    // later signal with "Nie" ends it.
    void aTerminationSignalStopsTheTableAndClosesAsTheCloseBox()
    {
        startProgram();
        TTerminationSignals terminationSignals;
        QVERIFY(terminationSignals.Active());
        QObject::connect(&terminationSignals, &TTerminationSignals::Received, FrmMain,
                         &TFrmMain::CloseRequestedBySystem);
        FrmMain->ActiveChild()->Graph->Series(0)->Add(0, -3);
        FrmStolikKontrol->SetFullTurn(false);
        FrmStolikKontrol->SetStartAngle(0);
        FrmStolikKontrol->SetStopAngle(90);
        QVERIFY(FrmStolikKontrol->RunRange());
        QTRY_COMPARE_WITH_TIMEOUT(int(FrmStolikKontrol->ReadTableState()), 2, 10000); // the sweep turns

        BoxReplies boxes({BoxReplies::Cancel});
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        QTRY_COMPARE(boxes.texts, QStringList{"Zapisać zmiany w Seria_1?"});
        QVERIFY(!FrmStolikKontrol->Busy());
        QCOMPARE(int(FrmStolikKontrol->ReadTableState()), 3);
        idle();
        QVERIFY(FrmMain->isVisible());
        QCOMPARE(captions(), QStringList{"Seria_1~"});

        // Under an open dialog the questions wait until it is closed.
        boxes.texts.clear();
        boxes.replies = {BoxReplies::No};
        bool ended = false;
        QObject::connect(FrmMain, &TFrmMain::Closed, [&] { ended = true; });
        // The box's own loop runs these.
        bool aboutOpen = false;
        QStringList askedUnderIt{QStringLiteral("(not looked at)")};
        QTimer::singleShot(0, FrmMain->acAbout, &QAction::trigger);
        QTimer::singleShot(100, [] { ::kill(::getpid(), SIGTERM); });
        QTimer::singleShot(700, [&] {
            auto *about = qobject_cast<TFrmAbout *>(QApplication::activeModalWidget());
            aboutOpen = about != nullptr;
            askedUnderIt = boxes.texts;
            if (about)
                about->close();
        });
        QTRY_VERIFY(ended);
        QVERIFY(aboutOpen);
        QCOMPARE(askedUnderIt, QStringList());
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1?"));
        QVERIFY(FrmMain->DocumentWindows().isEmpty());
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
        // The holder (here this very process) is named after the colon.
        QCOMPARE(boxes.texts.size(), 1);
        const QString text = boxes.texts.value(0);
        QVERIFY2(text.startsWith(QStringLiteral("Nie można otworzyć portu równoległego LPT1 (Plik symulowanego "
                                                "portu %1 jest zajęty przez inny program: proces ")
                                     .arg(bench)) &&
                     text.endsWith(QStringLiteral(")\nFunkcje pomiarowe nie będą dostępne")),
                 qPrintable(text));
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
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1?"));
        QStringList answers = boxes.buttons.value(0);
        for (QString &a : answers)
            a.remove(QLatin1Char('&'));
        answers.sort();
        QCOMPARE(answers, (QStringList{"Anuluj", "Nie", "Tak"}));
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

    // Every box of the start comes over the main window, shown by then.
    void startUpBoxesComeOverTheShownMainWindow_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a document that cannot be opened") << "document";
        QTest::newRow("no port driver") << "port";
        QTest::newRow("an unfinished save") << "save";
    }
    void startUpBoxesComeOverTheShownMainWindow()
    {
        QFETCH(QString, cause);
        QStringList documents;
        QByteArray old;
        if (cause == QLatin1String("document"))
            documents << path("missing.Vrk");
        if (cause == QLatin1String("port")) {
            if (QFileInfo::exists("/dev/parport0"))
                QSKIP("this machine has a parallel port");
            qputenv("VORN_PORT", "ppdev");
        }
        if (cause == QLatin1String("save"))
            tornDocument(path("pomiar.Vrk"), &old);
        QList<bool> overTheMainWindow;
        auto answering = onModal<QMessageBox>([&](QMessageBox *box) {
            // Owned by the main window too: centred over a hidden tool
            // window it would open wherever that one was going to be.
            overTheMainWindow << (FrmMain && FrmMain->isVisible()
                                  && FrmMain->frameGeometry().contains(box->frameGeometry().center())
                                  && box->parentWidget() && box->parentWidget()->window() == FrmMain);
            QAbstractButton *cancel = box->button(QMessageBox::Cancel);
            (cancel ? cancel : box->buttons().value(0))->click();
        });
        startProgram(documents);
        answering.reset();
        QVERIFY(!overTheMainWindow.isEmpty());
        QCOMPARE(overTheMainWindow, QList<bool>(overTheMainWindow.size(), true));
    }

    // A save in place that did not end left the document torn and a copy
    // of its old contents: the next start asks about it before the
    // document opens, with each path on a line of its own, and says what
    // became of the file.
    void unfinishedSaveIsOfferedAtStart_data()
    {
        QTest::addColumn<int>("answer"); // -1: Escape
        QTest::addColumn<QString>("then"); // the box after the answer; empty: none
        QTest::newRow("Tak: the old document comes back")
            << int(QMessageBox::Yes) << "Przywrócono poprzednią zawartość pliku";
        QTest::newRow("Nie: the copy goes") << int(QMessageBox::No) << "";
        QTest::newRow("Anuluj: asked again next time") << int(QMessageBox::Cancel) << "może być niekompletny";
        QTest::newRow("Escape: as Anuluj") << -1 << "może być niekompletny";
    }
    void unfinishedSaveIsOfferedAtStart()
    {
        QFETCH(int, answer);
        QFETCH(QString, then);
        // A long name, as a user's may be: its copy's path is wider than a
        // box's wrapped text.
        const QString doc = path("pomiar-glosnika-szerokopasmowego-w-komorze-bezechowej.Vrk");
        QByteArray old;
        tornDocument(doc, &old);
        const QByteArray torn = readBytes(doc);
        const QString copy = pendingRecoveryCopies().value(0).copy;
        QVERIFY(!copy.isEmpty());

        QStringList texts;
        QList<int> buttonCounts;
        bool pathsWhole = false;
        auto answering = onModal<QMessageBox>([&](QMessageBox *box) {
            texts << plainText(box);
            buttonCounts << int(box->buttons().size());
            if (texts.size() == 1) {
                pathsWhole = onOneLine(box, doc) && onOneLine(box, copy);
                if (answer == QMessageBox::Yes)
                    vorntest::savePicture(box->grab().toImage(), QStringLiteral("recovery-question.png"));
            }
            QAbstractButton *b = answer < 0 || texts.size() > 1 ? nullptr : box->button(QMessageBox::StandardButton(answer));
            if (answer < 0 && texts.size() == 1)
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
        QCOMPARE(texts.first().simplified(),
                 QStringLiteral("Zapis pliku %1 nie został dokończony i plik może być niekompletny. Jego poprzednia "
                                "zawartość jest zachowana w kopii %2 Przywrócić poprzednią zawartość pliku? Nie – usuwa "
                                "kopię; Anuluj – zostawia ją do następnego uruchomienia.")
                     .arg(doc, copy));
        QCOMPARE(buttonCounts.first(), 3);
        QVERIFY2(pathsWhole, "a path is broken across lines");
        QCOMPARE(texts.size(), then.isEmpty() ? 1 : 2);
        if (!then.isEmpty()) {
            QVERIFY2(texts.at(1).contains(then) && texts.at(1).contains(doc), qPrintable(texts.at(1)));
            if (answer != QMessageBox::Yes)
                QVERIFY2(texts.at(1).contains(copy), qPrintable(texts.at(1)));
        }
        const bool restored = answer == QMessageBox::Yes;
        QCOMPARE(readBytes(doc), restored ? old : torn);
        if (restored)
            QCOMPARE(FrmMain->ActiveChild()->Graph->Title(), QStringLiteral("Stary"));
        QCOMPARE(left.size(), answer == QMessageBox::No || restored ? 0 : 1);
    }

private:
    // A document whose save in place was killed after its first page: its
    // old contents (*old) in a copy, the file torn.
    void tornDocument(const QString &doc, QByteArray *old)
    {
        writeDocument(doc, "Stary");
        *old = readBytes(doc);
        const QString other = path("nowy.Vrk");
        writeDocument(other, "Nowy", 60);
        const QByteArray next = readBytes(other);
        QVERIFY(next.size() > 4096 && QFile::remove(other));
        QFile file(doc);
        QVERIFY(file.open(QIODevice::ReadWrite));
        RecoveryCopy copy;
        QString error;
        QVERIFY2(copy.create(doc, file.handle(), *old, next, &error), qPrintable(error));
        QVERIFY(file.resize(next.size()));
        QCOMPARE(file.write(next.left(4096)), 4096);
    }

    static QString plainText(QMessageBox *box)
    {
        QTextDocument text;
        text.setHtml(box->text());
        return box->textFormat() == Qt::RichText ? text.toPlainText() : box->text();
    }

    // Whether `part` of the box's text stands on one line of its label as
    // the label lays it out, and fits in it.
    static bool onOneLine(QMessageBox *box, const QString &part)
    {
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return false;
        QTextDocument text;
        text.setDefaultFont(label->font());
        text.setDocumentMargin(0);
        if (box->textFormat() == Qt::RichText)
            text.setHtml(label->text());
        else
            text.setPlainText(label->text());
        QTextOption option = text.defaultTextOption();
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
        text.setDefaultTextOption(option);
        text.setTextWidth(label->contentsRect().width());
        text.size(); // lays it out
        const int at = text.toPlainText().indexOf(part);
        if (at < 0)
            return false;
        const QTextBlock block = text.findBlock(at);
        const QTextLayout *layout = block.layout();
        const int from = at - block.position();
        const QTextLine first = layout->lineForTextPosition(from);
        return first.isValid() && first.lineNumber() == layout->lineForTextPosition(from + int(part.size()) - 1).lineNumber()
               && first.naturalTextWidth() <= label->contentsRect().width();
    }
};

VORN_TEST(TestStartUp)

#include "tst_U_Start.moc"

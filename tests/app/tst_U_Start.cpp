#include "tests/app/AppFixture.h"

#include "app/U_Application.h"
#include "base/FileNames.h"
#include "base/InOutError.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "tests/support/TestMain.h"
#include "widgets/VornMessages.h"

#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

#include <dirent.h>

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
        QCOMPARE(boxes.texts.at(0), QStringLiteral("Nie można otworzyć pliku \"%1\": Nie ma takiego pliku ani katalogu")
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
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("probe"));
        const QString display = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(name);
        QCOMPARE(display, QStringLiteral("probe"));
        QCOMPARE(name, QStringLiteral("Vorn"));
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
            QCOMPARE(boxes.texts, QStringList{"Zapisać zmiany w Seria_1~?"});
            QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
            QCOMPARE(dialogs.proposed, QStringList{path("Seria_1")});
        }
        QCOMPARE(captions(), QStringList{"Seria_1~"});
        QVERIFY(FrmMain->isVisible());

        BoxAnswerer boxes(QMessageBox::No);
        QString reminder;
        QVERIFY(closeProgram(&reminder));
        QCOMPARE(boxes.texts.value(0), QStringLiteral("Zapisać zmiany w Seria_1~?"));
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
        QCOMPARE(boxes.texts, (QStringList{"Zapisać zmiany w Seria_2~?", "Zapisać zmiany w Seria_1~?"}.mid(0, replies.size())));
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
        QCOMPARE(boxes.texts.mid(0, 2), (QStringList{"Zapisać zmiany w Seria_2~?", "Zapisać zmiany w Seria_1~?"}));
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
};

VORN_TEST(TestStartUp)

#include "tst_U_Start.moc"

// The windows' stacking as a window manager makes it: the program on the
// xcb platform of an X server of the test's own with openbox managing it
// (tests/app/with-desktop.sh starts both), another program's window beside
// it. What the window manager did is read from the X server (xprop), and the
// other program is activated by a click (xdotool), as a user would.

#include "tests/app/AppFixture.h"

#include "app/F_About.h"
#include "app/F_Serie.h"
#include "measurement/F_StolikKontrol.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

using namespace apptest;

namespace {

// The X window a widget is shown in now.
WId xid(const QWidget *w)
{
    return w->windowHandle() ? w->windowHandle()->winId() : w->winId();
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The windows an xprop answer names ("... window id # 0x400006, 0x40000d").
QList<WId> windowIds(const QString &answer)
{
    QList<WId> ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch &m : id.globalMatch(answer.section(QLatin1Char('#'), 1)))
        ids << WId(m.captured().toULongLong(nullptr, 16));
    return ids;
}

// The managed windows from bottom to top.
QList<WId> stacking()
{
    return windowIds(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                                   QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
}

QString property(WId window, const char *name)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"),
                                         QString::fromLatin1(name)});
}

WId transientFor(WId window)
{
    return windowIds(property(window, "WM_TRANSIENT_FOR")).value(0);
}

bool hasState(WId window, const char *state)
{
    return property(window, "_NET_WM_STATE").contains(QLatin1String(state));
}

// Whether `upper` is stacked above every one of `lower`.
bool above(WId upper, const QList<WId> &lower)
{
    const QList<WId> order = stacking();
    const qsizetype at = order.indexOf(upper);
    if (at < 0)
        return false;
    for (WId w : lower)
        if (order.indexOf(w) < 0 || order.indexOf(w) > at)
            return false;
    return true;
}

// Waits for the window manager; false when it did not get there.
bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A click into a window at a point of it, as the user's.
void clickInto(WId window, QPoint at)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                    QString::number(window), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

// The whole screen for a person to look at, once Vorn's windows are painted.
void desktopPicture(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(200); // their pictures reach the server
    QVERIFY(!vorntest::savePicture(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name).isEmpty());
}

QString names(const QList<QWidget *> &windows)
{
    QStringList list;
    for (const QWidget *w : windows)
        list << QStringLiteral("%1 0x%2").arg(w->windowTitle()).arg(xid(w), 0, 16);
    return list.join(QStringLiteral(", "));
}

QString stackingText()
{
    QStringList list;
    for (WId w : stacking())
        list << QStringLiteral("0x%1").arg(w, 0, 16);
    return QStringLiteral("bottom to top: ") + list.join(QLatin1Char(' '));
}

} // namespace

class TestWindowStacking : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp;
    QProcess m_other;
    WId m_otherId = 0;
    QPoint m_otherClick; // where a click hits it and no window of Vorn's
    QList<QWidget *> m_tools;

    QList<WId> toolIds() const
    {
        QList<WId> ids;
        for (QWidget *w : m_tools)
            ids << xid(w);
        return ids;
    }

    // Another program is activated by a click into its window.
    void activateTheOtherProgram()
    {
        clickInto(m_otherId, m_otherClick);
        QVERIFY2(waitFor([this] { return stacking().value(stacking().size() - 1) == m_otherId; }),
                 qPrintable(stackingText()));
    }

    // And Vorn again, by a click on its status bar.
    void activateVorn()
    {
        const QWidget *panel = FrmMain->StatusPanels[0];
        clickInto(xid(FrmMain), panel->mapTo(FrmMain, panel->rect().center()));
        QVERIFY2(waitFor([this] { return above(xid(FrmMain), {m_otherId}); }), qPrintable(stackingText()));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            qEnvironmentVariableIsEmpty("VORN_TEST_WINDOW_MANAGER"))
            QSKIP("needs Xvfb and openbox (tests/app/with-desktop.sh)");
        for (const char *tool : {"xprop", "xdotool", "xmessage"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(tool))));
        QVERIFY2(!windowIds(run(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                          QStringLiteral("_NET_SUPPORTING_WM_CHECK")}))
                      .isEmpty(),
                 "the window manager is not running");
        resetProgramState(m_temp.path());
        startProgram();
        m_tools = {FrmGenerator, FrmMeter, FrmStolikKontrol, FrmSerie};
        for (QAction *a : {FrmMain->acGenerator, FrmMain->acdBMeter, FrmMain->acStolikKontrol, FrmMain->acSerie})
            a->trigger();
        const QList<WId> ours = toolIds() << xid(FrmMain);
        QVERIFY2(waitFor([&ours] {
                     const QList<WId> managed = stacking();
                     return std::all_of(ours.begin(), ours.end(), [&](WId w) { return managed.contains(w); });
                 }),
                 qPrintable(stackingText()));

        // Another program at the screen's right edge, over the tool windows
        // there; its right end is beside Vorn's main window, where it is
        // clicked.
        const QList<WId> before = stacking();
        m_other.start(QStringLiteral("xmessage"),
                      {QStringLiteral("-geometry"), QStringLiteral("320x140-0+260"), QStringLiteral("Inny program")});
        QVERIFY(m_other.waitForStarted());
        QVERIFY(waitFor([&] {
            for (WId w : stacking())
                if (!before.contains(w))
                    m_otherId = w;
            return m_otherId != 0;
        }));
        QVERIFY(FrmMain->frameGeometry().right() < QGuiApplication::primaryScreen()->geometry().right() - 10);
        m_otherClick = QPoint(320 - 6, 6);
    }

    void cleanupTestCase()
    {
        if (m_other.state() != QProcess::NotRunning) {
            m_other.kill();
            m_other.waitForFinished();
        }
        if (FrmMain)
            endProgram();
    }

    // Tool windows are the main window's: transient for it, above it, in no
    // layer above other programs; minimised and restored with it.
    void toolWindowsBelongToTheMainWindow()
    {
        activateVorn();
        for (QWidget *w : m_tools) {
            QCOMPARE(transientFor(xid(w)), xid(FrmMain));
            QVERIFY2(!hasState(xid(w), "_NET_WM_STATE_ABOVE"), qPrintable(w->windowTitle()));
        }
        QVERIFY2(waitFor([this] {
                     return std::all_of(m_tools.begin(), m_tools.end(),
                                        [](QWidget *w) { return !above(xid(FrmMain), {xid(w)}); });
                 }),
                 qPrintable(stackingText() + QStringLiteral("; ") + names(m_tools)));
        desktopPicture(QStringLiteral("desktop-tool-windows.png"));

        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(xid(FrmMain))});
        QVERIFY2(waitFor([this] {
                     return std::all_of(m_tools.begin(), m_tools.end(),
                                        [](QWidget *w) { return hasState(xid(w), "_NET_WM_STATE_HIDDEN"); });
                 }),
                 "the tool windows stayed when the main window was minimised");
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(xid(FrmMain))});
        QVERIFY2(waitFor([this] {
                     return std::none_of(m_tools.begin(), m_tools.end(),
                                         [](QWidget *w) { return hasState(xid(w), "_NET_WM_STATE_HIDDEN"); });
                 }),
                 "the tool windows did not come back with the main window");
    }

    // With the frames the window manager drew, the tool windows cover
    // neither the menus nor the tool bars nor one another.
    void toolWindowsOpenClearOfTheBars()
    {
        QList<QRect> bars;
        for (const QWidget *bar : FrmMain->findChildren<QWidget *>())
            if (bar->isVisible() && (qobject_cast<const QMenuBar *>(bar) || qobject_cast<const QToolBar *>(bar)))
                bars << QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QCOMPARE(bars.size(), 5);
        QList<QRect> frames;
        for (QWidget *w : m_tools) {
            // The frame is known once the window manager has said how wide.
            QVERIFY(waitFor([w] { return w->frameGeometry() != w->geometry(); }));
            const QRect frame = w->frameGeometry();
            for (const QRect &other : bars + frames)
                QVERIFY2(!other.intersects(frame), qPrintable(w->windowTitle()));
            frames << frame;
        }
    }

    // Another program activated over Vorn comes above every window of it,
    // the tool windows included; Vorn activated again brings them back
    // above the other program.
    void anotherProgramGoesAboveTheToolWindows()
    {
        activateVorn();
        activateTheOtherProgram();
        QVERIFY2(above(m_otherId, toolIds() << xid(FrmMain)), qPrintable(stackingText() + QStringLiteral("; ") + names(m_tools)));
        desktopPicture(QStringLiteral("desktop-another-program-active.png"));
        activateVorn();
        for (QWidget *w : m_tools)
            QVERIFY2(waitFor([w, this] { return above(xid(w), {m_otherId}); }), qPrintable(w->windowTitle()));
    }

    // A modal box opens above the tool windows, from the main window or from
    // a tool window, and belongs to the window it came from: another program
    // activated while it is up comes above it.
    void aModalBoxOpensAboveTheToolWindows_data()
    {
        QTest::addColumn<int>("opener");
        QTest::newRow("about box") << 0;
        QTest::newRow("open dialog") << 1;
        QTest::newRow("series editor's message") << 2;
    }
    void aModalBoxOpensAboveTheToolWindows()
    {
        QFETCH(int, opener);
        activateVorn();
        TFrmChild *child = FrmMain->ActiveChild();
        QVERIFY(child);
        if (opener == 2) {
            child->Graph->Series(0)->Add(0, -3);
            FrmSerie->SetGraph(child->Graph);
            FrmSerie->lstSeries->setCurrentRow(0);
            FrmSerie->Edit1->setText(QStringLiteral(" "));
        }
        QString failure = QStringLiteral("no modal window came up");
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            const WId id = xid(box);
            const QWidget *from = opener == 2 ? static_cast<QWidget *>(FrmSerie) : FrmMain;
            if (!waitFor([&] { return above(id, toolIds() << xid(FrmMain)); }))
                failure = QStringLiteral("opened under a tool window: ") + stackingText();
            else if (transientFor(id) != xid(from))
                failure = QStringLiteral("not transient for ") + from->windowTitle();
            else if (hasState(id, "_NET_WM_STATE_ABOVE"))
                failure = QStringLiteral("kept above other programs");
            else
                failure.clear();
            if (failure.isEmpty()) {
                if (opener == 1)
                    desktopPicture(QStringLiteral("desktop-open-dialog.png"));
                clickInto(m_otherId, m_otherClick);
                if (!waitFor([&] { return above(m_otherId, {id}); }))
                    failure = QStringLiteral("stays above another program: ") + stackingText();
            }
            box->close();
        });
        if (opener == 0)
            FrmMain->acAbout->trigger();
        else if (opener == 1)
            FrmMain->acOtworz->trigger();
        else
            FrmSerie->SpeedButton3->click();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // For a person to look at: Okno > Kaskada under a window manager.
    void pictureOfTheCascade()
    {
        activateVorn();
        FrmMain->acNowy->trigger();
        FrmMain->acNowy->trigger();
        FrmMain->acKaskada->trigger();
        desktopPicture(QStringLiteral("desktop-cascade.png"));
    }
};

// Not VORN_TEST: its CTest entry runs it through with-desktop.sh
// (tests/app/CMakeLists.txt).
static const int registeredWindowStacking =
    vorntest::registerTest("TestWindowStacking", [] { return static_cast<QObject *>(new TestWindowStacking); });
#include "tst_WindowStacking.moc"

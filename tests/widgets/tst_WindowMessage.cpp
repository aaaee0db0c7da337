/*
 * Checks that BroadcastToForms delivers a message to every top-level form exactly once, skipping
 * child widgets, even when a handler frees a form the round has not reached yet.
 */
#include "widgets/WindowMessage.h"
#include "tests/support/TestMain.h"

#include <QDialog>
#include <QMenu>
#include <QTest>

#include <QSet>

#include <functional>
#include <memory>

namespace {
// Top-level test form that logs its name and the message fields for each WindowMessageEvent, runs
// onMessage, and consumes the event.
struct Form : QWidget {
    explicit Form(QStringList *log, const QString &name, Qt::WindowFlags flags = {})
        : QWidget(nullptr, flags), m_log(log)
    {
        setObjectName(name);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            auto *m = static_cast<WindowMessageEvent *>(e);
            *m_log << QStringLiteral("%1 %2 %3 %4")
                          .arg(objectName())
                          .arg(m->Msg)
                          .arg(m->WParam)
                          .arg(m->LParam);
            if (onMessage)
                onMessage();
            return true;
        }
        return QWidget::event(e);
    }
    QStringList *m_log;
    std::function<void()> onMessage;
};
} // namespace

class TestWindowMessage : public QObject {
    Q_OBJECT
private slots:
    void broadcastReachesEveryFormOnce()
    {
        QStringList log;
        Form main(&log, "main");
        auto hidden = std::make_unique<Form>(&log, "hidden");
        Form dialog(&log, "dialog", Qt::Dialog);
        Form tool(&log, "tool", Qt::Tool);
        Form child(&log, "child");
        child.setParent(&main); // not a window of its own
        QMenu popup;
        main.show();

        // A handler that frees a form not yet reached must not break the round.
        bool first = true;
        auto freeHidden = [&] {
            if (first)
                hidden.reset();
            first = false;
        };
        main.onMessage = freeHidden;
        dialog.onMessage = freeHidden;

        BroadcastToForms(WM_USER + 107, 2, 3);
        QVERIFY(!log.isEmpty());
        // WM_USER is 1024, so the logged message number is 1131.
        QVERIFY(log.contains("main 1131 2 3"));
        QVERIFY(log.contains("dialog 1131 2 3"));
        QVERIFY(log.contains("tool 1131 2 3")); // the turntable window is one
        QVERIFY(!log.filter("child").size());
        // No duplicate lines means no form was reached twice.
        QCOMPARE(QSet<QString>(log.begin(), log.end()).size(), log.size());
        // Four entries if hidden was reached before being freed, three if it was freed first.
        QVERIFY(log.size() == 3 || log.size() == 4);
    }
};

VORN_TEST(TestWindowMessage)
#include "tst_WindowMessage.moc"

#pragma once
// Helpers of the measurement tests: a port whose far end the test scripts,
// a window that records the private messages it is sent, and an answerer
// for the message boxes the windows show.

#include "measurement/RunClock.h"
#include "platform/port/PortBackend.h"
#include "widgets/VornMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The port the test controls: data and control registers keep what the
// program writes (every write logged with its run-clock time), the status
// lines show the controller state and marker the test sets.
struct ScriptedPortState {
    std::uint8_t data = 0x00;
    std::uint8_t control = 0x00;
    int tableState = 3;    // 0 off, 1 backward, 2 forward, 3 stopped, 4 returning
    bool markerLow = false;
    bool failOpen = false; // the backend refuses to open the port
    bool fail = false;     // every register access fails (the port has gone)
    struct Write {
        qint64 ms;
        PortRegister reg;
        std::uint8_t value;
    };
    std::vector<Write> writes;

    std::uint8_t status() const
    {
        std::uint8_t reg = 0;
        auto set = [&reg](int pin, bool level) { reg = registerWithLevel(*pinBit(pin), reg, level); };
        const bool on = tableState != 0;
        set(15, on);
        set(13, on && tableState == 3);
        set(12, on && tableState != 1);
        set(11, on && tableState == 4);
        set(10, !markerLow);
        return reg;
    }
    // Times of the falling and rising edges of one data pin, in order.
    std::vector<std::pair<bool, qint64>> dataEdges(int pin) const
    {
        std::vector<std::pair<bool, qint64>> out;
        const std::uint8_t mask = pinBit(pin)->mask;
        bool level = true;
        for (const Write &w : writes)
            if (w.reg == PortRegister::Data && bool(w.value & mask) != level) {
                level = !level;
                out.emplace_back(level, w.ms);
            }
        return out;
    }
};

class ScriptedPortBackend : public PortBackend {
public:
    explicit ScriptedPortBackend(std::shared_ptr<ScriptedPortState> state) : m_state(std::move(state)) {}
    std::vector<PortDevice> detect() override { return {PortDevice{0, 0x378}}; }
    std::unique_ptr<PortRegisters> open(const PortDevice &) override
    {
        if (m_state->failOpen)
            throw EPortIOError(QStringLiteral("/dev/parport0: Permission denied"));
        return std::make_unique<Registers>(m_state);
    }

private:
    class Registers : public PortRegisters {
    public:
        explicit Registers(std::shared_ptr<ScriptedPortState> s) : m_s(std::move(s)) {}
        std::uint8_t read(PortRegister reg) override
        {
            if (m_s->fail)
                throw EPortIOError(QStringLiteral("/dev/parport0: No such device"));
            switch (reg) {
            case PortRegister::Data: return m_s->data;
            case PortRegister::Control: return m_s->control;
            default: return m_s->status();
            }
        }
        void write(PortRegister reg, std::uint8_t value) override
        {
            if (m_s->fail)
                throw EPortIOError(QStringLiteral("/dev/parport0: No such device"));
            m_s->writes.push_back({qint64(RunClock().NowMs()), reg, value});
            if (reg == PortRegister::Data)
                m_s->data = value;
            else if (reg == PortRegister::Control)
                m_s->control = value;
        }

    private:
        std::shared_ptr<ScriptedPortState> m_s;
    };
    std::shared_ptr<ScriptedPortState> m_state;
};

// A window that keeps the private messages it receives.
class MessageSpy : public QWidget {
public:
    struct Received {
        unsigned msg;
        std::intptr_t wParam;
        int stepCount; // of the sampling function, when one is given
    };
    std::vector<Received> received;
    std::function<int()> sample;

    int count(unsigned msg) const
    {
        int n = 0;
        for (const Received &r : received)
            n += r.msg == msg;
        return n;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            const auto *m = static_cast<WindowMessageEvent *>(e);
            received.push_back({m->Msg, m->WParam, sample ? sample() : 0});
            return true;
        }
        return QWidget::event(e);
    }
};

// Records the messages a watched window is sent, before it handles them.
class MessageTap : public QObject {
public:
    std::vector<MessageSpy::Received> received;
    std::function<int()> sample;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            const auto *m = static_cast<WindowMessageEvent *>(e);
            received.push_back({m->Msg, m->WParam, sample ? sample() : 0});
        }
        return false;
    }
    std::vector<unsigned> order() const
    {
        std::vector<unsigned> out;
        for (const auto &r : received)
            if (r.msg != WM_TABLEMARKER && r.msg != WM_SCANPROGRESS && r.msg != WM_STOPREQUEST)
                out.push_back(r.msg);
        return out;
    }
    const MessageSpy::Received *first(unsigned msg) const
    {
        for (const auto &r : received)
            if (r.msg == msg)
                return &r;
        return nullptr;
    }
};

// Runs an action when a watched window is sent a message, before it
// handles it.
class TapAction : public QObject {
public:
    TapAction(unsigned msg, std::function<void()> action) : m_msg(msg), m_action(std::move(action)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType() && static_cast<WindowMessageEvent *>(e)->Msg == m_msg)
            m_action();
        return false;
    }

private:
    unsigned m_msg;
    std::function<void()> m_action;
};

// Answers every message box that comes up with its default button and
// keeps its text.
class BoxAnswerer : public QObject {
public:
    QStringList texts;
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// What a measurement refuses to start with: the range Od..Do, the working
// folder (a name in the test's folder, where "file" is a file; empty: the
// test's folder itself) and the message (%1: the folder).
inline void refusalRows()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    const QString range = QStringLiteral("Nieprawidłowy przedział: kąt „Od” musi być mniejszy od kąta „Do”.");
    QTest::newRow("Od above Do") << 50 << 10 << "" << range;
    QTest::newRow("Od equal to Do") << 40 << 40 << "" << range;
    // Positioned and swept by markers, the levels would stand 5 degrees off.
    const QString markers = QStringLiteral("Nieprawidłowy przedział: kąty „Od” i „Do” muszą być wielokrotnościami "
                                           "10°, bo stolik odmierza kąt znacznikami co 10°.");
    QTest::newRow("Od between markers") << -45 << 40 << "" << markers;
    QTest::newRow("Do between markers") << 0 << 95 << "" << markers;
    QTest::newRow("no working folder") << 0 << 90 << "gone" << "Katalog roboczy \"%1\" nie istnieje.";
    QTest::newRow("a file for a folder") << 0 << 90 << "file" << "Katalog roboczy \"%1\" nie istnieje.";
}

// A radio button reacts to clicks on its circle and text only.
inline void clickRadio(QAbstractButton *rb)
{
    QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(8, rb->height() / 2));
}

// Runs f every 20 ms until it returns true (or the test ends).
inline void whenReady(QObject *context, std::function<bool()> f)
{
    auto *t = new QTimer(context);
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, context, [t, f] {
        if (f()) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

// The message boxes the windows have open (shown without waiting, or
// waiting in their own loop): their texts, each closed with its default
// button.
inline QStringList answerOpenBoxes()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
            texts << box->text();
            box->accept();
        }
    return texts;
}

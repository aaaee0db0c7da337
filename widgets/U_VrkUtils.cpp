#include "widgets/U_VrkUtils.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

void SetTag(QWidget *control, int tag)
{
    control->setProperty(TagProperty, tag);
}

int GetTag(const QWidget *control)
{
    return control->property(TagProperty).toInt();
}

void Delay(int ms)
{
    // A monotonic deadline: no tick counter to wrap, nothing to spin on.
    const QDeadlineTimer deadline(ms > 0 ? ms : 0, Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(deadline.remainingTime()));
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The timer only wakes the blocking wait below when no other event does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        wake.start(static_cast<int>(deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

int CaptionWidth(const QWidget *Window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    QStyleOptionTitleBar opt;
    opt.initFrom(Window);
    opt.titleBarFlags = Window->windowFlags();
    const int bar = Window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, Window);
    // The window menu and three buttons, each about as wide as the bar is
    // high, and a margin at both ends of the text.
    return QFontMetrics(font).horizontalAdvance(Window->windowTitle()) + 4 * bar + bar;
}

void EnableByTag(QWidget *Parent, int Tag, bool Disable)
{
    const auto children = Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (GetTag(child) == Tag)
            child->setEnabled(!Disable);
}

bool MatchAccessWord(QChar Key, const QString &Word, int &Position)
{
    if (Position >= 0 && Position < Word.size() && Key == Word.at(Position))
        ++Position;
    else
        Position = 0;
    if (Position == 0 || Position != Word.size())
        return false;
    QApplication::beep();
    Position = 0;
    return true;
}

TKeyPreview::TKeyPreview(QWidget *Form, std::function<void(QChar)> OnKey)
    : QObject(Form), m_form(Form), m_onKey(std::move(OnKey))
{
    Form->installEventFilter(this);
    const auto children = Form->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

bool TKeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key != m_previewed && !key->text().isEmpty())
            m_onKey(key->text().front());
        // The window sees a key last; the next press may reuse the address.
        m_previewed = watched == m_form ? nullptr : key;
    } else if (event->type() == QEvent::KeyRelease) {
        m_previewed = nullptr;
    }
    return false;
}

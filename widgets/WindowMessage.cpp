/*
 * Delivers numbered messages with two integer arguments to windows as one custom Qt event type,
 * either to a single window or to all top-level windows, dialogs and tool windows.
 */
#include "widgets/WindowMessage.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

QEvent::Type WindowMessageEvent::eventType()
{
    // Registered once per process, so all messages share this type and msg tells them apart.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void SendWindowMessage(QWidget *window, unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
{
    WindowMessageEvent event(msg, wParam, lParam);
    // sendEvent is synchronous: the window's handler has run when this returns.
    QCoreApplication::sendEvent(window, &event);
}

void BroadcastToForms(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
{
    // Taken first and guarded: a handler may close or free a window.
    std::vector<QPointer<QWidget>> forms;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool)
            forms.emplace_back(w);
    }
    for (const QPointer<QWidget> &w : forms)
        if (w)
            SendWindowMessage(w, msg, wParam, lParam);
}

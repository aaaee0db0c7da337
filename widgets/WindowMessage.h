#pragma once
// Window messages between the program's own windows: a numbered message with
// two parameters, delivered synchronously as a Qt event. A window handles one
// by overriding event() and checking for WindowMessageEvent::eventType().

#include <QEvent>

#include <cstdint>

class QWidget;

// Message numbers from here up are the program's own.
constexpr unsigned WM_USER = 1024;

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
        : QEvent(eventType()), Msg(msg), WParam(wParam), LParam(lParam)
    {
    }
    static QEvent::Type eventType();

    unsigned Msg;
    std::intptr_t WParam;
    std::intptr_t LParam;
};

// Delivers the message to one window and returns when it has been handled.
void SendWindowMessage(QWidget *window, unsigned msg, std::intptr_t wParam = 0,
                       std::intptr_t lParam = 0);

// Sends the message to every window of the program, tool windows included
// (menus and other popups are no windows here), the sender included, one
// after another.
void BroadcastToForms(unsigned msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

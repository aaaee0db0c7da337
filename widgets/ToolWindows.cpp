#include "widgets/ToolWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int Gap = 8;

QPointer<QWidget> &owner()
{
    static QPointer<QWidget> w;
    return w;
}

QPointer<QWidget> &documentArea()
{
    static QPointer<QWidget> w;
    return w;
}

std::vector<QPointer<QWidget>> &toolWindows()
{
    static std::vector<QPointer<QWidget>> list;
    return list;
}

QMargins frameMargins(const QWidget *w)
{
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

QRect screenArea(const QWidget *w, QPoint near)
{
    const QScreen *screen = QGuiApplication::screenAt(near);
    if (!screen)
        screen = w->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's top left that keeps a frame of that size whole on the screen.
QPoint onScreen(QPoint at, QSize frame, const QRect &screen)
{
    if (screen.isEmpty())
        return at;
    return {std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - frame.width())),
            std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height()))};
}

class ToolWindowKeeper : public QObject {
public:
    explicit ToolWindowKeeper(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        // Show comes before the window is mapped: it appears where it goes,
        // and the window manager learns its owner with it.
        if (event->type() == QEvent::Show) {
            if (QWidget *main = owner(); main && main != m_window && m_window->windowHandle()) {
                main->winId();
                m_window->windowHandle()->setTransientParent(main->windowHandle());
            }
            const QMargins margins = expectedFrame();
            const QSize frame = m_window->size().grownBy(margins);
            QPoint at = m_shown ? m_lastPos : firstPlace(frame);
            at = onScreen(at, frame, screenArea(m_window, at + QPoint(frame.width(), 0) / 2));
            // Qt places a window by its frame once it knows the frame; before
            // the first showing it places the window's inside there.
            if (frameMargins(m_window).isNull())
                at += QPoint(margins.left(), margins.top());
            m_window->move(at);
            m_shown = true;
        } else if (event->type() == QEvent::Hide) {
            m_lastPos = m_window->pos();
        }
        return false;
    }

private:
    // The window's frame once the window manager has drawn it, before that
    // one as large as it drew the others.
    QMargins expectedFrame() const
    {
        QMargins m = frameMargins(m_window);
        if (!m.isNull())
            return m;
        const auto widen = [&m](const QWidget *w) {
            if (!w || !w->isVisible())
                return;
            const QMargins o = frameMargins(w);
            m = QMargins(std::max(m.left(), o.left()), std::max(m.top(), o.top()), std::max(m.right(), o.right()),
                         std::max(m.bottom(), o.bottom()));
        };
        widen(owner());
        for (const QPointer<QWidget> &w : toolWindows())
            widen(w);
        return m;
    }

    // Inside the top right of the document area, clear of the tool windows
    // already shown: the highest free place, of those the rightmost; each
    // place at the area's edges or beside or below another tool window.
    QPoint firstPlace(QSize frame) const
    {
        const QWidget *area = documentArea();
        if (!area)
            return m_window->pos();
        QRect free(area->mapToGlobal(QPoint(0, 0)), area->size());
        const QRect screen = screenArea(area, free.center());
        if (!screen.isEmpty())
            free &= screen;
        const QPoint corner(free.right() + 1 - Gap - frame.width(), free.top() + Gap);
        std::vector<QRect> taken;
        std::vector<int> xs{corner.x()};
        std::vector<int> ys{corner.y()};
        for (const QPointer<QWidget> &w : toolWindows()) {
            if (!w || w == m_window || !w->isVisible())
                continue;
            const QRect t = w->frameGeometry();
            taken.push_back(t);
            xs.push_back(t.left() - Gap - frame.width());
            ys.push_back(t.bottom() + 1 + Gap);
        }
        const auto fits = [&](const QRect &r) {
            return free.contains(r) &&
                   std::none_of(taken.begin(), taken.end(), [&r](const QRect &t) { return t.intersects(r); });
        };
        std::optional<QPoint> best;
        for (int y : ys)
            for (int x : xs)
                if (fits(QRect(QPoint(x, y), frame)) &&
                    (!best || y < best->y() || (y == best->y() && x > best->x())))
                    best = QPoint(x, y);
        // Where nothing is free: over the others, at the corner.
        return best.value_or(corner);
    }

    QWidget *m_window;
    bool m_shown = false;
    QPoint m_lastPos;
};

} // namespace

QWidget *ToolWindowOwner()
{
    return owner();
}

void SetToolWindowOwner(QWidget *MainWindow, QWidget *DocumentArea)
{
    owner() = MainWindow;
    documentArea() = DocumentArea;
}

void KeepAsToolWindow(QWidget *Window)
{
    auto &list = toolWindows();
    list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget> &w) { return w.isNull(); }),
               list.end());
    list.emplace_back(Window);
    new ToolWindowKeeper(Window);
}

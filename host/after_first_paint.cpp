/*
 * Runs a step once, after a window's first paint or after a fallback delay, whichever comes first:
 * run() makes a waiter, a child of the window, that watches the window's paints and arms a timer,
 * and fire() runs the step.
 */
#include "after_first_paint.h"

#include <QEvent>
#include <QTimer>

AfterFirstPaint::AfterFirstPaint(QWidget *window, std::function<void()> step)
    : QObject(window), m_window(window), m_step(std::move(step))
{}

void AfterFirstPaint::run(QWidget *window, std::function<void()> step, int fallbackMs)
{
    auto *waiter = new AfterFirstPaint(window, std::move(step));
    window->installEventFilter(waiter);
    QTimer::singleShot(fallbackMs, waiter, [waiter] { waiter->fire(); });
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_scheduled) {
        m_scheduled = true;
        // Queued: the frame is flushed to the screen before the step runs.
        QTimer::singleShot(0, this, [this] { fire(); });
    }
    return QObject::eventFilter(watched, event);
}

void AfterFirstPaint::fire()
{
    // The later of the two triggers, paint or fallback timer, finds the step already taken and
    // does nothing.
    if (!m_step)
        return;
    const std::function<void()> step = std::move(m_step);
    m_step = nullptr;
    if (m_window)
        m_window->removeEventFilter(this);
    deleteLater();
    step();
}

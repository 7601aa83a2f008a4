/*
 * Keeps a stack of guarded pointers to opened routes and emits stackChanged on each change. A
 * route leaves the stack when it is closed, hidden while its window shows, or destroyed. A guard
 * can turn null before prune() runs, so depth() and top() skip null entries.
 */
#include "ui/shell/app_navigator.h"

#include <QEvent>

AppNavigator &AppNavigator::instance()
{
    static AppNavigator *navigator = new AppNavigator();
    return *navigator;
}

void AppNavigator::push(QWidget *route)
{
    if (!route)
        return;
    m_routes.append(route);
    route->installEventFilter(this);
    // A destroyed route's guard turns null; prune() then drops it from the list.
    connect(route, &QObject::destroyed, this, [this] {
        prune();
        Q_EMIT stackChanged();
    });
    Q_EMIT stackChanged();
}

bool AppNavigator::pop()
{
    prune();
    if (m_routes.isEmpty())
        return false;
    // Taken out before close(), so the Close event seen by the filter finds nothing left to
    // remove.
    QPointer<QWidget> route = m_routes.takeLast();
    if (route)
        route->close();
    Q_EMIT stackChanged();
    return true;
}

void AppNavigator::popUntilFirst()
{
    // Each pop closes one route; the loop ends once the stack is empty.
    while (pop()) {
    }
}

int AppNavigator::depth() const
{
    int n = 0;
    for (const auto &r : m_routes)
        if (r)
            ++n;
    return n;
}

QWidget *AppNavigator::top() const
{
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

bool AppNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // A route hidden with its window (the window went to the tray) is still open.
    const bool closed = event->type() == QEvent::Close ||
                        (event->type() == QEvent::Hide && static_cast<QWidget *>(watched)->isHidden());
    if (closed) {
        m_routes.removeIf([watched](const QPointer<QWidget> &r) { return r.data() == watched; });
        Q_EMIT stackChanged();
    }
    return QObject::eventFilter(watched, event);
}

void AppNavigator::prune()
{
    m_routes.removeIf([](const QPointer<QWidget> &r) { return r.isNull(); });
}

#pragma once
// Helpers for tests of dialogs, menus and pop-ups that are laid over a
// window: the window itself, the menu that is open now, and running a
// dialog's task while the test plays the user.
#include "support/async_wait.h"

#include "support/qt_test.h"
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testsupport {

// A shown top-level window the dialogs open over.
struct OverlayWindow {
    QWidget window;
    explicit OverlayWindow(const QSize &size)
    {
        window.resize(size);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

// The popup menu open now, once it shows; none after about a second.
template <typename Menu = QMenu>
Menu *waitForPopupMenu()
{
    Menu *menu = nullptr;
    for (int i = 0; i < 100 && !menu; ++i) {
        menu = qobject_cast<Menu *>(QApplication::activePopupWidget());
        if (!menu)
            QTest::qWait(10);
    }
    return menu;
}

// Clicks the entry of `menu` that reads `text`.
inline void chooseEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no entry ") + text));
}

// Runs `task` to its end while `act` plays the user from the event loop.
template <typename T>
T runWhile(QCoro::Task<T> task, const std::function<void()> &act)
{
    QTimer::singleShot(0, act);
    return await(std::move(task));
}

} // namespace testsupport

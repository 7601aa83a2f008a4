/*
 * Checks that AppNavigator keeps opened routes as a stack that shrinks when a route closes by
 * itself or is popped, and that a route stays on it while only hidden. It also checks that
 * SnackBarHost shows one message at a time, in a label named snackBar inside the attached view,
 * and hides it when that message's time runs out.
 */
#include "support/test_main.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"

#include <QDialog>
#include <QLabel>

class TestNavigationAndSnackBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void popsBackToTheFirstRoute()
    {
        QWidget root;
        root.show();
        auto &nav = AppNavigator::instance();
        QPointer<QDialog> a = new QDialog(&root);
        QPointer<QDialog> b = new QDialog(&root);
        a->setAttribute(Qt::WA_DeleteOnClose);
        b->setAttribute(Qt::WA_DeleteOnClose);
        a->open();
        nav.push(a);
        b->open();
        nav.push(b);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.top(), b.data());
        // A route closed by itself leaves the stack.
        b->close();
        // QTRY_COMPARE keeps the event loop turning while it polls, so the removal may follow the
        // close later rather than happen inside close().
        QTRY_COMPARE(nav.depth(), 1);
        nav.popUntilFirst();
        QCOMPARE(nav.depth(), 0);
        // WA_DeleteOnClose makes the popped dialog delete itself; the QPointer turning null shows
        // that popUntilFirst closed the route and did not just drop it from the stack.
        QTRY_VERIFY(a.isNull());
        // With the stack empty, pop reports false.
        QVERIFY(!nav.pop());
    }

    // A route hidden along with its window (sent to the tray) is still open,
    // so a later expiry still closes it.
    void routeHiddenWithItsWindowStaysOnTheStack()
    {
        QWidget root;
        root.show();
        auto &nav = AppNavigator::instance();
        QPointer<QWidget> card = new QWidget(&root);
        card->show();
        nav.push(card);
        root.hide();
        // Hiding the parent hides the route too, yet the depth stays 1: only a close takes a route
        // off the stack.
        QCOMPARE(nav.depth(), 1);
        root.show();
        nav.popUntilFirst();
        QCOMPARE(nav.depth(), 0);
        QVERIFY(!card->isVisible());
    }

    void oneMessageAtATime()
    {
        QWidget view;
        view.resize(800, 600);
        view.show();
        auto &host = SnackBarHost::instance();
        host.attach(&view);
        host.showMessage(QStringLiteral("第一条"), 50);
        // The second call replaces the first message at once instead of waiting behind it.
        host.showMessage(QStringLiteral("登录已过期，请重新登录"), 80);
        QCOMPARE(host.currentMessage(), QStringLiteral("登录已过期，请重新登录"));
        auto *label = view.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(label && label->isVisible());
        // Once the shown message's duration has passed, the host clears its current message and
        // hides the label.
        QTRY_COMPARE(host.currentMessage(), QString());
        QVERIFY(!label->isVisible());
    }
};

ORVANTA_TEST_MAIN(TestNavigationAndSnackBar)
#include "test_navigation_and_snack_bar.moc"

// The whole window at 1280×800 on each main page after signing in, against
// the stand-in service and engine: a lawyer's chats in the sidebar, a labour
// dispute open in the chat, a case with its session, the three stores, the
// workflow editor and the scheduled tasks. (The web pages need an X server:
// test_main_window_web_pages_xvfb.) The chat's right sidebar, dragged wide,
// in a window narrowed to 920, and the input bar's pickers beside it.
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "main_window_scene.h"
#include "support/screenshot.h"
#include "ui/look/motion.h"
#include "ui/widgets/page_parts.h"

#include <QAbstractButton>
#include <QScrollBar>

using chatflowtest::waitFor;
using mainwindowtest::kWindow;
using mainwindowtest::settled;

class TestMainWindowPages : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    mainwindowtest::Scene m_scene;

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsFrozen(true);
        QVERIFY(m_env.start());
        chatflowtest::prepareForPictures();
        QVERIFY(m_scene.build());
    }

    void cleanupTestCase() { m_env.stop(); }

    void pages_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("state");
        QTest::newRow("chat") << int(NavigationItem::chat) << "chat";
        QTest::newRow("case chat") << int(NavigationItem::caseChat) << "case_chat";
        QTest::newRow("experts") << int(NavigationItem::expert) << "expert_store";
        QTest::newRow("skills") << int(NavigationItem::skillStore) << "skill_store";
        QTest::newRow("apps") << int(NavigationItem::appStore) << "app_store";
        QTest::newRow("workflow") << int(NavigationItem::workflow) << "workflow";
        QTest::newRow("tasks") << int(NavigationItem::tasks) << "tasks";
    }
    void pages()
    {
        QFETCH(int, item);
        QFETCH(QString, state);
        const auto shown = m_scene.show(NavigationItem(item));
        MainNavigationScreen &frame = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(frame.activePage());
        QTest::qWait(300);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        QTest::qWait(200);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        ORVANTA_VERIFY_SCREENSHOT(frame, kWindow, "main_window", state);

        // The list pages share one frame: their content ends the page's side
        // margin from the window's right edge, whether or not it scrolls.
        if (QStringList{"expert_store", "skill_store", "app_store", "tasks"}.contains(state)) {
            int right = 0;
            for (QWidget *w : frame.activePage()->findChildren<QWidget *>()) {
                if (!w->isVisible() || qobject_cast<QScrollBar *>(w) ||
                    w->objectName() == QStringLiteral("scrollEdgeFade"))
                    continue;
                bool leaf = true;
                for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    leaf = leaf && !child->isVisible();
                if (leaf)
                    right = qMax(right, w->mapTo(&frame, QPoint(w->width(), 0)).x());
            }
            QCOMPARE(right, kWindow.width() - ui::kPageSide);
        }
    }

    // The right sidebar dragged wide never reaches past a narrowed window:
    // it gives up width down to its minimum, and the dragged width comes
    // back once the window is wide again.
    void rightSidebarInNarrowWindow()
    {
        const auto shown = m_scene.show(NavigationItem::chat);
        MainNavigationScreen &frame = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(frame.activePage());
        rightSidebarWidthProvider().set(480);
        rightSidebarVisibleProvider().set(true);
        QWidget *sidebar = nullptr;
        QTRY_VERIFY((sidebar = frame.findChild<QWidget *>(QStringLiteral("chatRightSidebar"))) && sidebar->isVisible());
        const auto rightEdge = [&] { return sidebar->mapTo(&frame, QPoint(sidebar->width(), 0)).x(); };
        QTRY_COMPARE(sidebar->width(), 480);
        QCOMPARE(rightEdge(), kWindow.width());

        // The window's own minimum, as the window service sets it: the
        // content's minimum does not hold the window wide.
        frame.setMinimumSize(480, 480);
        const QSize narrow(920, kWindow.height());
        frame.resize(narrow);
        QTRY_COMPARE(frame.width(), narrow.width());
        QTRY_COMPARE(rightEdge(), narrow.width());
        QVERIFY2(sidebar->width() >= 300 && sidebar->width() < 480, qPrintable(QString::number(sidebar->width())));
        // Titles are laid out inside the window: nothing of the sidebar is cut.
        QVERIFY(
            QRect(QPoint(0, 0), frame.size()).contains(QRect(sidebar->mapTo(&frame, QPoint(0, 0)), sidebar->size())));
        QCOMPARE(rightSidebarWidthProvider().value(), 480.0);
        // Written for a look, not compared: the workspace card shows the test's temporary folder.
        testsupport::saveScreenshot(frame, narrow, "main_window", "chat_right_sidebar_narrow");

        // The input bar's pickers: each its name where it fits, else its
        // icon alone with the name in its tooltip, never a name cut short.
        auto *bar = frame.findChild<ChatInputBar *>();
        QVERIFY(bar);
        QAbstractButton *expert = bar->expertPicker();
        QAbstractButton *model = bar->modelPicker();
        QCOMPARE(expert->width(), expert->sizeHint().width());
        QCOMPARE(expert->toolTip(), QStringLiteral("选择专家"));
        QCOMPARE(model->width(), 36); // the icon, 10 px either side
        QCOMPARE(model->toolTip(), QStringLiteral("Orvanta 对话"));
        rightSidebarTabProvider().set(RightSidebarTab::skillResult);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        ORVANTA_VERIFY_SCREENSHOT(frame, narrow, "main_window", "chat_narrow_with_sidebar");

        frame.resize(kWindow);
        QTRY_COMPARE(sidebar->width(), 480);
        QTRY_COMPARE(rightEdge(), kWindow.width());
        QTRY_COMPARE(model->width(), model->sizeHint().width());
        QVERIFY(model->width() > 36);
        QCOMPARE(model->toolTip(), QStringLiteral("选择模型"));
    }
};

ORVANTA_TEST_MAIN(TestMainWindowPages)
#include "test_main_window_pages.moc"
